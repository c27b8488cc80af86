#pragma once

#include <optional>

namespace tallyra {

// The one upload in-progress flag of the process, shared by the background upload and the manual upload: of two
// runs only one uploads at a time, and a run that finds the flag set is dropped. Used on the GUI thread only.
class SyncUploadCoordinator {
public:
    // Holds the flag for one run and clears it when the run ends, however it ends.
    class Claim {
    public:
        Claim(Claim &&other) noexcept
            : m_held(other.m_held) {
            other.m_held = false;
        }
        Claim &operator=(Claim &&) = delete;
        Claim(const Claim &) = delete;
        Claim &operator=(const Claim &) = delete;
        ~Claim() {
            if (m_held)
                s_inProgress = false;
        }

    private:
        friend class SyncUploadCoordinator;
        Claim() = default;
        bool m_held = true;
    };

    // Tests and sets the flag in one step: a claim when no upload runs, else none. Call it before the run's first
    // wait.
    static std::optional<Claim> tryBegin() {
        if (s_inProgress)
            return std::nullopt;
        s_inProgress = true;
        return Claim();
    }
    static bool isInProgress() { return s_inProgress; }

private:
    static inline bool s_inProgress = false;
};

} // namespace tallyra
