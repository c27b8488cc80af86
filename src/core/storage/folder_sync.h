#pragma once

// Plain C++ (no Qt) so that it is compile-checked with the Windows cross compiler on every build machine.

#include <filesystem>
#include <string>

namespace tallyra {

// Makes the names in `folder` durable: a file renamed into it before the call keeps its new name through a power
// cut. False, with the reason in `error`, when the folder could not be synced.
bool syncFolder(const std::filesystem::path &folder, std::string &error);

} // namespace tallyra
