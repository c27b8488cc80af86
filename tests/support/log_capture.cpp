/*
 * Captures nest: the handler adds a message to the innermost one only and does not pass it on to
 * the previous handler.
 */
#include "support/log_capture.h"

namespace tallyra::test {

namespace {
LogCapture *activeCapture = nullptr;
}

LogCapture::LogCapture()
    : m_outer(activeCapture) {
    activeCapture = this;
    m_previous = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture() {
    // Restores what the constructor found, so nested captures must end in reverse order.
    qInstallMessageHandler(m_previous);
    activeCapture = m_outer;
}

bool LogCapture::contains(const QString &fragment) const {
    for (const QString &line : lines())
        if (line.contains(fragment))
            return true;
    return false;
}

void LogCapture::handler(QtMsgType, const QMessageLogContext &, const QString &message) {
    if (LogCapture *capture = activeCapture) {
        std::lock_guard lock(capture->m_mutex);
        capture->m_lines.append(message);
    }
}

} // namespace tallyra::test
