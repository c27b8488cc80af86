#pragma once

#include <QObject>
#include <QString>

#include <chrono>

class QLineEdit;

namespace tallyra {

// Keeps a barcode scan out of a text field: keys that come faster than a person types (at least three, each
// within `burstGap` of the one before) and end with Enter are a scanner's. The text they typed is taken out again
// and their Enter does nothing, so a code is never confirmed as the field's value. Time is read from
// Clock::current(). Owned by the field.
class ScanBurstGuard : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds burstGap{50};
    static constexpr int burstKeys = 3;

    explicit ScanBurstGuard(QLineEdit *field);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLineEdit *m_field;
    QString m_before;
    int m_beforeCursor = 0;
    int m_keys = 0;
    std::chrono::nanoseconds m_last{};
};

} // namespace tallyra
