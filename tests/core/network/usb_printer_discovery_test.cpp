/*
 * Checks that discovery lists only devices named lp plus a number, sorted by that number, from a
 * folder each scoped test points at a temporary path, and that the folder is /dev/usb by default.
 */
#include "core/network/usb_printer_discovery.h"

#include "support/temp_dir.h"
#include "support/test_hooks.h"

#include <gtest/gtest.h>

#include <QFile>

#include <sys/stat.h>

using namespace tallyra;

namespace {

class UsbPrinterDiscoveryTest : public test::TempDirTest {
protected:
    void makePipe(const char *name) {
        // A named pipe needs no root rights to create, unlike a device node, and is still not an
        // ordinary file, so discovery accepts it.
        ASSERT_EQ(::mkfifo(QFile::encodeName(tempPath(QLatin1String(name))).constData(), 0600), 0) << name;
    }
};

TEST_F(UsbPrinterDiscoveryTest, listsThePrinterDevicesInNumberOrder) {
    const test::UsbPrinterFolderScope folder(tempPath());
    // Sorted as text lp10 would come before lp2; lpx and printer lack a number after lp and must
    // not appear.
    for (const char *name : {"lp10", "lp0", "lp2", "lpx", "printer"})
        makePipe(name);
    QFile plain(tempPath(QStringLiteral("lp1")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly)); // an ordinary file is never printed to
    plain.close();

    EXPECT_EQ(UsbPrinterDiscovery::devices(),
              (QStringList{tempPath(QStringLiteral("lp0")), tempPath(QStringLiteral("lp2")),
                           tempPath(QStringLiteral("lp10"))}));
}

TEST_F(UsbPrinterDiscoveryTest, aMachineWithoutUsbPrintersListsNone) {
    const test::UsbPrinterFolderScope folder(tempPath(QStringLiteral("missing")));
    EXPECT_TRUE(UsbPrinterDiscovery::devices().isEmpty());
    EXPECT_EQ(UsbPrinterDiscovery::deviceFolder(), tempPath(QStringLiteral("missing")));
}

} // namespace

TEST(UsbPrinterDiscoveryDefaultTest, looksInDevUsb) {
    EXPECT_EQ(UsbPrinterDiscovery::deviceFolder(), QStringLiteral("/dev/usb"));
}
