#include "core/utils/invoice_qr_text.h"

#include "core/utils/date_time_text.h"
#include "core/utils/number_text.h"

#include <QByteArray>
#include <QDate>
#include <QDebug>
#include <QTime>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <utility>

namespace tallyra {

namespace {

constexpr int maxFieldBytes = 255;

// The text form of an amount in the QR: rounded to the currency's decimals as the ticket prints it, then written
// in its shortest form ("115.0", "17.25", "4.24"); "null" when there is none.
QByteArray qrAmount(std::optional<double> amount, int decimals) {
    if (!amount)
        return QByteArrayLiteral("null");
    if (std::isnan(*amount))
        return QByteArrayLiteral("NaN");
    if (std::isinf(*amount))
        return *amount > 0 ? QByteArrayLiteral("Infinity") : QByteArrayLiteral("-Infinity");
    const std::string rounded = decimalFixedText(*amount, std::clamp(decimals, 0, 20));
    double value = 0;
    std::from_chars(rounded.data(), rounded.data() + rounded.size(), value);
    return QByteArray::fromStdString(realText(value == 0 ? 0.0 : value));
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

QString invoiceQrText(const std::optional<QString> &sellerName, const std::optional<QString> &vatNumber,
                      const QString &invoiceDateTime, std::optional<double> total, std::optional<double> taxAmount,
                      int amountDigits) {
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
    appendField(tlv, 4, qrAmount(total, amountDigits), "the total");
    appendField(tlv, 5, qrAmount(taxAmount, amountDigits), "the VAT amount");
    return QString::fromLatin1(tlv.toBase64());
}

} // namespace tallyra
