#pragma once

#include "models/data/permission.h"
#include "models/data/setting.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <optional>

namespace tallyra {

// The one settings row (`_id` 1) with its currency and tax, and the rights rows of `permissions`. The server
// refresh never changes the device-local columns, which only the two update operations write.
class SettingsDatabase {
public:
    static constexpr std::int64_t settingsRowId = 1;

    // The copy-invoice and display columns, by name: `updateCopyInvoiceSettings({.amountDigit = 3, ...})`.
    struct CopyInvoiceSettings {
        std::int64_t amountDigit = 2;   // stored clamped to 1..4
        std::int64_t copyPrinterId = 0; // 0 or below: no copy printer
        std::int64_t copyShowHeader = 1;
        std::int64_t copyShowPrices = 1;
        std::int64_t copyShowTotalsWithQr = 1;
        std::int64_t hideUnitInInvoice = 0; // only 1 hides
    };
    struct PaymentTerminalSettings {
        QString connection = QStringLiteral("network"); // exactly "usb", else "network"
        std::int64_t enabled = 0;                       // only 1 enables
        QString host{};                                 // stored trimmed
        std::int64_t port = 6100;                       // stored clamped to 1..65535
        QString usbPort{};                              // stored trimmed
    };

    static SettingsDatabase &instance();

    // Row 1 with "currency" and "tax" joined in; none when there is no settings row.
    QCoro::Task<std::optional<Setting>> readSetting();
    // Writes the server columns of a pulled setting, its currency and its tax in one transaction, keeping the
    // stored device-local columns (defaults where they are null). A setting without currency writes nothing.
    QCoro::Task<void> createAllSettings(Setting setting);
    // The two device-local updates answer whether a settings row was there to update.
    QCoro::Task<bool> updateCopyInvoiceSettings(CopyInvoiceSettings settings);
    QCoro::Task<bool> updatePaymentTerminalSettings(PaymentTerminalSettings settings);

    // One rights row per user: updated in place when there is one, else inserted.
    QCoro::Task<void> saveUserPermission(Permission permission);
    QCoro::Task<std::optional<Permission>> getUserPermission(std::int64_t userId);

private:
    SettingsDatabase() = default;
};

} // namespace tallyra
