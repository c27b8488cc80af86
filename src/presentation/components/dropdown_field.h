#pragma once

#include <QComboBox>

namespace tallyra {

// A drop-down in the register's look: white, a thin border with corners of 8, the chosen entry (or the
// placeholder, in grey, while none is chosen) and an arrow at the end of the reading direction. Its list opens
// as QComboBox's does, in the POS look.
class DropdownField : public QComboBox {
    Q_OBJECT
public:
    static constexpr int defaultHeight = 44;

    explicit DropdownField(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace tallyra
