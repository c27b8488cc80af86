#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>
#include <stdexcept>

namespace tallyra {

// The secret store could not be reached, refused the request or did not answer in time. Nothing was written
// anywhere else in its place.
class SecretStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The encrypted store of the current user for the few secrets of the register (the bearer token, the device
// id), read and written by key. Every operation either completes or throws SecretStoreError.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    // The text under `key`, or std::nullopt when there is none.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
    // Removing a key that is not there is not an error.
    virtual QCoro::Task<void> remove(QString key) = 0;
};

} // namespace tallyra
