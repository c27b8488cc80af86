/*
 * Turns a caught exception into the Failure a repository returns, classifying it once for both the
 * log and the result.
 */
#include "core/network/api_result.h"

#include <QDebug>

namespace tallyra {

Failure loggedFailure(const char *area, const char *operation, std::exception_ptr thrown) {
    const NetworkExceptions error = NetworkExceptions::getClientException(thrown);
    qWarning().noquote() << QString::fromUtf8(area) + QLatin1Char(':') << operation << "failed:" << error.toString();
    return Failure{error};
}

} // namespace tallyra
