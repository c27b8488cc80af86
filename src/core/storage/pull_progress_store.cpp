/*
 * Records which parts of a pull have completed, as a list of names in the preferences. started
 * takes a part off the list and completed puts it back, so a part interrupted between the two
 * calls reads as not completed. No copy is held here: each call reads the stored list afresh.
 */
#include "core/storage/pull_progress_store.h"

#include <QDebug>

#include <algorithm>

namespace tallyra {

namespace {

constexpr std::string_view completedPullsKey = "completed_pulls";

} // namespace

PullProgressStore::PullProgressStore(std::function<std::shared_ptr<KeyValueStore>()> preferences)
    : m_preferences(std::move(preferences)) {}

PullProgressStore &PullProgressStore::shared() {
    static PullProgressStore store([] { return KeyValueStore::shared(); });
    return store;
}

std::vector<std::string> PullProgressStore::completedParts() const {
    // The store is asked for at each use, not kept. An empty function or a null result means no
    // completed parts, and store then writes nothing.
    const auto preferences = m_preferences ? m_preferences() : nullptr;
    if (!preferences)
        return {};
    // Anything but a list of texts says nothing has completed.
    return preferences->getStringList(completedPullsKey).value_or(std::vector<std::string>{});
}

bool PullProgressStore::isCompleted(std::string_view part) const {
    const std::vector<std::string> parts = completedParts();
    return std::find(parts.begin(), parts.end(), part) != parts.end();
}

void PullProgressStore::started(std::string_view part) {
    std::vector<std::string> parts = completedParts();
    const auto found = std::find(parts.begin(), parts.end(), part);
    if (found == parts.end())
        return;
    // Removing one entry is enough, because completed never adds a name twice.
    parts.erase(found);
    store(std::move(parts));
}

void PullProgressStore::completed(std::string_view part) {
    std::vector<std::string> parts = completedParts();
    if (std::find(parts.begin(), parts.end(), part) != parts.end())
        return;
    parts.emplace_back(part);
    store(std::move(parts));
}

void PullProgressStore::store(std::vector<std::string> parts) {
    const auto preferences = m_preferences ? m_preferences() : nullptr;
    if (!preferences)
        return;
    // A refused write is only logged, so started and completed return normally to their caller.
    try {
        preferences->setStringList(completedPullsKey, std::move(parts));
    } catch (const KeyValueStoreError &e) {
        qWarning().noquote() << "Which parts of the pull completed could not be stored:" << e.what();
    }
}

} // namespace tallyra
