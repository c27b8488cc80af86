#pragma once

#include "core/utils/amount_format.h"
#include "core/utils/document_numbers.h"
#include "core/utils/invoice_qr_text.h"
#include "core/utils/json.h"
#include "core/utils/shown_totals.h"
#include "models/data/bag_sub_group_detail_data.h"
#include "models/data/invoice.h"
#include "models/data/invoice_type.h"
#include "models/data/pos_template.h"
#include "models/data/setting.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace tallyra {

// Where the helpers read the cached settings, the device id and the server translation map. Each source is read
// on every call (nothing is cached here); an unset source counts as absent. By default they read LocalStorage.
struct AppHelperSources {
    std::function<std::optional<int>()> amountDigit;       // the settings' amountDigit; nothing without one
    std::function<QString()> currencySymbol;               // the selected currency's symbol
    std::function<std::optional<QString>()> companyName;   // the settings' business name
    std::function<std::optional<QString>()> companyNameEn; // its English form
    std::function<std::optional<QString>()> vatNumber;     // the settings' taxNumber1
    std::function<QString()> deviceId;                     // the id sent to the server as "device_id"
    std::function<Json()> serverTranslations;              // the map stored under "keyTranslations"
};

// Helpers shared by the screens and the services (the ticket printer, the sale engine): translation lookup,
// amount and date texts, discounts, document numbers and the e-invoice QR text. The rules themselves live in
// core/utils (AmountFormat, DocumentNumbers, invoiceQrText); this façade feeds them the cached settings and the
// stores. Repositories sit below it and call those rules directly.
class AppHelpers {
public:
    static void setSources(AppHelperSources sources);
    static const AppHelperSources &sources();
    // The sources over LocalStorage::instance(): its cached settings, device id and "keyTranslations" map.
    static AppHelperSources localStorageSources();
    // Back to localStorageSources().
    static void resetSources();

    // Translation: the locale's file, then the server map, then the key itself. A map value that is not a text
    // counts as missing.
    static QString getTranslation(const QString &key);
    // The business name of the cached settings; "--" without one.
    static QString getAppName();
    // The same for the screens: in English the English name when the settings have one.
    static QString getAppName(bool english);
    static QString getDeviceName();
    // The translated name of payment methods 1 (cash), 2 (card) and 3 (credit); nothing for other ids.
    static std::optional<QString> getPaymentPrint(std::optional<qint64> paymentMethodId);

    // Decimals: whole amounts (within 0.0001 of an integer) show none unless forced; others show the configured
    // digits (the settings' amountDigit limited to 1..4, 2 without one).
    static bool isWhole(std::optional<double> amount) { return AmountFormat::isWhole(amount); }
    static int configuredAmountDigits();
    // The checkout's one rule for paid against total, at the configured digits (AmountFormat::paidMatches).
    static bool paidMatchesTotal(double paid, double total) {
        return AmountFormat::paidMatches(paid, total, configuredAmountDigits());
    }
    static bool paidExceedsTotal(double paid, double total) {
        return AmountFormat::paidExceeds(paid, total, configuredAmountDigits());
    }
    static int decimalsForAmount(std::optional<double> amount, std::optional<int> forceDecimals = std::nullopt);

    // The amount with `decimals` decimals (ties away from zero) and "," between groups of three digits; "-" in
    // front of a negative amount that does not round to zero.
    static QString formatAmount(double amount, int decimals) { return AmountFormat::amount(amount, decimals); }
    // "SAR 1,234.50": the selected currency's symbol ("SAR" when it has none), a space and the amount; a
    // negative amount starts with "-". A missing amount counts as 0.
    static QString formatCurrency(std::optional<double> amount, std::optional<int> forceDecimals = std::nullopt);
    // The same without a symbol, so the text starts with the space (tickets print the currency apart).
    static QString formatCurrency2(std::optional<double> amount);
    // The amount as formatCurrency shows it (AmountFormat::shown), for rows worked out from shown amounts.
    static double shownAmount(std::optional<double> amount);
    // The totals rows at the configured digits (ShownTotals::of): every screen and ticket that shows a subtotal,
    // tax, discount and total takes them from here.
    static ShownTotals shownTotals(const ShownTotals::Amounts &amounts);
    // Quantities and plain amounts: fixed decimals without grouping; without `decimalDigits` whole values show as
    // integers and others with the configured digits.
    static QString formatNumber(std::optional<double> value, std::optional<int> decimalDigits = std::nullopt);
    // Qt date pattern, English names and Western digits.
    static QString formatDateTime(const QDateTime &dateTime,
                                  const QString &pattern = QStringLiteral("dd/MM/yyyy HH:mm"));
    // The text inside a left-to-right isolate (U+2066 … U+2069), so that a date or number keeps its order after
    // Arabic words instead of being reordered with them.
    static QString isolateLeftToRight(const QString &text);

