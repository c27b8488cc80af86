/*
 * Checks how the settings store writes and reads the one settings row and the per-user permission
 * rows. A server pull replaces the values the server owns, while the columns set on this device
 * survive it. The tests therefore write through the store and then look at the raw columns with
 * plain SQL, next to the typed read. Device updates need a row that a pull has already created.
 * The last test sets a second connection against the store's own to check a rights save under a
 * concurrent writer.
 */
#include "DB/settings_database.h"

#include "DB/store_test_support.h"

#include "support/database_test.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace tallyra;
using namespace tallyra::test;

namespace {

// A setting as the server pull makes it: the device-local fields are not the server's to set.
Setting pulledSetting(const QString &company) {
    Setting s;
    s.id = 1;
    s.companyName = company;
    // currencyId and defaultTax repeat the ids of the nested records below, 5 and 2, so change
    // each pair together.
    s.currencyId = 5;
    s.defaultTax = 2;
    s.taxIncluded = 1;
    s.currency =
        Currency{5, QStringLiteral("ريال"), QStringLiteral("Riyal"), QStringLiteral("SAR"), QStringLiteral("هللة")};
    s.tax = Tax{2, QStringLiteral("VAT"), 15.0};
    return s;
}

// One list serves the snapshots before and after a pull, so both cover the same columns. A column
// added here also needs an expected value in the first test, which compares the whole object.
const char *localColumns = "copyPrinterId, copyShowHeader, copyShowPrices, copyShowTotalsWithQr, amountDigit, "
                           "hideUnitInInvoice, paymentTerminalEnabled, paymentTerminalConnection, "
                           "paymentTerminalHost, paymentTerminalPort, paymentTerminalUsbPort";

// Reads the table itself and not what readSetting makes of it, so a NULL column shows as JSON
// null. at(0) throws when the row is not there, so a pull has to come first.
Json storedLocalColumns() {
    return queryRows(std::string("SELECT ") + localColumns + " FROM settings WHERE _id = 1").at(0);
}

class SettingsDatabaseTest : public DatabaseTest {
protected:
    // The store object is shared by the tests, yet they count rows from zero, so they rely on the
    // fixture for an empty database.
    SettingsDatabase &store = SettingsDatabase::instance();
};

TEST_F(SettingsDatabaseTest, FirstPullWritesTheSettingWithDeviceDefaults) {
    valueOf(store.createAllSettings(pulledSetting(QStringLiteral("Shop"))));
    EXPECT_EQ(storedLocalColumns(), (Json{{"copyPrinterId", nullptr},
                                          {"copyShowHeader", 1},
                                          {"copyShowPrices", 1},
                                          {"copyShowTotalsWithQr", 1},
                                          {"amountDigit", 2},
                                          {"hideUnitInInvoice", 0},
                                          {"paymentTerminalEnabled", 0},
                                          {"paymentTerminalConnection", "network"},
                                          {"paymentTerminalHost", ""},
                                          {"paymentTerminalPort", 6100},
                                          {"paymentTerminalUsbPort", ""}}));
    const auto setting = valueOf(store.readSetting());
    ASSERT_TRUE(setting);
    EXPECT_EQ(setting->companyName, QStringLiteral("Shop"));
    // The currency and tax must come back as full records, not just ids. The company name plays no
    // part here, so an empty one will do.
    EXPECT_EQ(setting->currency, pulledSetting({}).currency);
    EXPECT_EQ(setting->tax, pulledSetting({}).tax);
}

TEST_F(SettingsDatabaseTest, RefreshKeepsTheDeviceLocalColumns) {
    valueOf(store.createAllSettings(pulledSetting(QStringLiteral("Shop"))));
    // The digit 3 and the header flag 0 differ from the first-pull values 2 and 1, so a refresh
    // that reset them would show. C++20 wants the named fields in the order the struct declares
    // them.
    EXPECT_TRUE(valueOf(store.updateCopyInvoiceSettings({.amountDigit = 3,
                                                         .copyPrinterId = 0,
                                                         .copyShowHeader = 0,
                                                         .copyShowPrices = 1,
                                                         .copyShowTotalsWithQr = 0,
                                                         .hideUnitInInvoice = 1})));
    EXPECT_TRUE(valueOf(store.updatePaymentTerminalSettings({.connection = QStringLiteral("usb"),
                                                             .enabled = 1,
                                                             .host = QStringLiteral(" 10.0.0.9 "),
                                                             .port = 7000,
                                                             .usbPort = QStringLiteral(" COM3 ")})));
    const Json kept = storedLocalColumns();

    Setting refreshed = pulledSetting(QStringLiteral("Shop renamed"));
    refreshed.copyPrinterId = 4; // whatever the pulled record carries, the stored choice wins
    refreshed.amountDigit = 1;
    refreshed.paymentTerminalHost = QStringLiteral("server value");
    refreshed.id.reset(); // still the one settings row
    valueOf(store.createAllSettings(refreshed));
    EXPECT_EQ(countRows("settings"), 1);

    EXPECT_EQ(storedLocalColumns(), kept);
    // A match with the snapshot alone would not show that the updates had stored anything, hence
    // the fixed values. Printer 0 is held as NULL, and that NULL outlives a pull carrying printer
    // 4; the host has lost its outer blanks.
    EXPECT_EQ(kept["copyPrinterId"], nullptr);
    EXPECT_EQ(kept["paymentTerminalHost"], "10.0.0.9");
    const auto setting = valueOf(store.readSetting());
    // The new name proves that the second pull was written and not skipped, which the kept columns
    // cannot show.
    EXPECT_EQ(setting->companyName, QStringLiteral("Shop renamed"));
    EXPECT_EQ(setting->amountDigit, 3);
    EXPECT_EQ(setting->paymentTerminalConnection, QStringLiteral("usb"));
}

TEST_F(SettingsDatabaseTest, NullDeviceColumnsTakeTheirDefaultsOnTheNextPull) {
    valueOf(store.createAllSettings(pulledSetting(QStringLiteral("Shop"))));
    // Defaults are filled in column by column: the two NULLs become 2 and 6100 on the next pull,
    // while the printer 6 in the same row stays.
    execSql("UPDATE settings SET amountDigit = NULL, paymentTerminalPort = NULL, copyPrinterId = 6");
    valueOf(store.createAllSettings(pulledSetting(QStringLiteral("Shop"))));
    const Json row = storedLocalColumns();
    EXPECT_EQ(row["amountDigit"], 2);
    EXPECT_EQ(row["paymentTerminalPort"], 6100);
    EXPECT_EQ(row["copyPrinterId"], 6);
}

TEST_F(SettingsDatabaseTest, PullWithoutCurrencyOrWithABrokenRowWritesNothing) {
    // A pull without a currency is no error; it succeeds and leaves the tables as they were.
    Setting noCurrency = pulledSetting(QStringLiteral("Shop"));
    noCurrency.currency.reset();
    valueOf(store.createAllSettings(noCurrency));
    // Counts cannot be negative, so a sum of 0 proves that all three tables are empty.
    EXPECT_EQ(countRows("settings") + countRows("currencies") + countRows("taxes"), 0);

    // The currency and tax are valid this time and only the settings row breaks a constraint, so
    // their empty tables show that a failed pull leaves no part of itself behind.
    Setting noName = pulledSetting(QStringLiteral("Shop"));
    noName.companyName.reset(); // settings.companyName is NOT NULL
    EXPECT_NE(errorOf(store.createAllSettings(noName)).find("NOT NULL"), std::string::npos);
    EXPECT_EQ(countRows("settings") + countRows("currencies") + countRows("taxes"), 0);
    EXPECT_FALSE(valueOf(store.readSetting()));
}

TEST_F(SettingsDatabaseTest, CopyInvoiceUpdateClampsItsValues) {
    valueOf(store.createAllSettings(pulledSetting(QStringLiteral("Shop"))));
    struct Case {
        std::int64_t amountDigit, copyPrinterId, hideUnit;
        Json storedDigit, storedPrinter, storedHide;
    };
    // The digit is held to 1 to 4, so 0 and -5 give 1 and 9 gives 4. Printers 0 and -1 become
    // NULL, while 3 and 12 pass unchanged. The hide flag is stored as 1 only for 1 itself; 2 and
    // -1 give 0.
    const Case cases[] = {
        {0, 0, 2, 1, nullptr, 0}, {1, -1, 1, 1, nullptr, 1}, {4, 3, 0, 4, 3, 0},
        {9, 1, -1, 4, 1, 0},      {-5, 12, 1, 1, 12, 1},
    };
    for (const Case &c : cases) {
        EXPECT_TRUE(valueOf(store.updateCopyInvoiceSettings(
            {.amountDigit = c.amountDigit, .copyPrinterId = c.copyPrinterId, .hideUnitInInvoice = c.hideUnit})));
        const Json row = storedLocalColumns();
        EXPECT_EQ(row["amountDigit"], c.storedDigit) << c.amountDigit;
        EXPECT_EQ(row["copyPrinterId"], c.storedPrinter) << c.copyPrinterId;
        EXPECT_EQ(row["hideUnitInInvoice"], c.storedHide) << c.hideUnit;
    }
}

TEST_F(SettingsDatabaseTest, PaymentTerminalUpdateClampsItsValues) {
    valueOf(store.createAllSettings(pulledSetting(QStringLiteral("Shop"))));
    struct Case {
        const char *connection;
        std::int64_t enabled, port;
        Json storedConnection, storedEnabled, storedPort;
    };
    // Only the exact text "usb" is kept as usb. "USB", "serial" and "usb " with its blank fall
    // back to "network", so the connection is not trimmed as the host is. Ports are held to 1 to
    // 65535: 0 and -3 give 1, 70000 gives 65535. An enabled value of 2 is stored as 0.
    const Case cases[] = {
        {"usb", 1, 0, "usb", 1, 1},
        {"USB", 2, 70000, "network", 0, 65535},
        {"serial", 0, 65535, "network", 0, 65535},
        {"network", 1, -3, "network", 1, 1},
        {"usb ", 1, 9100, "network", 1, 9100},
    };
    for (const Case &c : cases) {
        EXPECT_TRUE(valueOf(store.updatePaymentTerminalSettings({.connection = QString::fromLatin1(c.connection),
                                                                 .enabled = c.enabled,
                                                                 .host = QStringLiteral("\t192.168.1.5 "),
                                                                 .port = c.port,
                                                                 .usbPort = QStringLiteral(" /dev/ttyUSB0")})));
        const Json row = storedLocalColumns();
        EXPECT_EQ(row["paymentTerminalConnection"], c.storedConnection) << c.connection;
        EXPECT_EQ(row["paymentTerminalEnabled"], c.storedEnabled) << c.enabled;
        EXPECT_EQ(row["paymentTerminalPort"], c.storedPort) << c.port;
        // The tab and the blanks around both texts are gone in every case, whichever connection is
        // stored.
        EXPECT_EQ(row["paymentTerminalHost"], "192.168.1.5");
        EXPECT_EQ(row["paymentTerminalUsbPort"], "/dev/ttyUSB0");
    }
}

TEST_F(SettingsDatabaseTest, DeviceUpdatesReportAMissingSettingsRow) {
    // False means there was no row to update, which is a result and not an error. The updates do
    // not create the row, as the count shows.
    EXPECT_FALSE(valueOf(store.updateCopyInvoiceSettings({.amountDigit = 3})));
    EXPECT_FALSE(valueOf(store.updatePaymentTerminalSettings({.enabled = 1})));
    EXPECT_EQ(countRows("settings"), 0);
}

TEST_F(SettingsDatabaseTest, RightsAreOneRowPerUserUpdatedInPlace) {
    Permission rights;
    rights.userID = 12;
    rights.canDeleteInvoice = 0;
    rights.allowedDiscountPercent = 5.0;
    valueOf(store.saveUserPermission(rights));
    rights.canDeleteInvoice = 1;
    rights.waiterUserOnly = 1;
    valueOf(store.saveUserPermission(rights));
    // Saving user 13 must not touch the row of user 12, which is read back below.
    Permission other;
    other.userID = 13;
    valueOf(store.saveUserPermission(other));

    EXPECT_EQ(countRows("permissions WHERE userID = 12"), 1);
    const auto read = valueOf(store.getUserPermission(12));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->canDeleteInvoice, 1);
    EXPECT_EQ(read->waiterUserOnly, 1);
    EXPECT_EQ(read->allowedDiscountPercent, 5.0);
    EXPECT_FALSE(valueOf(store.getUserPermission(99)));

