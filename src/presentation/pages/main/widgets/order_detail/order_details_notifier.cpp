/*
 * Holds the state behind the order view: the document shown, and a searchable customer list with
 * one selected customer. fetchOrderDetails and fetchUsers run as coroutines that publish a loading
 * state, wait for a repository and then publish the result. Both may be in flight together on the
 * same state, so after each wait they check that the notifier still exists and copy the current
 * state again before changing their own fields. A new search text goes through a delay timer
 * before it reaches fetchUsers.
 */
#include "presentation/pages/main/widgets/order_detail/order_details_notifier.h"

#include "core/network/app_connectivity.h"
#include "core/storage/localization.h"
#include "core/utils/async.h"
#include "presentation/components/app_alerts.h"
#include "presentation/providers/service_providers.h"
#include "presentation/providers/state_text.h"
#include "repository/orders_repository.h"
#include "repository/users_repository.h"

#include <QDebug>
#include <QPointer>
#include <QWidget>

namespace tallyra {

const Provider<OrderDetailsNotifier> orderDetailsProvider{"orderDetailsProvider", [](ProviderContainer &container) {
                                                              return std::make_shared<OrderDetailsNotifier>(
                                                                  container.read(ordersRepositoryProvider),
                                                                  container.read(usersRepositoryProvider),
                                                                  container.read(connectivityProvider));
                                                          }};

OrderDetailsNotifier::OrderDetailsNotifier(OrdersRepository &orders, UsersRepository &users,
                                           const AppConnectivity &connectivity)
    : StateNotifier(OrderDetailsState{})
    , m_orders(orders)
    , m_users(users)
    , m_connectivity(connectivity) {}

OrderDetailsNotifier::~OrderDetailsNotifier() = default;

// The invoice is taken by value so that it survives in the coroutine while the request runs. It
// stays the result when it has no id, when the request fails or when the answer does not match,
// and isLoading is cleared in each of these cases.
QCoro::Task<void> OrderDetailsNotifier::fetchOrderDetails(Invoice invoice) {
    QPointer<OrderDetailsNotifier> self(this);
    OrderDetailsState loading = state();
    loading.isLoading = true;
    loading.order = invoice;
    replaceState(std::move(loading));
    std::optional<Invoice> shown = invoice;
    if (invoice.id) {
        auto asking = m_orders.getOrderDetails(*invoice.id);
        const ApiResult<SingleOrderResponse> answer = co_await std::move(asking);
        if (!self)
            co_return;
        if (!answer.isSuccess()) {
            qDebug().noquote() << "===> fetch order details fail " << answer.error()->toString();
        } else if (const std::optional<Invoice> &server = answer.data()->data;
                   server && server->invoiceId && server->invoiceId == invoice.invoiceId) {
            shown = server;
        }
    }
    OrderDetailsState next = state();
    next.isLoading = false;
    next.order = std::move(shown);
    replaceState(std::move(next));
}

QCoro::Task<void> OrderDetailsNotifier::fetchUsers(std::function<void()> checkYourNetwork) {
    QPointer<OrderDetailsNotifier> self(this);
    auto checking = m_connectivity.connectivity();
    const bool online = co_await std::move(checking);
    if (!self)
        co_return;
    // Being offline ends the fetch before the state is touched: the lists stay as they are and
    // isUsersLoading is not raised.
    if (!online) {
        if (checkYourNetwork)
            checkYourNetwork();
        co_return;
    }
    OrderDetailsState loading = state();
    loading.isUsersLoading = true;
    loading.users = SharedList<Customer>();
    loading.dropdownUsers = SharedList<DropDownItemData>();
    replaceState(std::move(loading));
    // An empty search text is sent as no query at all.
    const std::optional<QString> query =
        state().usersQuery.isEmpty() ? std::nullopt : std::optional<QString>(state().usersQuery);
    auto searching = m_users.searchUsers(query);
    const ApiResult<UsersPaginateResponse> found = co_await std::move(searching);
    if (!self)
        co_return;
    OrderDetailsState next = state();
    next.isUsersLoading = false;
    if (found.isSuccess()) {
        std::vector<Customer> customers = found.data()->data.value_or(std::vector<Customer>{});
        std::vector<DropDownItemData> items;
        items.reserve(customers.size());
        // Each item is numbered by the list size before it is added, so the third customer gets 2.
        // That is its position in users, the index setSelectedUser expects, so both lists must
        // keep the same order.
        for (const Customer &customer : customers)
            items.push_back({std::int64_t(items.size()), customer.name.value_or(QString())});
        next.users = std::move(customers);
        next.dropdownUsers = std::move(items);
    } else {
        qDebug().noquote() << "==> get users failure: " << found.error()->toString();
    }
    replaceState(std::move(next));
}

void OrderDetailsNotifier::setUsersQuery(QWidget *context, const QString &text) {
    if (text == state().usersQuery)
        return;
    OrderDetailsState next = state();
    next.usersQuery = text.trimmed();
    setState(std::move(next));
    m_usersSearch.reset();
    QPointer<OrderDetailsNotifier> self(this);
    QPointer<QWidget> screen(context);
    m_usersSearch = TimerSource::current().startSingleShot(usersSearchDelay, [self, screen] {
        if (!self)
            return;
        // The old results are removed here as well as in fetchUsers, because fetchUsers returns
        // early when offline and would leave customers of the previous query on screen.
        OrderDetailsState emptied = self->state();
        emptied.users = SharedList<Customer>();
        emptied.dropdownUsers = SharedList<DropDownItemData>();
        self->replaceState(std::move(emptied));
        spawn(self->fetchUsers([screen] {
            // The widget may have been closed during the delay or the connectivity check; the
            // message is then dropped.
            if (screen)
                AppAlerts::showSnackBar(screen, localized("check_your_network_connection"));
        }),
              QStringLiteral("order view: customers"));
    });
}

void OrderDetailsNotifier::setSelectedUser(QWidget *context, int index) {
    // An index outside the current list is ignored, which covers a choice made just as the list
    // was emptied for a new search.
    if (index < 0 || std::size_t(index) >= state().users.size())
        return;
    OrderDetailsState next = state();
    next.selectedUser = state().users[std::size_t(index)];
    setState(std::move(next));
    // Clearing the query after the selection is stored keeps both, since setUsersQuery starts from
    // the current state. If a query was set, this also schedules a reload of the unfiltered list;
    // if it was already empty, nothing more happens.
    setUsersQuery(context, QString());
}

void OrderDetailsNotifier::removeSelectedUser() {
    OrderDetailsState next = state();
    next.selectedUser = std::nullopt;
    setState(std::move(next));
}

QString OrderDetailsState::toString() const {
    return stateText(QLatin1String("OrderDetailsState"), *this);
}

std::size_t qHash(const OrderDetailsState &state, std::size_t seed) {
    return stateHash(state, seed);
}

} // namespace tallyra
