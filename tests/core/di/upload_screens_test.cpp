/*
 * Runs the hooks that an upload calls to refresh the screens, against a real ProviderContainer.
 * The first test feeds the main screen from an in-memory catalogue and follows a reload and a
 * stock patch into its state, then destroys the container and calls the hooks again. The second
 * stores one sale, one refund and one receipt in the databases, and checks that lists, badge and
 * refusals pick up later changes once the matching hook has run. Hooks take their notifiers from
 * the container, so what a test has already read from it decides what gets refreshed.
 */
#include "core/di/upload_screens.h"

#include "DB/invoices_database.h"
#include "DB/receipts_database.h"
#include "DB/refunds_database.h"
#include "DB/upload_outcomes_database.h"
#include "core/network/app_connectivity.h"
#include "core/network/http_service.h"
#include "core/storage/local_storage.h"
#include "presentation/pages/main/main_notifier.h"
#include "presentation/pages/main/widgets/orders_table/new_orders_notifier.h"
#include "presentation/pages/main/widgets/orders_table/receipts/receipts_list_notifier.h"
#include "presentation/pages/main/widgets/orders_table/refunds/refunds_list_notifier.h"
#include "presentation/pages/main/widgets/orders_table/upload_refusals_notifier.h"
#include "presentation/providers/provider_container.h"
#include "presentation/providers/service_providers.h"
#include "repository/categories_repository.h"
#include "repository/customers_repository.h"
#include "repository/impl/orders_repository_impl.h"
#include "repository/pos_templates_repository.h"
#include "repository/price_groups_repository.h"
#include "repository/products_repository.h"
#include "repository/settings_repository.h"
#include "repository/upload_destination.h"

#include "support/database_test.h"
#include "support/sample_documents.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

using namespace tallyra;
using tallyra::test::processEventsFor;
using tallyra::test::runTask;

namespace {

Product product(std::int64_t id, double quantity) {
    Product p;
    p.id = id;
    p.quantity = quantity;
    return p;
}

// The catalogue an upload's stock pull left in the local table.
class Catalogue final : public ProductsRepository {
public:
    // Ids differ from positions: id 2 sits at index 1, which is where the patched quantity is
    // looked for below.
    std::vector<Product> stored{product(1, 5), product(2, 7)};
    // Counts reads of the local table, so a test can tell one reload from several.
    int reads = 0;

    QCoro::Task<ApiResult<ProductsPaginateResponse>> getProductsPaginate(bool) override {
        ++reads;
        co_return Success{ProductsPaginateResponse{stored}};
    }
    QCoro::Task<void> getProductsPaginateAPI() override { co_return; }
    QCoro::Task<void> getSubGroupsFromAPI() override { co_return; }
    QCoro::Task<void> getProductsStoringAPI() override { co_return; }
};

// The main screen's other lists play no part in an upload's refresh.
class Unused final : public SettingsRepository,
                     public CustomersRepository,
                     public CategoriesRepository,
                     public PriceGroupsRepository,
                     public PosTemplatesRepository {
public:
    QCoro::Task<std::optional<Setting>> getGlobalSettings() override { co_return std::nullopt; }
    QCoro::Task<Pull> pullGlobalSettings() override { co_return Pull{}; }
    QCoro::Task<std::optional<Setting>> getGlobalSettingsLocal() override { co_return std::nullopt; }
    QCoro::Task<std::optional<std::vector<Customer>>> getCustomers() override { co_return std::nullopt; }
    QCoro::Task<std::optional<std::vector<Customer>>> getCustomersLocal() override { co_return std::nullopt; }
    QCoro::Task<ApiResult<Customer>> createCustomer(Json) override {
        co_return ApiResult<Customer>::failure(NetworkExceptions::defaultError(QString()));
    }
    QCoro::Task<ApiResult<CategoriesPaginateResponse>> searchCategories() override {
        co_return Success{CategoriesPaginateResponse{}};
    }
    QCoro::Task<std::vector<PriceGroup>> getPriceGroups(bool) override { co_return std::vector<PriceGroup>{}; }
    QCoro::Task<std::vector<PosTemplate>> getPosTemplates(bool) override { co_return std::vector<PosTemplate>{}; }
};

} // namespace

// A finished upload shows the new stock on the grid and reloads the catalogue after its stock pull.
TEST(UploadScreenHooks, stockAndTheReloadReachTheMainScreensState) {
    Catalogue catalogue;
    Unused unused;
    AppConnectivity connectivity{true, [] { return ConnectivityReport{{ConnectionKind::ethernet}, true}; }};
    LocalStorage storage;
    // Held by pointer so that the test can destroy it while the hooks are still alive.
    auto container = std::make_unique<ProviderContainer>();
    // The factory captures the locals by reference. They are declared before the container and so
    // outlive it, which must stay true if the declarations are reordered.
    container->overrideWith(mainProvider, [&](ProviderContainer &) {
        return std::make_shared<MainNotifier>(
            MainNotifier::Repositories{catalogue, unused, unused, unused, unused, unused},
            MainNotifier::Parts{connectivity, storage, [] { return ProductPosFavoriteStore::IdSet{}; }, {}});
    });
    const UploadScreenHooks hooks = uploadScreenHooks(*container);
    // Stops here if a hook is unset, before the test tries to call it.
    ASSERT_TRUE(hooks.reloadProducts && hooks.patchProductQuantities);

    ASSERT_TRUE(runTask(hooks.reloadProducts()).ok());
    // Lets work still queued on the event loop settle before the state is inspected.
    processEventsFor(std::chrono::milliseconds(10));
    const MainNotifier &main = container->read(mainProvider);
    ASSERT_EQ(main.state().products.size(), 2u);
    // One read in total: creating the notifier and reloading must not each fetch the catalogue.
    EXPECT_EQ(catalogue.reads, 1);

    // The pair is a product id and its new quantity, not a difference: product 2 goes from 7 to 3,
    // in both the full and the filtered list. No reload runs in between, so the catalogue still
    // holds 7.
    hooks.patchProductQuantities({{2, 3.0}});
    EXPECT_EQ(main.state().products[1].quantity, 3.0);
    EXPECT_EQ(main.state().filteredProducts[1].quantity, 3.0);

    // From here on the reference main must not be used, since the container that handed it out is
    // gone. The hooks have to notice this themselves: the reload still reports success and the
    // patch does nothing.
    container.reset();
    EXPECT_TRUE(runTask(hooks.reloadProducts()).ok()) << "nothing to refresh once the screens are gone";
    hooks.patchProductQuantities({{2, 1.0}});
}

