#pragma once

#include <QString>

#include <optional>

namespace tallyra {

// The parts of the cached settings row that document numbers are built from.
struct DocumentNumberSettings {
    std::optional<qint64> branchId;
    std::optional<qint64> deviceId;
    std::optional<int> resetDailyId24h;
};

// The texts of document numbers. Ids run together in decimal, a missing branch or device id as 0. Without
// settings or a user id an invoice number is the sequence alone; refund ("REF-") and receipt ("RCP-") numbers keep
// their parts and only leave out the missing user id.
class DocumentNumbers {
public:
    static QString invoiceNumber(const std::optional<DocumentNumberSettings> &settings, std::optional<qint64> userId,
                                 qint64 sequence);
    static QString refundNumber(const std::optional<DocumentNumberSettings> &settings, std::optional<qint64> userId,
                                qint64 sequence);
    static QString receiptNumber(const std::optional<DocumentNumberSettings> &settings, std::optional<qint64> userId,
                                 qint64 sequence);
    // Branch, device and user id: what every invoice number of this register and user starts with.
    static QString invoiceNumberPrefix(const std::optional<DocumentNumberSettings> &settings, qint64 userId);
    // The sequence `number` was made of by invoiceNumber with these settings and user: the digits after their
    // prefix (the whole number without settings or a user); none when the number is not one of theirs.
    static std::optional<qint64> invoiceSequence(const std::optional<DocumentNumberSettings> &settings,
                                                 std::optional<qint64> userId, const QString &number);
    // Whether daily invoice numbers start again each day (resetDailyId24h 1, also when it is missing); refund
    // daily numbers never do.
    static bool dailyInvoiceIdsResetEachDay(const std::optional<DocumentNumberSettings> &settings);
    // The daily number after the highest one counted (today's invoices or all, as the rule above says).
    static qint64 nextDailyNumber(qint64 highestDailyId) { return highestDailyId + 1; }
};

} // namespace tallyra