    // userID is NOT NULL.
    EXPECT_FALSE(errorOf(store.saveUserPermission(Permission{})).empty());
}

// Reports when the store's connection has to wait for another writer, and waits on.
struct WaitReport {
    // Static because SQLite calls the handler through a plain function pointer, and atomic because
    // the thread running the save sets it while the test thread polls it.
    static inline std::atomic<bool> waiting{false};
    static int handler(void *, int attempts) {
        waiting = true;
        // Returning 0 makes SQLite give up with a busy error, and any other value makes it try
        // again. With a pause of at least 1 ms per try, the limit comes after some ten seconds, so
        // a stuck lock ends in a failed save and not a hang.
        if (attempts > 10000)
            return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 1;
    }
};

// Another register writes the rights of the same user while this one saves them: the look-up and the write of a
// save are one transaction, so the save sees the other's row and there is still one row for the user.
TEST_F(SettingsDatabaseTest, savingRightsWhileAnotherRegisterWritesThemKeepsOneRowPerUser) {
    WaitReport::waiting = false;
    // A busy handler belongs to one connection, so it has to be set by a job that runs on the
    // store's own.
    valueOf(
        ConfigDB::run([](SqliteConnection &db) { sqlite3_busy_handler(db.handle(), &WaitReport::handler, nullptr); }));
    SqliteConnection other(databasePath());
    sqlite3_busy_timeout(other.handle(), 10000);
    // IMMEDIATE takes the write lock at once, so the row for user 12 exists but is not yet
    // committed when the save begins.
    other.exec("BEGIN IMMEDIATE");
    other.exec("INSERT INTO permissions (userID, canDeleteInvoice) VALUES (12, 0)");

    Permission rights;
    rights.userID = 12;
    rights.canDeleteInvoice = 1;
    // The result is not awaited yet, because the save needs the lock that only the COMMIT below
    // gives up.
    auto save = store.saveUserPermission(rights);
    // Committing before the save has met the lock would let the two writers run one after the
    // other and test no overlap.
    for (int waited = 0; !WaitReport::waiting && waited < 10000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(WaitReport::waiting) << "the save never waited for the other register";
    other.exec("COMMIT");
    valueOf(std::move(save));
    // Takes the handler off again so that later waits on this connection do not go through it.
    valueOf(ConfigDB::run([](SqliteConnection &db) { sqlite3_busy_handler(db.handle(), nullptr, nullptr); }));

    EXPECT_EQ(countRows("permissions WHERE userID = 12"), 1);
    // The other register wrote 0, so a 1 in the single row means the save updated that row.
    EXPECT_EQ(valueOf(store.getUserPermission(12))->canDeleteInvoice, 1);
}

} // namespace
