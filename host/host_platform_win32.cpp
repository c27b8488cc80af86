/*
 * Does the host's native steps through the Win32 API: console output, COM, command-line splitting,
 * UTF-8 conversion and the dark title bar. A colourisation message leads to applyWindowTheme,
 * which reads the setting afresh from the registry, so no theme state is kept here. Failures end
 * quietly in an early return or an empty result.
 */
#include "host_platform.h"

#include <windows.h>

#include <dwmapi.h>
#include <fcntl.h>
#include <io.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdio>
#include <iostream>

namespace tallyra::host {

namespace {

// The desktop-composition attribute that darkens a window's title bar (Windows 10 20H1 and later).
constexpr DWORD immersiveDarkModeAttribute = 20;
constexpr const wchar_t *personalizeKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

void redirectStream(FILE *stream, int descriptor) {
    FILE *reopened = nullptr;
    if (freopen_s(&reopened, "CONOUT$", "w", stream) != 0)
        _dup2(_fileno(stdout), descriptor);
}

} // namespace

void attachConsole() {
    // An attached parent console ends the work here, with the C streams left as they were; without
    // a debugger, no new console is opened either.
    if (::AttachConsole(ATTACH_PARENT_PROCESS) || !::IsDebuggerPresent())
        return;
    if (!::AllocConsole())
        return;
    // Standard output goes first, because the fallback for standard error duplicates its
    // descriptor.
    redirectStream(stdout, 1);
    redirectStream(stderr, 2);
    std::ios::sync_with_stdio();
}

void initializeComApartment() {
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

void uninitializeComApartment() {
    ::CoUninitialize();
}

std::string wideToUtf8(const wchar_t *text) {
    if (!text || !*text)
        return {};
    const int length = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    // The length counts the terminator: "T1" gives 3 and a two-character string, 1 means no text
    // and 0 a failed conversion.
    if (length <= 1)
        return {};
    std::string out(static_cast<std::size_t>(length - 1), '\0');
    if (::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, out.data(), length, nullptr, nullptr) == 0)
        return {};
    return out;
}

std::vector<std::string> entrypointArguments(int, char **) {
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t **split = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!split)
        return arguments;
    // Each text is copied out before the single block that holds them all is freed.
    for (int i = 1; i < count; ++i)
        arguments.push_back(wideToUtf8(split[i]));
    ::LocalFree(split);
    return arguments;
}

std::optional<unsigned long> appsUseLightTheme() {
    DWORD value = 1;
    DWORD size = sizeof(value);
    // The type flag makes a value that is not a DWORD fail, so it reads as none.
    if (::RegGetValueW(HKEY_CURRENT_USER, personalizeKey, L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value,
                       &size) != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

void applyWindowTheme(void *nativeWindow) {
    const std::optional<unsigned long> light = appsUseLightTheme();
    if (!light || !nativeWindow)
        return;
    const BOOL dark = *light == 0 ? TRUE : FALSE;
    ::DwmSetWindowAttribute(static_cast<HWND>(nativeWindow), immersiveDarkModeAttribute, &dark, sizeof(dark));
}

bool handleThemeMessage(void *nativeMessage) {
    const MSG *message = static_cast<const MSG *>(nativeMessage);
    if (!message || message->message != WM_DWMCOLORIZATIONCOLORCHANGED)
        return false;
    applyWindowTheme(message->hwnd);
    // True even when the setting could not be read and the title bar stayed as it was.
    return true;
}

} // namespace tallyra::host
