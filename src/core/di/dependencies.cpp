#include "core/di/dependencies.h"

#include "core/di/service_locator.h"
#include "core/services/invoice_collision_repair_service.h"
#include "core/utils/local_storage.h"

#include <memory>
#include <utility>

namespace tallyra {

QString DependencySources::storedToken() {
    return LocalStorage::instance().getToken();
}

QString DependencySources::storedDeviceId() {
    return LocalStorage::instance().getDeviceId();
}

void setUpDependencies(DependencySources sources) {
    ServiceLocator &locator = ServiceLocator::instance();
    const bool serverIsLoopback = sources.deployment.serverIsLoopback();
    InvoiceCollisionRepairService::setRepairPassword(sources.deployment.repairPasswordHash);
    locator.registerLazySingleton<HttpService>(
        [deployment = std::move(sources.deployment), token = std::move(sources.token), timeouts = sources.timeouts] {
            return std::make_unique<HttpService>(deployment, token, timeouts);
        });
    locator.registerSingleton<AppConnectivity>(
        std::make_unique<AppConnectivity>(serverIsLoopback, std::move(sources.connectivityProbe)));
    locator.registerSingleton<AuthRepository>(std::make_unique<AuthRepositoryImpl>(std::move(sources.deviceId)));
}

AuthRepository &authRepository() {
    // Nothing is replaced once registered, so each lookup gives the same instance.
    return inject<AuthRepository>();
}

} // namespace tallyra
