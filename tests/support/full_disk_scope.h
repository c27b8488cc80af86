#pragma once

// POSIX only, like the tests that use it.
#include <sys/resource.h>

#include <csignal>

namespace tallyra::test {

// Every write of this process into a file fails as on a full disk, until the scope ends: the file-size limit is
// 0, which holds for root too (a test running as root can write into any read-only folder). Creating, renaming and
// reading files still work, as on a full disk.
class FullDiskScope {
public:
    FullDiskScope() {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        // The system would end the process at the first refused write; it is to fail instead.
        m_savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit none = m_saved;
        none.rlim_cur = 0;
        setrlimit(RLIMIT_FSIZE, &none);
    }
    ~FullDiskScope() {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_savedHandler);
    }
    FullDiskScope(const FullDiskScope &) = delete;
    FullDiskScope &operator=(const FullDiskScope &) = delete;

private:
    rlimit m_saved{};
    void (*m_savedHandler)(int) = SIG_DFL;
};

} // namespace tallyra::test
