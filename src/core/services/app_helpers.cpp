#include "core/services/app_helpers.h"

#include "DB/invoice_types_database.h"
#include "DB/invoices_database.h"
#include "DB/pos_templates_database.h"
#include "DB/price_groups_database.h"
#include "DB/refunds_database.h"
#include "DB/units_database.h"
#include "core/services/document_id_sequence_service.h"
#include "core/storage/local_storage.h"
#include "core/storage/localization.h"
#include "core/utils/date_time_text.h"
#include "core/utils/number_text.h"

#include <QDebug>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>

namespace tallyra {

namespace {

AppHelperSources &sourceSlot() {
    static AppHelperSources sources = AppHelpers::localStorageSources();
    return sources;
}

constexpr double wholeTolerance = 0.0001;
constexpr int maxFieldBytes = 255;

// The rounded magnitude and whether a minus sign belongs in front of it. A negative amount that rounds to zero
// shows no sign: floating-point noise such as -0.000001 must not read "-0".
struct RoundedText {
    bool negative = false;
    std::string digits; // plain "1234.50"
};

RoundedText roundedText(double value, int decimals) {
    RoundedText result;
    result.digits = fixedText(std::fabs(value), std::clamp(decimals, 0, 20));
    const bool zero = result.digits.find_first_not_of("0.") == std::string::npos;
    result.negative = value < 0 && !zero;
    return result;
}

// "-", the symbol and a space when one is given, then the digits with "," between groups of three integer
// digits. Written in one allocation, as the screens format many amounts on every rebuild.
QString groupedText(const RoundedText &rounded, const QString *symbol) {
    const std::string &plain = rounded.digits;
    const std::size_t point = plain.find('.');
    const qsizetype integerDigits = qsizetype(point == std::string::npos ? plain.size() : point);
    const qsizetype commas = (integerDigits - 1) / 3;
    const qsizetype length =
        (rounded.negative ? 1 : 0) + (symbol ? symbol->size() + 1 : 0) + commas + qsizetype(plain.size());
    QString text(length, Qt::Uninitialized);
    QChar *out = text.data();
    if (rounded.negative)
        *out++ = QLatin1Char('-');
    if (symbol) {
        out = std::copy(symbol->cbegin(), symbol->cend(), out);
        *out++ = QLatin1Char(' ');
    }
    for (qsizetype i = 0; i < integerDigits; ++i) {
        if (i > 0 && (integerDigits - i) % 3 == 0)
            *out++ = QLatin1Char(',');
        *out++ = QLatin1Char(plain[std::size_t(i)]);
    }
    for (std::size_t i = std::size_t(integerDigits); i < plain.size(); ++i)
        *out++ = QLatin1Char(plain[i]);
    return text;
}

// Amount texts of non-finite values, as the number formats of the screens write them.
std::optional<QString> nonFiniteAmount(double value) {
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("∞") : QStringLiteral("-∞");
    return std::nullopt;
}

QString currencyText(double amount, int decimals, const QString &symbol) {
    if (auto text = nonFiniteAmount(amount))
        return *text;
    return groupedText(roundedText(amount, decimals), &symbol);
}

QString plainNumber(double value, int decimals) {
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    const RoundedText rounded = roundedText(value, decimals);
    return (rounded.negative ? QStringLiteral("-") : QString()) + QLatin1String(rounded.digits);
}

QString userPart(std::optional<qint64> userId) {
    return userId ? QString::number(*userId) : QString();
}

QString branchAndDevice(const std::optional<DocumentNumberSettings> &settings) {
    const qint64 branch = settings ? settings->branchId.value_or(0) : 0;
    const qint64 device = settings ? settings->deviceId.value_or(0) : 0;
    return QString::number(branch) + QString::number(device);
}

// The text form of an amount in the QR: "115.0", "17.25"; "null" when there is none.
QByteArray qrAmount(std::optional<double> amount) {
    if (!amount)
        return QByteArrayLiteral("null");
    if (std::isnan(*amount))
        return QByteArrayLiteral("NaN");
    if (std::isinf(*amount))
        return *amount > 0 ? QByteArrayLiteral("Infinity") : QByteArrayLiteral("-Infinity");
    return QByteArray::fromStdString(realText(*amount));
}

// Reads the stored form "yyyy-MM-dd HH:mm:ss" digit by digit, so the wall-clock time is taken exactly as written
// (no time zone rule can move it); nothing for any other form.
std::optional<std::pair<QDate, QTime>> storedDateTime(const QString &text) {
    if (text.size() != 19)
        return std::nullopt;
    const auto number = [&](int from, int length) {
        int value = 0;
        for (int i = from; i < from + length; ++i) {
            const char16_t c = text[i].unicode();
            if (c < u'0' || c > u'9')
                return -1;
            value = value * 10 + (c - u'0');
        }
        return value;
    };
    if (text[4] != u'-' || text[7] != u'-' || text[10] != u' ' || text[13] != u':' || text[16] != u':')
        return std::nullopt;
    const int fields[] = {number(0, 4), number(5, 2), number(8, 2), number(11, 2), number(14, 2), number(17, 2)};
    if (std::any_of(std::begin(fields), std::end(fields), [](int field) { return field < 0; }))
        return std::nullopt;
    const QDate date(fields[0], fields[1], fields[2]);
    const QTime time(fields[3], fields[4], fields[5]);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return std::make_pair(date, time);
}

void appendField(QByteArray &out, int tag, QByteArray value, const char *name) {
    if (value.size() > maxFieldBytes) {
        // Never split a character: step back over continuation bytes (10xxxxxx).
        qsizetype cut = maxFieldBytes;
        while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80)
            --cut;
        qWarning().noquote() << "E-invoice QR:" << name << "is" << value.size() << "bytes long; cut to" << cut
                             << "bytes";
        value.truncate(cut);
    }
    out.append(char(tag));
    out.append(char(value.size()));
    out.append(value);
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
        const Setting *setting = LocalStorage::instance().cachedSettings();
        if (!setting || !setting->amountDigit)
            return std::nullopt;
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
    if (auto text = Localization::instance().find(key); text && *text != key)
        return *text;
    if (!sources().serverTranslations)
        return key;
    const Json map = sources().serverTranslations();
    if (!map.is_object())
        return key;
    const auto it = map.find(toStdString(key));
    if (it == map.end() || !it->is_string())
        return key;
    return toQString(it->get_ref<const std::string &>());
}

QString AppHelpers::getAppName() {
    const std::optional<QString> name = sources().companyName ? sources().companyName() : std::nullopt;
    return name && !name->isEmpty() ? *name : QStringLiteral("--");
}

QString AppHelpers::getDeviceName() {
    return sources().deviceId ? sources().deviceId() : QString();
}

std::optional<QString> AppHelpers::getPaymentPrint(std::optional<qint64> paymentMethodId) {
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

bool AppHelpers::isWhole(std::optional<double> amount) {
    const double value = amount.value_or(0.0);
    if (!std::isfinite(value))
        return false;
    return std::fabs(value - std::round(value)) < wholeTolerance;
}

int AppHelpers::configuredAmountDigits() {
    const std::optional<int> digits = sources().amountDigit ? sources().amountDigit() : std::nullopt;
    return std::clamp(digits.value_or(2), 1, 4);
}

int AppHelpers::decimalsForAmount(std::optional<double> amount, std::optional<int> forceDecimals) {
    if (forceDecimals)
        return std::max(*forceDecimals, 0);
    if (isWhole(amount))
        return 0;
    return configuredAmountDigits();
}

QString AppHelpers::formatAmount(double amount, int decimals) {
    if (auto text = nonFiniteAmount(amount))
        return *text;
    return groupedText(roundedText(amount, decimals), nullptr);
}

QString AppHelpers::formatCurrency(std::optional<double> amount, std::optional<int> forceDecimals) {
    QString symbol = sources().currencySymbol ? sources().currencySymbol() : QString();
    if (symbol.isEmpty())
        symbol = QStringLiteral("SAR");
    return currencyText(amount.value_or(0.0), decimalsForAmount(amount, forceDecimals), symbol);
}

QString AppHelpers::formatCurrency2(std::optional<double> amount) {
    return currencyText(amount.value_or(0.0), decimalsForAmount(amount), QString());
}

QString AppHelpers::formatNumber(std::optional<double> value, std::optional<int> decimalDigits) {
    const double number = value.value_or(0.0);
    if (decimalDigits)
        return plainNumber(number, *decimalDigits);
    const int decimals = decimalsForAmount(value);
    return plainNumber(number, decimals == 0 ? 0 : configuredAmountDigits());
}

QString AppHelpers::formatDateTime(const QDateTime &dateTime, const QString &pattern) {
    if (!dateTime.isValid())
        return {};
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    return english.toString(dateTime, pattern);
}

double AppHelpers::calculateDiscount(std::optional<int> type, std::optional<double> value, double base) {
    if (!value || *value == 0)
        return 0;
    if (type == 1)
        return base * *value / 100;
    return *value;
}

double AppHelpers::calculateDiscountPrint(std::optional<double> value) {
    return value && *value != 0 ? *value : 0.0;
}

QCoro::Task<double> AppHelpers::getSubGroupDetailPrice(std::optional<qint64> priceGroupId,
                                                       BagSubGroupDetailData choice) {
    const SubGroupDetail &detail = choice.detail;
    if (priceGroupId && detail.variationId) {
        try {
            auto reading =
                PriceGroupsDatabase::instance().getPriceGroupDetailByVariationId(*priceGroupId, *detail.variationId);
            const std::optional<PriceGroupDetail> row = co_await std::move(reading);
            if (row && row->price)
                co_return *row->price;
        } catch (const std::exception &e) {
            qDebug().noquote() << QStringLiteral("Error getting priceGroupDetail: ") + QString::fromUtf8(e.what());
        }
    }
    co_return detail.price.value_or(0.0);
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

QString AppHelpers::invoiceNumber(const std::optional<DocumentNumberSettings> &settings, std::optional<qint64> userId,
                                  qint64 sequence) {
    if (settings && userId)
        return invoiceNumberPrefix(settings, *userId) + QString::number(sequence);
    qDebug().noquote() << QStringLiteral("getInvoiceNumber: missing settings or user (settings=%1, userId=%2) — "
                                         "using sequence only")
                              .arg(settings ? QStringLiteral("true") : QStringLiteral("false"),
                                   userId ? QString::number(*userId) : QStringLiteral("null"));
    return QString::number(sequence);
}

QString AppHelpers::refundNumber(const std::optional<DocumentNumberSettings> &settings, std::optional<qint64> userId,
                                 qint64 sequence) {
    return QStringLiteral("REF-") + branchAndDevice(settings) + userPart(userId) + QString::number(sequence);
}

QString AppHelpers::receiptNumber(const std::optional<DocumentNumberSettings> &settings, std::optional<qint64> userId,
                                  qint64 sequence) {
    return QStringLiteral("RCP-") + branchAndDevice(settings) + userPart(userId) + QString::number(sequence);
}

QString AppHelpers::invoiceNumberPrefix(const std::optional<DocumentNumberSettings> &settings, qint64 userId) {
    return branchAndDevice(settings) + QString::number(userId);
}

bool AppHelpers::dailyInvoiceIdsResetEachDay(const std::optional<DocumentNumberSettings> &settings) {
    return (settings ? settings->resetDailyId24h.value_or(1) : 1) == 1;
}

std::optional<DocumentNumberSettings> AppHelpers::documentNumberSettings(const std::optional<Setting> &setting) {
    if (!setting)
        return std::nullopt;
    return DocumentNumberSettings{setting->branchId, setting->deviceId,
                                  setting->resetDailyId24h ? std::optional<int>(int(*setting->resetDailyId24h))
                                                           : std::nullopt};
}

namespace {

struct NumberSources {
    std::optional<DocumentNumberSettings> settings;
    std::optional<UserData> user;
};

QCoro::Task<NumberSources> readNumberSources() {
    LocalStorage &storage = LocalStorage::instance();
    auto readingUser = storage.getUserAsync();
    std::optional<UserData> user = co_await std::move(readingUser);
    auto readingSettings = storage.getSettingsListAsync();
    const std::optional<Setting> setting = co_await std::move(readingSettings);
    co_return NumberSources{AppHelpers::documentNumberSettings(setting), std::move(user)};
}

std::optional<qint64> userIdOf(const std::optional<UserData> &user) {
    return user ? user->id : std::nullopt;
}

using NumberFormat = QString (*)(const std::optional<DocumentNumberSettings> &, std::optional<qint64>, qint64);

// The next number of one document kind; the signed-in user's count on the server is one floor of the sequence.
QCoro::Task<QString> nextNumber(DocumentKind kind, std::int64_t UserData::*serverCount, NumberFormat format) {
    auto reading = readNumberSources();
    const NumberSources sources = co_await std::move(reading);
    auto drawing = DocumentIdSequenceService::nextSequence(kind, sources.user ? (*sources.user).*serverCount : 0);
    const qint64 sequence = co_await std::move(drawing);
    co_return format(sources.settings, userIdOf(sources.user), sequence);
}

} // namespace

QCoro::Task<QString> AppHelpers::getInvoiceNumber() {
    auto next = nextNumber(DocumentKind::invoices, &UserData::invoicesCount, invoiceNumber);
    co_return co_await std::move(next);
}

QCoro::Task<QString> AppHelpers::getRefundNumber() {
    auto next = nextNumber(DocumentKind::refunds, &UserData::refundCount, refundNumber);
    co_return co_await std::move(next);
}

QCoro::Task<QString> AppHelpers::getReceiptNumber() {
    auto next = nextNumber(DocumentKind::receipts, &UserData::sellPayment, receiptNumber);
    co_return co_await std::move(next);
}

QCoro::Task<qint64> AppHelpers::getDailyInvoiceNumber() {
    auto reading = LocalStorage::instance().getSettingsListAsync();
    const std::optional<Setting> setting = co_await std::move(reading);
    const bool perDay = dailyInvoiceIdsResetEachDay(documentNumberSettings(setting));
    auto highest = InvoicesDatabase::instance().getMaxDailyId(perDay);
    co_return nextDailyNumber(co_await std::move(highest));
}

QCoro::Task<qint64> AppHelpers::getDailyRefundNumber() {
    auto highest = RefundsDatabase::instance().getMaxDailyId();
    co_return nextDailyNumber(co_await std::move(highest));
}

QString AppHelpers::genrateQRcode(const std::optional<QString> &sellerName, const std::optional<QString> &vatNumber,
                                  const QString &invoiceDateTime, std::optional<double> total,
                                  std::optional<double> taxAmount) {
    std::optional<std::pair<QDate, QTime>> wallClock = storedDateTime(invoiceDateTime);
    if (!wallClock) {
        const std::optional<ParsedDateTime> parsed = tryParseDateTime(invoiceDateTime);
        if (!parsed)
            throw InvoiceQrError("E-invoice QR: the invoice date \"" + invoiceDateTime.left(100).toStdString() +
                                 "\" cannot be read as a date and time");
        wallClock = std::make_pair(parsed->value.date(), parsed->value.time());
    }
    // The wall-clock time as stored, marked "Z" without converting it.
    const auto &[date, time] = *wallClock;
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02dZ", date.year(), date.month(), date.day(),
                  time.hour(), time.minute(), time.second());

    QByteArray tlv;
    tlv.reserve(128);
    appendField(tlv, 1, sellerName.value_or(QString()).toUtf8(), "the seller name");
    appendField(tlv, 2, vatNumber.value_or(QString()).toUtf8(), "the VAT number");
    appendField(tlv, 3, QByteArray(stamp), "the time stamp");
    appendField(tlv, 4, qrAmount(total), "the total");
    appendField(tlv, 5, qrAmount(taxAmount), "the VAT amount");
    return QString::fromLatin1(tlv.toBase64());
}

QString AppHelpers::genrateQRcode(const Invoice &invoice) {
    const AppHelperSources &from = sources();
    return genrateQRcode(from.companyName ? from.companyName() : std::nullopt,
                         from.vatNumber ? from.vatNumber() : std::nullopt, invoice.invoiceDateTime.value_or(QString()),
                         invoice.total, invoice.taxAmount);
}

} // namespace tallyra
