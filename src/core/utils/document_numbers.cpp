/*
 * Builds document numbers by joining branch, device, user and sequence without separators, and
 * reads the sequence back out of an invoice number by removing the same prefix. Nothing is stored
 * here; the caller supplies the sequence.
 */
#include "core/utils/document_numbers.h"

#include <QDebug>

#include <algorithm>

namespace tallyra {

namespace {

// A missing user adds nothing, unlike a missing branch or device, which adds a "0".
QString userPart(std::optional<qint64> userId) {
    return userId ? QString::number(*userId) : QString();
}

QString branchAndDevice(const std::optional<DocumentNumberSettings> &settings) {
    const qint64 branch = settings ? settings->branchId.value_or(0) : 0;
    const qint64 device = settings ? settings->deviceId.value_or(0) : 0;
    return QString::number(branch) + QString::number(device);
}

} // namespace

QString DocumentNumbers::invoiceNumber(const std::optional<DocumentNumberSettings> &settings,
                                       std::optional<qint64> userId, qint64 sequence) {
    // Branch 3, device 2, user 7 and sequence 15 give "32715"; without settings or user the result
    // is just "15".
    if (settings && userId)
        return invoiceNumberPrefix(settings, *userId) + QString::number(sequence);
    qDebug().noquote() << QStringLiteral("getInvoiceNumber: missing settings or user (settings=%1, userId=%2) — "
                                         "using sequence only")
                              .arg(settings ? QStringLiteral("true") : QStringLiteral("false"),
                                   userId ? QString::number(*userId) : QStringLiteral("null"));
    return QString::number(sequence);
}

QString DocumentNumbers::refundNumber(const std::optional<DocumentNumberSettings> &settings,
                                      std::optional<qint64> userId, qint64 sequence) {
    return QStringLiteral("REF-") + branchAndDevice(settings) + userPart(userId) + QString::number(sequence);
}

QString DocumentNumbers::receiptNumber(const std::optional<DocumentNumberSettings> &settings,
                                       std::optional<qint64> userId, qint64 sequence) {
    return QStringLiteral("RCP-") + branchAndDevice(settings) + userPart(userId) + QString::number(sequence);
}

// Shared by building and reading, so a change to the order of the parts affects both, and numbers
// already issued would no longer be read correctly.
QString DocumentNumbers::invoiceNumberPrefix(const std::optional<DocumentNumberSettings> &settings, qint64 userId) {
    return branchAndDevice(settings) + QString::number(userId);
}

std::optional<qint64> DocumentNumbers::invoiceSequence(const std::optional<DocumentNumberSettings> &settings,
                                                       std::optional<qint64> userId, const QString &number) {
    // The same condition as in invoiceNumber: without settings or user the prefix is empty and the
    // whole text is taken as the sequence.
    const QString prefix = settings && userId ? invoiceNumberPrefix(settings, *userId) : QString();
    if (!number.startsWith(prefix))
        return std::nullopt;
    const QString digits = number.mid(prefix.size());
    // Checked by hand because toLongLong would also accept a sign or surrounding blanks. With
    // prefix "327", "32715" gives 15, while "327015" is refused for its leading zero.
    if (digits.isEmpty() || digits.startsWith(QLatin1Char('0')) ||
        !std::all_of(digits.cbegin(), digits.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    bool ok = false;
    const qint64 sequence = digits.toLongLong(&ok, 10);
    // Digits alone can still exceed the 64-bit range; that gives nothing rather than a wrong
    // number.
    return ok ? std::optional<qint64>(sequence) : std::nullopt;
}

bool DocumentNumbers::dailyInvoiceIdsResetEachDay(const std::optional<DocumentNumberSettings> &settings) {
    // Missing settings or an unset value count as 1, so the reset is on unless another value is
    // stored.
    return (settings ? settings->resetDailyId24h.value_or(1) : 1) == 1;
}

} // namespace tallyra
