/*
 * Builds device paths in a buffer the caller supplies, without allocating. Both builders append
 * their pieces through one writer, which remembers an overflow, so a single check in finish()
 * covers every piece.
 */
#include "port_path.h"

#include "decimal_text.h"

#include <string_view>

namespace tallyra::bridge {

namespace {

class PathWriter {
public:
    PathWriter(char *target, std::size_t capacity)
        : m_target(target)
        , m_capacity(capacity) {}

    void append(std::string_view text) {
        for (char c : text) {
            // One byte stays free for the terminator: a capacity of 5 takes four characters.
            if (m_size + 1 >= m_capacity) {
                m_overflow = true;
                return;
            }
            m_target[m_size++] = c;
        }
    }

    bool finish() {
        // Without room even for the terminator, nothing may be written.
        if (m_capacity == 0) {
            return false;
        }
        m_target[m_size] = '\0';
        return !m_overflow;
    }

private:
    char *m_target;
    std::size_t m_capacity;
    std::size_t m_size = 0;
    bool m_overflow = false;
};

} // namespace

bool windowsPortPath(int number, char *target, std::size_t capacity) {
    PathWriter path(target, capacity);
    path.append("\\\\.\\COM");
    path.append(DecimalText(number).text());
    return path.finish();
}

bool posixPortPath(int number, const char *folder, char *target, std::size_t capacity) {
    PathWriter path(target, capacity);
    if (folder != nullptr && folder[0] != '\0') {
        path.append(folder);
        path.append("/COM");
        path.append(DecimalText(number).text());
    } else {
        path.append("/dev/ttyS");
        // The ttyS devices count from 0, so port 1 becomes /dev/ttyS0.
        path.append(DecimalText(number - 1).text());
    }
    return path.finish();
}

} // namespace tallyra::bridge
