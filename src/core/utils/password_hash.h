#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

namespace tallyra {

class PasswordHashError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// A password kept only as a salted PBKDF2-HMAC-SHA256 key, written as
// "pbkdf2-sha256$<iterations>$<salt, Base64>$<key, Base64>".
class PasswordHash {
public:
    static inline const QString scheme = QStringLiteral("pbkdf2-sha256");
    static constexpr int minimumIterations = 100000;
    static constexpr int defaultIterations = 310000;
    static constexpr int saltBytes = 16;
    static constexpr int keyBytes = 32;

    // A fresh random salt. The password is taken as UTF-8, exactly as given.
    static PasswordHash derive(const QString &password, int iterations = defaultIterations);
    static PasswordHash derive(const QString &password, const QByteArray &salt, int iterations);
    // Throws PasswordHashError for text that is not such a hash, or one weaker than minimumIterations.
    static PasswordHash parse(const QString &text);

    QString toText() const;
    // Derives the key of `password` with this salt and compares in constant time.
    bool matches(const QString &password) const;

    int iterations() const { return m_iterations; }
    const QByteArray &salt() const { return m_salt; }

private:
    PasswordHash(int iterations, QByteArray salt, QByteArray key);
    static QByteArray deriveKey(const QString &password, const QByteArray &salt, int iterations);

    int m_iterations;
    QByteArray m_salt;
    QByteArray m_key;
};

} // namespace tallyra
