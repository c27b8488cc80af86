#pragma once

#include "core/utils/document_numbers.h"
#include "core/utils/json.h"
#include "models/data/currency.h"
#include "models/data/tax.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tallyra {

// The register's one settings record. Fields up to `useZatca` come from the server; the ones after it are
// device-local and survive a server refresh.
struct Setting {
    std::optional<std::int64_t> id;
    std::optional<QString> companyName;
    std::optional<QString> companyNameEn;
    std::optional<QString> address;
    std::optional<QString> phone;
    std::optional<QString> taxLable1;
    std::optional<QString> taxLable2;
    std::optional<QString> taxNumber1;
    std::optional<QString> taxNumber2;
    std::optional<std::int64_t> currencyId;
    std::optional<std::int64_t> taxIncluded;
    std::optional<std::int64_t> defaultTax;
    std::optional<QString> logo;
    std::optional<std::int64_t> overselling;
    std::optional<Currency> currency;
    std::optional<Tax> tax;
    std::optional<std::int64_t> invoiceSplit;
    std::optional<std::int64_t> autoPrint;
    std::optional<std::int64_t> isTouchScreen;
    std::optional<std::int64_t> branchId;
    std::optional<QString> branchName;
    std::optional<std::int64_t> storeId;
    std::optional<std::int64_t> deviceId;
    std::optional<std::int64_t> printLang; // 1 main name, 2 English name, 3 both
    std::optional<std::int64_t> autoSync;
    std::optional<std::int64_t> autoPull;
    std::optional<std::int64_t> call_invoice;
    std::optional<std::int64_t> order_n_required;
    std::optional<std::int64_t> resetDailyId24h;
    std::optional<std::int64_t> customerPhoneRequired;
    std::optional<std::int64_t> useZatca;
    // Device-local.
    std::optional<std::int64_t> copyPrinterId;
    std::optional<std::int64_t> copyShowHeader;
    std::optional<std::int64_t> copyShowPrices;
    std::optional<std::int64_t> copyShowTotalsWithQr;
    std::optional<std::int64_t> amountDigit;
    std::optional<std::int64_t> hideUnitInInvoice;
    std::optional<std::int64_t> paymentTerminalEnabled;
    std::optional<QString> paymentTerminalConnection; // "network" or "usb"
    std::optional<QString> paymentTerminalHost;
    std::optional<std::int64_t> paymentTerminalPort;
    std::optional<QString> paymentTerminalUsbPort;

    // The stored row with "currency" and "tax" joined in, or the cached JSON; device-local keys get defaults.
    static Setting fromJson(const Json &map);
    // The cached JSON: all 42 keys.
    Json toJson() const;
    // The `data` of the business-details answer; switches are integer texts with defaults.
    static Setting fromJsonAPI(const Json &map);
    // The 29 server columns written to `settings` after a pull.
    Json toJsonAPI() const;

    bool operator==(const Setting &) const = default;
};

struct SettingFields {
    static constexpr std::array<std::string_view, 40> values{"_id",
                                                             "companyName",
                                                             "companyNameEn",
                                                             "address",
                                                             "phone",
                                                             "taxLable1",
                                                             "taxLable2",
                                                             "taxNumber1",
                                                             "taxNumber2",
                                                             "currencyId",
                                                             "taxIncluded",
                                                             "defaultTax",
                                                             "logo",
                                                             "overselling",
                                                             "invoiceSplit",
                                                             "isTouchScreen",
                                                             "autoPrint",
                                                             "branchId",
                                                             "branchName",
                                                             "storeId",
                                                             "deviceId",
                                                             "printLang",
                                                             "autoSync",
                                                             "autoPull",
                                                             "call_invoice",
                                                             "order_n_required",
                                                             "resetDailyId24h",
                                                             "customerPhoneRequired",
                                                             "useZatca",
                                                             "copyPrinterId",
                                                             "copyShowHeader",
                                                             "copyShowPrices",
                                                             "copyShowTotalsWithQr",
                                                             "amountDigit",
                                                             "hideUnitInInvoice",
                                                             "paymentTerminalEnabled",
                                                             "paymentTerminalConnection",
                                                             "paymentTerminalHost",
                                                             "paymentTerminalPort",
                                                             "paymentTerminalUsbPort"};
};

// The number parts of the settings row; none without a row.
std::optional<DocumentNumberSettings> documentNumberSettings(const std::optional<Setting> &setting);

// The branch the register serves, as its settings name it.
struct SettingsBranch {
    std::optional<std::int64_t> id; // none, or not above 0: the shop names no branch

    bool operator==(const SettingsBranch &) const = default;
};
// None until the register holds settings read from the server (a stored row carries its id): an empty setting
// stands for no row and tells nothing of the branch.
std::optional<SettingsBranch> settingsBranch(const Setting *setting);

} // namespace tallyra
