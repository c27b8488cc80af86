#pragma once

#include <QLockFile>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QLocalServer;

namespace tallyra::host {

// One register per profile: two on the same database and preferences could sign out each other's session and
// take the same document number. The first start holds a lock file in the application-support folder for as long
// as it runs (after a crash the file names a process that is gone, and the next start takes it over) and listens
// on a local socket named after that folder; a later start asks it there to bring its window to the front.
class InstanceLock {
public:
    enum class Outcome {
        acquired,     // this process is the register of the profile
        raisedOther,  // another one runs and brought its window to the front
        otherRunning, // another one runs and did not answer
        unavailable,  // the folder takes no lock file (read-only, full): the start goes on without one
    };

    static constexpr const char *fileName = "tallyra_pos.lock";
    static constexpr std::chrono::milliseconds answerWait{3000};

    explicit InstanceLock(const QString &folder);
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    Outcome acquire();
    // Once acquired: each later start of the profile calls `raise`, then hears that it was raised.
    void listen(std::function<void()> raise);

    // The local socket's name for a folder: the same for every process of that profile, short enough for every
    // platform (where the socket is found also depends on the temporary folder's length).
    static QString socketName(const QString &folder);

private:
    bool askToRaise() const;

    QString m_folder;
    QLockFile m_lock;
    std::unique_ptr<QLocalServer> m_server;
};

} // namespace tallyra::host
