/*
 * Drives a COM port through blocking calls of the Windows comm API, whose waits are bounded by the
 * time-outs that configure() sets. So open() must succeed first and configure() must follow before
 * any read or write. The path, settings and time-outs lie in storage shared by all instances, so
 * two threads must not set up ports at once.
 */
#include "system_serial_port.h"

#include "port_path.h"
#include "system_clock.h"

#include <windows.h>

namespace tallyra::bridge {

namespace {

constexpr DWORD queueSize = 2048;
constexpr DWORD readTotalMs = 200;

SystemClock systemClock;
// Fits any int: 7 characters of prefix, at most 11 for the number and the terminator make 19.
char portPath[32];
DCB portSettings;
COMMTIMEOUTS portTimeouts;

HANDLE handle(std::intptr_t value) {
    return reinterpret_cast<HANDLE>(value);
}

} // namespace

int SystemSerialPort::open(int number) {
    close();
    if (!windowsPortPath(number, portPath, sizeof portPath)) {
        return ERROR_INVALID_NAME;
    }
    const HANDLE port = CreateFileA(portPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        return static_cast<int>(GetLastError());
    }
    m_handle = reinterpret_cast<std::intptr_t>(port);
    return 0;
}

void SystemSerialPort::configure() {
    const HANDLE port = handle(m_handle);
    SetupComm(port, queueSize, queueSize);

    ZeroMemory(&portSettings, sizeof portSettings);
    portSettings.DCBlength = sizeof portSettings;
    // Starts from the port's present settings, so fields not assigned below keep their values.
    GetCommState(port, &portSettings);

    ZeroMemory(&portTimeouts, sizeof portTimeouts);
    portTimeouts.ReadIntervalTimeout = 10;
    portTimeouts.ReadTotalTimeoutMultiplier = 0;
    portTimeouts.ReadTotalTimeoutConstant = readTotalMs;
    // Multipliers of 0 keep the limits independent of the size: a read of 1 byte or of 2,048 waits
    // at most 200 ms.
    portTimeouts.WriteTotalTimeoutMultiplier = 0;
    portTimeouts.WriteTotalTimeoutConstant = 2000;
    SetCommTimeouts(port, &portTimeouts);

    portSettings.BaudRate = 38400;
    portSettings.fBinary = TRUE;
    portSettings.ByteSize = 8;
    portSettings.Parity = NOPARITY;
    portSettings.StopBits = ONESTOPBIT;
    portSettings.fDtrControl = DTR_CONTROL_ENABLE;
    portSettings.fRtsControl = RTS_CONTROL_ENABLE;
    portSettings.fOutxCtsFlow = FALSE;
    portSettings.fOutxDsrFlow = FALSE;
    portSettings.fOutX = FALSE;
    portSettings.fInX = FALSE;
    SetCommState(port, &portSettings);

    EscapeCommFunction(port, SETDTR);
    EscapeCommFunction(port, SETRTS);

    clearErrors();
    PurgeComm(port, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
}

// When fAbortOnError is set, Windows refuses further reads and writes after a line error until
// ClearCommError is called; the reported details are not used.
void SystemSerialPort::clearErrors() {
    DWORD errors = 0;
    COMSTAT status;
    ClearCommError(handle(m_handle), &errors, &status);
}

void SystemSerialPort::purgeReceive() {
    PurgeComm(handle(m_handle), PURGE_RXCLEAR);
}

int SystemSerialPort::write(const std::uint8_t *data, std::size_t size) {
    DWORD written = 0;
    if (!WriteFile(handle(m_handle), data, static_cast<DWORD>(size), &written, nullptr)) {
        return -1;
    }
    // A time-out does not make WriteFile fail, so the count may be less than size.
    return static_cast<int>(written);
}

std::size_t SystemSerialPort::read(std::uint8_t *data, std::size_t capacity) {
    const std::uint64_t start = systemClock.milliseconds();
    DWORD received = 0;
    // A time-out is a success with the bytes that came, perhaps 0; only a failed call enters this
    // branch.
    if (!ReadFile(handle(m_handle), data, static_cast<DWORD>(capacity), &received, nullptr)) {
        // A removed device fails at once: let the read's time pass rather than spin.
        const std::uint64_t spent = systemClock.milliseconds() - start;
        if (spent < readTotalMs) {
            Sleep(static_cast<DWORD>(readTotalMs - spent));
        }
        return 0;
    }
    return received;
}

void SystemSerialPort::close() {
    // A second close does nothing, which open() and the destructor rely on.
    if (m_handle == -1) {
        return;
    }
    CloseHandle(handle(m_handle));
    m_handle = -1;
}

} // namespace tallyra::bridge
