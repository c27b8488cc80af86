#pragma once

#include "core/utils/timer_source.h"
#include "models/data/customer.h"
#include "models/data/drop_down_item_data.h"
#include "models/data/invoice.h"
#include "models/shared_list.h"
#include "presentation/providers/provider_container.h"
#include "presentation/providers/state_notifier.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace tallyra {

class AppConnectivity;
class OrdersRepository;
class UsersRepository;

struct OrderDetailsState {
    bool isLoading = false; // the server's copy is asked for
    QString status;
    QString usersQuery; // trimmed
    bool isUsersLoading = false;
    SharedList<Customer> users;
    std::optional<Customer> selectedUser;
    bool isUpdating = false;
    SharedList<DropDownItemData> dropdownUsers;
    std::optional<Invoice> order;

    bool operator==(const OrderDetailsState &) const = default;
    // "OrderDetailsState(isLoading: false, status: , …, order: null)": every field in order.
    QString toString() const;
    template <class F>
    void forEachField(F &&f) const {
        f("isLoading", isLoading);
        f("status", status);
        f("usersQuery", usersQuery);
        f("isUsersLoading", isUsersLoading);
        f("users", users);
        f("selectedUser", selectedUser);
        f("isUpdating", isUpdating);
        f("dropdownUsers", dropdownUsers);
        f("order", order);
    }
};
std::size_t qHash(const OrderDetailsState &state, std::size_t seed = 0);

// The order detail view's state: the document shown (the local one at once, the server's copy when it is the
// same document) and the customers of the customer drop-down with their search.
class OrderDetailsNotifier : public StateNotifier<OrderDetailsState> {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds usersSearchDelay{500};

    OrderDetailsNotifier(OrdersRepository &orders, UsersRepository &users, const AppConnectivity &connectivity);
    ~OrderDetailsNotifier() override;

    // Shows `invoice`, then asks the server for the order with its local id. The answer replaces it only when
    // it carries the same document number: the server knows orders by its own ids, and a local id (a refund's
    // above all) can name another document there. No answer, an error or no order keeps the local one.
    QCoro::Task<void> fetchOrderDetails(Invoice invoice);
    // Reads the customers; offline it only calls `checkYourNetwork`.
    QCoro::Task<void> fetchUsers(std::function<void()> checkYourNetwork = {});
    // Keeps the trimmed text and reads the customers usersSearchDelay after the last change (offline: a toast
    // over `context`).
    void setUsersQuery(QWidget *context, const QString &text);
    void setSelectedUser(QWidget *context, int index);
    void removeSelectedUser();

private:
    OrdersRepository &m_orders;
    UsersRepository &m_users;
    const AppConnectivity &m_connectivity;
    std::unique_ptr<TimerSource::Timer> m_usersSearch;
};

// App-wide; the detail view makes it anew at each opening.
extern const Provider<OrderDetailsNotifier> orderDetailsProvider;

} // namespace tallyra
