#include "core/network/payment_terminal_platform.h"

#include <port_path.h>

#include <QFile>
#include <QFileInfo>

#include <array>
#include <cstdlib>
#include <sys/stat.h>

namespace tallyra::payment_terminal_platform {

namespace {

// The serial core lists a UART slot it found empty with type 0; such a /dev/ttyS device opens but leads nowhere.
bool isEmptyUartSlot(const QString &device) {
    const QString name = QFileInfo(QFileInfo(device).canonicalFilePath()).fileName();
    if (name.isEmpty())
        return false;
    QFile type(QStringLiteral("/sys/class/tty/%1/type").arg(name));
    return type.open(QIODevice::ReadOnly) && type.readAll().trimmed() == "0";
}

} // namespace

QString bridgeFileName() {
    return QStringLiteral("corvane_terminal");
}

// The names the bridge's own mapping resolves to an existing character device (a serial port or a link to one).
QCoro::Task<QString> serialPortListing(std::chrono::milliseconds) {
    const char *folder = std::getenv(bridge::portFolderVariable);
    QString listing;
    std::array<char, 4096> path{};
    for (int number = 1; number <= 255; ++number) {
        if (!bridge::posixPortPath(number, folder, path.data(), path.size()))
            continue;
        struct stat status {};
        if (::stat(path.data(), &status) != 0 || !S_ISCHR(status.st_mode))
            continue;
        if (isEmptyUartSlot(QFile::decodeName(path.data())))
            continue;
        listing += QStringLiteral("COM%1\n").arg(number);
    }
    co_return listing;
}

} // namespace tallyra::payment_terminal_platform
