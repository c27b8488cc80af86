#pragma once

#include "core/storage/secret_store.h"

#include <chrono>

namespace tallyra {

// The secret store of the operating system through QtKeychain: the Credential Manager on Windows, the Secret
// Service on Linux. The library's clear-text fallback stays off, so when no store can be reached the caller gets
// an error instead. A locked keyring may open a prompt nobody answers, so every job has a time-out; a job cannot
// be cancelled, so one that was given up on may still complete later (see SecretStore).
class KeychainSecretStore final : public SecretStore {
public:
    static constexpr std::chrono::milliseconds defaultTimeout{10000};

    // `service` groups the register's entries in the store; by default the application's name.
    explicit KeychainSecretStore(QString service = {}, std::chrono::milliseconds timeout = defaultTimeout);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

    QString service() const { return m_service; }

private:
    QString m_service;
};

} // namespace tallyra
