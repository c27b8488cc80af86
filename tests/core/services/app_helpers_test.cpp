/*
 * Checks the helpers that format amounts, dates and translations, draw document numbers, build the
 * invoice QR text and look up prices and names. The first fixture feeds the helpers through
 * AppHelperSources callbacks filled in by the test, so each value and each missing value is under
 * its control. The other fixtures work over LocalStorage and a real database file, where cached
 * settings, the signed-in user and rows added by the test decide the answers. Helpers that return
 * tasks go through valueOf, or through runTask where the failure itself is checked.
 */
#include "core/services/app_helpers.h"

#include "core/storage/app_assets.h"
#include "core/storage/localization.h"
#include "support/esc_pos_decoder.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/numbering_test.h"
#include "support/task_values.h"
#include "support/test_hooks.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <vector>

using namespace tallyra;
using tallyra::test::AppHelperSourcesScope;
using tallyra::test::LogCapture;
using tallyra::test::runTask;
using tallyra::test::valueOf;

namespace {

class AppHelpersTest : public ::testing::Test {
protected:
    void SetUp() override { AppAssets::setDirectory(QStringLiteral(TALLYRA_SOURCE_DIR "/assets")); }
    // The asset directory and the locale belong to the process, not to the fixture, so both are
    // put back here; otherwise the Arabic locale of one test would still be set when the next one
    // starts.
    void TearDown() override {
        AppAssets::setDirectory({});
        Localization::instance().setLocale(Localization::fallbackLocale);
    }

    // Replaces the whole set of sources, so a source not filled here, such as the company name, is
    // unset afterwards even if an earlier call had supplied it.
    void useSettings(std::optional<int> amountDigit, QString symbol = QStringLiteral("SAR")) {
        AppHelperSources sources;
        sources.amountDigit = [amountDigit] { return amountDigit; };
        sources.currencySymbol = [symbol] { return symbol; };
        helperSources.set(sources);
    }

