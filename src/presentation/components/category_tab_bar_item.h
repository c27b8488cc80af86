#pragma once

#include "core/utils/timer_source.h"
#include "presentation/components/pos_design.h"

#include <QAbstractButton>
#include <QVariantAnimation>

#include <memory>

namespace tallyra {

// One category pill of the sale screen's category bar: the label in a pill 40 px high with the pill decoration
// of its selected flag (changes animate over 200 ms) and the press effect. A tap reports `tapped` only while the
// pill is not selected; a long press reports `longPressed` in every state.
class CategoryTabBarItem : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int pillHeight = 40;
    static constexpr int horizontalPadding = 16;
    static constexpr int labelSize = 14;
    static constexpr int decorationMs = 200;
    static constexpr std::chrono::milliseconds longPressDelay{500};

    explicit CategoryTabBarItem(const QString &label, bool selected = false, QWidget *parent = nullptr);
    ~CategoryTabBarItem() override;

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    // The decoration drawn now (between the two while the change animates).
    BoxDecoration currentDecoration() const;

    // A press that became a drag of the bar: neither a tap nor a long press.
    void cancelPress();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void tapped();
    void longPressed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QFont labelFont() const;

    bool m_selected = false;
    BoxDecoration m_from;
    QVariantAnimation m_change;
    std::unique_ptr<TimerSource::Timer> m_longPress;
    bool m_longPressed = false;
};

} // namespace tallyra
