/*
 * Turns settings and permission objects into rows of the config database and back. Each operation
 * is a job handed to ConfigDB::run, which passes in the connection, so this class holds none of
 * its own. The job owns the values it captures, and the two device-local updates normalise theirs
 * before the job is built. The settings row has two kinds of writer: createAllSettings writes the
 * pulled columns and carries the device-local ones over, while the update methods touch the
 * device-local ones alone.
 */
#include "DB/settings_database.h"

#include "DB/config_db.h"
#include "DB/document_rows.h"
#include "DB/row_writer.h"
#include "DB/sqlite/sqlite_connection.h"
#include "DB/sqlite/sqlite_transaction.h"

#include <algorithm>
#include <utility>

namespace tallyra {

namespace {

// The device-local columns of the settings row with the values a missing one takes; copyPrinterId has none.
const std::vector<std::pair<std::string, Json>> &deviceLocalColumns() {
    // createAllSettings uses these names both to read the stored values and to fill the new row. A
    // device-local column left out here is not carried over when pulled settings are written.
    static const std::vector<std::pair<std::string, Json>> columns{
        {"copyPrinterId", nullptr},
        {"copyShowHeader", 1},
        {"copyShowPrices", 1},
        {"copyShowTotalsWithQr", 1},
        {"amountDigit", 2},
        {"hideUnitInInvoice", 0},
        {"paymentTerminalEnabled", 0},
        {"paymentTerminalConnection", "network"},
        {"paymentTerminalHost", ""},
        {"paymentTerminalPort", 6100},
        {"paymentTerminalUsbPort", ""},
    };
    return columns;
}

std::string trimmedText(const QString &text) {
    return text.trimmed().toStdString();
}

} // namespace

SettingsDatabase &SettingsDatabase::instance() {
    // Built on the first call; C++ runs this initialisation once even when several threads arrive
    // together.
    static SettingsDatabase database;
    return database;
}

QCoro::Task<std::optional<Setting>> SettingsDatabase::readSetting() {
    return ConfigDB::run([](SqliteConnection &db) -> std::optional<Setting> {
        DocumentRows rows(db);
        std::optional<Json> row = rows.firstRow(
            "SELECT " + columnList(SettingFields::values) + " FROM settings WHERE _id = ?", {settingsRowId});
        // Past this check, a currency or tax id that finds no row leaves a JSON null under its
        // key.
        if (!row)
            return std::nullopt;
        (*row)["currency"] = rows.rowById("currencies", (*row)["currencyId"]).value_or(nullptr);
        (*row)["tax"] = rows.rowById("taxes", (*row)["defaultTax"]).value_or(nullptr);
        return Setting::fromJson(*row);
    });
}

QCoro::Task<void> SettingsDatabase::createAllSettings(Setting setting) {
    return ConfigDB::run([setting = std::move(setting)](SqliteConnection &db) {
        if (!setting.currency)
            return;
        // Reading the device-local values and writing them back must share one transaction;
        // otherwise an update made in between would be overwritten with the older values.
        SqliteTransaction transaction(db, SqliteTransaction::Mode::Immediate);
        std::vector<std::string> localNames;
        for (const auto &[name, fallback] : deviceLocalColumns())
            localNames.push_back(name);
        const std::optional<Json> stored = DocumentRows(db).firstRow(
            "SELECT " + columnList(localNames) + " FROM settings WHERE _id = ? LIMIT 1", {settingsRowId});
        // Before the first settings row exists, the device-local values come from the setting
        // itself.
        const Json source = stored ? *stored : setting.toJson();

        Json row = setting.toJsonAPI();
        row["_id"] = settingsRowId; // the one row every read looks for
        for (const auto &[name, fallback] : deviceLocalColumns()) {
            auto it = source.find(name);
            // Absent and null count the same: an amountDigit of null becomes 2, while a stored 3
            // stays 3. copyPrinterId can remain null because its fallback is null too.
            const bool missing = it == source.end() || it->is_null();
            row[name] = missing ? fallback : *it;
        }
        RowWriter::forRow(db, "settings", row).write(row);
        const Json currency = setting.currency->toJson();
        RowWriter::forRow(db, "currencies", currency).write(currency);
        if (setting.tax) {
            const Json tax = setting.tax->toJson();
            RowWriter::forRow(db, "taxes", tax).write(tax);
        }
        transaction.commit();
    });
}

QCoro::Task<bool> SettingsDatabase::updateCopyInvoiceSettings(CopyInvoiceSettings settings) {
    Json values = Json::object();
    // 0 and -3 are both stored as NULL, so "no printer" has a single form in the table.
    values["copyPrinterId"] = settings.copyPrinterId > 0 ? Json(settings.copyPrinterId) : Json(nullptr);
    values["copyShowHeader"] = settings.copyShowHeader;
    values["copyShowPrices"] = settings.copyShowPrices;
    values["copyShowTotalsWithQr"] = settings.copyShowTotalsWithQr;
    // 0 becomes 1 and 9 becomes 4.
    values["amountDigit"] = std::clamp<std::int64_t>(settings.amountDigit, 1, 4);
    // A 2 is stored as 0, whereas the three copyShow values above are stored as they come.
    values["hideUnitInInvoice"] = settings.hideUnitInInvoice == 1 ? 1 : 0;
    return ConfigDB::run([values = std::move(values)](SqliteConnection &db) {
        return updateRow(db, "settings", values, "_id = ?", {settingsRowId}) > 0;
    });
}

QCoro::Task<bool> SettingsDatabase::updatePaymentTerminalSettings(PaymentTerminalSettings settings) {
    Json values = Json::object();
    values["paymentTerminalEnabled"] = settings.enabled == 1 ? 1 : 0;
    // The comparison is case-sensitive, so "USB" is stored as "network".
    values["paymentTerminalConnection"] = settings.connection == QLatin1String("usb") ? "usb" : "network";
    values["paymentTerminalHost"] = trimmedText(settings.host);
    // 0 becomes 1 and 70000 becomes 65535.
    values["paymentTerminalPort"] = std::clamp<std::int64_t>(settings.port, 1, 65535);
    values["paymentTerminalUsbPort"] = trimmedText(settings.usbPort);
    return ConfigDB::run([values = std::move(values)](SqliteConnection &db) {
        return updateRow(db, "settings", values, "_id = ?", {settingsRowId}) > 0;
    });
}

QCoro::Task<void> SettingsDatabase::saveUserPermission(Permission permission) {
    return ConfigDB::run([permission = std::move(permission)](SqliteConnection &db) {
        // The lookup and the write share the transaction, so no other writer can add a row for the
        // same user between them.
        SqliteTransaction transaction(db, SqliteTransaction::Mode::Immediate);
        const Json row = permission.toJson();
        // A row without user never matches; its insert then meets the NOT NULL rule of `userID`.
        const bool exists =
            permission.userID &&
            !db.query("SELECT _id FROM permissions WHERE userID = ? LIMIT 1", {*permission.userID}).empty();
        // The update finds its row by userID, the same key as the lookup; the _id selected above
        // only shows that a row exists.
        if (exists)
            updateRow(db, "permissions", row, "userID = ?", {*permission.userID});
        else
            RowWriter::forRow(db, "permissions", row).write(row);
        transaction.commit();
    });
}

QCoro::Task<std::optional<Permission>> SettingsDatabase::getUserPermission(std::int64_t userId) {
    return ConfigDB::run([userId](SqliteConnection &db) -> std::optional<Permission> {
        std::optional<Json> row = DocumentRows(db).firstRow(
            "SELECT " + columnList(PermissionFields::values) + " FROM permissions WHERE userID = ? LIMIT 1", {userId});
        // No row gives an empty result, which the caller can tell apart from a row that grants
        // nothing.
        if (!row)
            return std::nullopt;
        return Permission::fromJson(*row);
    });
}

} // namespace tallyra