    AppHelperSourcesScope helperSources;
};

TEST_F(AppHelpersTest, decimalsRuleAndMissingSettings) {
    useSettings(3);
    // 5.00004 lies close enough to 5 to count as whole and takes no decimals, while the 0.0002
    // above 5 in the next line is enough to bring in the three configured digits.
    EXPECT_EQ(AppHelpers::decimalsForAmount(5.00004), 0);
    EXPECT_EQ(AppHelpers::decimalsForAmount(5.0002), 3);
    // A digit count given by the caller wins over the settings, even where it drops a visible
    // fraction.
    EXPECT_EQ(AppHelpers::decimalsForAmount(5.5, 0), 0);
    EXPECT_FALSE(AppHelpers::isWhole(std::nan("")));

    // With no sources set every helper has its own fallback: two digits, the symbol SAR, "--" for
    // the company name and an empty device name.
    helperSources.set({});
    EXPECT_EQ(AppHelpers::configuredAmountDigits(), 2);
    EXPECT_EQ(AppHelpers::formatCurrency(3.1), QStringLiteral("SAR 3.10"));
    EXPECT_EQ(AppHelpers::getAppName(), QStringLiteral("--"));
    EXPECT_EQ(AppHelpers::getDeviceName(), QString());

    AppHelperSources sources;
    sources.currencySymbol = [] { return QString(); }; // a currency without a symbol
    sources.companyName = [] { return std::optional<QString>(QStringLiteral("Nakheel Café")); };
    sources.deviceId = [] { return QStringLiteral("A1B2-C3"); };
    helperSources.set(sources);
    // 3 is a whole amount and prints without decimals although the digit count falls back to 2;
    // 3.1 above was padded to 3.10 under the same fallback.
    EXPECT_EQ(AppHelpers::formatCurrency(3), QStringLiteral("SAR 3"));
    EXPECT_EQ(AppHelpers::getAppName(), QStringLiteral("Nakheel Café"));
    EXPECT_EQ(AppHelpers::getDeviceName(), QStringLiteral("A1B2-C3"));
}

// Every amount the cart, the checkout, the tickets and the sales report show rounds its decimal value, halves away
// from zero, whatever the binary value below it (27.075 is 27.07499999… and 32.075 is 32.07500000…).
TEST_F(AppHelpersTest, shownAmountsRoundTheirDecimalValueHalvesAwayFromZero) {
    struct Row {
        double amount;
        int amountDigit;
        const char *currency; // formatCurrency: cart, checkout, previews, report
        const char *ticket;   // formatCurrency2: ticket amounts
        const char *number;   // formatNumber: quantities, modifier amounts, report figures
    };
    // The three forms differ in more than the currency. For -1.005 the sign goes before the
    // currency in formatCurrency and before the leading space in formatCurrency2, and for 1234.565
    // only formatNumber leaves out the thousands separator.
    const std::vector<Row> rows = {
        {27.075, 2, "SAR 27.08", " 27.08", "27.08"},
        {32.075, 2, "SAR 32.08", " 32.08", "32.08"},
        {1.005, 2, "SAR 1.01", " 1.01", "1.01"},
        {-1.005, 2, "-SAR 1.01", "- 1.01", "-1.01"},
        {2.675, 2, "SAR 2.68", " 2.68", "2.68"},
        {0.125, 2, "SAR 0.13", " 0.13", "0.13"},      // a tie in binary too
        {1.0049, 2, "SAR 1.00", " 1.00", "1.00"},     // below the half
        {27.0751, 2, "SAR 27.08", " 27.08", "27.08"}, // above it
        {9.995, 2, "SAR 10.00", " 10.00", "10.00"},   // the carry, yet not a whole amount
        {1234.565, 2, "SAR 1,234.57", " 1,234.57", "1234.57"},
        {0.1 + 0.2, 2, "SAR 0.30", " 0.30", "0.30"}, // 0.30000000000000004
        {1.0005, 3, "SAR 1.001", " 1.001", "1.001"},
        {0.35, 1, "SAR 0.4", " 0.4", "0.4"},
        {4.2391304347826075, 2, "SAR 4.24", " 4.24", "4.24"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.amount << " with " << row.amountDigit << " digits");
        // The digit count is read from the sources, not passed to the helpers, so it must be
        // replaced before each row is formatted.
        useSettings(row.amountDigit);
        EXPECT_EQ(AppHelpers::formatCurrency(row.amount).toStdString(), row.currency);
        EXPECT_EQ(AppHelpers::formatCurrency2(row.amount).toStdString(), row.ticket);
        EXPECT_EQ(AppHelpers::formatNumber(row.amount).toStdString(), row.number);
        // The invoices list and the riyal-sign amounts: the amount at the decimals the rule gives it.
        EXPECT_EQ(AppHelpers::formatAmount(row.amount, AppHelpers::decimalsForAmount(row.amount)).toStdString(),
                  QString::fromUtf8(row.currency).remove(QStringLiteral("SAR ")).toStdString());
    }
    // Forced decimals (tickets' percentages, the checkout's amount fields) follow the same rule.
    useSettings(2);
    EXPECT_EQ(AppHelpers::formatNumber(12.345, 2).toStdString(), "12.35");
    EXPECT_EQ(AppHelpers::formatNumber(1.0005, 3).toStdString(), "1.001");
    // 2.5 is exact in binary and tells two rounding rules apart: halves away from zero give 3,
    // halves to even would give 2.
    EXPECT_EQ(AppHelpers::formatCurrency(2.5, 0).toStdString(), "SAR 3");
    EXPECT_EQ(AppHelpers::formatCurrency(1.005, 2).toStdString(), "SAR 1.01");
}

TEST_F(AppHelpersTest, formatDateTimeUsesEnglishNamesAndWesternDigits) {
    // Keeps the default locale so that the last line can restore it. The default is shared by the
    // process and would otherwise carry over into later tests.
    const QLocale previous;
    // Under an Arabic default, a helper that followed the default locale would write Arabic day
    // and month names, so the English results below show that it does not depend on it.
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::SaudiArabia));
    const QDateTime when(QDate(2025, 3, 1), QTime(14, 5, 9));
    // The default format is day, month, year, hour and minute; the 9 seconds are cut off, not
    // rounded.
    EXPECT_EQ(AppHelpers::formatDateTime(when), QStringLiteral("01/03/2025 14:05"));
    EXPECT_EQ(AppHelpers::formatDateTime(when, QStringLiteral("ddd d MMM yyyy")), QStringLiteral("Sat 1 Mar 2025"));
    // An invalid date and time gives empty text, so callers can show a missing date without
    // testing for it first.
    EXPECT_EQ(AppHelpers::formatDateTime(QDateTime()), QString());
    QLocale::setDefault(previous);
}

