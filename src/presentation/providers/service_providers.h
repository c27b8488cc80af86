#pragma once

#include "presentation/providers/provider_container.h"

namespace tallyra {

class AppConnectivity;
class AuthRepository;
class LocalStorage;
class OrdersRepository;
class PaymentsRepository;
class UsersRepository;

// The services the state holders use, put into the container by the wiring (tests put in their own).
extern const Provider<LocalStorage> localStorageProvider;             // LocalStorage::instance() unless replaced
extern const Provider<AuthRepository> authRepositoryProvider;         // from the wiring only
extern const Provider<AppConnectivity> connectivityProvider;          // from the wiring only
extern const Provider<UsersRepository> usersRepositoryProvider;       // from the wiring only
extern const Provider<PaymentsRepository> paymentsRepositoryProvider; // from the wiring only
extern const Provider<OrdersRepository> ordersRepositoryProvider;     // from the wiring only

} // namespace tallyra
