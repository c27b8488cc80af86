#include "core/storage/folder_sync.h"

namespace tallyra {

// Windows offers no documented way to flush a folder's entries; NTFS logs a rename in its own journal, which is
// what SQLite relies on there too.
bool syncFolder(const std::filesystem::path &, std::string &) {
    return true;
}

} // namespace tallyra