TEST_F(AppHelpersTest, discountHelpers) {
    // Type 1 is a percentage of the base: 250 x 10 / 100 = 25. Types 0 and 2 return the amount
    // itself, whatever the base is, and a missing type with a missing amount gives 0.
    EXPECT_DOUBLE_EQ(AppHelpers::calculateDiscount(1, 10, 250), 25);
    EXPECT_DOUBLE_EQ(AppHelpers::calculateDiscount(2, 10, 250), 10);
    EXPECT_DOUBLE_EQ(AppHelpers::calculateDiscount(1, 0, 250), 0);
    EXPECT_DOUBLE_EQ(AppHelpers::calculateDiscount(std::nullopt, std::nullopt, 250), 0);
    EXPECT_DOUBLE_EQ(AppHelpers::calculateDiscount(0, 300, 250), 300); // not limited to the base
    EXPECT_DOUBLE_EQ(AppHelpers::calculateDiscountPrint(std::nullopt), 0);
    EXPECT_DOUBLE_EQ(AppHelpers::calculateDiscountPrint(4.5), 4.5);
}

TEST_F(AppHelpersTest, translationLooksInTheFileThenTheServerMapThenGivesTheKey) {
    Localization::instance().setLocale(QStringLiteral("en"));
    AppHelperSources sources;
    // "ok" is in the asset file as well as in this map, so it shows which one wins; "promo_banner"
    // is only here. The last two entries hold a number and an object instead of text.
    sources.serverTranslations = [] {
        return Json{{"ok", "server ok"}, {"promo_banner", "Ramadan offers"}, {"broken", 42}, {"nested", {{"a", 1}}}};
    };
    helperSources.set(sources);

    EXPECT_EQ(AppHelpers::getTranslation(QStringLiteral("ok")), QStringLiteral("OK"));
    EXPECT_EQ(AppHelpers::getTranslation(QStringLiteral("promo_banner")), QStringLiteral("Ramadan offers"));
    // A server value that is not a string is passed over rather than converted, so the key comes
    // back and not "42".
    EXPECT_EQ(AppHelpers::getTranslation(QStringLiteral("broken")), QStringLiteral("broken"));
    EXPECT_EQ(AppHelpers::getTranslation(QStringLiteral("nested")), QStringLiteral("nested"));
    EXPECT_EQ(AppHelpers::getTranslation(QStringLiteral("no_such_key")), QStringLiteral("no_such_key"));

    Localization::instance().setLocale(QStringLiteral("ar"));
    EXPECT_EQ(AppHelpers::getTranslation(QStringLiteral("ok")), QStringLiteral("موافق"));
    EXPECT_EQ(AppHelpers::getPaymentPrint(1), QStringLiteral("نقدي"));
    EXPECT_EQ(AppHelpers::getPaymentPrint(2), QStringLiteral("شبكة"));
    EXPECT_EQ(AppHelpers::getPaymentPrint(3), QStringLiteral("آجل"));
    // Only codes with a label give a value. An unknown or missing code gives nullopt, not a key or
    // an empty text, so the caller can tell that there is nothing to print.
    EXPECT_EQ(AppHelpers::getPaymentPrint(4), std::nullopt);
    EXPECT_EQ(AppHelpers::getPaymentPrint(std::nullopt), std::nullopt);
}

// The numbers drawn for a document about to be saved: the cached settings and signed-in user of LocalStorage
// and the kind's sequence on a real database file.
using AppHelpersNumbersTest = tallyra::test::NumberingTest;

