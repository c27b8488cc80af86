#pragma once

// Plain C++ (no Qt): the Windows-only steps of the host behind one small interface. host_platform_win32.cpp
// does them on Windows (compile-checked by scripts/build-windows-bridge); host_platform_posix.cpp makes them
// no-ops elsewhere.

#include <optional>
#include <string>
#include <vector>

namespace tallyra::host {

// Attaches to the console of the parent process; under a debugger without one, opens a console and points
// standard output and error at it. Failures are absorbed: the console is optional.
void attachConsole();

// COM for the UI thread as a single-threaded apartment (the result is not examined), and its release.
void initializeComApartment();
void uninitializeComApartment();

// The program's arguments after its path, as UTF-8 texts in order. On Windows they come from the process's wide
// command line (an element that is not valid UTF-16 becomes empty; a command line that cannot be split gives
// none); elsewhere from argv.
std::vector<std::string> entrypointArguments(int argc, char **argv);

// UTF-16 to UTF-8, refusing invalid UTF-16: no text, an empty text and a failed conversion all give "".
std::string wideToUtf8(const wchar_t *text);

// The user's "AppsUseLightTheme" value (0: dark apps); none when it cannot be read.
std::optional<unsigned long> appsUseLightTheme();

// Sets the native window's title bar dark or light from the user's setting; nothing when it cannot be read.
void applyWindowTheme(void *nativeWindow);

// A native message that means the theme may have changed (the colourisation changed): the title bar follows.
// True when the message was one.
bool handleThemeMessage(void *nativeMessage);

} // namespace tallyra::host
