/*
 * Checks the text and the hash of four state types. For each type, stateCase takes a default state
 * and two states made by the same change function and reduces them to strings and hash values, so
 * a single loop can judge unrelated types alike. The initial text is compared whole, so a field
 * that is added, renamed or moved in a state's toString needs its literal here changed too.
 */
#include "presentation/pages/main/widgets/order_detail/order_details_notifier.h"
#include "presentation/pages/main/widgets/orders_table/new_orders_notifier.h"
#include "presentation/pages/main/widgets/orders_table/receipts/receipts_list_notifier.h"
#include "presentation/pages/main/widgets/orders_table/refunds/refunds_list_notifier.h"

#include "support/sample_documents.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tallyra;
using namespace tallyra::test;

namespace {

// One state type: its initial text, and a changed state built twice from separate lists.
struct StateCase {
    const char *name;
    QString expectedInitial;
    QString initial;
    std::size_t initialHash;
    std::size_t changedHash;
    std::size_t changedAgainHash;
    QString changed;
    // Only a fragment that the changed text must contain; the text is not compared whole.
    QString changedShows;
};

// State has to be named by the caller, since it cannot be deduced from a lambda passed as a
// std::function. The change function runs twice, so it must give equal values each time, or the
// two hashes would differ for a reason that has nothing to do with qHash.
template <class State>
StateCase stateCase(const char *name, QString expectedInitial, std::function<State()> change, QString changedShows) {
    const State initial;
    const State changed = change();
    return {name,
            std::move(expectedInitial),
            initial.toString(),
            qHash(initial),
            qHash(changed),
            qHash(change()),
            changed.toString(),
            std::move(changedShows)};
}

TEST(DocumentStatesText, eachStateWritesItsFieldsInOrderAndHashesByValue) {
    const std::vector<StateCase> cases{
        stateCase<NewOrdersState>(
            "NewOrdersState",
            QStringLiteral("NewOrdersState(isLoading: false, isSyncing: false, hasMore: true, orders: [], "
                           "totalCount: 0, query: )"),
            [] {
                NewOrdersState state;
                state.orders = std::vector<Invoice>{sale(QStringLiteral("INV-7"))};
                state.totalCount = 1;
                // The query leaves out the "-7", so finding that in the text shows that the order
                // itself was written, not just the search.
                state.query = QStringLiteral("INV");
                return state;
            },
            QStringLiteral("totalCount: 1, query: INV)")),
        stateCase<ReceiptsListState>(
            "ReceiptsListState",
            QStringLiteral(
                "ReceiptsListState(isLoading: false, hasMore: true, receipts: [], query: , syncFilter: null)"),
            [] {
                ReceiptsListState state;
                state.receipts = std::vector<Receipt>{paymentReceipt(QStringLiteral("RCP-7"))};
                // Zero is a set filter and must print as 0, while the initial state prints null
                // for an unset one.
                state.syncFilter = 0;
                return state;
            },
            QStringLiteral("query: , syncFilter: 0)")),
        stateCase<RefundsListState>(
            "RefundsListState",
            QStringLiteral("RefundsListState(isLoading: false, isSyncing: false, hasMore: true, refunds: [], query: , "
                           "syncFilter: null)"),
            [] {
                RefundsListState state;
                state.refunds = std::vector<Refund>{saleRefund(QStringLiteral("REF-7"))};
                // The flag is the first field printed, so this case's fragment checks the start of
                // the text.
                state.isLoading = true;
                return state;
            },
            QStringLiteral("RefundsListState(isLoading: true,")),
        stateCase<OrderDetailsState>(
            "OrderDetailsState",
            QStringLiteral("OrderDetailsState(isLoading: false, status: , usersQuery: , isUsersLoading: false, "
                           "users: [], selectedUser: null, isUpdating: false, dropdownUsers: [], order: null)"),
            [] {
                OrderDetailsState state;
                state.dropdownUsers = std::vector<DropDownItemData>{{0, QStringLiteral("Sara")}};
                state.order = sale(QStringLiteral("INV-7"));
                return state;
            },
            QStringLiteral("dropdownUsers: [DropDownItemData(position: 0, name: Sara)], order: {")),
    };
    for (const StateCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.initial, c.expectedInitial);
        EXPECT_TRUE(c.changed.contains(c.changedShows)) << c.changed.toStdString();
        EXPECT_TRUE(c.changed.contains(QStringLiteral("-7"))) << "records by their map form";
        // Each change has to reach the hash; a qHash that skipped the changed fields would give
        // the initial value again.
        EXPECT_NE(c.changedHash, c.initialHash);
        EXPECT_EQ(c.changedHash, c.changedAgainHash) << "equal states, equal hashes, whatever list holds them";
    }
}

} // namespace