namespace {

// Adds nothing to the database fixture; it gives these tests a suite name of their own.
class UploadScreenListsTest : public tallyra::test::DatabaseTest {};

} // namespace

// After an upload the three lists that exist read their rows again and the badge counts again.
TEST_F(UploadScreenListsTest, theListsAndTheBadgeAreReadAgain) {
    ASSERT_TRUE(
        runTask(InvoicesDatabase::instance().createAllInvoice(tallyra::test::sale(QStringLiteral("INV-1")))).ok());
    ASSERT_TRUE(
        runTask(RefundsDatabase::instance().createAllRefund(tallyra::test::saleRefund(QStringLiteral("REF-1")))).ok());
    ASSERT_TRUE(
        runTask(ReceiptsDatabase::instance().create(tallyra::test::paymentReceipt(QStringLiteral("RCP-1")))).ok());
    // The service, destination and repository are declared before the container, so they are
    // destroyed after it.
    HttpService http{DeploymentSettings{}, [] { return QString(); }};
    UnfilteredUploadDestination destination;
    OrdersRepositoryImpl orders{http, InvoicesDatabase::instance(), [] { return QStringLiteral("en"); },
                                DocumentUploadParts{UploadOutcomesDatabase::instance(), destination, {}}};
    ProviderContainer container;
    container.overrideWithValue(ordersRepositoryProvider, orders);
    QObject badge;
    // The badge object stands for the widget watching the count. It is declared after the
    // container and is therefore destroyed first.
    UnsyncedInvoicesCount &count = container.watch(unsyncedInvoicesCountProvider, &badge);
    // Three documents are stored but the count is 1, because the refund and the receipt are not
    // invoices. The event loop has to run until the count arrives.
    ASSERT_TRUE(tallyra::test::processEventsUntil([&count] { return count.value() == 1; }));

    const UploadScreenHooks hooks = uploadScreenHooks(container);
    // Reading a provider creates its notifier. The refunds list is left out on purpose, so that
    // the first reread meets a list that does not exist yet.
    container.read(newOrdersProvider);
    container.read(receiptsListProvider);
    ASSERT_TRUE(runTask(hooks.rereadLists()).ok());
    // Looks the notifier up without creating it; read would make the list and defeat the check.
    EXPECT_EQ(container.existing(refundsListProvider), nullptr) << "a list never made reads nothing";
    // Now the third list exists too, and the second reread has to cover all three.
    container.read(refundsListProvider);
    ASSERT_TRUE(runTask(hooks.rereadLists()).ok());
    EXPECT_EQ(container.read(newOrdersProvider).state().orders.size(), 1u);
    EXPECT_EQ(container.read(refundsListProvider).state().refunds.size(), 1u);
    EXPECT_EQ(container.read(receiptsListProvider).state().receipts.size(), 1u);

    ASSERT_TRUE(hooks.endPastHoldRefusals) << "the refusals of holds an upload ended stay on the screens";
    EXPECT_TRUE(runTask(hooks.endPastHoldRefusals()).ok());

    // Refused by name in the background: the lists' refusals are read again, without a reload of the lists.
    ASSERT_TRUE(
        runTask(UploadOutcomesDatabase::instance().apply(
                    UploadDocumentTable::refunds,
                    {UploadOutcome::storeSyncError(QStringLiteral("REF-1"), QStringLiteral("Closed."))}, QString()))
            .ok());
    ASSERT_TRUE(hooks.reloadRefusals) << "a refusal by name stays unseen until the list is read again";
    EXPECT_TRUE(runTask(hooks.reloadRefusals()).ok());
    const UploadRefusalsState &refusals = container.read(uploadRefusalsProvider).state();
    // Refusals are keyed by document name, and the sale and the receipt were not refused, so REF-1
    // is the sole key.
    EXPECT_EQ(refusals.refunds.keys(), QStringList{QStringLiteral("REF-1")});

    // Changes the sale's row behind the notifiers. The order in the list and the badge must both
    // follow after the reread: isSynced becomes 1 and the count drops from 1 to 0.
    ASSERT_EQ(runTask(InvoicesDatabase::instance().editSynced(QStringLiteral("INV-1"))).value, 1);
    ASSERT_TRUE(runTask(hooks.rereadLists()).ok());
    EXPECT_TRUE(tallyra::test::processEventsUntil([&count] { return count.value() == 0; }));
    EXPECT_EQ(container.read(newOrdersProvider).state().orders.at(0).isSynced, 1);
    // Stops the notifier's timer before the objects it works with are torn down.
    container.read(newOrdersProvider).stopTimer();
}
