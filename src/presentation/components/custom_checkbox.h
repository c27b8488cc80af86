#pragma once

#include <QAbstractButton>
#include <QVariantAnimation>

namespace tallyra {

// A 26 × 26 box (scaled) with corners of 8: brand-filled with a check when checked, a grey outline otherwise; a
// change of the checked value moves from one look to the other over 500 ms. A tap is only reported; the owner
// keeps the checked value.
class CustomCheckbox : public QAbstractButton {
    Q_OBJECT
public:
    explicit CustomCheckbox(bool checked = false, QWidget *parent = nullptr);

    static constexpr int decorationMs = 500;

    void setCheckedValue(bool checked);
    bool checkedValue() const { return m_checked; }
    // How far the look is from unchecked (0) to checked (1).
    qreal decorationProgress() const { return m_progress; }
    bool isAnimating() const { return m_animation.state() == QAbstractAnimation::Running; }
    QSize sizeHint() const override;

Q_SIGNALS:
    void tapped();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_checked;
    qreal m_progress;
    QVariantAnimation m_animation;
};

} // namespace tallyra
