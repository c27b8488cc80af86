/*
 * Turns quick keyboard input into scanned codes while leaving each key to the widget it was meant
 * for. A filter on the whole application sees a key press first, skips it when it is the same
 * event climbing to a parent widget, and asks the callback whether to listen. Keys that pass go to
 * onKey, which gathers characters in one buffer and emits it on Enter.
 */
#include "presentation/components/barcode_keyboard_listener.h"

#include "core/utils/clock.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace tallyra {

BarcodeKeyboardListener::BarcodeKeyboardListener(std::function<bool()> listening, QObject *parent)
    : QObject(parent)
    , m_listening(std::move(listening)) {
    qApp->installEventFilter(this);
}

BarcodeKeyboardListener::~BarcodeKeyboardListener() {
    if (qApp)
        qApp->removeEventFilter(this);
}

bool BarcodeKeyboardListener::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    auto *receiver = static_cast<QWidget *>(watched);
    const auto &key = *static_cast<QKeyEvent *>(event);
    // The same key passed on to a parent of the widget that had it first (isAncestorOf holds for the widget itself).
    const bool sameKey = event == m_lastEvent && key.key() == m_lastKey && key.text() == m_lastText &&
                         key.timestamp() == m_lastTimestamp;
    if (sameKey && m_lastReceiver && receiver != m_lastReceiver && receiver->isAncestorOf(m_lastReceiver)) {
        m_lastReceiver = receiver;
        return false;
    }
    // Remembered before the callback is asked, so a key first seen while deaf is not taken at a
    // parent should listening start in between.
    m_lastEvent = event;
    m_lastKey = key.key();
    m_lastText = key.text();
    m_lastTimestamp = key.timestamp();
    m_lastReceiver = receiver;
    if (m_listening && !m_listening())
        return false;
    onKey(key, receiver);
    return false;
}

void BarcodeKeyboardListener::onKey(const QKeyEvent &key, QWidget *receiver) {
    const std::chrono::nanoseconds now = Clock::current().monotonic();
    const bool keypad = key.modifiers() & Qt::KeypadModifier;
    const bool paused = now - m_lastCharacter > gap;
    if (key.key() == Qt::Key_Return && !keypad) {
        const QString code = paused ? QString() : m_buffer;
        m_buffer.clear();
        Q_EMIT scanned(code, receiver);
        return;
    }
    const QString text = key.text();
    // Keys without a printable character stop here and leave the time of the last character alone,
    // so they do not stretch the gap.
    if (text.isEmpty() || !text.at(0).isPrint())
        return;
    if (paused)
        m_buffer.clear();
    m_buffer += text;
    m_lastCharacter = now;
}

} // namespace tallyra
