/*
 * Passes the bytes to the standard output handle in one WriteFile call, with line feeds
 * untranslated.
 */
#include "standard_output.h"

#include <windows.h>

namespace tallyra::bridge {

void writeStandardOutput(const char *data, std::size_t size) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), data, static_cast<DWORD>(size), &written, nullptr);
}

} // namespace tallyra::bridge
