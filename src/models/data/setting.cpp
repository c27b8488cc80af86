/*
 * Converts the register's settings between the struct and its Json forms, and derives two small
 * views from them. fromJsonAPI reads the server's key names, while fromJson, toJson and toJsonAPI
 * all use the local ones. A pull can therefore go from fromJsonAPI to toJsonAPI for the table
 * columns, or through toJson and fromJson for the full record. The two functions at the end tell
 * "no settings" apart from "settings with an unset field", and callers rely on that difference.
 */
#include "models/data/setting.h"

#include "models/json_readers.h"

namespace tallyra {

// Fields read without a fallback stay unset when the reader finds no value, so "unset" remains
// distinct from 0 for them. A new setting has to be added here and in toJson under the same key,
// or it is lost between the two.
Setting Setting::fromJson(const Json &map) {
    const JsonFields in(map, "Setting");
    Setting s;
    s.id = in.strictInt("_id");
    s.companyName = in.strictText("companyName");
    s.companyNameEn = in.strictText("companyNameEn");
    s.address = in.strictText("address");
    s.phone = in.strictText("phone");
    s.taxLable1 = in.strictText("taxLable1");
    s.taxLable2 = in.strictText("taxLable2");
    s.taxNumber1 = in.strictText("taxNumber1");
    s.taxNumber2 = in.strictText("taxNumber2");
    s.currencyId = in.strictInt("currencyId");
    s.taxIncluded = in.strictInt("taxIncluded");
    s.defaultTax = in.strictInt("defaultTax");
    s.logo = in.strictText("logo");
    s.overselling = in.strictInt("overselling");
    // The nested records are read in their local form here, unlike in fromJsonAPI, which uses the
    // server form of each.
    s.currency = in.recordOf<Currency>("currency");
    s.tax = in.recordOf<Tax>("tax");
    s.invoiceSplit = in.strictInt("invoiceSplit");
    s.autoPrint = in.strictInt("autoPrint");
    s.isTouchScreen = in.strictInt("isTouchScreen");
    s.branchId = in.strictInt("branchId");
    s.branchName = in.strictText("branchName");
    s.storeId = in.strictInt("storeId");
    s.deviceId = in.strictInt("deviceId");
    s.printLang = in.strictInt("printLang");
    s.autoSync = in.strictInt("autoSync");
    // Falls back to 0, whereas `autoSync` just above may stay unset.
    s.autoPull = in.strictInt("autoPull").value_or(0);
    s.call_invoice = in.strictInt("call_invoice");
    s.order_n_required = in.strictInt("order_n_required");
    s.resetDailyId24h = in.strictInt("resetDailyId24h");
    s.customerPhoneRequired = in.strictInt("customerPhoneRequired").value_or(0);
    s.useZatca = in.strictInt("useZatca").value_or(0);
    // Has no fallback, so an unset value still shows that no printer was chosen.
    s.copyPrinterId = in.strictInt("copyPrinterId");
    // The three copy switches fall back to 1, so a row without them shows the header, prices and
    // totals on the copy; `hideUnitInInvoice` below falls back to 0.
    s.copyShowHeader = in.strictInt("copyShowHeader").value_or(1);
    s.copyShowPrices = in.strictInt("copyShowPrices").value_or(1);
    s.copyShowTotalsWithQr = in.strictInt("copyShowTotalsWithQr").value_or(1);
    s.amountDigit = in.strictInt("amountDigit").value_or(2);
    s.hideUnitInInvoice = in.strictInt("hideUnitInInvoice").value_or(0);
    s.paymentTerminalEnabled = in.strictInt("paymentTerminalEnabled").value_or(0);
    // The terminal fields get fallbacks even while the terminal is disabled, so after this method
    // they always hold a value; an unset host becomes an empty text.
    s.paymentTerminalConnection = in.strictText("paymentTerminalConnection").value_or(QStringLiteral("network"));
    s.paymentTerminalHost = in.strictText("paymentTerminalHost").value_or(QString());
    s.paymentTerminalPort = in.strictInt("paymentTerminalPort").value_or(6100);
    s.paymentTerminalUsbPort = in.strictText("paymentTerminalUsbPort").value_or(QString());
    return s;
}

// Writes every key even when its field is unset, which toJsonAPI depends on when it picks its
// columns from this object by name.
Json Setting::toJson() const {
    Json map = Json::object();
    map["_id"] = jsonOf(id);
    map["companyName"] = jsonOf(companyName);
    map["companyNameEn"] = jsonOf(companyNameEn);
    map["address"] = jsonOf(address);
    map["phone"] = jsonOf(phone);
    map["taxLable1"] = jsonOf(taxLable1);
    map["taxLable2"] = jsonOf(taxLable2);
    map["taxNumber1"] = jsonOf(taxNumber1);
    map["taxNumber2"] = jsonOf(taxNumber2);
    map["currencyId"] = jsonOf(currencyId);
    map["taxIncluded"] = jsonOf(taxIncluded);
    map["defaultTax"] = jsonOf(defaultTax);
    map["logo"] = jsonOf(logo);
    map["overselling"] = jsonOf(overselling);
    // The two nested records sit beside `currencyId` and `defaultTax`; they are not table columns,
    // so toJsonAPI leaves them out.
    map["currency"] = jsonMapOf(currency);
    map["tax"] = jsonMapOf(tax);
    map["invoiceSplit"] = jsonOf(invoiceSplit);
    map["autoPrint"] = jsonOf(autoPrint);
    map["isTouchScreen"] = jsonOf(isTouchScreen);
    map["branchId"] = jsonOf(branchId);
    map["branchName"] = jsonOf(branchName);
    map["storeId"] = jsonOf(storeId);
    map["deviceId"] = jsonOf(deviceId);
    map["printLang"] = jsonOf(printLang);
    map["autoSync"] = jsonOf(autoSync);
    map["autoPull"] = jsonOf(autoPull);
    map["call_invoice"] = jsonOf(call_invoice);
    map["order_n_required"] = jsonOf(order_n_required);
    map["resetDailyId24h"] = jsonOf(resetDailyId24h);
    map["customerPhoneRequired"] = jsonOf(customerPhoneRequired);
    map["useZatca"] = jsonOf(useZatca);
    map["copyPrinterId"] = jsonOf(copyPrinterId);
    map["copyShowHeader"] = jsonOf(copyShowHeader);
    map["copyShowPrices"] = jsonOf(copyShowPrices);
    map["copyShowTotalsWithQr"] = jsonOf(copyShowTotalsWithQr);
    map["amountDigit"] = jsonOf(amountDigit);
    map["hideUnitInInvoice"] = jsonOf(hideUnitInInvoice);
    map["paymentTerminalEnabled"] = jsonOf(paymentTerminalEnabled);
    map["paymentTerminalConnection"] = jsonOf(paymentTerminalConnection);
    map["paymentTerminalHost"] = jsonOf(paymentTerminalHost);
    map["paymentTerminalPort"] = jsonOf(paymentTerminalPort);
    map["paymentTerminalUsbPort"] = jsonOf(paymentTerminalUsbPort);
    return map;
}

// Leaves the device-local fields unset, so a result of this method must not replace a full record
// as it stands: the printer, copy and terminal choices would be lost.
Setting Setting::fromJsonAPI(const Json &map) {
    const JsonFields in(map, "Setting");
    Setting s;
    // The id is fixed, not read from the answer, so each pull describes the same single row. It
    // also makes settingsBranch accept the result, since that function requires an id.
    s.id = 1;
    s.companyName = in.strictText("name");
    s.companyNameEn = in.strictText("l_name");
    s.address = in.strictText("address");
    s.phone = in.strictText("phone");
    s.taxLable1 = in.strictText("tax_label_1");
    s.taxLable2 = in.strictText("tax_label_2");
    s.taxNumber1 = in.strictText("tax_number_1");
    s.taxNumber2 = in.strictText("tax_number_2");
    s.currencyId = in.strictInt("currency_id");
    s.taxIncluded = in.strictInt("taxIncluded");
    s.defaultTax = in.strictInt("default_sales_tax");
    s.logo = in.strictText("logo");
    // For the switches read this way a missing key gives the stated fallback, whereas
    // `taxIncluded` above stays unset.
    s.overselling = in.integerTextOr("allow_overselling", 0);
    // Without a "currency" map the record stays unset, though `currencyId` may still be filled;
    // the same holds for the tax.
    if (const Json *currency = in.strictMap("currency"))
        s.currency = Currency::fromJsonAPI(*currency);
    if (const Json *tax = in.strictMap("tax"))
        s.tax = Tax::fromJsonAPI(*tax);
    s.invoiceSplit = in.integerTextOr("invoice_split", 0);
    s.isTouchScreen = in.integerTextOr("is_touch_screen", 0);
    s.autoPrint = in.integerTextOr("auto_print", 0);
    s.branchId = in.strictInt("location_id");
    s.branchName = in.strictText("location_name");
    s.storeId = in.strictInt("store_id");
    s.deviceId = in.strictInt("company_device_id");
    // The fallback 3 prints both names.
    s.printLang = in.integerTextOr("print_lang", 3);
    s.autoSync = in.integerTextOr("auto_sync", 0);
    s.autoPull = in.integerTextOr("autoPull", 0);
    s.call_invoice = in.integerTextOr("call_invoice", 0);
    // The answer may carry this switch under either of two keys. The first wins when present, and
    // the odd spelling of the second is the literal key looked up, so correcting it would stop the
    // match.
    const char *orderKey = in.find("order_number_required") ? "order_number_required" : "orderNRequried";
    s.order_n_required = in.integerTextOr(orderKey, 0);
    // The one switch here that is on when the server does not mention it.
    s.resetDailyId24h = in.integerTextOr("reset_daily_id_24h", 1);
    s.customerPhoneRequired = in.integerTextOr("is_contact_phone_required", 0);
    s.useZatca = in.integerTextOr("zatca_status", 0);
    return s;
}

// Despite the name, the keys are the local column names ("companyName", not "name"), so
// fromJsonAPI cannot read this object back.
Json Setting::toJsonAPI() const {
    const Json all = toJson();
    Json row = Json::object();
    // The 13 keys of toJson missing here are "currency", "tax" and the 11 device-local ones.
    // Leaving the latter out keeps a pull from overwriting what was set on this device. A key
    // listed here must also be written by toJson.
    for (const char *key : {"_id",           "companyName",      "companyNameEn",   "address",
                            "phone",         "taxLable1",        "taxLable2",       "taxNumber1",
                            "taxNumber2",    "currencyId",       "taxIncluded",     "defaultTax",
                            "logo",          "overselling",      "invoiceSplit",    "autoPrint",
                            "isTouchScreen", "branchId",         "branchName",      "storeId",
                            "deviceId",      "printLang",        "autoSync",        "autoPull",
                            "call_invoice",  "order_n_required", "resetDailyId24h", "customerPhoneRequired",
                            "useZatca"})
        row[key] = all.at(key);
    return row;
}

std::optional<DocumentNumberSettings> documentNumberSettings(const std::optional<Setting> &setting) {
    if (!setting)
        return std::nullopt;
    // An unset reset switch is passed on as none, not as 0, so the number code can tell "not
    // configured" from "off".
    return DocumentNumberSettings{setting->branchId, setting->deviceId,
                                  setting->resetDailyId24h ? std::optional<int>(int(*setting->resetDailyId24h))
                                                           : std::nullopt};
}

// The outer optional says whether settings are known, the inner id whether they name a branch. A
// null pointer or a record without an id gives none.
std::optional<SettingsBranch> settingsBranch(const Setting *setting) {
    if (!setting || !setting->id)
        return std::nullopt;
    // The branch id is passed on unchecked: with `id` 1 and `branchId` 0 the result is present and
    // holds 0, which the caller must read as no branch.
    return SettingsBranch{setting->branchId};
}

} // namespace tallyra
