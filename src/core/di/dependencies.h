#pragma once

#include "core/network/app_connectivity.h"
#include "core/network/deployment_settings.h"
#include "core/network/http_service.h"
#include "core/storage/device_id_service.h"

#include "models/data/setting.h"
#include "models/data/user_data.h"

#include <QCoroTask>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace tallyra {

struct CheckoutLink;

class AuthRepository;
class LocalStorage;
class BrandsRepository;
class CategoriesRepository;
class CouponsRepository;
class CustomersRepository;
class FiscalYearSyncService;
class InvoiceRefundAutoSyncService;
class OrdersRepository;
class PaymentsRepository;
class PosTemplatesRepository;
class PriceGroupsRepository;
class ProductImageService;
class ProductsRepository;
class ReceiptsRepository;
class RefundsRepository;
class SettingsRepository;
class TableRepository;
class TableSessionRepository;
class UsersRepository;

// The stored device id, sent with the sign-in.
using DeviceIdSource = std::function<QString()>;
// The language the server should answer in.
using LocaleSource = std::function<QString()>;
// The branch of the cached settings, sent with the halls and tables pull; none while no settings from the server
// are held (the pull then waits).
using BranchIdSource = std::function<std::optional<SettingsBranch>()>;
// The signed-in user, whose rights the settings pull stores.
using SignedInUserSource = std::function<QCoro::Task<std::optional<UserData>>()>;

// What the registrations need from the rest of the application. The token and the device id default to the
// ones kept by LocalStorage; tests put their own in.
struct DependencySources {
    DeploymentSettings deployment;
    TokenSource token = storedToken;
    DeviceIdSource deviceId = storedDeviceId;
    LocaleSource locale = storedLocale;
    BranchIdSource branchId = storedBranchId;
    SignedInUserSource signedInUser = storedUser;
    HttpTimeouts timeouts;
    ConnectivityProbe connectivityProbe = AppConnectivity::platformReport;
    // Where the device id's hardware ids come from (tests: a system whose id cannot be read).
    DeviceIdService::Sources deviceIdSources = DeviceIdService::platformSources();
    // Where product pictures are kept; empty for "product_images" in the application-support folder.
    QString productImageFolder;
    std::chrono::milliseconds imageDownloadTimeout{std::chrono::seconds(10)};

    static QString storedToken();
    static QString storedDeviceId();
    static QString storedLocale();
    static std::optional<SettingsBranch> storedBranchId();
    static QCoro::Task<std::optional<UserData>> storedUser();
};

// Assembles the app once at start-up, before anything looks a repository up: fills the service locator, gives
// the process-wide local storage what it must not include (bindLocalStorage), sets the repair password and binds
// the hooks that need the registrations: ticket logos and the screens' pictures by address come through
// HttpService::downloadBytes, the screens read image references by ProductImageService's rules, and the start-up
// starts KitchenPrintQueue::instance().
void setUpDependencies(DependencySources sources);

// Gives local storage its durable copies of the user and the settings (the `users` and `settings` stores) and
// the device-id resolution (DeviceIdService over `deviceIdSources`).
void bindLocalStorage(LocalStorage &storage,
                      DeviceIdService::Sources deviceIdSources = DeviceIdService::platformSources());

// The registered repositories; each is the instance inject<T>() gives.
SettingsRepository &settingsRepository();
AuthRepository &authRepository();
ProductsRepository &productsRepository();
BrandsRepository &brandsRepository();
CategoriesRepository &categoriesRepository();
UsersRepository &usersRepository();
OrdersRepository &ordersRepository();
PaymentsRepository &paymentsRepository();
CustomersRepository &customersRepository();
TableRepository &tableRepository();
TableSessionRepository &tableSessionRepository();
PriceGroupsRepository &priceGroupsRepository();
PosTemplatesRepository &posTemplatesRepository();
CouponsRepository &couponsRepository();
RefundsRepository &refundsRepository();
ReceiptsRepository &receiptsRepository();
// The fiscal-year repository has no accessor: inject<FiscalYearRepository>().
// The services of the uploads: the fiscal-year rules with the kept upload policy, and the background upload.
FiscalYearSyncService &fiscalYearSyncService();
InvoiceRefundAutoSyncService &invoiceRefundAutoSyncService();
// The stored product pictures and their reference rules.
ProductImageService &productImageService();
// What the checkout reaches beyond its stores: card charges on the payment terminal, the background upload after a
// save and the new stock handed to the product tiles.
CheckoutLink &appCheckoutLink();

} // namespace tallyra
