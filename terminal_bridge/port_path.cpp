#include "port_path.h"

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
            if (m_size + 1 >= m_capacity) {
                m_overflow = true;
                return;
            }
            m_target[m_size++] = c;
        }
    }

    void appendNumber(int value) {
        char digits[12];
        std::size_t count = 0;
        unsigned magnitude = value < 0 ? 0u : static_cast<unsigned>(value);
        do {
            digits[count++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        while (count > 0) {
            const char digit = digits[--count];
            append({&digit, 1});
        }
    }

    bool finish() {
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
    path.appendNumber(number);
    return path.finish();
}

bool posixPortPath(int number, const char *folder, char *target, std::size_t capacity) {
    PathWriter path(target, capacity);
    if (folder != nullptr && folder[0] != '\0') {
        path.append(folder);
        path.append("/COM");
        path.appendNumber(number);
    } else {
        path.append("/dev/ttyS");
        path.appendNumber(number - 1);
    }
    return path.finish();
}

} // namespace tallyra::bridge