TEST_F(AppHelpersNumbersTest, numbersJoinBranchDeviceUserAndTheKindsSequence) {
    cacheSettings(3, 12);
    // The user is 7, with 44, 9 and 0 as the last invoice, refund and receipt numbers. The parts
    // are joined without padding or separators, so the next invoice is 3, 12, 7, 45 and the next
    // refund 3, 12, 7, 10 after its prefix.
    signIn(7, 44, 9, 0);
    EXPECT_EQ(valueOf(AppHelpers::getInvoiceNumber()), QStringLiteral("312745"));
    EXPECT_EQ(valueOf(AppHelpers::getRefundNumber()), QStringLiteral("REF-312710"));
    EXPECT_EQ(valueOf(AppHelpers::getReceiptNumber()), QStringLiteral("RCP-31271"));

    // The local rows count too: a stored invoice with id 60 moves the next invoice to 61.
    insertInvoice(60, "312760");
    EXPECT_EQ(valueOf(AppHelpers::getInvoiceNumber()), QStringLiteral("312761"));
}

TEST_F(AppHelpersNumbersTest, withoutAUserInvoicesTakeTheBareSequenceAndOthersDropOnlyTheUserPart) {
    cacheSettings(3, 12);
    // An invoice number is joined only when the user is known: without one the branch and device
    // go too and the sequence stands alone. Refunds and receipts leave out just the user, so 3, 12
    // and 1 give REF-3121.
    EXPECT_EQ(valueOf(AppHelpers::getInvoiceNumber()), QStringLiteral("1"));
    EXPECT_EQ(valueOf(AppHelpers::getRefundNumber()), QStringLiteral("REF-3121"));
    EXPECT_EQ(valueOf(AppHelpers::getReceiptNumber()), QStringLiteral("RCP-3121"));
}

TEST_F(AppHelpersNumbersTest, withoutSettingsInvoicesTakeTheBareSequenceAndOthersZeros) {
    signIn(7, 120);
    EXPECT_EQ(valueOf(AppHelpers::getInvoiceNumber()), QStringLiteral("121"));
    // Refunds write a 0 for each missing id: branch 0, device 0, user 7 and sequence 1 make 0071.
    EXPECT_EQ(valueOf(AppHelpers::getRefundNumber()), QStringLiteral("REF-0071"));
    // A settings row without branch and device ids.
    cacheSettings(std::nullopt, std::nullopt);
    // A cached row is enough to switch invoices to the joined form, even with both ids empty: 0,
    // 0, 7 and 121. With no row at all the same sequence stood alone above.
    EXPECT_EQ(valueOf(AppHelpers::getInvoiceNumber()), QStringLiteral("007121"));
}

TEST_F(AppHelpersNumbersTest, dailyInvoiceNumbersRestartEachDayOnlyWhenTheSettingSaysSo) {
    // The fixed clock makes 2 March the current day, so the invoice stored one second before
    // midnight on 1 March counts as yesterday's. On the real clock the later row of 2 March would
    // not count as today's.
    ManualClock clock(QDateTime(QDate(2025, 3, 2), QTime(9, 0)));
    ScopedClock scope(clock);
    insertInvoice(std::nullopt, "A1", "2025-03-01 23:59:59", 57);
    struct Case {
        std::optional<std::int64_t> resetDailyId24h;
        qint64 expected;
    };
    // Only an explicit 0 turns the restart off: the number then goes on from yesterday's 57 to 58.
    // A value of 1 and a missing value both begin the day at 1.
    for (const Case c : {Case{1, 1}, Case{std::nullopt, 1}, Case{0, 58}}) {
        cacheSettings(3, 12, c.resetDailyId24h);
        EXPECT_EQ(valueOf(AppHelpers::getDailyInvoiceNumber()), c.expected);
    }
    insertInvoice(std::nullopt, "A2", "2025-03-02 08:00:00", 4);
    cacheSettings(3, 12, 1);
    // Within the day the number goes on from today's 4 to 5; yesterday's higher 57 plays no part.
    EXPECT_EQ(valueOf(AppHelpers::getDailyInvoiceNumber()), 5);
}

TEST_F(AppHelpersNumbersTest, dailyRefundNumbersNeverRestart) {
    EXPECT_EQ(valueOf(AppHelpers::getDailyRefundNumber()), 1);
    // No clock is fixed here: the stored daily number 12 leads to 13 however long ago its refund
    // was made.
    insertRefund("REF-1", 12, "2025-01-01 10:00:00");
    EXPECT_EQ(valueOf(AppHelpers::getDailyRefundNumber()), 13);
}

