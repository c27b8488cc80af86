#pragma once

#include <cstddef>

namespace tallyra::bridge {

// The environment variable naming a folder of links COM1, COM2, ... to the serial devices.
constexpr const char *portFolderVariable = "CORVANE_COM_DIR";

// The device of COM port `number` on Windows: "\\.\COM<number>". False when it does not fit.
bool windowsPortPath(int number, char *target, std::size_t capacity);
// The device of COM port `number` elsewhere: "<folder>/COM<number>" when a folder is given (not null, not empty),
// else "/dev/ttyS<number - 1>". False when it does not fit.
bool posixPortPath(int number, const char *folder, char *target, std::size_t capacity);

} // namespace tallyra::bridge
