// The customer of the sale: the stored customers, their search and the customer bound to the selected bag.
#include "core/utils/async.h"
#include "presentation/pages/main/widgets/right_side/state/right_side_notifier.h"
#include "presentation/pages/main/widgets/tables/active_table_session_bridge.h"
#include "repository/users_repository.h"

#include <QDebug>
#include <QPointer>

#include <algorithm>

namespace tallyra {

namespace {

// The number of each item is its place in the list, so the index picked in the drop-down addresses
// the same entry of the customers it was built from. The two lists must therefore be replaced
// together. A customer without a name gets an empty text and keeps its place.
std::vector<DropDownItemData> dropdownItems(const std::vector<Customer> &customers) {
    std::vector<DropDownItemData> items;
    items.reserve(customers.size());
    for (const Customer &customer : customers)
        items.push_back({std::int64_t(items.size()), customer.name.value_or(QString())});
    return items;
}

} // namespace

// Empties both lists first and fills them from one result, so old customers are not offered while
// the read runs. A failed read leaves them empty.
QCoro::Task<void> RightSideNotifier::fetchUsers() {
    // The notifier can be destroyed while the read is suspended; the pointer is checked before the
    // state is touched again.
    QPointer<RightSideNotifier> self(this);
    update([](RightSideState &next) {
        next.isUsersLoading = true;
        next.users = SharedList<Customer>();
        next.dropdownUsers = SharedList<DropDownItemData>();
    });
    std::optional<QString> query;
    if (!state().usersQuery.isEmpty())
        query = state().usersQuery;
    std::optional<ApiResult<UsersPaginateResponse>> result;
    if (m_repositories.users) {
        auto searching = m_repositories.users->searchUsers(query);
        result = co_await std::move(searching);
        if (!self)
            co_return;
    }
    // A missing store leaves the result unset and a failed read leaves an error in it; both end
    // here with the loading flag lowered.
    if (!result || !result->isSuccess()) {
        qDebug().noquote().nospace() << "==> get users failure: "
                                     << (result ? result->error()->toString() : QStringLiteral("no customer store"));
        update([](RightSideState &next) { next.isUsersLoading = false; });
        co_return;
    }
    std::vector<Customer> customers = result->data()->data.value_or(std::vector<Customer>{});
    // Built before the update, which moves the customers away.
    std::vector<DropDownItemData> items = dropdownItems(customers);
    update([&](RightSideState &next) {
        next.users = SharedList<Customer>(std::move(customers));
        next.dropdownUsers = SharedList<DropDownItemData>(std::move(items));
        next.isUsersLoading = false;
    });
}

void RightSideNotifier::setUsersQuery(QString text) {
    if (text == state().usersQuery)
        return;
    update([&](RightSideState &next) { next.usersQuery = text.trimmed(); });
    // A burst of keystrokes costs one read, after the last of them.
    QPointer<RightSideNotifier> self(this);
    // The new timer takes the place of the earlier one in the member, so hasPendingUsersSearch
    // answers for the latest text.
    m_usersSearchTimer = TimerSource::current().startSingleShot(usersSearchDelay, [self] {
        if (!self)
            return;
        self->update([](RightSideState &next) {
            next.users = SharedList<Customer>();
            next.dropdownUsers = SharedList<DropDownItemData>();
        });
        spawn(self->fetchUsers(), QStringLiteral("reading the customers"));
    });
}

bool RightSideNotifier::hasPendingUsersSearch() const {
    return m_usersSearchTimer && m_usersSearchTimer->isActive();
}

// Writes the stored bag first, then the state, then tells the table session. An empty customer
// unbinds the present one; users, when given, replaces the list on offer.
void RightSideNotifier::bindCustomer(std::optional<Customer> customer, std::optional<std::vector<Customer>> users) {
    // The screens refuse it first, saying why; this keeps any other road from giving a refund another customer.
    if (const std::optional<QString> refusal = refundCustomerRefusal()) {
        qDebug().noquote() << "The customer stays:" << *refusal;
        return;
    }
    // Without a stored bag at the selected index the state stays untouched, so it cannot show a
    // customer that no bag holds.
    const auto bags = changeStoredBag(state().selectedBagIndex, [&](BagData &bag) { bag.selected_user = customer; });
    if (!bags) {
        qDebug().noquote() << "No bag" << state().selectedBagIndex << "to bind the customer to";
        return;
    }
    update([&](RightSideState &next) {
        next.selectedUser = customer;
        next.bags = SharedList<BagData>(bags);
        if (users) {
            // The items read the names, so they come before the move on the next line.
            next.dropdownUsers = SharedList<DropDownItemData>(dropdownItems(*users));
            next.users = SharedList<Customer>(std::move(*users));
        }
    });
    if (ActiveTableSession *session = tableSessionOf(state().selectedBagIndex)) {
        TableSessionMeta meta;
        // Set for a removal too, where the id and the name stay empty.
        meta.updateCustomer = true;
        if (customer) {
            meta.customerId = customer->id;
            meta.customerName = customer->name;
        }
        spawn(session->syncSessionMeta(std::move(meta)), QStringLiteral("updating the table session"));
    }
}

void RightSideNotifier::setSelectedUser(int index) {
    const SharedList<Customer> &users = state().users;
    if (index < 0 || size_t(index) >= users.size()) {
        qDebug().noquote() << "No customer" << index << "to select";
        return;
    }
    // A copy, because the calls below change the state that the list belongs to.
    const Customer customer = users[size_t(index)];
    bindCustomer(customer, std::nullopt);
    // Clearing a query that was in use also schedules a read of the customers without it.
    setUsersQuery(QString());
}

void RightSideNotifier::setSelectedCustomer(Customer customer) {
    std::vector<Customer> users = state().users.copy();
    // A customer the current search did not return goes to the front, so the list on offer
    // contains the one selected; a known id is not added twice.
    if (std::none_of(users.begin(), users.end(), [&](const Customer &c) { return c.id == customer.id; }))
        users.insert(users.begin(), customer);
    bindCustomer(std::move(customer), std::move(users));
}

void RightSideNotifier::removeSelectedUser() {
    bindCustomer(std::nullopt, std::nullopt);
}

// Replaces the selected customer's data with the copy just read. It does not go through
// bindCustomer, so a refund's fixed customer is refreshed too and the table session is not told.
QCoro::Task<void> RightSideNotifier::refreshUsersAfterLocalPull() {
    QPointer<RightSideNotifier> self(this);
    // Taken before the read, to recognise afterwards whether the same customer is still selected.
    const std::optional<std::int64_t> selectedId =
        state().selectedUser ? state().selectedUser->id : std::optional<std::int64_t>();
    auto fetching = fetchUsers();
    co_await std::move(fetching);
    if (!self || !selectedId)
        co_return;
    // Another bag or customer chosen during the read keeps its customer.
    if (!state().selectedUser || state().selectedUser->id != selectedId)
        co_return;
    const SharedList<Customer> users = state().users;
    const auto found = std::find_if(users.begin(), users.end(), [&](const Customer &c) { return c.id == selectedId; });
    // A customer the pull took away stays selected as it was.
    if (found == users.end())
        co_return;
    const Customer fresh = *found;
    // The bag is checked by itself, as it may hold another customer than the state does.
    const auto bags = changeStoredBag(state().selectedBagIndex, [&](BagData &bag) {
        if (bag.selected_user && bag.selected_user->id == selectedId)
            bag.selected_user = fresh;
    });
    update([&](RightSideState &next) {
        next.selectedUser = fresh;
        if (bags)
            next.bags = SharedList<BagData>(bags);
    });
}

} // namespace tallyra
