#pragma once

#include <QStringList>

class QNetworkReply;

namespace tallyra {

// The certificate rule of every connection: a certificate that fails verification is accepted only for a host
// named in the deployment's exempt list (empty by default, so every certificate is verified).
class AppHttpOverrides {
public:
    explicit AppHttpOverrides(QStringList exemptHosts = {});

    bool acceptsFailedCertificate(const QString &host) const;
    // Applies the rule to one reply; call before the event loop runs again.
    void applyTo(QNetworkReply *reply) const;

private:
    QStringList m_exemptHosts;
};

} // namespace tallyra
