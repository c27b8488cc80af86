/*
 * Reads the machine id from the registry in two steps, first asking for the size and then fetching
 * the text into a buffer of that size. Absence and an empty text both give none, while other
 * failures throw with the Windows error number.
 */
#include "core/storage/windows_machine_id.h"

#include <windows.h>

namespace tallyra {

namespace {

constexpr const wchar_t *subKey = L"SOFTWARE\\Microsoft\\SQMClient";
constexpr const wchar_t *valueName = L"MachineId";
// Accepts string values only and reads the 64-bit view even from a 32-bit process, which would
// otherwise be redirected to another key.
constexpr DWORD flags = RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY;

[[noreturn]] void fail(LSTATUS status) {
    throw WindowsMachineIdError("the registry value of the machine id could not be read (error " +
                                std::to_string(status) + ")");
}

} // namespace

std::optional<std::wstring> readWindowsMachineId() {
    // The value may change size between the two calls; a few tries settle it.
    for (int attempt = 0; attempt < 3; ++attempt) {
        DWORD bytes = 0;
        LSTATUS status = RegGetValueW(HKEY_LOCAL_MACHINE, subKey, valueName, flags, nullptr, nullptr, &bytes);
        if (status == ERROR_FILE_NOT_FOUND)
            return std::nullopt;
        if (status != ERROR_SUCCESS)
            fail(status);
        // One character more than reported: 78 bytes give room for 40.
        std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
        DWORD capacity = static_cast<DWORD>(text.size() * sizeof(wchar_t));
        status = RegGetValueW(HKEY_LOCAL_MACHINE, subKey, valueName, flags, nullptr, text.data(), &capacity);
        if (status == ERROR_MORE_DATA)
            continue;
        if (status == ERROR_FILE_NOT_FOUND)
            return std::nullopt;
        if (status != ERROR_SUCCESS)
            fail(status);
        // The size counts the terminating zero RegGetValueW guarantees.
        text.resize(wcsnlen(text.c_str(), text.size()));
        if (text.empty())
            return std::nullopt;
        return text;
    }
    // Reached only when the value outgrew the buffer on all three tries.
    fail(ERROR_MORE_DATA);
}

} // namespace tallyra
