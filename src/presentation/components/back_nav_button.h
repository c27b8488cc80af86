#pragma once

#include "presentation/theme/app_typography.h"

#include <QAbstractButton>

#include <optional>

namespace tallyra {

// The "back" link at the top of detail views: the back icon of the reading direction and the translated text.
class BackNavButton : public QAbstractButton {
    Q_OBJECT
public:
    // `keep` is kept for the callers that pass it; it changes nothing.
    explicit BackNavButton(qreal iconSize = 20, std::optional<TextStyle> style = std::nullopt, bool keep = true,
                           QWidget *parent = nullptr);

    // The back icon for a locale: it points to the reading start (right in Arabic).
    static char32_t iconFor(const QString &locale);

    QSize sizeHint() const override;

Q_SIGNALS:
    void tapped();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    qreal m_iconSize;
    TextStyle m_style;
};

} // namespace tallyra
