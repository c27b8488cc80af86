#include "presentation/providers/service_providers.h"

#include "core/network/app_connectivity.h"
#include "core/storage/local_storage.h"
#include "repository/auth_repository.h"
#include "repository/orders_repository.h"
#include "repository/payments_repository.h"
#include "repository/users_repository.h"

namespace tallyra {

const Provider<LocalStorage> localStorageProvider{"localStorageProvider", [](ProviderContainer &) {
                                                      return std::shared_ptr<LocalStorage>(&LocalStorage::instance(),
                                                                                           [](LocalStorage *) {});
                                                  }};
const Provider<AuthRepository> authRepositoryProvider{"authRepositoryProvider", {}};
const Provider<AppConnectivity> connectivityProvider{"connectivityProvider", {}};
const Provider<UsersRepository> usersRepositoryProvider{"usersRepositoryProvider", {}};
const Provider<PaymentsRepository> paymentsRepositoryProvider{"paymentsRepositoryProvider", {}};
const Provider<OrdersRepository> ordersRepositoryProvider{"ordersRepositoryProvider", {}};

} // namespace tallyra
