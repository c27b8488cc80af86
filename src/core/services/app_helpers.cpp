/*
 * Supplies screens and services with texts, formatted amounts, prices and document numbers by
 * joining the stored data to the shared rules. The synchronous helpers read through one
 * replaceable set of sources, held for the whole process, and build a new AmountFormat for each
 * call that needs one. The coroutines go to the databases and LocalStorage directly, so replacing
 * the sources does not redirect them. Document numbers are made by reading the user and settings,
 * drawing from the kind's sequence and formatting the result, repeated while the number is one the
 * caller holds.
 */
#include "core/services/app_helpers.h"

#include "DB/config_db.h"
#include "DB/invoice_types_database.h"
#include "DB/invoices_database.h"
#include "DB/pos_templates_database.h"
#include "DB/price_groups_database.h"
#include "DB/refunds_database.h"
#include "DB/units_database.h"
#include "core/services/cart_totals.h"
#include "core/services/document_id_sequence_service.h"
#include "core/storage/local_storage.h"
#include "core/storage/localization.h"

#include <QDebug>
#include <QLocale>

#include <algorithm>
#include <exception>
#include <string>

namespace tallyra {

namespace {

// Filled with the LocalStorage sources on first use. Later replacements assign to this same
// object, so a reference obtained from sources() sees the new functions.
AppHelperSources &sourceSlot() {
    static AppHelperSources sources = AppHelpers::localStorageSources();
    return sources;
}

// The amount format of the cached settings; the symbol only where it is shown.
AmountFormat amountFormat(bool withSymbol) {
    // A source that is not set and a setting without a value both leave amountDigit empty, which
    // lets AmountFormat apply its own default.
    const AppHelperSources &from = AppHelpers::sources();
    AmountFormat format;
    format.amountDigit = from.amountDigit ? from.amountDigit() : std::nullopt;
    if (withSymbol && from.currencySymbol)
        format.currencySymbol = from.currencySymbol();
    return format;
}

} // namespace

void AppHelpers::setSources(AppHelperSources sources) {
    sourceSlot() = std::move(sources);
}

const AppHelperSources &AppHelpers::sources() {
    return sourceSlot();
}

AppHelperSources AppHelpers::localStorageSources() {
    // Straight from the cached row: the formats run for every amount shown and must not copy the settings.
    AppHelperSources sources;
    sources.amountDigit = []() -> std::optional<int> {
        // The cached row can be null, so this lambda and the ones below look it up on each call
        // and test it before reading a field.
        const Setting *setting = LocalStorage::instance().cachedSettings();
        if (!setting || !setting->amountDigit)
            return std::nullopt;
        // The clamp runs on the 64-bit value before it is narrowed to int. A stored 4294967298
        // therefore becomes 5, where a bare conversion would wrap it to 2.
        return int(std::clamp<std::int64_t>(*setting->amountDigit, -1, 5));
    };
    sources.currencySymbol = [] {
        const Setting *setting = LocalStorage::instance().cachedSettings();
        return setting && setting->currency ? setting->currency->symbol.value_or(QString()) : QString();
    };
    sources.companyName = []() -> std::optional<QString> {
        const Setting *setting = LocalStorage::instance().cachedSettings();
        return setting ? setting->companyName : std::nullopt;
    };
    sources.companyNameEn = []() -> std::optional<QString> {
        const Setting *setting = LocalStorage::instance().cachedSettings();
        return setting ? setting->companyNameEn : std::nullopt;
    };
    sources.vatNumber = []() -> std::optional<QString> {
        const Setting *setting = LocalStorage::instance().cachedSettings();
        return setting ? setting->taxNumber1 : std::nullopt;
    };
    sources.deviceId = [] { return LocalStorage::instance().getDeviceId(); };
    sources.serverTranslations = [] { return LocalStorage::instance().getTranslations(); };
    return sources;
}

void AppHelpers::resetSources() {
    sourceSlot() = localStorageSources();
}

QString AppHelpers::getTranslation(const QString &key) {
    // A local entry whose text is just the key counts as untranslated, so the server map still
    // gets its turn.
    if (auto text = Localization::instance().find(key); text && *text != key)
        return *text;
    if (!sources().serverTranslations)
        return key;
    // The map is fetched once and kept in a local, because the iterator and the string reference
    // below point into it. The text is converted to a QString before the map goes away.
    const Json map = sources().serverTranslations();
    if (!map.is_object())
        return key;
    const auto it = map.find(toStdString(key));
    if (it == map.end() || !it->is_string())
        return key;
    return toQString(it->get_ref<const std::string &>());
}

QString AppHelpers::getAppName() {
    // Calling an empty std::function throws, so each source is tested before its call. A missing
    // source, a missing name and an empty name all end in the same placeholder.
    const std::optional<QString> name = sources().companyName ? sources().companyName() : std::nullopt;
    return name && !name->isEmpty() ? *name : QStringLiteral("--");
}

QString AppHelpers::getAppName(bool english) {
    if (english) {
        const std::optional<QString> name = sources().companyNameEn ? sources().companyNameEn() : std::nullopt;
        // A name made only of spaces counts as missing here and falls back to the main name, but a
        // usable one is returned untrimmed.
        if (name && !name->trimmed().isEmpty())
            return *name;
    }
    return getAppName();
}

QString AppHelpers::getDeviceName() {
    return sources().deviceId ? sources().deviceId() : QString();
}

std::optional<QString> AppHelpers::getPaymentPrint(std::optional<qint64> paymentMethodId) {
    // A missing id is read as 0, which has no case of its own and so gives no text, like an
    // unknown id.
    switch (paymentMethodId.value_or(0)) {
    case 1:
        return getTranslation(QStringLiteral("payment_cash"));
    case 2:
        return getTranslation(QStringLiteral("payment_network"));
    case 3:
        return getTranslation(QStringLiteral("payment_credit"));
    default:
        return std::nullopt;
    }
}

// Reads the digits anew on each call, as the formatters below do, so changed settings take effect
// with the next amount shown.
int AppHelpers::configuredAmountDigits() {
    return amountFormat(false).configuredDigits();
}

int AppHelpers::decimalsForAmount(std::optional<double> amount, std::optional<int> forceDecimals) {
    return amountFormat(false).decimalsFor(amount, forceDecimals);
}

QString AppHelpers::formatCurrency(std::optional<double> amount, std::optional<int> forceDecimals) {
    return amountFormat(true).currency(amount, forceDecimals);
}

QString AppHelpers::formatCurrency2(std::optional<double> amount) {
    return amountFormat(false).currencyWithoutSymbol(amount);
}

double AppHelpers::shownAmount(std::optional<double> amount) {
    return amountFormat(false).shown(amount);
}

ShownTotals AppHelpers::shownTotals(const ShownTotals::Amounts &amounts) {
    return ShownTotals::of(amounts, amountFormat(false));
}

QString AppHelpers::formatNumber(std::optional<double> value, std::optional<int> decimalDigits) {
    return amountFormat(false).number(value, decimalDigits);
}

QString AppHelpers::formatDateTime(const QDateTime &dateTime, const QString &pattern) {
    if (!dateTime.isValid())
        return {};
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    return english.toString(dateTime, pattern);
}

QString AppHelpers::isolateLeftToRight(const QString &text) {
    return QChar(0x2066) + text + QChar(0x2069);
}

double AppHelpers::calculateDiscount(std::optional<int> type, std::optional<double> value, double base) {
    if (!value || *value == 0)
        return 0;
    // An absent type does not equal 1, so it counts as a fixed amount. With a value of 10 and a
    // base of 50, type 1 gives 5, while type 2 or no type gives 10.
    if (type == 1)
        return base * *value / 100;
    return *value;
}

// A missing value becomes 0, and a negative zero comes out as plain 0, so no stray minus sign can
// reach the printed text.
double AppHelpers::calculateDiscountPrint(std::optional<double> value) {
    return value && *value != 0 ? *value : 0.0;
}

QCoro::Task<double> AppHelpers::getSubGroupDetailPrice(std::optional<qint64> priceGroupId,
                                                       BagSubGroupDetailData choice) {
    // The choice is a by-value parameter and lives in the coroutine's frame, so this reference
    // stays valid across the await below.
    const SubGroupDetail &detail = choice.detail;
    std::optional<PriceGroupDetail> entry;
    // Without a price group or a variation there is nothing to look up. The entry then stays
    // empty, as it does after a failed read, and modifierUnitPrice() falls back to the modifier's
    // own price.
    if (priceGroupId && detail.variationId) {
        try {
            auto reading =
                PriceGroupsDatabase::instance().getPriceGroupDetailByVariationId(*priceGroupId, *detail.variationId);
            entry = co_await std::move(reading);
        } catch (const std::exception &e) {
            qDebug().noquote() << QStringLiteral("Error getting priceGroupDetail: ") + QString::fromUtf8(e.what());
        }
    }
    co_return CartTotals::modifierUnitPrice(detail, entry);
}

QCoro::Task<std::vector<InvoiceType>> AppHelpers::getInvoiceType() {
    auto reading = InvoiceTypesDatabase::instance().readAll();
    co_return co_await std::move(reading);
}

QCoro::Task<std::vector<PosTemplate>> AppHelpers::getPosTemplates() {
    auto reading = PosTemplatesDatabase::instance().readAllActive();
    co_return co_await std::move(reading);
}

QCoro::Task<QString> AppHelpers::getUnitName(qint64 unitId) {
    auto reading = UnitsDatabase::instance().readUnit(unitId);
    const Unit unit = co_await std::move(reading);
    co_return unit.name.value_or(QString());
}

namespace {

// What the number formats need besides the sequence. Either part may be absent, and the absence is
// passed on to the format.
struct NumberSources {
    std::optional<DocumentNumberSettings> settings;
    std::optional<UserData> user;
};

// Waits for the user first and then for the settings; an error from either read passes through to
// whoever asked for the number.
QCoro::Task<NumberSources> readNumberSources() {
    LocalStorage &storage = LocalStorage::instance();
    auto readingUser = storage.getUserAsync();
    std::optional<UserData> user = co_await std::move(readingUser);
    auto readingSettings = storage.getSettingsListAsync();
    const std::optional<Setting> setting = co_await std::move(readingSettings);
    co_return NumberSources{documentNumberSettings(setting), std::move(user)};
}

std::optional<qint64> userIdOf(const std::optional<UserData> &user) {
    return user ? user->id : std::nullopt;
}

using NumberFormat = QString (*)(const std::optional<DocumentNumberSettings> &, std::optional<qint64>, qint64);

// The next number of one document kind; the signed-in user's count on the server is one floor of the sequence.
QCoro::Task<QString> nextNumber(DocumentKind kind, std::int64_t UserData::*serverCount, NumberFormat format,
                                QStringList held = {}) {
    auto reading = readNumberSources();
    // Read once before the loop, so every candidate is formatted with the same settings and user,
    // and only the sequence changes between turns.
    const NumberSources sources = co_await std::move(reading);
    for (;;) {
        // With nobody signed in the server's floor is 0. If 7 is drawn and its number is held, the
        // counter is raised to 7 and the next turn draws a later one.
        auto drawing = DocumentIdSequenceService::nextSequence(kind, sources.user ? (*sources.user).*serverCount : 0);
        const qint64 sequence = co_await std::move(drawing);
        QString number = format(sources.settings, userIdOf(sources.user), sequence);
        // The comparison uses the finished text, prefix included, so held numbers must be in the
        // form this function returns.
        if (!held.contains(number))
            co_return number;
        // Each turn raises the floor, so the loop ends after at most one turn per held number.
        auto raising = ConfigDB::run(
            [kind, sequence](SqliteConnection &db) { DocumentIdSequenceService::raiseCounter(db, kind, sequence); });
        co_await std::move(raising);
    }
}

} // namespace

QCoro::Task<QString> AppHelpers::getInvoiceNumber() {
    auto next = nextNumber(DocumentKind::invoices, &UserData::invoicesCount, DocumentNumbers::invoiceNumber);
    co_return co_await std::move(next);
}

QCoro::Task<QString> AppHelpers::getInvoiceNumber(QStringList held) {
    auto next =
        nextNumber(DocumentKind::invoices, &UserData::invoicesCount, DocumentNumbers::invoiceNumber, std::move(held));
    co_return co_await std::move(next);
}

QCoro::Task<QString> AppHelpers::getRefundNumber() {
    auto next = nextNumber(DocumentKind::refunds, &UserData::refundCount, DocumentNumbers::refundNumber);
    co_return co_await std::move(next);
}

QCoro::Task<QString> AppHelpers::getReceiptNumber() {
    // The server floor for receipts comes from the sellPayment count; the pairing of kind, count
    // and format has to stay together.
    auto next = nextNumber(DocumentKind::receipts, &UserData::sellPayment, DocumentNumbers::receiptNumber);
    co_return co_await std::move(next);
}

QCoro::Task<qint64> AppHelpers::getDailyInvoiceNumber() {
    auto reading = LocalStorage::instance().getSettingsListAsync();
    const std::optional<Setting> setting = co_await std::move(reading);
    // Settled before the query, because it decides which invoices the highest number is taken
    // from.
    const bool perDay = dailyInvoiceIdsResetEachDay(documentNumberSettings(setting));
    auto highest = InvoicesDatabase::instance().getMaxDailyId(perDay);
    co_return nextDailyNumber(co_await std::move(highest));
}

// Reads no settings, unlike the invoice counterpart: the refund query has no per-day choice.
QCoro::Task<qint64> AppHelpers::getDailyRefundNumber() {
    auto highest = RefundsDatabase::instance().getMaxDailyId();
    co_return nextDailyNumber(co_await std::move(highest));
}

QString AppHelpers::genrateQRcode(const Invoice &invoice) {
    // Sources that are not set are passed on as absent values and a missing invoice date as an
    // empty text, so the QR text is still built.
    const AppHelperSources &from = sources();
    return invoiceQrText(from.companyName ? from.companyName() : std::nullopt,
                         from.vatNumber ? from.vatNumber() : std::nullopt, invoice.invoiceDateTime.value_or(QString()),
                         invoice.total, invoice.taxAmount, configuredAmountDigits());
}

} // namespace tallyra
