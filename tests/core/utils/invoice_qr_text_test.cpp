/*
 * Checks the Base64 text behind an invoice's QR code, which packs seller name, seller number,
 * time, total and tax as tag, length and value. Most tests decode the text with tlvFields and
 * compare the fields, and one also pins the whole encoded string. The length is a single byte,
 * which is why long values must be cut and why the cut has to respect UTF-8 characters. A date
 * that cannot be read raises InvoiceQrError.
 */
#include "core/utils/invoice_qr_text.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <string>
#include <utility>
#include <vector>

using namespace tallyra;
using tallyra::test::LogCapture;

namespace {

// Splits a decoded QR text into its (tag, value) fields; fails the test on a malformed structure.
std::vector<std::pair<int, QByteArray>> tlvFields(const QString &base64) {
    // Aborting on errors matters because the default decoding skips invalid characters and would
    // hide a damaged text.
    const auto decoded = QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    EXPECT_TRUE(decoded.decodingStatus == QByteArray::Base64DecodingStatus::Ok);
    const QByteArray &bytes = decoded.decoded;
    std::vector<std::pair<int, QByteArray>> fields;
    qsizetype at = 0;
    while (at + 2 <= bytes.size()) {
        // Without the unsigned cast a length above 127 would turn negative where char is signed,
        // and the 255-byte case below would misread.
        const int tag = static_cast<unsigned char>(bytes[at]);
        const int length = static_cast<unsigned char>(bytes[at + 1]);
        // EXPECT rather than ASSERT, since a function that returns a value cannot use the fatal
        // form. mid() stops at the end of the data, so an overlong length does no harm here and
        // also shows up in the final position check.
        EXPECT_LE(at + 2 + length, bytes.size()) << "field " << tag << " runs past the end";
        fields.emplace_back(tag, bytes.mid(at + 2, length));
        at += 2 + length;
    }
    EXPECT_EQ(at, bytes.size());
    return fields;
}

TEST(InvoiceQrText, qrTextCarriesTheFiveFields) {
    const QString text = invoiceQrText(QStringLiteral("Shop"), QStringLiteral("300000000000003"),
                                       QStringLiteral("2025-03-01 14:05:09"), 115, 15, 2);
    // The time gets a T and a Z but its hour is not shifted: 14:05:09 stays 14:05:09.
    const std::vector<std::pair<int, QByteArray>> expected = {
        {1, "Shop"}, {2, "300000000000003"}, {3, "2025-03-01T14:05:09Z"}, {4, "115.0"}, {5, "15.0"}};
    EXPECT_EQ(tlvFields(text), expected);
    EXPECT_EQ(text, QStringLiteral("AQRTaG9wAg8zMDAwMDAwMDAwMDAwMDMDFDIwMjUtMDMtMDFUMTQ6MDU6MDlaBAUxMTUuMAUEMTUuMA=="));

    // A stored time with a zone is also written as it stands; amounts keep their shortest text.
    const auto other = tlvFields(invoiceQrText(QStringLiteral("Shop"), QStringLiteral("3"),
                                               QStringLiteral("2025-12-31T23:59:59Z"), 17.25, std::nullopt, 2));
    ASSERT_EQ(other.size(), 5u);
    EXPECT_EQ(other[2].second, QByteArray("2025-12-31T23:59:59Z"));
    EXPECT_EQ(other[3].second, QByteArray("17.25"));
    EXPECT_EQ(other[4].second, QByteArray("null"));
}

TEST(InvoiceQrText, qrTextWithoutSettingsAndWithMultiByteNames) {
    const QByteArray bare = QByteArray::fromBase64(
        invoiceQrText(std::nullopt, std::nullopt, QStringLiteral("2025-03-01 14:05:09"), 1, 0, 2).toLatin1());
    // Missing names still write their tag with length 0. The explicit size 5 is needed because the
    // literal contains zero bytes.
    EXPECT_TRUE(bare.startsWith(QByteArray("\x01\x00\x02\x00\x03", 5)));

    const QString arabic = QStringLiteral("مطعمالنخيلال"); // 12 letters
    ASSERT_EQ(arabic.size(), 12);
    const auto fields = tlvFields(invoiceQrText(arabic, QString(), QStringLiteral("2025-03-01 14:05:09"), 1, 0, 2));
    ASSERT_EQ(fields.size(), 5u);
    // Lengths count UTF-8 bytes, not letters: 12 Arabic letters take 24.
    EXPECT_EQ(fields[0].second.size(), 24);
    EXPECT_EQ(QString::fromUtf8(fields[0].second), arabic);
}

TEST(InvoiceQrText, qrValuesLongerThan255BytesAreCutAtACharacterBoundary) {
    struct Row {
        QString name;
        qsizetype keptBytes;
    };
    // In the last row 1 + 84 × 3 = 253; one more sign would make 256 and no longer fit the length
    // byte.
    const std::vector<Row> rows = {
        {QString(300, QLatin1Char('a')), 255},
        {QString(150, QChar(0x0645)), 254},                             // 2 bytes each: 127 whole letters
        {QString(QLatin1Char('a')) + QString(100, QChar(0x20AC)), 253}, // 1 + 3-byte signs: 84 whole signs
    };
    for (const Row &row : rows) {
        LogCapture capture;
        const auto fields =
            tlvFields(invoiceQrText(row.name, QStringLiteral("3"), QStringLiteral("2025-03-01"), 1, 0, 2));
        ASSERT_EQ(fields.size(), 5u);
        EXPECT_EQ(fields[0].second.size(), row.keptBytes);
        EXPECT_TRUE(row.name.toUtf8().startsWith(fields[0].second));
        // A character cut in half decodes to a replacement character, so encoding it again would
        // give different bytes.
        EXPECT_TRUE(QString::fromUtf8(fields[0].second).toUtf8() == fields[0].second) << "cut inside a character";
        // The next field still reads correctly, so the length written is that of the cut value.
        EXPECT_EQ(fields[1].second, QByteArray("3"));
        EXPECT_TRUE(capture.contains(QStringLiteral("E-invoice QR: the seller name is")));
    }
}

TEST(InvoiceQrText, qrTextOfAnUnreadableDateIsAnErrorForTheCaller) {
    for (const QString &date : {QString(), QStringLiteral("yesterday"), QStringLiteral("2025-13-01 10:00:00"),
                                QStringLiteral("abcd-03-01 10:00:00"), QStringLiteral("2025-02-29 10:00:00")}) {
        // ADD_FAILURE lets the loop go on to the remaining dates. They cover an empty text, a
        // word, month 13, a year of letters and 29 February in a common year.
        try {
            invoiceQrText(QStringLiteral("Shop"), QStringLiteral("3"), date, 1, 0, 2);
            ADD_FAILURE() << "no error for " << date.toStdString();
        } catch (const InvoiceQrError &e) {
            EXPECT_TRUE(std::string(e.what()).find("cannot be read as a date") != std::string::npos) << e.what();
        }
    }
}

} // namespace
