#include "core/storage/folder_sync.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tallyra {

bool syncFolder(const std::filesystem::path &folder, std::string &error) {
    // A rename is an entry of the folder: until the folder itself is synced, a power cut can bring the old entry
    // back, however well the file's own bytes were synced.
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        error = std::generic_category().message(errno);
        return false;
    }
    int result = 0;
    do {
        result = ::fsync(descriptor);
    } while (result != 0 && errno == EINTR);
    const int failure = errno;
    ::close(descriptor);
    if (result != 0) {
        error = std::generic_category().message(failure);
        return false;
    }
    return true;
}

} // namespace tallyra