    // Type 1 is a percentage of the base; any other type is a fixed amount. Not limited to the base.
    static double calculateDiscount(std::optional<int> type, std::optional<double> value, double base);
    static double calculateDiscountPrint(std::optional<double> value);

    // Lookups in the local database; their errors reach the caller, except the price-list read below.
    // The chosen modifier's price in the price list when one is given and lists its variation, else the
    // modifier's own price (0 without one). A failing price-list read falls back with a console line.
    static QCoro::Task<double> getSubGroupDetailPrice(std::optional<qint64> priceGroupId, BagSubGroupDetailData choice);
    // The active invoice types.
    static QCoro::Task<std::vector<InvoiceType>> getInvoiceType();
    // The active sale templates.
    static QCoro::Task<std::vector<PosTemplate>> getPosTemplates();
    // The unit's name, empty without one; an unknown id fails with RowNotFoundError.
    static QCoro::Task<QString> getUnitName(qint64 unitId);

    // Document numbers: the rules of DocumentNumbers.
    static QString invoiceNumber(const std::optional<DocumentNumberSettings> &settings, std::optional<qint64> userId,
                                 qint64 sequence) {
        return DocumentNumbers::invoiceNumber(settings, userId, sequence);
    }
    static QString refundNumber(const std::optional<DocumentNumberSettings> &settings, std::optional<qint64> userId,
                                qint64 sequence) {
        return DocumentNumbers::refundNumber(settings, userId, sequence);
    }
    static QString receiptNumber(const std::optional<DocumentNumberSettings> &settings, std::optional<qint64> userId,
                                 qint64 sequence) {
        return DocumentNumbers::receiptNumber(settings, userId, sequence);
    }
    static QString invoiceNumberPrefix(const std::optional<DocumentNumberSettings> &settings, qint64 userId) {
        return DocumentNumbers::invoiceNumberPrefix(settings, userId);
    }
    static bool dailyInvoiceIdsResetEachDay(const std::optional<DocumentNumberSettings> &settings) {
        return DocumentNumbers::dailyInvoiceIdsResetEachDay(settings);
    }
    static qint64 nextDailyNumber(qint64 highestDailyId) { return DocumentNumbers::nextDailyNumber(highestDailyId); }
    static std::optional<DocumentNumberSettings> documentNumberSettings(const std::optional<Setting> &setting) {
        return tallyra::documentNumberSettings(setting);
    }

    // The numbers of a document about to be saved, from the signed-in user and the cached settings of
    // LocalStorage and the kind's sequence. Nothing is reserved: ask right before saving. Database errors reach
    // the caller.
    static QCoro::Task<QString> getInvoiceNumber();
    // The same, stepping past the numbers in `held` (those a card was charged under for a sale not saved yet):
    // the sequence is raised past each such number, so that no other document takes it.
    static QCoro::Task<QString> getInvoiceNumber(QStringList held);
    static QCoro::Task<QString> getRefundNumber();
    static QCoro::Task<QString> getReceiptNumber();
    // After the highest daily number of today's invoices (of all invoices when they do not restart each day).
    static QCoro::Task<qint64> getDailyInvoiceNumber();
    // After the highest daily number of all refunds.
    static QCoro::Task<qint64> getDailyRefundNumber();

    // The e-invoice QR text of invoiceQrText, its amounts at the configured digits.
    static QString genrateQRcode(const std::optional<QString> &sellerName, const std::optional<QString> &vatNumber,
                                 const QString &invoiceDateTime, std::optional<double> total,
                                 std::optional<double> taxAmount) {
        return invoiceQrText(sellerName, vatNumber, invoiceDateTime, total, taxAmount, configuredAmountDigits());
    }
    // The same for a stored invoice, with the seller name and VAT number of the cached settings (empty fields
    // without them).
    static QString genrateQRcode(const Invoice &invoice);
};

} // namespace tallyra
