/*
 * Remembers a line edit's text and cursor from before each run of quick keys, and puts them back
 * when Enter ends a long enough run.
 */
#include "presentation/components/scan_burst_guard.h"

#include "core/utils/clock.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace tallyra {

ScanBurstGuard::ScanBurstGuard(QLineEdit *field)
    : QObject(field)
    , m_field(field) {
    field->installEventFilter(this);
}

bool ScanBurstGuard::eventFilter(QObject *, QEvent *event) {
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    const std::chrono::nanoseconds now = Clock::current().monotonic();
    // While m_keys is 0, m_last belongs to no current run, so the gap is not trusted. Enter has to
    // meet the same gap.
    const bool quick = m_keys > 0 && now - m_last <= burstGap;
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        const bool scanned = quick && m_keys >= burstKeys;
        m_keys = 0;
        if (!scanned)
            return false;
        m_field->setText(m_before);
        m_field->setCursorPosition(m_beforeCursor);
        return true;
    }
    const QString text = key->text();
    // Keys without printable text, such as Shift, neither count nor break a run.
    if (text.isEmpty() || !text.at(0).isPrint())
        return false;
    if (!quick) {
        // The field as it was before this run of keys.
        m_before = m_field->text();
        m_beforeCursor = m_field->cursorPosition();
        m_keys = 0;
    }
    ++m_keys;
    m_last = now;
    return false;
}

} // namespace tallyra
