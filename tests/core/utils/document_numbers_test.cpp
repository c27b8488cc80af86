#include "core/utils/document_numbers.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace tallyra;
using tallyra::test::LogCapture;

namespace {

TEST(DocumentNumbers, textsOfEachKind) {
    const DocumentNumberSettings settings{3, 12, 1};
    EXPECT_EQ(DocumentNumbers::invoiceNumber(settings, 7, 45), QStringLiteral("312745"));
    EXPECT_EQ(DocumentNumbers::refundNumber(settings, 7, 45), QStringLiteral("REF-312745"));
    EXPECT_EQ(DocumentNumbers::receiptNumber(settings, 7, 45), QStringLiteral("RCP-312745"));
    EXPECT_EQ(DocumentNumbers::invoiceNumberPrefix(settings, 7), QStringLiteral("3127"));

    // Without a user an invoice number is the sequence alone; the others keep their parts.
    {
        LogCapture capture;
        EXPECT_EQ(DocumentNumbers::invoiceNumber(settings, std::nullopt, 45), QStringLiteral("45"));
        EXPECT_TRUE(capture.contains(QStringLiteral(
            "getInvoiceNumber: missing settings or user (settings=true, userId=null) — using sequence only")));
    }
    EXPECT_EQ(DocumentNumbers::refundNumber(settings, std::nullopt, 45), QStringLiteral("REF-31245"));
    EXPECT_EQ(DocumentNumbers::receiptNumber(settings, std::nullopt, 45), QStringLiteral("RCP-31245"));

    // Without settings: the sequence alone for invoices, zeros for branch and device otherwise.
    EXPECT_EQ(DocumentNumbers::invoiceNumber(std::nullopt, 7, 45), QStringLiteral("45"));
    EXPECT_EQ(DocumentNumbers::refundNumber(std::nullopt, 7, 45), QStringLiteral("REF-00745"));
    EXPECT_EQ(DocumentNumbers::receiptNumber(std::nullopt, std::nullopt, 45), QStringLiteral("RCP-0045"));

    // A settings row without branch and device ids.
    EXPECT_EQ(DocumentNumbers::invoiceNumber(DocumentNumberSettings{}, 7, 45), QStringLiteral("00745"));
}

// The sequence an invoice number was made of, read back with the settings and user it was made with.
TEST(DocumentNumbers, theSequenceOfAnInvoiceNumberIsWhatFollowsItsPrefix) {
    const DocumentNumberSettings settings{3, 12, 1};
    struct Row {
        std::optional<DocumentNumberSettings> settings;
        std::optional<qint64> userId;
        QString number;
        std::optional<qint64> expected;
    };
    const std::vector<Row> rows = {
        {settings, 7, QStringLiteral("312745"), 45},
        {settings, 7, QStringLiteral("31271"), 1},
        {DocumentNumberSettings{}, 1, QStringLiteral("00123"), 23},
        {std::nullopt, 7, QStringLiteral("45"), 45}, // made without settings: the sequence alone
        {settings, std::nullopt, QStringLiteral("45"), 45},
        {settings, 8, QStringLiteral("312745"), std::nullopt}, // another user's
        {settings, 7, QStringLiteral("3127"), std::nullopt},   // the prefix alone
        {settings, 7, QStringLiteral("312705"), std::nullopt}, // no sequence is written with a leading zero
        {settings, 7, QStringLiteral("3127-5"), std::nullopt},
        {settings, 7, QStringLiteral("REF-312745"), std::nullopt},
    };
    for (const Row &row : rows)
        EXPECT_EQ(DocumentNumbers::invoiceSequence(row.settings, row.userId, row.number), row.expected)
            << row.number.toStdString();
    for (const qint64 sequence : {qint64(1), qint64(9), qint64(10), qint64(123456)})
        EXPECT_EQ(DocumentNumbers::invoiceSequence(settings, 7, DocumentNumbers::invoiceNumber(settings, 7, sequence)),
                  sequence);
}

TEST(DocumentNumbers, dailyInvoiceNumbersRestartOnlyWhenTheSettingSaysSo) {
    // Yesterday's last daily number was 57; nothing has been sold today.
    const qint64 highestToday = 0;
    const qint64 highestEver = 57;
    struct Row {
        std::optional<DocumentNumberSettings> settings;
        qint64 expected;
    };
    const std::vector<Row> rows = {
        {DocumentNumberSettings{3, 12, 1}, 1},
        {DocumentNumberSettings{3, 12, std::nullopt}, 1}, // a missing value behaves as 1
        {std::nullopt, 1},
        {DocumentNumberSettings{3, 12, 0}, 58},
        {DocumentNumberSettings{3, 12, 2}, 58},
    };
    for (const Row &row : rows) {
        const bool perDay = DocumentNumbers::dailyInvoiceIdsResetEachDay(row.settings);
        EXPECT_EQ(DocumentNumbers::nextDailyNumber(perDay ? highestToday : highestEver), row.expected);
    }
}

} // namespace
