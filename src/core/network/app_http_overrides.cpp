/*
 * Lets certificate errors pass for listed hosts only; names are trimmed and lower-cased on entry,
 * so matching ignores case.
 */
#include "core/network/app_http_overrides.h"

#include <QNetworkReply>
#include <QSslError>

namespace tallyra {

AppHttpOverrides::AppHttpOverrides(QStringList exemptHosts) {
    for (const QString &host : exemptHosts)
        if (!host.trimmed().isEmpty())
            m_exemptHosts << host.trimmed().toLower();
}

bool AppHttpOverrides::acceptsFailedCertificate(const QString &host) const {
    return !host.isEmpty() && m_exemptHosts.contains(host.toLower());
}

void AppHttpOverrides::applyTo(QNetworkReply *reply) const {
    if (m_exemptHosts.isEmpty())
        return;
    const bool exempt = acceptsFailedCertificate(reply->url().host());
    if (!exempt)
        return;
    // ignoreSslErrors() has to be called while sslErrors is being delivered. The reply is also the
    // context object, so the connection ends with it.
    QObject::connect(reply, &QNetworkReply::sslErrors, reply,
                     [reply](const QList<QSslError> &errors) { reply->ignoreSslErrors(errors); });
}

} // namespace tallyra
