/*
 * Turns a password into a salted key, writes the result as one line of text and later checks a
 * typed password against it. Both derive overloads and matches go through deriveKey, so the same
 * password, salt and iteration count give the same key. The text carries its own salt and count,
 * which parse restores and matches reuses, so a hash made with another accepted count still
 * verifies after the default changes.
 */
#include "core/utils/password_hash.h"

#include <QStringList>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <string>

namespace tallyra {

namespace {

// Empty text decodes without error to zero bytes, so it is refused separately; a missing salt or
// key then fails like a malformed one.
QByteArray strictBase64(const QString &text) {
    auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || text.isEmpty())
        throw PasswordHashError("the password hash holds a part that is not Base64");
    return *decoded;
}

} // namespace

PasswordHash::PasswordHash(int iterations, QByteArray salt, QByteArray key)
    : m_iterations(iterations)
    , m_salt(std::move(salt))
    , m_key(std::move(key)) {}

PasswordHash PasswordHash::derive(const QString &password, int iterations) {
    QByteArray salt(saltBytes, Qt::Uninitialized);
    // The buffer starts uninitialised, so a failed fill must stop here rather than let stray
    // memory serve as the salt.
    if (RAND_bytes(reinterpret_cast<unsigned char *>(salt.data()), saltBytes) != 1)
        throw std::runtime_error("no random salt could be made for the password hash");
    return derive(password, salt, iterations);
}

PasswordHash PasswordHash::derive(const QString &password, const QByteArray &salt, int iterations) {
    if (iterations < minimumIterations)
        throw PasswordHashError("a password hash needs at least " + std::to_string(minimumIterations) + " iterations");
    if (salt.size() < 8)
        throw PasswordHashError("a password hash needs a salt of at least 8 bytes");
    return PasswordHash(iterations, salt, deriveKey(password, salt, iterations));
}

QByteArray PasswordHash::deriveKey(const QString &password, const QByteArray &salt, int iterations) {
    const QByteArray secret = password.toUtf8();
    QByteArray key(keyBytes, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(secret.constData(), int(secret.size()),
                          reinterpret_cast<const unsigned char *>(salt.constData()), int(salt.size()), iterations,
                          EVP_sha256(), keyBytes, reinterpret_cast<unsigned char *>(key.data())) != 1)
        throw std::runtime_error("the password hash could not be computed");
    return key;
}

PasswordHash PasswordHash::parse(const QString &text) {
    // The Base64 alphabet has no $, so the split cannot cut a salt or key in two.
    const QStringList parts = text.trimmed().split(QLatin1Char('$'));
    if (parts.size() != 4 || parts[0] != scheme)
        throw PasswordHashError("the password hash is not of the form pbkdf2-sha256$iterations$salt$key");
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    if (!ok || iterations < minimumIterations)
        throw PasswordHashError("the password hash needs at least " + std::to_string(minimumIterations) +
                                " iterations");
    QByteArray salt = strictBase64(parts[2]);
    QByteArray key = strictBase64(parts[3]);
    if (salt.size() < 8 || key.size() != keyBytes)
        throw PasswordHashError("the password hash has a salt or key of the wrong size");
    return PasswordHash(iterations, std::move(salt), std::move(key));
}

// With 310000 iterations, a 16-byte salt takes 24 Base64 characters and the 32-byte key 44, so the
// text has 13 + 1 + 6 + 1 + 24 + 1 + 44 = 90 characters.
QString PasswordHash::toText() const {
    return scheme + QLatin1Char('$') + QString::number(m_iterations) + QLatin1Char('$') +
           QString::fromLatin1(m_salt.toBase64()) + QLatin1Char('$') + QString::fromLatin1(m_key.toBase64());
}

bool PasswordHash::matches(const QString &password) const {
    const QByteArray candidate = deriveKey(password, m_salt, m_iterations);
    // The sizes are compared first because the memory comparison reads m_key.size() bytes from
    // both buffers.
    return candidate.size() == m_key.size() &&
           CRYPTO_memcmp(candidate.constData(), m_key.constData(), m_key.size()) == 0;
}

} // namespace tallyra
