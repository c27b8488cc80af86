#pragma once

#include <QAbstractButton>

namespace tallyra {

// A 26 × 26 box (scaled) with corners of 8: brand-filled with a check when checked, a grey outline otherwise. A
// tap is only reported; the owner keeps the checked value.
class CustomCheckbox : public QAbstractButton {
    Q_OBJECT
public:
    explicit CustomCheckbox(bool checked = false, QWidget *parent = nullptr);

    void setCheckedValue(bool checked);
    bool checkedValue() const { return m_checked; }
    QSize sizeHint() const override;

Q_SIGNALS:
    void tapped();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_checked;
};

} // namespace tallyra
