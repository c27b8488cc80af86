#include "core/di/dependencies.h"

#include "DB/categories_database.h"
#include "DB/coupon_database.h"
#include "DB/customers_database.h"
#include "DB/invoices_database.h"
#include "DB/payment_methods_database.h"
#include "core/di/service_locator.h"
#include "core/services/invoice_collision_repair_service.h"
#include "core/storage/device_id_service.h"
#include "core/storage/local_storage.h"
#include "core/storage/local_storage_tables.h"
#include "repository/impl/auth_repository_impl.h"
#include "repository/impl/categories_repository_impl.h"
#include "repository/impl/coupons_repository_impl.h"
#include "repository/impl/orders_repository_impl.h"
#include "repository/impl/payments_repository_impl.h"
#include "repository/impl/users_repository_impl.h"

#include <memory>
#include <utility>

namespace tallyra {

namespace {

QCoro::Task<QString> resolveDeviceId(std::shared_ptr<KeyValueStore> preferences, std::shared_ptr<SecretStore> secrets) {
    DeviceIdService service(std::move(preferences), std::move(secrets));
    auto resolving = service.resolve();
    co_return co_await std::move(resolving);
}

} // namespace

QString DependencySources::storedToken() {
    return LocalStorage::instance().getToken();
}

QString DependencySources::storedDeviceId() {
    return LocalStorage::instance().getDeviceId();
}

QString DependencySources::storedLocale() {
    return LocalStorage::instance().getActiveLocale();
}

void setUpDependencies(DependencySources sources) {
    bindLocalStorage(LocalStorage::instance());
    ServiceLocator &locator = ServiceLocator::instance();
    const bool serverIsLoopback = sources.deployment.serverIsLoopback();
    InvoiceCollisionRepairService::setRepairPassword(sources.deployment.repairPasswordHash);
    locator.registerLazySingleton<HttpService>(
        [deployment = std::move(sources.deployment), token = std::move(sources.token), timeouts = sources.timeouts] {
            return std::make_unique<HttpService>(deployment, token, timeouts);
        });
    locator.registerSingleton<AppConnectivity>(
        std::make_unique<AppConnectivity>(serverIsLoopback, std::move(sources.connectivityProbe)));
    // The repositories that call the server are built at their first lookup, so the HTTP service still is too.
    locator.registerLazySingleton<AuthRepository>([&locator, deviceId = std::move(sources.deviceId)] {
        return std::make_unique<AuthRepositoryImpl>(locator.get<HttpService>(), deviceId);
    });
    locator.registerSingleton<CategoriesRepository>(
        std::make_unique<CategoriesRepositoryImpl>(CategoriesDatabase::instance()));
    locator.registerSingleton<UsersRepository>(std::make_unique<UsersRepositoryImpl>(CustomersDatabase::instance()));
    locator.registerLazySingleton<OrdersRepository>([&locator, locale = std::move(sources.locale)] {
        return std::make_unique<OrdersRepositoryImpl>(locator.get<HttpService>(), InvoicesDatabase::instance(), locale);
    });
    locator.registerSingleton<PaymentsRepository>(
        std::make_unique<PaymentsRepositoryImpl>(paymentMethodsDatabase::instance()));
    locator.registerSingleton<CouponsRepository>(
        std::make_unique<CouponsRepositoryImpl>(CouponDatabase::instance(), InvoicesDatabase::instance()));
}

void bindLocalStorage(LocalStorage &storage) {
    storage.setTables(localStorageTables());
    storage.setDeviceIds({.resolve = resolveDeviceId, .resolved = DeviceIdService::resolvedId});
}

AuthRepository &authRepository() {
    // Nothing is replaced once registered, so each lookup gives the same instance.
    return inject<AuthRepository>();
}

CategoriesRepository &categoriesRepository() {
    return inject<CategoriesRepository>();
}

UsersRepository &usersRepository() {
    return inject<UsersRepository>();
}

OrdersRepository &ordersRepository() {
    return inject<OrdersRepository>();
}

PaymentsRepository &paymentsRepository() {
    return inject<PaymentsRepository>();
}

CouponsRepository &couponsRepository() {
    return inject<CouponsRepository>();
}

} // namespace tallyra
