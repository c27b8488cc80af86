#pragma once

#include <QWidget>

namespace tallyra {

// An option mark: a brand-coloured disc with a dark dot when selected, a grey ring otherwise.
class CircleChoosingButton : public QWidget {
    Q_OBJECT
public:
    explicit CircleChoosingButton(bool selected = false, QWidget *parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_selected;
};

} // namespace tallyra
