#pragma once

#include "core/utils/async.h"
#include "core/utils/timer_source.h"
#include "models/data/invoice_details.h"
#include "presentation/pages/main/sale_page_test.h"
#include "presentation/pages/main/widgets/right_side/cart_order_item.h"
#include "presentation/pages/main/widgets/right_side/page_view_item.h"
#include "presentation/pages/main/widgets/right_side/right_side.h"
#include "presentation/pages/main/widgets/tables/active_table_session_notifier.h"
#include "presentation/providers/permissions_provider.h"
#include "repository/impl/table_session_repository_impl.h"

#include <QStringList>
#include <QUuid>

namespace tallyra::test {

// The cart panel on the real sale engine against the local server, with the user's rights given by the test and
// the toasts recorded.
class CartPanelTest : public SalePageTest {
protected:
    void SetUp() override {
        SalePageTest::SetUp();
        container.overrideWithValue(tableSessionRepositoryProvider, tableSessions);
        container.overrideWith(permissionsNotifierProvider, [this](ProviderContainer &) {
            auto notifier = std::make_shared<PermissionsNotifier>(
                storage, [this](qint64) -> QCoro::Task<std::optional<Permission>> {
                    CartPanelTest *self = this; // the closure may be gone after a wait
                    if (self->rightsDelay) {
                        auto waiting = TimerSource::current().sleep(*self->rightsDelay);
                        co_await std::move(waiting);
                    }
                    co_return self->rights;
                });
            // Loaded at once, as the register's own provider does.
            spawn(notifier->loadPermissions(), QStringLiteral("loading the user's rights"));
            return notifier;
        });
        AppToast::setToastFunction([this](QWidget *, const QString &message, ToastKind) { toasts << message; });
    }

    void loadRights(std::optional<Permission> given) {
        rights = std::move(given);
        ASSERT_TRUE(runTask(container.read(permissionsNotifierProvider).loadPermissions()).ok());
    }
    // Stores `given` as the signed-in user's rights row.
    void storeRights(Permission given) {
        given.userID = 1;
        ASSERT_TRUE(runTask(SettingsDatabase::instance().saveUserPermission(std::move(given))).ok());
    }
    // Rights read anew (as after a sign-in) that stay loading for the rest of the test.
    void holdRightsLoading() {
        rightsDelay = std::chrono::hours(1);
        container.invalidate(permissionsNotifierProvider);
        ASSERT_TRUE(container.read(permissionsNotifierProvider).state().isLoading());
    }
    static Permission addOnlyWaiter() {
        Permission permission;
        permission.waiterUserOnly = 1;
        permission.waiterAddOnly = 1;
        return permission;
    }