TEST_F(AppHelpersNumbersTest, aFailingDatabaseFailsTheCall) {
    signIn(7, 1);
    // Both refund numbers are worked out from this table. When it cannot be read they must fail,
    // since starting again from 1 could repeat a number that is already in use.
    sql("DROP TABLE refunds");
    EXPECT_FALSE(runTask(AppHelpers::getRefundNumber()).ok());
    EXPECT_FALSE(runTask(AppHelpers::getDailyRefundNumber()).ok());
}

// The helpers as the register runs them: over LocalStorage::instance() and a real database file.
class AppHelpersStorageTest : public tallyra::test::NumberingTest {
protected:
    // The base class is set up first and torn down last, so what it prepares is there while the
    // assets and the locale are changed and put back.
    void SetUp() override {
        NumberingTest::SetUp();
        AppAssets::setDirectory(QStringLiteral(TALLYRA_SOURCE_DIR "/assets"));
        Localization::instance().setLocale(QStringLiteral("en"));
    }
    void TearDown() override {
        AppAssets::setDirectory({});
        Localization::instance().setLocale(Localization::fallbackLocale);
        NumberingTest::TearDown();
    }

    // Members are constructed before SetUp runs, so these sources cannot carry settings read at
    // that moment. The tests see settings cached later, which shows that a helper call looks them
    // up when it needs them.
    AppHelperSourcesScope helperSources{AppHelpers::localStorageSources()};

    // Fills only what formatting, company name and QR text use; tax, branch and device ids stay
    // unset. Passing QString() as the symbol gives a currency that is present but has no symbol.
    static Setting settings(std::int64_t amountDigit, QString symbol, QString name, QString vat) {
        Setting setting;
        setting.amountDigit = amountDigit;
        Currency currency;
        currency.symbol = std::move(symbol);
        setting.currency = currency;
        setting.companyName = std::move(name);
        setting.taxNumber1 = std::move(vat);
        return setting;
    }
};

TEST_F(AppHelpersStorageTest, formatsAndIdentityFollowTheCachedSettings) {
    LocalStorage &storage = LocalStorage::instance();
    EXPECT_EQ(AppHelpers::formatCurrency(3.1), QStringLiteral("SAR 3.10"));
    EXPECT_EQ(AppHelpers::getAppName(), QStringLiteral("--"));

    storage.setSettingsList(settings(3, QStringLiteral("USD"), QStringLiteral("Nakheel"), QStringLiteral("3")));
    // Three configured digits pad 0.5 to 0.500; the next two lines expect the same digits in the
    // other forms.
    EXPECT_EQ(AppHelpers::formatCurrency(0.5), QStringLiteral("USD 0.500"));
    EXPECT_EQ(AppHelpers::formatCurrency2(0.5), QStringLiteral(" 0.500"));
    EXPECT_EQ(AppHelpers::formatNumber(0.5), QStringLiteral("0.500"));
    EXPECT_EQ(AppHelpers::getAppName(), QStringLiteral("Nakheel"));

    // A change of settings shows at once; a currency without a symbol falls back to "SAR".
    storage.setSettingsList(settings(1, QString(), QStringLiteral("Palm"), QStringLiteral("3")));
    // 0.25 is exact in binary, so at one digit it is a true tie and goes up to 0.3.
    EXPECT_EQ(AppHelpers::formatCurrency(0.25), QStringLiteral("SAR 0.3"));
    EXPECT_EQ(AppHelpers::getAppName(), QStringLiteral("Palm"));

    // Deleting the cached settings brings back every fallback at once: 0.25 shows two digits again
    // and the name returns to "--".
    storage.deleteSettingsList();
    EXPECT_EQ(AppHelpers::formatCurrency(0.25), QStringLiteral("SAR 0.25"));
    EXPECT_EQ(AppHelpers::getAppName(), QStringLiteral("--"));
}

