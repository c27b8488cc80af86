#pragma once

#include "core/utils/timer_source.h"
#include "presentation/components/pos_toast.h"

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <memory>

class QLabel;

namespace tallyra {

// A message of the tables floor: a bar floating over the lower edge of its host (the floor page, or an open action
// sheet, a window of its own over the page, so that it shows above it). It goes after `shownFor` on TimerSource,
// when tapped, or when the floor shows the next one; it never covers the window's frame or the floor's banner.
class FloorSnackBar : public QWidget {
public:
    static constexpr std::chrono::seconds shownFor{4};
    static constexpr int edgeGap = 24;
    static constexpr int maxTextWidth = 480;

    // Shown at once. With `above` (a part of the host, such as the sheet's panel) it sits just above that part.
    FloorSnackBar(QWidget *host, const QString &message, PosToastType type, QWidget *above = nullptr);

    QString message() const { return m_message; }
    void dismiss();
    // Dismisses the bars showing `message`, in every window.
    static void dismissEverywhere(const QString &message);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    QString m_message;
    PosToast::Colors m_colors;
    QLabel *m_text;
    QPointer<QWidget> m_above;
    std::unique_ptr<TimerSource::Timer> m_timer;
};

} // namespace tallyra
