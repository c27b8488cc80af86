#pragma once

#include "core/storage/key_value_store.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tallyra {

// Which parts of the master-data pull have completed on this register, kept in the preferences. A part that never
// completed (a first pull cut short by a kill, a register older than this record, a lost preferences file) counts
// as due, so the next load pulls it; a part that starts again is due until it completes again.
class PullProgressStore {
public:
    // The preferences, read at every call (the process's shared file may be set after this store is made).
    explicit PullProgressStore(std::function<std::shared_ptr<KeyValueStore>()> preferences);

    // The store of the process, on the shared preferences file.
    static PullProgressStore &shared();

    bool isCompleted(std::string_view part) const;
    // A failed write is logged: the part then stays due (or counts as done) in memory until the next write.
    void started(std::string_view part);
    void completed(std::string_view part);

private:
    std::vector<std::string> completedParts() const;
    void store(std::vector<std::string> parts);

    std::function<std::shared_ptr<KeyValueStore>()> m_preferences;
};

} // namespace tallyra