    RightSideNotifier &sale() { return container.read(rightSideProvider); }
    // A line of the catalogue's product `id` at `price` × `quantity`.
    BagProductData lineOf(std::int64_t id, double price, double quantity) {
        for (const Product &product : main().state().products) {
            if (product.id != id)
                continue;
            const Variation variation = product.variations->front();
            BagProductData line;
            line.product = product;
            line.productId = product.id;
            line.variantId = variation.id;
            line.unitId = variation.unitId;
            line.price = price;
            line.quantity = quantity;
            return line;
        }
        ADD_FAILURE() << "no product " << id;
        return {};
    }
    static BagSubGroupDetailData modifierOf(const QString &name, double price, double quantity) {
        BagSubGroupDetailData modifier;
        modifier.detail.id = 900;
        modifier.detail.productName = name;
        modifier.detail.price = price;
        modifier.quantity = quantity;
        return modifier;
    }
    // The panel over bags holding `lines` (one bag per list), shown once its totals are in.
    RightSide &openPanel(const std::vector<std::vector<BagProductData>> &lines) {
        std::vector<BagData> bags;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            BagData bag = LocalStorage::emptyBag();
            bag.index = std::int64_t(i);
            bag.bag_products = lines[i];
            bags.push_back(bag);
        }
        // The first bag is the bound table's, as opening the table makes it.
        if (const std::optional<std::int64_t> bound = container.read(activeTableSessionProvider).sessionId();
            bound && !bags.empty())
            bags.front().table_session_id = bound;
        storage.setBags(bags);
        auto *panel = new RightSide(container);
        panel->setFixedWidth(380);
        RightSide &shown = show(panel);
        settle();
        return shown;
    }
    void settle() {
        EXPECT_TRUE(processEventsUntil([this] {
            const RightSideState &state = sale().state();
            return !state.isBagsLoading && !state.isButtonLoading && !state.isProductCalculateLoading &&
                   state.paginateResponse.has_value();
        }));
        processEventsFor(std::chrono::milliseconds(20));
    }
    static std::vector<CartOrderItem *> linesOf(RightSide &panel) {
        return panel.currentPage() ? panel.currentPage()->lines() : std::vector<CartOrderItem *>{};
    }
    static bool totalsShown(RightSide &panel) {
        for (CartOrderItem *line : linesOf(panel))
            if (!line->totalReady())
                return false;
        return true;
    }
    // A stored invoice needs a line.
    static std::vector<InvoiceDetails> oneLine() {
        InvoiceDetails line;
        line.productId = 6;
        line.quantity = 1;
        line.price = 10;
        return {line};
    }
    // Binds an order the local server holds for the table, of the selected cart's lines, so that the cart's changes
    // reach a session the server knows (it takes back a change the server did not take). An order an earlier step
    // left on the table is closed first.
    void bindTable(std::int64_t tableId) {
        const localserver::Json store = server.store();
        for (const auto &held : store.at("table_sessions")) {
            if (held.at("table_id") != tableId || held.at("status") != "open")
                continue;
            ASSERT_TRUE(runTask(tableSessions.closeSession(QUuid::createUuid().toString(QUuid::WithoutBraces),
                                                           held.at("version").get<std::int64_t>(),
                                                           held.at("id").get<std::int64_t>()))
                            .ok());
        }
        auto opening = runTask(tableSessions.openTable(QUuid::createUuid().toString(QUuid::WithoutBraces), tableId));
        ASSERT_TRUE(opening.ok() && opening.value->data()) << opening.error.value_or("no session");
        TableSession session = *opening.value->data();
        std::vector<TableSessionItem> items;
        const BagData *bag = sale().state().selectedBag();
        for (const BagProductData &line :
             bag ? bag->bag_products.value_or(std::vector<BagProductData>{}) : std::vector<BagProductData>{}) {
            TableSessionItem item;
            item.client_item_uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
            item.product_id = line.productId;
            item.variation_id = line.variantId;
            item.unit_id = line.unitId;
            item.quantity = line.quantity.value_or(1);
            item.unit_price = line.price.value_or(0);
            items.push_back(item);
        }
        if (!items.empty()) {
            auto adding = runTask(tableSessions.addItems(session.version, items, session.id));
            ASSERT_TRUE(adding.ok() && adding.value->data()) << adding.error.value_or("not added");
            session = *adding.value->data();
        }
        container.read(activeTableSessionProvider).setSession(session);
        // The selected bag is now the table's, as opening the table makes it.
        std::vector<BagData> bags = storage.getBags();
        const std::size_t selected = std::size_t(std::max(0, sale().state().selectedBagIndex));
        if (selected < bags.size()) {
            bags[selected].table_session_id = session.id;
            storage.setBags(bags);
            sale().fetchBags();
            settle();
        }
    }

    TableSessionRepositoryImpl tableSessions{http, connectivity, deviceIdSource()};
    std::optional<Permission> rights;
    // While set, a load of the rights waits this long on the test's clock.
    std::optional<std::chrono::milliseconds> rightsDelay;
    QStringList toasts;
};

} // namespace tallyra::test
