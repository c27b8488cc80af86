#pragma once

#include "presentation/providers/provider_container.h"

#include <QCoroTask>
#include <QString>

#include <functional>

namespace tallyra {

class AppConnectivity;
class AuthRepository;
class CategoriesRepository;
class CouponsRepository;
class CustomersRepository;
class FiscalYearSyncService;
class LocalStorage;
class OrdersRepository;
class PaymentsRepository;
class PosTemplatesRepository;
class PriceGroupsRepository;
class ProductsRepository;
class ReceiptsRepository;
class RefundsRepository;
class SettingsRepository;
class TableSessionRepository;
class UsersRepository;

// The fiscal-year discovery a master-data pull starts with: the server's fiscal years read into the local
// table. Empty (the pull goes on without it) until the wiring gives it.
struct FiscalYearDiscoveryHook {
    std::function<QCoro::Task<void>()> discover;
};

// The server the register signs in to: its base address as the deployment settings give it, empty when none is
// set. The login page names it before anyone types.
struct ServerAddress {
    QString baseUrl;
};

// The services the state holders use, put into the container by the wiring (tests put in their own).
extern const Provider<LocalStorage> localStorageProvider;             // LocalStorage::instance() unless replaced
extern const Provider<AuthRepository> authRepositoryProvider;         // from the wiring only
extern const Provider<AppConnectivity> connectivityProvider;          // from the wiring only
extern const Provider<UsersRepository> usersRepositoryProvider;       // from the wiring only
extern const Provider<PaymentsRepository> paymentsRepositoryProvider; // from the wiring only
extern const Provider<OrdersRepository> ordersRepositoryProvider;     // from the wiring only
// The repositories of the main screen, from the wiring only.
extern const Provider<ProductsRepository> productsRepositoryProvider;
extern const Provider<SettingsRepository> settingsRepositoryProvider;
extern const Provider<CustomersRepository> customersRepositoryProvider;
extern const Provider<CategoriesRepository> categoriesRepositoryProvider;
extern const Provider<PriceGroupsRepository> priceGroupsRepositoryProvider;
extern const Provider<PosTemplatesRepository> posTemplatesRepositoryProvider;
// The document uploads and the coupons, from the wiring only.
extern const Provider<RefundsRepository> refundsRepositoryProvider;
extern const Provider<ReceiptsRepository> receiptsRepositoryProvider;
extern const Provider<CouponsRepository> couponsRepositoryProvider;
extern const Provider<FiscalYearDiscoveryHook> fiscalYearDiscoveryProvider; // empty unless the wiring gives it
// The fiscal-year rules of the uploads (the manual upload, the destination section), from the wiring only.
extern const Provider<FiscalYearSyncService> fiscalYearSyncServiceProvider;
// The shared table sessions of the restaurant floor, from the wiring only.
extern const Provider<TableSessionRepository> tableSessionRepositoryProvider;
extern const Provider<ServerAddress> serverAddressProvider; // empty unless the wiring gives it

} // namespace tallyra
