/*
 * Turns the deployment file and one environment variable into a checked DeploymentSettings. Data
 * runs from the file through parseJson and fromJson into the fields, and then the variable may
 * replace the server address. Both sources pass through setServerBaseUrl, so the address gets the
 * same check and form either way. Parse, type and address failures surface as
 * DeploymentSettingsError.
 */
#include "core/network/deployment_settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QUrl>

namespace tallyra {

namespace {

QString normalisedBaseUrl(const QString &text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    const QUrl url(trimmed, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        throw DeploymentSettingsError("the server address is not an http(s) address: " + trimmed.toStdString());
    return trimmed.endsWith(QLatin1Char('/')) ? trimmed : trimmed + QLatin1Char('/');
}

} // namespace

DeploymentSettings DeploymentSettings::load() {
    // The file is read first, so a broken one throws even when the variable would replace its
    // address.
    DeploymentSettings settings = loadFile(defaultFilePath());
    const QString override = qEnvironmentVariable(serverUrlVariable);
    // A blank variable counts as unset and keeps the file's address; it cannot clear it.
    if (!override.trimmed().isEmpty())
        settings.setServerBaseUrl(override);
    return settings;
}

DeploymentSettings DeploymentSettings::loadFile(const QString &path) {
    QFile file(path);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        throw DeploymentSettingsError("cannot read " + path.toStdString() + ": " + file.errorString().toStdString());
    // Only parse errors gain the file's path here; a DeploymentSettingsError from fromJson passes
    // on as it is.
    try {
        return fromJson(parseJson(file.readAll().toStdString()));
    } catch (const JsonParseError &e) {
        throw DeploymentSettingsError(path.toStdString() + ": " + e.what());
    }
}

DeploymentSettings DeploymentSettings::fromJson(const Json &json) {
    if (!json.is_object())
        throw DeploymentSettingsError("the deployment settings are not a JSON object");
    DeploymentSettings settings;
    // An absent or null key keeps the default, while a value of the wrong type throws. The host
    // list and the password hash follow the same rule.
    if (const auto url = json.find("server_url"); url != json.end() && !url->is_null()) {
        if (!url->is_string())
            throw DeploymentSettingsError("\"server_url\" is not a text");
        settings.setServerBaseUrl(toQString(url->get<std::string>()));
    }
    if (const auto hosts = json.find("certificate_exempt_hosts"); hosts != json.end() && !hosts->is_null()) {
        if (!hosts->is_array())
            throw DeploymentSettingsError("\"certificate_exempt_hosts\" is not a list");
        for (const auto &host : *hosts) {
            if (!host.is_string())
                throw DeploymentSettingsError("\"certificate_exempt_hosts\" holds a value that is not a text");
            // Lower-cased to suit the lookup in isCertificateExempt: " POS.Local " is stored as
            // "pos.local". Blank entries are dropped.
            const QString name = toQString(host.get<std::string>()).trimmed().toLower();
            if (!name.isEmpty())
                settings.certificateExemptHosts << name;
        }
    }
    // Tests presence alone, so even a null value is refused here.
    if (json.contains("repair_password"))
        throw DeploymentSettingsError("the repair password must not be stored in clear: put its hash under "
                                      "\"repair_password_hash\" (scripts/hash-repair-password makes it)");
    if (const auto hash = json.find("repair_password_hash"); hash != json.end() && !hash->is_null()) {
        if (!hash->is_string())
            throw DeploymentSettingsError("\"repair_password_hash\" is not a text");
        try {
            settings.repairPasswordHash = PasswordHash::parse(toQString(hash->get<std::string>()));
        } catch (const PasswordHashError &e) {
            throw DeploymentSettingsError(std::string("\"repair_password_hash\": ") + e.what());
        }
    }
    return settings;
}

QString DeploymentSettings::defaultFilePath() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(fileName);
}

void DeploymentSettings::setServerBaseUrl(const QString &url) {
    serverBaseUrl = normalisedBaseUrl(url);
}

bool DeploymentSettings::isCertificateExempt(const QString &host) const {
    // Matches the whole name: an entry "example.com" does not cover "pos.example.com".
    return certificateExemptHosts.contains(host.toLower());
}

bool DeploymentSettings::serverIsLoopback() const {
    const QString host = QUrl(serverBaseUrl).host();
    if (host.isEmpty())
        return false;
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace tallyra
