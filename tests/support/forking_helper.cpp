/*
 * Drives a helper program that forks one child for each line it is sent. Its output mixes marker
 * lines, which set m_pid and m_ended, with the round's own lines, which collect in m_output.
 * Waiting for a round goes through readUntil, which feeds takeLines.
 */
#include "support/forking_helper.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <csignal>
#include <stdexcept>
#include <utility>

namespace tallyra::test {

namespace {

const QByteArray roundLine = "fork-server: round ";
const QByteArray endedLine = "fork-server: ended ";

} // namespace

ForkingHelper::ForkingHelper(const QString &program, const QStringList &arguments) {
    m_server.start(program, QStringList{QStringLiteral("--rounds")} + arguments);
    if (!m_server.waitForStarted(10000))
        throw std::runtime_error("the helper program " + program.toStdString() + " did not start");
}

ForkingHelper::~ForkingHelper() {
    if (m_pid > 0 && !m_ended)
        killRound();
    // End of input is what ends the helper's loop; kill is the fallback after 10 s.
    m_server.closeWriteChannel();
    if (!m_server.waitForFinished(10000))
        m_server.kill();
    m_server.waitForFinished(10000);
}

bool ForkingHelper::startRound(const QByteArray &ready) {
    // A round still running is killed first, so its late lines cannot mix with the new round's.
    if (m_pid > 0 && !m_ended)
        killRound();
    m_output.clear();
    m_pid = 0;
    m_ended = false;
    m_server.write("\n");
    return readUntil([&] { return m_pid > 0 && m_output.contains(ready); }, 30000);
}

QByteArray ForkingHelper::killRound() {
    // The pid has to be known before there is anything to kill, and a round already ended gets no
    // signal.
    if (readUntil([&] { return m_pid > 0; }, 10000) && !m_ended)
        ::kill(pid_t(m_pid), SIGKILL);
    readUntil([&] { return m_ended; }, 10000);
    // Keeps a last line that the kill cut off before its newline.
    m_output += std::exchange(m_pending, {});
    return m_output;
}

bool ForkingHelper::readUntil(const std::function<bool()> &done, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    takeLines();
    while (!done() && !m_ended && m_server.state() == QProcess::Running && !deadline.hasExpired()) {
        // Waits in slices of at most 100 ms, so the loop conditions are checked again even without
        // output.
        m_server.waitForReadyRead(int(std::min<qint64>(deadline.remainingTime(), 100)));
        takeLines();
    }
    return done();
}

void ForkingHelper::takeLines() {
    m_pending += m_server.readAllStandardOutput();
    qsizetype start = 0;
    for (qsizetype end = m_pending.indexOf('\n'); end >= 0; end = m_pending.indexOf('\n', start)) {
        const QByteArray line = m_pending.mid(start, end + 1 - start);
        if (line.startsWith(roundLine))
            m_pid = line.mid(roundLine.size()).trimmed().toLongLong();
        else if (line.startsWith(endedLine))
            m_ended = true;
        else
            m_output += line;
        start = end + 1;
    }
    // The unfinished rest stays for the next read, so a marker split across two reads is still
    // recognised.
    m_pending.remove(0, start);
}

} // namespace tallyra::test