TEST_F(AppHelpersStorageTest, deviceNameAndServerTranslationsComeFromThePreferences) {
    const auto preferences = LocalStorage::instance().preferences();
    ASSERT_TRUE(preferences);
    preferences->setText(PreferenceKeys::uniqueDeviceId, QStringLiteral("{A1B2-C3D4}"));
    // The preference holds the id in braces; getDeviceName gives it without them.
    EXPECT_EQ(AppHelpers::getDeviceName(), QStringLiteral("A1B2-C3D4"));

    EXPECT_EQ(AppHelpers::getTranslation(QStringLiteral("promo_banner")), QStringLiteral("promo_banner"));
    // The lookup above missed because no map was stored yet. Writing the preference must be enough
    // for the next call to find the text, so a miss must not be remembered.
    preferences->setString(PreferenceKeys::translations, R"({"promo_banner":"Ramadan offers","ok":"server ok"})");
    EXPECT_EQ(AppHelpers::getTranslation(QStringLiteral("promo_banner")), QStringLiteral("Ramadan offers"));
    EXPECT_EQ(AppHelpers::getTranslation(QStringLiteral("ok")), QStringLiteral("OK")); // the file comes first
}

TEST_F(AppHelpersStorageTest, qrTextOfAStoredInvoiceTakesSellerAndVatFromTheCachedSettings) {
    Invoice invoice;
    invoice.invoiceDateTime = QStringLiteral("2025-03-01 14:05:09");
    invoice.total = 115;
    invoice.taxAmount = 15;

    const QByteArray bare = QByteArray::fromBase64(AppHelpers::genrateQRcode(invoice).toLatin1());
    // Each field is a tag byte, a length byte and the value. Without settings the seller and the
    // VAT number keep their places with length 0, so tag 3 follows at once. The length 5 is passed
    // because the literal contains zero bytes, at which QByteArray would otherwise stop.
    EXPECT_TRUE(bare.startsWith(QByteArray("\x01\x00\x02\x00\x03", 5)));

    LocalStorage::instance().setSettingsList(
        settings(2, QStringLiteral("SAR"), QStringLiteral("Shop"), QStringLiteral("300000000000003")));
    // Comparing the complete text catches any change in field order, lengths or the way amounts
    // and the time are written.
    EXPECT_EQ(AppHelpers::genrateQRcode(invoice),
              QStringLiteral("AQRTaG9wAg8zMDAwMDAwMDAwMDAwMDMDFDIwMjUtMDMtMDFUMTQ6MDU6MDlaBAUxMTUuMAUEMTUuMA=="));

    // An invoice without a date throws instead of giving a QR text with an empty time, so callers
    // must be ready for InvoiceQrError.
    invoice.invoiceDateTime.reset();
    EXPECT_THROW(AppHelpers::genrateQRcode(invoice), InvoiceQrError);
}

// The QR's total and VAT are the amounts the ticket prints: rounded to the currency's decimals, in the shortest
// form that reads back ("115.0", "32.5", "4.24").
TEST_F(AppHelpersStorageTest, qrAmountsAreRoundedToTheCurrencysDecimals) {
    struct Row {
        double total;
        double tax;
        std::int64_t amountDigit;
        QByteArray totalText;
        QByteArray taxText;
    };
    // Rounding also removes the noise of earlier arithmetic: 40.00000000001 becomes "40.0" and
    // 5.2499999999 becomes "5.25". The same tax of 4.2391304347826075 gives "4.24" at two digits
    // and "4.239" at three.
    const std::vector<Row> rows = {
        {115, 15, 2, "115.0", "15.0"},
        {32.5, 4.2391304347826075, 2, "32.5", "4.24"},
        {35.075, 4.575, 2, "35.08", "4.58"}, // halves of the decimal value go up
        {27.0749, 3.5315, 2, "27.07", "3.53"},
        {32.5, 4.2391304347826075, 3, "32.5", "4.239"},
        {17.925, 2.3380434782608696, 1, "17.9", "2.3"},
        {40.00000000001, 5.2499999999, 2, "40.0", "5.25"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.total << " / " << row.tax << " at " << row.amountDigit);
        // The decimals come from the cached settings and not from the invoice, so they are stored
        // anew for each row.
        LocalStorage::instance().setSettingsList(
            settings(row.amountDigit, QStringLiteral("SAR"), QStringLiteral("Shop"), QStringLiteral("3")));
        Invoice invoice;
        invoice.invoiceDateTime = QStringLiteral("2025-03-01 14:05:09");
        invoice.total = row.total;
        invoice.taxAmount = row.tax;
        const auto fields =
            tallyra::test::readTlvFields(QByteArray::fromBase64(AppHelpers::genrateQRcode(invoice).toLatin1()));
        // The checks below index the fields from 0, with the total at 3 and the VAT at 4, so a
        // shorter list has to end the test here.
        ASSERT_EQ(fields.size(), 5u);
        EXPECT_EQ(fields[3].second.toStdString(), row.totalText.toStdString());
        EXPECT_EQ(fields[4].second.toStdString(), row.taxText.toStdString());
        // Compared as numbers because the two texts may differ in trailing zeros while the amounts
        // agree. trimmed() removes the leading space that formatCurrency2 writes.
        EXPECT_EQ(fields[4].second.toDouble(), AppHelpers::formatCurrency2(row.tax).trimmed().toDouble())
            << "the VAT the ticket prints";
    }
}

