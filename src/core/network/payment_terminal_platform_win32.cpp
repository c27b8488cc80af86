/*
 * Supplies the Windows side of the payment terminal support: the bridge program's file name and a
 * text listing of the serial ports, obtained by running PowerShell as a child process.
 */
#include "core/network/payment_terminal_platform.h"

#include "core/network/child_process_run.h"

namespace tallyra::payment_terminal_platform {

QString bridgeFileName() {
    return QStringLiteral("corvane_terminal.exe");
}

QCoro::Task<QString> serialPortListing(std::chrono::milliseconds limit) {
    ChildProcessRequest request;
    request.program = QStringLiteral("powershell");
    request.arguments = {QStringLiteral("-NoProfile"), QStringLiteral("-Command"),
                         QStringLiteral("[System.IO.Ports.SerialPort]::GetPortNames(); Get-ItemProperty "
                                        "HKLM:\\HARDWARE\\DEVICEMAP\\SERIALCOMM | Format-List")};
    request.limit = limit;
    request.readErrors = true;
    auto running = runChildProcess(std::move(request));
    const ChildProcessRun run = co_await std::move(running);
    // A run that started and ended in time counts whatever else happened, so the text may hold
    // nothing but error output.
    if (!run.started || run.timedOut)
        co_return QString();
    co_return QString::fromLocal8Bit(run.output) + QLatin1Char('\n') + QString::fromLocal8Bit(run.errors);
}

} // namespace tallyra::payment_terminal_platform
