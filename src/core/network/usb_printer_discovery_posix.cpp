/*
 * Finds printer device nodes in one folder and returns their absolute paths, lowest number first.
 * The folder is /dev/usb unless an override is set, and devices() reads it afresh on each call, so
 * a printer plugged in later turns up on the next one. A missing folder gives an empty list.
 */
#include "core/network/usb_printer_discovery.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace tallyra {

namespace {

QString &folderOverride() {
    static QString folder;
    return folder;
}

} // namespace

void UsbPrinterDiscovery::setDeviceFolder(QString folder) {
    folderOverride() = std::move(folder);
}

QString UsbPrinterDiscovery::deviceFolder() {
    return folderOverride().isEmpty() ? QStringLiteral("/dev/usb") : folderOverride();
}

QStringList UsbPrinterDiscovery::devices() {
    const QDir folder(deviceFolder());
    if (!folder.exists())
        return {};
    static const QRegularExpression printerName(QStringLiteral("^lp([0-9]{1,4})$"));
    std::vector<std::pair<int, QString>> found;
    // Without QDir::System, Qt leaves device nodes and pipes out of the listing on Unix.
    const QStringList entries = folder.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        const QRegularExpressionMatch match = printerName.match(entry);
        if (!match.hasMatch())
            continue;
        const QString path = folder.absoluteFilePath(entry);
        struct stat info {};
        // Only what the transport writes to: a printer's character device (or a pipe in its place).
        if (::stat(QFile::encodeName(path).constData(), &info) != 0 ||
            !(S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode)))
            continue;
        found.emplace_back(match.captured(1).toInt(), path);
    }
    // The pairs sort by number before path, so lp2 comes before lp10, which sorting by text would
    // reverse.
    std::sort(found.begin(), found.end());
    QStringList paths;
    for (const auto &[number, path] : found)
        paths.append(path);
    return paths;
}

} // namespace tallyra
