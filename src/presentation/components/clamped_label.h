#pragma once

#include <QLabel>
#include <QStringList>

namespace tallyra {

// A text of at most `maxLines` lines whose rest is cut with an ellipsis. It stands at the reading start of the
// screen whatever the language of the text, so that in Arabic a Latin message lines up with the Arabic lines
// around it; `leftToRight` keeps a date's digits and dashes in their order inside Arabic. `text()` stays whole.
class ClampedLabel : public QLabel {
    Q_OBJECT
public:
    ClampedLabel(const QString &text, int maxLines, QWidget *parent = nullptr, bool leftToRight = false);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

    // The lines shown at `width`: the last one ends in an ellipsis when text is left over.
    QStringList lines(int width) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_maxLines;
    bool m_leftToRight;
};

} // namespace tallyra
