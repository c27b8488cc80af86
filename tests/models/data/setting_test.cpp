/*
 * Checks how a Setting is read from the server's answer and from its own local JSON form, and how
 * it is written back. One fixture supplies a full server answer; small JSON texts cover the edge
 * cases, and toJson followed by fromJson shows that no field is lost on the way. The two readers
 * differ in strictness: a switch the server reader cannot use becomes 0, while the local reader
 * throws RecordReadError on a wrong type. The last test covers settingsBranch, which tells a
 * missing row from a setting without a branch.
 */
#include "models/data/setting.h"
#include "models/json_readers.h"
#include "models/model_test_support.h"

#include <gtest/gtest.h>

using namespace tallyra;
using tallyra::test::json;
using tallyra::test::keysOf;

namespace {

// Loads the fixture anew on each call, so a test can change its copy without touching the others.
// The setting itself sits under "data" in the answer.
Setting businessDetails() {
    const Json answer = tallyra::test::loadModelFixture("business_details_answer.json");
    return Setting::fromJsonAPI(answer.at("data"));
}

TEST(SettingServerReader, readsTheBusinessDetails) {
    const Setting s = businessDetails();
    EXPECT_EQ(s.id, 1);
    EXPECT_EQ(s.companyName, QStringLiteral("مطعم الواحة"));
    EXPECT_EQ(s.taxLable2, std::nullopt);
    EXPECT_EQ(s.currencyId, 5);
    // ASSERT stops the test here, because the next check dereferences the optional.
    ASSERT_TRUE(s.currency.has_value());
    EXPECT_EQ(*s.currency, (Currency{5, QStringLiteral("ريال سعودي"), QStringLiteral("Saudi Riyal"),
                                     QStringLiteral("ر.س"), QStringLiteral("هللة")}));
    ASSERT_TRUE(s.tax.has_value());
    EXPECT_EQ(s.tax->percent, 15.0);
    EXPECT_EQ(s.overselling, 1);
    EXPECT_EQ(s.invoiceSplit, 1);
    EXPECT_EQ(s.isTouchScreen, 1);
    EXPECT_EQ(s.autoPrint, 0); // true is no integer text
    EXPECT_EQ(s.autoPull, 0);  // nor is 1.0
    EXPECT_EQ(s.autoSync, 1);
    EXPECT_EQ(s.call_invoice, 1);
    EXPECT_EQ(s.order_n_required, 1);
    EXPECT_EQ(s.resetDailyId24h, 1);
    // These two are numbers rather than switches, so 2 and 3 must come through instead of being
    // reduced to 0 or 1.
    EXPECT_EQ(s.useZatca, 2);
    EXPECT_EQ(s.printLang, 3);
    EXPECT_EQ(s.branchId, 3);
    EXPECT_EQ(s.deviceId, 12);
    // Device-local fields never come from the server.
    EXPECT_EQ(s.copyPrinterId, std::nullopt);
    // The server reader leaves these empty. The defaults 2 and "network" appear when the local
    // form is read without the keys.
    EXPECT_EQ(s.amountDigit, std::nullopt);
    EXPECT_EQ(s.paymentTerminalConnection, std::nullopt);
}

TEST(SettingServerReader, integerTextSwitches) {
    struct Case {
        const char *value;
        std::int64_t autoPrint;
    };
    // A switch is read as integer text: spaces around it are dropped and the rest must be a whole
    // decimal number within 64 bits. So " 1 " gives 1, but 1.0, true, "0x1" and the twenty-digit
    // number do not qualify and give 0 instead of an error.
    const Case cases[] = {{"1", 1},    {"\"1\"", 1}, {"\" 1 \"", 1}, {"true", 0},
                          {"1.0", 0},  {"1.5", 0},   {"\"1.0\"", 0}, {"\"yes\"", 0},
                          {"null", 0}, {"[1]", 0},   {"\"0x1\"", 0}, {"99999999999999999999", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        Json map = Json::object();
        map["auto_print"] = json(c.value);
        EXPECT_EQ(Setting::fromJsonAPI(map).autoPrint, c.autoPrint);
    }
    // A missing reset_daily_id_24h counts as 1, so the server has to send "0" to turn it off.
    EXPECT_EQ(Setting::fromJsonAPI(json(R"({"reset_daily_id_24h":"0"})")).resetDailyId24h, 0);
    EXPECT_EQ(Setting::fromJsonAPI(json(R"({})")).resetDailyId24h, 1);
    EXPECT_EQ(Setting::fromJsonAPI(json(R"({"print_lang":"1"})")).printLang, 1);
    // The first key wins whenever it holds a value, even 0. With null under it the second key is
    // read, spelled as here.
    EXPECT_EQ(Setting::fromJsonAPI(json(R"({"order_number_required":0,"orderNRequried":1})")).order_n_required, 0);
    EXPECT_EQ(Setting::fromJsonAPI(json(R"({"order_number_required":null,"orderNRequried":"1"})")).order_n_required, 1);
    EXPECT_FALSE(Setting::fromJsonAPI(json(R"({})")).currency.has_value());

    // Ids and names get no such leniency: "5" or 3.0 for an id and 5 for a name throw, also inside
    // the nested currency and tax objects.
    for (const char *bad : {R"({"currency_id":"5"})", R"({"name":5})", R"({"location_id":3.0})",
                            R"({"currency":"SAR"})", R"({"currency":{"id":"5"}})", R"({"tax":{"name":15}})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(Setting::fromJsonAPI(json(bad)), RecordReadError);
    }
    // The tax amount is the lenient exception: missing or unreadable, it leaves percent empty.
    EXPECT_EQ(Tax::fromJsonAPI(json(R"({"id":1})")).percent, std::nullopt);
    EXPECT_EQ(Tax::fromJsonAPI(json(R"({"amount":"n/a"})")).percent, std::nullopt);
}

TEST(SettingLocalForms, cacheRoundTripAndDeviceLocalDefaults) {
    Setting s = businessDetails();
    // Each value differs from the default for a missing key, such as 3 against 2 digits or port
    // 7000 against 6100, so a field dropped on the way cannot pass unnoticed.
    s.copyPrinterId = 4;
    s.copyShowHeader = 0;
    s.copyShowPrices = 0;
    s.copyShowTotalsWithQr = 0;
    s.amountDigit = 3;
    s.hideUnitInInvoice = 1;
    s.paymentTerminalEnabled = 1;
    s.paymentTerminalConnection = QStringLiteral("usb");
    s.paymentTerminalHost = QStringLiteral("10.0.0.5");
    s.paymentTerminalPort = 7000;
    s.paymentTerminalUsbPort = QStringLiteral("COM3");
    const Json cache = s.toJson();
    // 42 is the 29 keys of toJsonAPI, plus currency and tax, plus the 11 device-local keys set
    // above.
    EXPECT_EQ(cache.size(), 42u);
    // Going through text as well shows that Arabic names and real numbers survive the dump and the
    // parse.
    EXPECT_EQ(Setting::fromJson(parseJson(dumpJson(cache))), s);

    // A cache written before the device-local keys existed.
    Json old = businessDetails().toJson();
    // autoPull and resetDailyId24h are removed too, although the server does send them, to show
    // what a missing key means for each.
    for (const char *key :
         {"copyPrinterId", "copyShowHeader", "copyShowPrices", "copyShowTotalsWithQr", "amountDigit",
          "hideUnitInInvoice", "paymentTerminalEnabled", "paymentTerminalConnection", "paymentTerminalHost",
          "paymentTerminalPort", "paymentTerminalUsbPort", "autoPull", "resetDailyId24h"})
        old.erase(key);
    const Setting read = Setting::fromJson(old);
    EXPECT_EQ(read.copyShowHeader, 1);
    EXPECT_EQ(read.copyShowPrices, 1);
    EXPECT_EQ(read.copyShowTotalsWithQr, 1);
    EXPECT_EQ(read.amountDigit, 2);
    EXPECT_EQ(read.hideUnitInInvoice, 0);
    EXPECT_EQ(read.paymentTerminalEnabled, 0);
    EXPECT_EQ(read.paymentTerminalConnection, QStringLiteral("network"));
    EXPECT_EQ(read.paymentTerminalPort, 6100);
    EXPECT_EQ(read.paymentTerminalHost, QString());
    EXPECT_EQ(read.paymentTerminalUsbPort, QString());
    // No printer can be assumed, so this one stays empty while its neighbours get defaults.
    EXPECT_EQ(read.copyPrinterId, std::nullopt);
    EXPECT_EQ(read.autoPull, 0);
    EXPECT_EQ(read.resetDailyId24h, std::nullopt); // no default in the local form

    // The text "1" is accepted from the server but not here, since toJson writes real integers.
    // Likewise a percent of 15 must be stored as 15.0.
    EXPECT_THROW(Setting::fromJson(json(R"({"autoPrint":"1"})")), RecordReadError);
    EXPECT_THROW(Setting::fromJson(json(R"({"companyName":1})")), RecordReadError);
    EXPECT_THROW(Setting::fromJson(json(R"({"tax":{"percent":15}})")), RecordReadError);
    EXPECT_EQ(Setting::fromJson(json("{}")).currency, std::nullopt);
}

TEST(SettingLocalForms, writersKeepTheirOwnKeyOrders) {
    const Setting s = businessDetails();
    const std::vector<std::string> cacheKeys = keysOf(s.toJson());
    // The nested currency and tax objects stand before invoiceSplit, which moves it from index 14
    // in toJsonAPI to 16 here.
    EXPECT_EQ(cacheKeys[14], "currency");
    EXPECT_EQ(cacheKeys[15], "tax");
    EXPECT_EQ(cacheKeys[16], "invoiceSplit");
    EXPECT_EQ(cacheKeys[17], "autoPrint");
    EXPECT_EQ(cacheKeys[18], "isTouchScreen");
    EXPECT_EQ(cacheKeys.back(), "paymentTerminalUsbPort");

    // The row form is flat: it has neither the nested objects nor the device-local keys.
    const std::vector<std::string> row = keysOf(s.toJsonAPI());
    EXPECT_EQ(row,
              (std::vector<std::string>{"_id",           "companyName",      "companyNameEn",   "address",
                                        "phone",         "taxLable1",        "taxLable2",       "taxNumber1",
                                        "taxNumber2",    "currencyId",       "taxIncluded",     "defaultTax",
                                        "logo",          "overselling",      "invoiceSplit",    "autoPrint",
                                        "isTouchScreen", "branchId",         "branchName",      "storeId",
                                        "deviceId",      "printLang",        "autoSync",        "autoPull",
                                        "call_invoice",  "order_n_required", "resetDailyId24h", "customerPhoneRequired",
                                        "useZatca"}));
    // Every column the store reads is a key of the cache form.
    for (std::string_view column : SettingFields::values)
        EXPECT_TRUE(s.toJson().contains(column)) << column;
    // The store's column list has its own order: isTouchScreen is at 15 here, but at 16 in
    // toJsonAPI and 18 in toJson.
    EXPECT_EQ(SettingFields::values[15], "isTouchScreen");

    EXPECT_EQ(keysOf(Tax{}.toJson()), (std::vector<std::string>{"_id", "name", "percent"}));
    EXPECT_EQ(keysOf(Currency{}.toJson()), (std::vector<std::string>{"_id", "name", "nameEn", "symbol", "currPart"}));
    EXPECT_EQ(Tax::fromJson(Tax{1, QStringLiteral("VAT"), 15.0}.toJson()), (Tax{1, QStringLiteral("VAT"), 15.0}));
}

// The branch is known only from settings the server sent; an empty setting (no stored row) tells nothing.
TEST(SettingsBranchRule, knownOnlyFromSettingsTheServerSent) {
    // The branch is set but the id is not, so the result shows that the id decides whether the
    // server sent the setting.
    Setting none;
    none.branchId = 1;
    Setting shopWithoutBranches = businessDetails();
    shopWithoutBranches.branchId.reset();
    const Setting withBranch = businessDetails();
    EXPECT_EQ(settingsBranch(nullptr), std::nullopt);
    EXPECT_EQ(settingsBranch(&none), std::nullopt) << "no stored row";
    // An empty SettingsBranch is a known answer, "no branch", and differs from nullopt, which
    // means not known.
    EXPECT_EQ(settingsBranch(&shopWithoutBranches), SettingsBranch{});
    EXPECT_EQ(settingsBranch(&withBranch), SettingsBranch{3});
    const Setting cached = Setting::fromJson(withBranch.toJson());
    EXPECT_EQ(settingsBranch(&cached), SettingsBranch{3}) << "the cached form keeps its id";
}

} // namespace
