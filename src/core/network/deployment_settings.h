#pragma once

#include "core/utils/json.h"
#include "core/utils/password_hash.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace tallyra {

class DeploymentSettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Settings of one installation, read from a small JSON file beside the program:
//   {"server_url": "https://pos.example.com/", "certificate_exempt_hosts": [],
//    "repair_password_hash": "pbkdf2-sha256$310000$<salt>$<key>"}
// The environment variable TALLYRA_SERVER_URL replaces the server address (for test set-ups); nothing in the
// environment can widen the certificate exemptions.
class DeploymentSettings {
public:
    static inline const QString fileName = QStringLiteral("tallyra.json");
    static inline const char *serverUrlVariable = "TALLYRA_SERVER_URL";

    // The server's base address, ending in "/"; empty when none is configured.
    QString serverBaseUrl;
    // Host names, lower-cased, whose certificates are accepted even when verification fails. Empty by default.
    QStringList certificateExemptHosts;
    // The invoice-number repair password, only as a salted slow hash. None (the default) refuses every password.
    std::optional<PasswordHash> repairPasswordHash;

    // Reads the file beside the program, then applies the environment. A missing file gives the defaults.
    static DeploymentSettings load();
    // Reads the given file without looking at the environment; a missing file gives the defaults. Throws
    // DeploymentSettingsError for a file that cannot be read or understood.
    static DeploymentSettings loadFile(const QString &path);
    static DeploymentSettings fromJson(const Json &json);
    static QString defaultFilePath();

    void setServerBaseUrl(const QString &url);
    bool isCertificateExempt(const QString &host) const;
    // Whether the server runs on this machine (localhost or a loopback address).
    bool serverIsLoopback() const;
};

} // namespace tallyra
