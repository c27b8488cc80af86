#pragma once

// Plain C++ (no Qt) so that it is compile-checked with the Windows cross compiler on every build machine.

#include <optional>
#include <stdexcept>
#include <string>

namespace tallyra {

class WindowsMachineIdError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

#ifdef _WIN32
// The machine id Windows keeps in HKLM\SOFTWARE\Microsoft\SQMClient (value MachineId, 64-bit view), or none when
// the key or the value is absent. A registry that cannot be read throws WindowsMachineIdError.
std::optional<std::wstring> readWindowsMachineId();
#endif

} // namespace tallyra
