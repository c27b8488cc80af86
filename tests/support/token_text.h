#pragma once

#include <QByteArray>
#include <QString>

namespace tallyra::test {

// A JSON Web Token shaped text whose middle part is this payload, unsigned: enough for readers of its claims.
inline QString tokenWithPayload(const QByteArray &payload) {
    return QStringLiteral("h.") +
           QString::fromLatin1(payload.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
           QStringLiteral(".s");
}

} // namespace tallyra::test
