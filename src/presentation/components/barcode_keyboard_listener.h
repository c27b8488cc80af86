#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>

class QKeyEvent;
class QWidget;

namespace tallyra {

// A keyboard-wedge barcode scanner, heard on every key-down the application receives, wherever the focus is: the
// characters typed with at most `gap` between them form a code, which the main keyboard's Enter delivers (an Enter
// after a longer pause delivers an empty code). The keypad's Enter ends nothing; other keys without a character are
// ignored. Letters keep their case. Time is read from Clock::current().
class BarcodeKeyboardListener : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds gap{200};

    // Hears keys only while `listening` answers true (a listener of a hidden page stays deaf).
    explicit BarcodeKeyboardListener(std::function<bool()> listening, QObject *parent = nullptr);
    ~BarcodeKeyboardListener() override;

Q_SIGNALS:
    // `receiver` is the widget the Enter was sent to (null when it went to no widget).
    void scanned(const QString &code, QWidget *receiver);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onKey(const QKeyEvent &key, QWidget *receiver);

    std::function<bool()> m_listening;
    QString m_buffer;
    std::chrono::nanoseconds m_lastCharacter{};
    // A key event passes up the parents of the widget it was sent to; each is seen once. The address alone does
    // not tell it: the next key often comes at the same one, and after a focus change it goes to such a parent.
    const QEvent *m_lastEvent = nullptr;
    int m_lastKey = 0;
    QString m_lastText;
    quint64 m_lastTimestamp = 0;
    QPointer<QWidget> m_lastReceiver;
};

} // namespace tallyra
