#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

namespace tallyra::test {

// A helper program (see support/fork_rounds.h) started once, whose rounds of work are children forked from it:
// the kill tests kill a fresh child each round without paying for a program start.
class ForkingHelper {
public:
    ForkingHelper(const QString &program, const QStringList &arguments);
    ~ForkingHelper();
    ForkingHelper(const ForkingHelper &) = delete;
    ForkingHelper &operator=(const ForkingHelper &) = delete;

    // Starts a round and waits until its output holds `ready` (at most 30 s, or until the round ends by itself);
    // whether it does.
    bool startRound(const QByteArray &ready);
    // Kills the round's process with SIGKILL and waits until it is gone; everything the round wrote.
    QByteArray killRound();

private:
    // Reads the program's output until `done` holds or the time is up; whether it holds.
    bool readUntil(const std::function<bool()> &done, int timeoutMs);
    void takeLines();

    QProcess m_server;
    QByteArray m_pending; // a line not ended yet
    QByteArray m_output;  // the current round's lines
    qint64 m_pid = 0;
    bool m_ended = false;
};

} // namespace tallyra::test
