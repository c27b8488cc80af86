/*
 * Puts the main page, its cart and the tables floor on a provider container whose storage,
 * connectivity and repositories the fixture controls, and gives tests the means to tap the screen
 * and compare it with the server. SetUp() saves the kitchen printer and calls wire(), which
 * registers factories and the page factory; openRegister() then shows the page, and table(),
 * salePage() and tapTile() work on it. Results are read back from the server's store, the local
 * database or the dialogs under the root widget. Derived fixtures change the set-up through the
 * virtual hooks.
 */
#pragma once

#include "DB/printers_database.h"
#include "DB/tables_database.h"
#include "presentation/components/app_dialog.h"
#include "presentation/pages/main/post_page.h"
#include "presentation/pages/main/register_test.h"
#include "presentation/pages/main/widgets/left_side.h"
#include "presentation/pages/main/widgets/printers/change_dialog.h"
#include "presentation/pages/main/widgets/product_grid_item.h"
#include "presentation/pages/main/widgets/products_list.h"
#include "presentation/pages/main/widgets/right_side/right_side.h"
#include "presentation/pages/main/widgets/tables/active_table_session_notifier.h"
#include "presentation/pages/main/widgets/tables/tables_floor_page.h"
#include "presentation/providers/permissions_provider.h"

#include "support/printer_listener.h"

#include <QScrollBar>
#include <QUuid>

#include <map>
#include <optional>
#include <string>