TEST_F(AppHelpersStorageTest, modifierPriceComesFromThePriceListElseFromTheModifier) {
    // Price list 4 has variation 21 at 9.5, variation 22 without a price and variation 23 switched
    // off. Only the first may replace a modifier's own price of 3.
    sql("INSERT INTO priceGroupDetails (groupId, price, variationId, isDisable) VALUES (4, 9.5, 21, 0), "
        "(4, NULL, 22, 0), (4, 7, 23, 1)");
    const auto choice = [](std::optional<std::int64_t> variationId, std::optional<double> price) {
        BagSubGroupDetailData data;
        data.detail.variationId = variationId;
        data.detail.price = price;
        return data;
    };
    struct Row {
        std::optional<qint64> group;
        BagSubGroupDetailData choice;
        double expected;
    };
    const std::vector<Row> rows = {
        {4, choice(21, 3), 9.5},            // listed
        {4, choice(22, 3), 3},              // listed without a price
        {4, choice(23, 3), 3},              // disabled in the list
        {4, choice(99, std::nullopt), 0},   // not listed, no own price
        {std::nullopt, choice(21, 3), 3},   // no price list
        {4, choice(std::nullopt, 2.5), 2.5} // no variation
    };
    for (const Row &row : rows)
        EXPECT_DOUBLE_EQ(valueOf(AppHelpers::getSubGroupDetailPrice(row.group, row.choice)), row.expected);

    // Unlike the number helpers, this one survives a failed read: it logs the error and gives the
    // modifier's own price, so the sale can go on.
    sql("DROP TABLE priceGroupDetails");
    LogCapture capture;
    EXPECT_DOUBLE_EQ(valueOf(AppHelpers::getSubGroupDetailPrice(4, choice(21, 3))), 3);
    EXPECT_TRUE(capture.contains(QStringLiteral("Error getting priceGroupDetail: ")));
}

TEST_F(AppHelpersStorageTest, invoiceTypesTemplatesAndUnitNamesFromTheStores) {
    // A 0 in active here, or in status in the next table, keeps a row out of the lists, so "Old"
    // and "Retired" must not come back.
    sql("INSERT INTO invoiceTypes (_id, name, active) VALUES (1, 'Dine in', 1), (2, 'Old', 0), (3, 'Takeaway', 1)");
    sql("INSERT INTO pos_templates (_id, name, status) VALUES (1, 'Counter', 1), (2, 'Retired', 0)");
    sql("INSERT INTO units (_id, name) VALUES (5, 'Piece'), (6, '')");

    std::vector<QString> types;
    for (const InvoiceType &type : valueOf(AppHelpers::getInvoiceType()))
        types.push_back(type.name.value_or(QString()));
    EXPECT_EQ(types, (std::vector<QString>{QStringLiteral("Dine in"), QStringLiteral("Takeaway")}));

    const auto templates = valueOf(AppHelpers::getPosTemplates());
    ASSERT_EQ(templates.size(), 1u);
    EXPECT_EQ(templates.front().name, QStringLiteral("Counter"));

    EXPECT_EQ(valueOf(AppHelpers::getUnitName(5)), QStringLiteral("Piece"));
    // A unit stored with an empty name is found and gives empty text; only an id without a row is
    // an error, and its message names the id.
    EXPECT_EQ(valueOf(AppHelpers::getUnitName(6)), QString());
    const auto unknown = runTask(AppHelpers::getUnitName(77));
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error.value_or(""), "ID 77 not found");
}

} // namespace
