/*
 * Defines the providers through which state holders reach storage, repositories and services.
 * Those with an empty factory depend on the wiring: until it overrides them, a read throws
 * ProviderError. The others can make or fetch their value themselves at the first read. None is
 * auto-dispose, so a value stays until it is invalidated or the container is destroyed.
 */
#include "presentation/providers/service_providers.h"

#include "core/network/app_connectivity.h"
#include "core/services/fiscal_year_sync_service.h"
#include "core/storage/local_storage.h"
#include "repository/auth_repository.h"
#include "repository/categories_repository.h"
#include "repository/coupons_repository.h"
#include "repository/customers_repository.h"
#include "repository/orders_repository.h"
#include "repository/payments_repository.h"
#include "repository/pos_templates_repository.h"
#include "repository/price_groups_repository.h"
#include "repository/products_repository.h"
#include "repository/receipts_repository.h"
#include "repository/refunds_repository.h"
#include "repository/settings_repository.h"
#include "repository/table_session_repository.h"
#include "repository/users_repository.h"

namespace tallyra {

// The container only borrows the singleton: the empty deleter keeps a release or the container's
// teardown from deleting an object it does not own.
const Provider<LocalStorage> localStorageProvider{"localStorageProvider", [](ProviderContainer &) {
                                                      return std::shared_ptr<LocalStorage>(&LocalStorage::instance(),
                                                                                           [](LocalStorage *) {});
                                                  }};
// The empty braces leave `create` unset, which obtain turns into an error carrying the name given
// here. The container tells providers apart by address, so a copy of one of these constants would
// count as another provider, without the override.
const Provider<AuthRepository> authRepositoryProvider{"authRepositoryProvider", {}};
const Provider<AppConnectivity> connectivityProvider{"connectivityProvider", {}};
const Provider<UsersRepository> usersRepositoryProvider{"usersRepositoryProvider", {}};
const Provider<PaymentsRepository> paymentsRepositoryProvider{"paymentsRepositoryProvider", {}};
const Provider<OrdersRepository> ordersRepositoryProvider{"ordersRepositoryProvider", {}};
const Provider<ProductsRepository> productsRepositoryProvider{"productsRepositoryProvider", {}};
const Provider<SettingsRepository> settingsRepositoryProvider{"settingsRepositoryProvider", {}};
const Provider<CustomersRepository> customersRepositoryProvider{"customersRepositoryProvider", {}};
const Provider<CouponsRepository> couponsRepositoryProvider{"couponsRepositoryProvider", {}};
const Provider<CategoriesRepository> categoriesRepositoryProvider{"categoriesRepositoryProvider", {}};
const Provider<PriceGroupsRepository> priceGroupsRepositoryProvider{"priceGroupsRepositoryProvider", {}};
const Provider<PosTemplatesRepository> posTemplatesRepositoryProvider{"posTemplatesRepositoryProvider", {}};
const Provider<RefundsRepository> refundsRepositoryProvider{"refundsRepositoryProvider", {}};
const Provider<ReceiptsRepository> receiptsRepositoryProvider{"receiptsRepositoryProvider", {}};
// The container owns this object and hands the same one to each reader, so what one of them
// changes in it the others see.
const Provider<FiscalYearDiscoveryHook> fiscalYearDiscoveryProvider{
    "fiscalYearDiscoveryProvider", [](ProviderContainer &) { return std::make_shared<FiscalYearDiscoveryHook>(); }};
const Provider<TableSessionRepository> tableSessionRepositoryProvider{"tableSessionRepositoryProvider", {}};
const Provider<FiscalYearSyncService> fiscalYearSyncServiceProvider{"fiscalYearSyncServiceProvider", {}};
// Unlike the repositories, this can be read before the wiring has put anything in: the reader then
// gets a default-made ServerAddress, not an error.
const Provider<ServerAddress> serverAddressProvider{
    "serverAddressProvider", [](ProviderContainer &) { return std::make_shared<ServerAddress>(); }};

} // namespace tallyra