namespace tallyra::test {

// A register signed in as user 1 in restaurant mode with the touch sale page and the tables floor, kitchen tickets
// split onto a printer on a loopback port, and a second register signed in as the waiter who takes the orders.
class TableRegisterTest : public RegisterTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(RegisterTest::SetUp());
        storage.setSettingsList(storedSettings());
        Printer kitchenPrinter = printer(QStringLiteral("network"), kitchen.address(), 1);
        // Both value() calls throw when there is nothing to return, so a printer that was not
        // saved stops the set-up here instead of leaving the id at 0.
        kitchenPrinterId =
            runTask(PrintersDatabase::instance().createOrUpdate(kitchenPrinter)).value.value().id.value();
        // The virtual hooks are reached from SetUp(), not from a constructor, so the overrides of
        // a derived fixture are the ones that run.
        wire(container());
    }
    // Settings the server sent (they have their row's id), so the start-up keeps them and knows the branch.
    virtual Setting storedSettings() const {
        Setting setting;
        setting.id = 1;
        setting.invoiceSplit = 1;
        setting.isTouchScreen = 1;
        setting.printLang = 2;
        return setting;
    }
    // What the cart's state holder saves and pays through.
    virtual RightSideNotifier::Repositories cartRepositories() { return {&users}; }
    // A fixture's own screens and repositories besides the register's.
    virtual void wireMore(ProviderContainer &) {}
    virtual void addSlots(PostPageSlots &) {}
    virtual void addServices(MainPageServices &) {}

    // The factories keep `this`, so the fixture has to outlive the container given here. What they
    // read from it, such as the cart's repositories and the rights, is read when they run, not
    // while wire() does.
    void wire(ProviderContainer &owner) override {
        owner.overrideWithValue(localStorageProvider, storage);
        owner.overrideWithValue(connectivityProvider, connectivity);
        repositories.provide(owner, preferences);
        wireMore(owner);
        owner.overrideWithValue(tableSessionRepositoryProvider, tableSessions);
        owner.overrideWith(rightSideProvider, [this](ProviderContainer &) {
            return std::make_shared<RightSideNotifier>(storage, cartRepositories());
        });
        owner.overrideWith(permissionsNotifierProvider, [this](ProviderContainer &) {
            // The loader ignores the user id and returns `rights` as it stands at the time of the
            // call. A test that wants other rights sets them before the load; by default the
            // optional is empty.
            auto notifier = std::make_shared<PermissionsNotifier>(
                storage, [this](qint64) -> QCoro::Task<std::optional<Permission>> {
                    TableRegisterTest *self = this; // the closure may be gone after a wait
                    co_return self->rights;
                });
            // Loaded at once, as the register's own provider does.
            spawn(notifier->loadPermissions(), QStringLiteral("loading the user's rights"));
            // The load is spawned, not awaited, because this factory is a plain function: the
            // notifier may be handed out before its rights are in.
            return notifier;
        });
        owner.overrideWith(mainPageServicesProvider, [this](ProviderContainer &) {
            auto services = std::make_shared<MainPageServices>();
            services->syncHallsAndTables = [this]() -> QCoro::Task<void> { return syncTables(&repositories.tables); };
            services->countLocalTables = [] { return countTables(); };
            // Tabs other than the tables floor get null here. The sale tab still has to be a
            // PostPage, because salePage() casts it to one.
            services->tabPage = [](int index, ProviderContainer &screens) -> QWidget * {
                return index == MainPage::tablesTab ? new TablesFloorPage(screens) : nullptr;
            };
            addServices(*services);
            return services;
        });
        owner.overrideWith(postPageSlotsProvider, [this](ProviderContainer &) {
            auto pageSlots = std::make_shared<PostPageSlots>();
            pageSlots->cartPanel = [](ProviderContainer &owner) -> QWidget * { return new RightSide(owner); };
            addSlots(*pageSlots);
            return pageSlots;
        });
        // The page factory belongs to the router class, not to this container. It captures nothing
        // and takes the container as an argument, so it does not depend on the fixture that set
        // it.
        AppRouter::setPageFactory(AppRoute::main, [](ProviderContainer &owner, AppRouter &router) -> QWidget * {
            return new MainPage(owner, router);
        });
    }
    // A static coroutine with a pointer parameter: the pointer is copied into the coroutine's
    // frame, so the lambda that called it may go while the sync waits. The repository itself must
    // stay until the task ends.
    static QCoro::Task<void> syncTables(TableRepositoryImpl *repository) {
        auto syncing = repository->syncHallsAndTables();
        co_await std::move(syncing);
    }
    static QCoro::Task<std::int64_t> countTables() {
        auto reading = TablesDatabase::instance().readAll();
        const auto rows = co_await std::move(reading);
        co_return static_cast<std::int64_t>(rows.size());
    }

    // The root view on the main screen once its start-up has ended; the main categories print in the kitchen.
    MainPage &openRegister() override {
        showRegister();
        sql("UPDATE categories SET printerId = ? WHERE parentId = 0", {kitchenPrinterId});
        return *page();
    }

    ActiveTableSessionNotifier &table() { return container().read(activeTableSessionProvider); }
    // Call it after openRegister(), since it dereferences the page and its sale tab.
    PostPage &salePage() { return *qobject_cast<PostPage *>(page()->tabPage(MainPage::saleTab)); }
    // Clicks the tile with the same index as the product in the filtered list: a product third in
    // that list is tile 2. A product hidden by the current filter has no index and fails the test.
    void tapTile(std::int64_t productId) {
        ProductsList &grid = *salePage().leftSide()->productsList();
        const SharedItemList<Product> &shown = main().state().filteredProducts;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            if (shown[i].id != productId)
                continue;
            // A tile can be missing until the grid is scrolled to it. One jump to the bottom is
            // tried, and a tile still missing then fails the assertion below.
            if (!grid.tileFor(i)) {
                QScrollBar *scroll = grid.scrollArea()->verticalScrollBar();
                scroll->setValue(scroll->maximum());
            }
            ASSERT_NE(grid.tileFor(i), nullptr);
            QTest::mouseClick(grid.tileFor(i), Qt::LeftButton);
            return;
        }
        ADD_FAILURE() << "no tile of product " << productId;
    }
    // The yes/no question open over the register; null when none is.
    ChangeDialog *question() const {
        // Dialogs can be children of the root without being on screen, hence the visibility check.
        // If several visible ones hold a ChangeDialog, the last found is returned.
        ChangeDialog *found = nullptr;
        for (AppDialog *dialog : root->findChildren<AppDialog *>())
            if (dialog->isVisible())
                if (auto *content = qobject_cast<ChangeDialog *>(dialog->content()))
                    found = content;
        return found;
    }

    static TableSession sessionOf(QCoro::Task<ApiResult<TableSession>> call) {
        auto outcome = runTask(std::move(call));
        // EXPECT lets the function go on to its return, so a failed call is reported and the
        // caller gets a default session.
        EXPECT_TRUE(outcome.ok() && outcome.value->data()) << outcome.error.value_or("no session");
        return outcome.ok() && outcome.value->data() ? *outcome.value->data() : TableSession{};
    }
    static std::string sessionPathOf(std::int64_t sessionId) {
        return "/api/table-sessions/" + std::to_string(sessionId);
    }
    static QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }
    // Searches the whole catalogue, not the filtered list tapTile() uses, so the category on
    // screen does not matter.
    Product catalogueProduct(std::int64_t id) {
        for (const Product &product : main().state().products)
            if (product.id == id)
                return product;
        ADD_FAILURE() << "no product " << id;
        return {};
    }
    // The table order as the server holds it.
    localserver::Json serverSession(std::int64_t sessionId) const {
        const localserver::Json store = server.store();
        for (const auto &session : store.at("table_sessions"))
            if (session.at("id") == sessionId)
                return session;
        // An empty object, not null, so that the value() calls of the helpers below fall back to
        // their defaults for an unknown session.
        return localserver::Json::object();
    }
    std::string serverStatus(std::int64_t sessionId) const { return serverSession(sessionId).value("status", ""); }
    // The active quantity of each product of the order on the server.
    std::map<std::int64_t, double> serverQuantities(std::int64_t sessionId) const {
        // Lines of one product are added up: active lines of 1 and 2 give 3, and a line with
        // another status counts for nothing.
        std::map<std::int64_t, double> quantities;
        for (const auto &item : serverSession(sessionId).value("items", localserver::Json::array()))
            if (item.at("status") == "active")
                quantities[item.at("product_id").get<std::int64_t>()] += item.at("quantity").get<double>();
        return quantities;
    }
    // The closes of the order the server took.
    int serverCloses(std::int64_t sessionId) const {
        const localserver::Json store = server.store();
        // The server keeps close keys as uuid to session id. With a:5, b:5 and c:6, session 5 has
        // two closes. The default covers a store with no close yet.
        const localserver::Json keys = store.at("table_session_keys").value("close", localserver::Json::object());
        int closes = 0;
        for (const auto &[uuid, closed] : keys.items())
            closes += closed == sessionId ? 1 : 0;
        return closes;
    }
    // The quantity of each product the stored sale bills.
    static std::map<std::int64_t, double> billed(std::int64_t invoiceId) {
        // Rows with a parentId are left out, so a line's child rows do not add to the quantities.
        std::map<std::int64_t, double> quantities;
        for (const Json &line : sql("SELECT productId, quantity FROM invoice_details WHERE invoiceId = ? AND "
                                    "parentId IS NULL",
                                    {invoiceId}))
            quantities[line["productId"].get<std::int64_t>()] += line["quantity"].get<double>();
        return quantities;
    }

    // Members are initialised in this order and before SetUp(), so the base class's server must
    // already have its URL. The token is read through the lambda, so changing waiterToken later
    // changes what waiterHttp is given.
    std::string waiterToken = server.issueToken(3);
    HttpService waiterHttp{settingsFor(QString::fromStdString(server.baseUrl())),
                           [this] { return QString::fromStdString(waiterToken); }};
    TableSessionRepositoryImpl waiter{waiterHttp, connectivity, [] { return QStringLiteral("dev-2"); }};
    PrinterListener kitchen;
    std::int64_t kitchenPrinterId = 0;
    std::optional<Permission> rights;
};

} // namespace tallyra::test
