#pragma once

#include "core/network/app_connectivity.h"
#include "core/network/deployment_settings.h"
#include "core/network/http_service.h"

#include <functional>

namespace tallyra {

class AuthRepository;
class LocalStorage;
class CategoriesRepository;
class CouponsRepository;
class OrdersRepository;
class PaymentsRepository;
class UsersRepository;

// The stored device id, sent with the sign-in.
using DeviceIdSource = std::function<QString()>;
// The language the server should answer in.
using LocaleSource = std::function<QString()>;

// What the registrations need from the rest of the application. The token and the device id default to the
// ones kept by LocalStorage; tests put their own in.
struct DependencySources {
    DeploymentSettings deployment;
    TokenSource token = storedToken;
    DeviceIdSource deviceId = storedDeviceId;
    LocaleSource locale = storedLocale;
    HttpTimeouts timeouts;
    ConnectivityProbe connectivityProbe = AppConnectivity::platformReport;

    static QString storedToken();
    static QString storedDeviceId();
    static QString storedLocale();
};

// Assembles the app once at start-up, before anything looks a repository up: fills the service locator, gives
// the process-wide local storage what it must not include (bindLocalStorage) and sets the repair password.
void setUpDependencies(DependencySources sources);

// Gives local storage its durable copies of the user and the settings (the `users` and `settings` stores) and
// the device-id resolution (DeviceIdService).
void bindLocalStorage(LocalStorage &storage);

// The registered repositories; each is the instance inject<T>() gives.
AuthRepository &authRepository();
CategoriesRepository &categoriesRepository();
UsersRepository &usersRepository();
OrdersRepository &ordersRepository();
PaymentsRepository &paymentsRepository();
CouponsRepository &couponsRepository();

} // namespace tallyra
