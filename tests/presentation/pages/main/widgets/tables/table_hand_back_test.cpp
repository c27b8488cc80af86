// A table's order going back to the tables, its hand-back waiting on the server: what the register's controls do
// meanwhile, and what becomes of an add that began on the table's bag and ends once that bag left the cart. Two
// registers on one local server (this one and the waiter's), the kitchen on a loopback printer.
#include "DB/config_db.h"
#include "DB/customers_database.h"
#include "DB/fiscal_year_db_database.h"
#include "DB/invoices_database.h"
#include "DB/pos_templates_database.h"
#include "DB/receipts_database.h"
#include "DB/refunds_database.h"
#include "DB/units_database.h"
#include "DB/upload_outcomes_database.h"
#include "core/services/app_helpers.h"
#include "core/services/fiscal_year_sync_service.h"
#include "core/services/invoice_ticket.h"
#include "core/services/ticket_renderer.h"
#include "core/storage/localization.h"
#include "core/utils/async.h"
#include "presentation/components/app_dialog.h"
#include "presentation/components/dropdown_field.h"
#include "presentation/components/login_button.h"
#include "presentation/components/outlined_border_text_field.h"
#include "presentation/pages/main/keyboard_pos_page.h"
#include "presentation/pages/main/widgets/add_product/add_product_dialog.h"
#include "presentation/pages/main/widgets/add_product/open_price_dialog.h"
#include "presentation/pages/main/widgets/cart_barcode_search.h"
#include "presentation/pages/main/widgets/keyboard_cart_table.h"
#include "presentation/pages/main/widgets/orders_table/new_orders_notifier.h"
#include "presentation/pages/main/widgets/orders_table/orders_tables_page.h"
#include "presentation/pages/main/widgets/orders_table/refunds/refunds_list_notifier.h"
#include "presentation/pages/main/widgets/orders_table/refunds/refunds_list_view.h"
#include "presentation/pages/main/widgets/right_side/cart_order_item.h"
#include "presentation/pages/main/widgets/right_side/cart_summary_footer.h"
#include "presentation/pages/main/widgets/right_side/custom_dropdown.h"
#include "presentation/pages/main/widgets/right_side/page_view_item.h"
#include "presentation/pages/main/widgets/right_side/right_side.h"
#include "presentation/pages/main/widgets/sync_log/sync_log_dialog.h"
#include "presentation/pages/main/widgets/tables/table_register_test.h"
#include "presentation/pages/main/widgets/tables/tables_floor_notifier.h"
#include "repository/impl/fiscal_year_repository_impl.h"
#include "repository/impl/orders_repository_impl.h"
#include "repository/impl/refunds_repository_impl.h"

#include "support/esc_pos_decoder.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QToolButton>

#include <atomic>
#include <future>
#include <memory>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;
using localserver::FailureRule;

namespace {

// Sold in two units: its tile and its scan open the unit dialog.
constexpr std::int64_t twoUnitProduct = 2;
// Its price is typed at each add.
constexpr std::int64_t openPricedProduct = 3;
// A meal with its modifier group: its tile opens the modifier dialog.
constexpr std::int64_t mealProduct = 15;
// Sold in one unit: added at once.
constexpr std::int64_t breadProduct = 8;

// The answer of the next request of a path, held until released (the server has handled the request by then).
class HeldAnswer {
public:
    HeldAnswer(localserver::LocalServer &server, const std::string &path, const std::string &method) {
        FailureRule rule = FailureRule::editing(
            path,
            [reached = m_reached, released = m_released](localserver::Json &) {
                *reached = true;
                released.wait();
            },
            1);
        rule.method = method;
        server.failWith(std::move(rule));
    }
    ~HeldAnswer() { release(); }
    bool reached() const { return m_reached->load(); }
    void release() {
        if (!std::exchange(m_done, true))
            m_go.set_value();
    }

private:
    std::promise<void> m_go;
    std::shared_future<void> m_released = m_go.get_future().share();
    std::shared_ptr<std::atomic<bool>> m_reached = std::make_shared<std::atomic<bool>>(false);
    bool m_done = false;
};

class TableHandBackTest : public TableRegisterTest {
protected:
    void SetUp() override {
        rights = Permission{};
        rights->canEditProductPrice = 1;
        rights->canDiscountProduct = 1;
        rights->canDiscountInvoice = 1;
        ASSERT_NO_FATAL_FAILURE(TableRegisterTest::SetUp());
        server.updateStore([](localserver::Json &store) {
            for (localserver::Json &product : store["products"]) {
                const std::int64_t id = product.at("id").get<std::int64_t>();
                if (id == twoUnitProduct) {
                    localserver::Json box = product["variations"].front();
                    box["id"] = id * 10 + 1;
                    box["unit_id"] = 2;
                    box["unit_size"] = 6;
                    box["is_default"] = 0;
                    box["unit_barcode"] = "628000000021";
                    product["variations"].push_back(box);
                }
                if (id == openPricedProduct)
                    product["is_open_price"] = 1;
            }
        });
    }
    Setting storedSettings() const override {
        Setting setting = TableRegisterTest::storedSettings();
        setting.isTouchScreen = keyboard ? 0 : 1;
        return setting;
    }
    // The screens in `locale`, built anew.
    void speak(const char *locale) {
        if (Localization::instance().locale() == QLatin1String(locale))
            return;
        useLocale(QString::fromLatin1(locale));
        root->router().rebuildCurrent();
        ASSERT_TRUE(processEventsUntil([&] { return page() && page()->isBootstrapDone(); }, 60s));
    }
    // The register started again with the keyboard page as its sale tab.
    void useKeyboardPage() {
        restartRegister([&] {
            keyboard = true;
            storage.setSettingsList(storedSettings());
        });
        ASSERT_TRUE(processEventsUntil([&] { return keyboardPage() != nullptr; }));
    }

    // The shop's sale tab switched to the keyboard page or back, the register running on.
    void showSalePage(bool onKeyboard) {
        if (keyboard == onKeyboard)
            return;
        keyboard = onKeyboard;
        storage.setSettingsList(storedSettings());
        root->router().rebuildCurrent();
        ASSERT_TRUE(processEventsUntil(
            [&] { return page() && page()->isBootstrapDone() && (keyboardPage() != nullptr) == onKeyboard; }, 60s));
    }

    // The waiter's order on the table: `quantity` of the product at its catalogue price.
    TableSession orderOf(std::int64_t tableId, std::int64_t productId, double quantity) {
        const TableSession opened = sessionOf(waiter.openTable(newUuid(), tableId));
        const Product product = catalogueProduct(productId);
        TableSessionItem item;
        item.client_item_uuid = newUuid();
        item.product_id = productId;
        item.variation_id = product.defaultVariation->id;
        item.unit_id = product.defaultVariation->unitId;
        item.product_name = product.name;
        item.quantity = quantity;
        item.unit_price = product.defaultVariation->price.value_or(5);
        return sessionOf(waiter.addItems(opened.version, {item}, opened.id));
    }
    TablesFloorPage *floor() { return qobject_cast<TablesFloorPage *>(page()->tabPage(MainPage::tablesTab)); }
    QWidget *sheetShown() const {
        for (QWidget *top : QApplication::topLevelWidgets())
            for (QWidget *content : top->findChildren<QWidget *>(QStringLiteral("TableActionsSheet")))
                if (content->isVisible())
                    return content;
        return nullptr;
    }
    // The floor's card of the table, its sheet's `tile`.
    void sheetAction(std::int64_t tableId, const char *tile) {
        main().changeIndex(MainPage::tablesTab);
        ASSERT_NE(floor(), nullptr);
        ASSERT_TRUE(runTask(container().read(tablesFloorProvider).refresh(true)).ok());
        ASSERT_TRUE(processEventsUntil(
            [&] {
                TableCard *card = floor()->cardOf(tableId);
                return card && card->isVisible() && card->isOccupied() && floor()->runningFlows() == 0;
            },
            10s));
        QTest::mouseClick(floor()->cardOf(tableId), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return sheetShown() != nullptr; }));
        QTest::mouseClick(sheetShown()->findChild<QAbstractButton *>(QString::fromLatin1(tile)), Qt::LeftButton);
    }
    // The sheet's edit of the occupied table: the cart holds its order, bound and settled.
    void editTable(std::int64_t tableId) {
        ASSERT_NO_FATAL_FAILURE(sheetAction(tableId, "tileEdit"));
        ASSERT_TRUE(processEventsUntil(
            [&] {
                return main().state().selectIndex == MainPage::saleTab && table().state().hasSession() &&
                       table().settled() && floor()->runningFlows() == 0 && !sale().state().bags.empty() &&
                       !sale().state().selectedBag()->bag_products.value_or(std::vector<BagProductData>{}).empty();
            },
            10s));
        ASSERT_TRUE(processEventsUntil(
            [&] { return table().settled() && table().state().session->version == serverVersion(tableId); }));
        server.clearRequests();
    }
    std::int64_t serverVersion(std::int64_t tableId) const {
        const localserver::Json store = server.store();
        for (const auto &session : store.at("table_sessions"))
            if (session.at("table_id") == tableId && session.at("status") == "open")
                return session.at("version").get<std::int64_t>();
        return -1;
    }

    KeyboardPosPage *keyboardPage() { return qobject_cast<KeyboardPosPage *>(page()->tabPage(MainPage::saleTab)); }
    PageViewItem *cart() {
        auto *panel = qobject_cast<RightSide *>(salePage().cartPanel());
        return panel ? panel->currentPage() : nullptr;
    }
    // The visible dialog whose content is named `name`; null while none is.
    QWidget *dialogNamed(const char *name) const {
        for (QWidget *top : QApplication::topLevelWidgets())
            for (AppDialog *dialog : top->findChildren<AppDialog *>())
                if (dialog->isVisible() && dialog->content() && dialog->content()->objectName() == QLatin1String(name))
                    return dialog->content();
        for (AppDialog *dialog : root->findChildren<AppDialog *>())
            if (dialog->isVisible() && dialog->content() && dialog->content()->objectName() == QLatin1String(name))
                return dialog->content();
        return nullptr;
    }
    QWidget *waitForDialog(const char *name) {
        QWidget *found = nullptr;
        EXPECT_TRUE(processEventsUntil([&] { return (found = dialogNamed(name)) != nullptr; })) << name;
        return found;
    }
    // A toast of the register or a bar of the floor shows `message`, in sight or on a page not shown.
    static bool saying(const QString &message) {
        for (QWidget *top : QApplication::topLevelWidgets())
            for (QWidget *toast : top->findChildren<QWidget *>(QStringLiteral("toast")))
                if (const auto *text = toast->findChild<QLabel *>(QStringLiteral("toastText"));
                    text && text->accessibleName() == message)
                    return true;
        return false;
    }
    void dismissToasts() {
        for (QWidget *toast : root->findChildren<QWidget *>(QStringLiteral("toast")))
            if (auto *cancel = toast->findChild<QAbstractButton *>(QStringLiteral("toastCancel")))
                QTest::mouseClick(cancel, Qt::LeftButton);
        processEventsUntil([&] { return toastText(*root).isEmpty(); });
    }
    // The bin of the cart shown and the cashier's yes to its question at a table.
    void pressClear() {
        if (KeyboardPosPage *keyboardCart = keyboardPage())
            QTest::mouseClick(keyboardCart->clearAllButton(), Qt::LeftButton);
        else
            QTest::mouseClick(cart()->clearButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return question() != nullptr; })) << "the clear asks at a table";
        QTest::mouseClick(question()->confirmButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return question() == nullptr; }));
    }
    // A scan of `code` into the keyboard page's barcode field.
    void scan(const QString &code) {
        keyboardPage()->barcodeSearch()->field()->setFocus(Qt::OtherFocusReason);
        for (const QChar c : code) {
            QWidget *focused = QApplication::focusWidget();
            QTest::keyClick(focused ? focused : root.get(), c.toLatin1());
            clock.advance(5ms);
        }
        QWidget *focused = QApplication::focusWidget();
        QTest::keyClick(focused ? focused : root.get(), Qt::Key_Return);
    }
    // The hand-back has ended: the floor shows and no order is bound.
    bool handedBack() {
        return processEventsUntil(
            [&] { return main().state().selectIndex == MainPage::tablesTab && !table().state().session; }, 20s);
    }
    // The quantity of the product in any bag of the cart.
    double inAnyBag(std::int64_t productId) {
        double quantity = 0;
        for (const BagData &bag : storage.getBags())
            for (const BagProductData &line : bag.bag_products.value_or(std::vector<BagProductData>{}))
                if (line.productId == productId)
                    quantity += line.quantity.value_or(0);
        return quantity;
    }

    CartOrderItem *cartLine(std::int64_t productId) {
        if (PageViewItem *shown = cart())
            for (CartOrderItem *line : shown->lines())
                if (line->line().productId == productId)
                    return line;
        return nullptr;
    }
    // A drag of the line towards its start reveals its delete action, which the cashier then presses.
    void swipeToDelete(CartOrderItem *line) {
        ASSERT_NE(line, nullptr);
        const bool rtl = line->layoutDirection() == Qt::RightToLeft;
        const QPointF from(rtl ? 20 : line->width() - 20, line->height() / 2.0);
        const QPointF to(from.x() + (rtl ? 120 : -120), from.y());
        const auto send = [line](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
            QMouseEvent event(type, at, line->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
            QApplication::sendEvent(line, &event);
        };
        send(QEvent::MouseButtonPress, from, Qt::LeftButton);
        send(QEvent::MouseMove, to, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, to, Qt::NoButton);
        ASSERT_TRUE(processEventsUntil([&] { return line->deleteRevealed() && line->deleteAction()->isVisible(); }));
        QTest::mouseClick(line->deleteAction(), Qt::LeftButton);
    }
    // The keyboard page's quantity field of the row, typed over and entered.
    void typeQuantity(int row, const QString &text) {
        KeyboardCartTable &lines = *keyboardPage()->table();
        root->activateWindow();
        QTest::mouseClick(lines.viewport(), Qt::LeftButton, {},
                          lines.cellRect(row, KeyboardCartModel::Column::quantity).center());
        ASSERT_TRUE(processEventsUntil([&] { return lines.quantityEditor() != nullptr; }));
        QLineEdit *editor = lines.quantityEditor();
        for (const QChar c : text) {
            clock.advance(300ms);
            QTest::keyClicks(editor, QString(c));
        }
        clock.advance(300ms);
        QTest::keyClick(editor, Qt::Key_Return);
    }
    int keyboardRowOf(std::int64_t productId) {
        const BagData *bag = sale().state().selectedBag();
        const std::vector<BagProductData> lines =
            bag ? bag->bag_products.value_or(std::vector<BagProductData>{}) : std::vector<BagProductData>{};
        for (std::size_t row = 0; row < lines.size(); ++row)
            if (lines[row].productId == productId)
                return int(row);
        return -1;
    }
    void selectKeyboardRow(std::int64_t productId) {
        KeyboardCartTable &lines = *keyboardPage()->table();
        QTest::mouseClick(lines.viewport(), Qt::LeftButton, {},
                          lines.cellRect(keyboardRowOf(productId), KeyboardCartModel::Column::name).center());
    }
    // The touch cart's customer and price list, shown.
    RightSide &selectors() {
        auto *panel = qobject_cast<RightSide *>(salePage().cartPanel());
        if (!panel->selectorsPanel()->isVisible())
            QTest::mouseClick(panel->selectorsToggle(), Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        EXPECT_TRUE(processEventsUntil([&] { return panel->selectorsPanel()->isVisible(); }));
        return *panel;
    }
    // The floor shown from the rail, and the table's card tapped.
    void tapCard(std::int64_t tableId) {
        main().changeIndex(MainPage::tablesTab);
        ASSERT_TRUE(processEventsUntil(
            [&] { return floor() && floor()->cardOf(tableId) && floor()->cardOf(tableId)->isVisible(); }));
        QTest::mouseClick(floor()->cardOf(tableId), Qt::LeftButton);
    }
    void pressSignOut() {
        QTest::mouseClick(page()->findChild<QToolButton *>(QStringLiteral("signOut")), Qt::LeftButton);
    }
    // The way back to the tables of the page shown.
    void pressBackToTables() {
        if (KeyboardPosPage *keyboardCart = keyboardPage())
            QTest::mouseClick(keyboardCart->continueButton(), Qt::LeftButton);
        else
            QTest::mouseClick(cart()->footer()->actionButton(), Qt::LeftButton);
    }

    void addServices(MainPageServices &services) override {
        services.showSyncLog = [](QWidget &shown) { showSyncLogDialog(&shown); };
    }

    bool keyboard = false;
};

} // namespace

// An add that began on a table's bag, in a dialog opened before its order went back to the tables (the bin's clear
// still waiting on the server) or before another register paid it, is finished once that bag left the cart: it goes
// into no other bag. The cart's next bag is a walk-in sale; the add is refused with why, and the order holds nothing
// of it.
TEST_F(TableHandBackTest, anAddBegunOnATablesBagIsRefusedOnceTheBagLeftAndNeverGoesIntoAnotherBag) {
    enum class Dialog { units, modifiers, openPrice };
    enum class Leave { clearHandsBack, paidElsewhere };
    const struct {
        const char *name;
        bool keyboard;
        std::int64_t tableId;
        std::int64_t product;
        Dialog dialog;
        Leave leave;
        const char *told;
        const char *locale;
    } rows[] = {
        {"a tile's unit dialog, the bin's hand-back", false, 1, twoUnitProduct, Dialog::units, Leave::clearHandsBack,
         "tables_order_going_back", "ar"},
        {"a tile's modifier dialog, the bin's hand-back", false, 2, mealProduct, Dialog::modifiers,
         Leave::clearHandsBack, "tables_order_going_back", "en"},
        {"a tile's open-price dialog, the bin's hand-back", false, 3, openPricedProduct, Dialog::openPrice,
         Leave::clearHandsBack, "tables_order_going_back", "en"},
        {"a tile's unit dialog, the order paid on the other register", false, 5, twoUnitProduct, Dialog::units,
         Leave::paidElsewhere, "tables_order_left_nothing_added", "en"},
        {"a tile's open-price dialog, the order paid on the other register", false, 7, openPricedProduct,
         Dialog::openPrice, Leave::paidElsewhere, "tables_order_left_nothing_added", "ar"},
        {"the keyboard page's scan and its unit dialog, the bin's hand-back", true, 6, twoUnitProduct, Dialog::units,
         Leave::clearHandsBack, "tables_order_going_back", "en"},
    };
    openRegister();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        if (row.keyboard && !keyboard) {
            ASSERT_NO_FATAL_FAILURE(useKeyboardPage());
        }
        ASSERT_NO_FATAL_FAILURE(speak(row.locale));
        const TableSession order = orderOf(row.tableId, breadProduct, 1);
        ASSERT_NO_FATAL_FAILURE(editTable(row.tableId));
        std::unique_ptr<HeldAnswer> held;
        if (row.leave == Leave::clearHandsBack) {
            // The bin's reduction is made on the server; its answer waits, and so does the hand-back after it.
            held = std::make_unique<HeldAnswer>(server, sessionPathOf(order.id) + "/reduce-quantity", "POST");
            ASSERT_NO_FATAL_FAILURE(pressClear());
            ASSERT_TRUE(processEventsUntil([&] { return held->reached(); }, 10s));
        }
        dismissToasts();
        if (row.keyboard)
            scan(QStringLiteral("SKU-%1").arg(row.product));
        else
            tapTile(row.product);
        const char *dialogName = row.dialog == Dialog::units       ? "AddProductDialog"
                                 : row.dialog == Dialog::modifiers ? "SubGroupSelectionDialog"
                                                                   : "OpenPriceDialog";
        QWidget *dialog = waitForDialog(dialogName);
        ASSERT_NE(dialog, nullptr);

        if (held) {
            held->release();
        } else {
            const TableSession now = sessionOf(waiter.getSession(order.id));
            sessionOf(waiter.closeSession(newUuid(), now.version, order.id, QStringLiteral("INV-2-000031")));
            timers.advance(TablesFloorNotifier::pollPeriod);
        }
        ASSERT_TRUE(processEventsUntil([&] { return !table().state().session; }, 20s)) << "the order is still bound";
        if (held) {
            ASSERT_TRUE(handedBack());
        }
        ASSERT_TRUE(processEventsUntil([&] {
            const std::vector<BagData> bags = storage.getBags();
            return std::none_of(bags.begin(), bags.end(),
                                [&](const BagData &bag) { return bag.table_session_id == order.id; });
        })) << "the table's bag is still in the cart";
        ASSERT_EQ(dialogNamed(dialogName), dialog) << "the dialog waits for the cashier";
        dismissToasts();

        switch (row.dialog) {
        case Dialog::units:
            QTest::mouseClick(static_cast<AddProductDialog *>(dialog)->addButton(), Qt::LeftButton);
            break;
        case Dialog::modifiers:
            QTest::mouseClick(dialog->findChild<QAbstractButton *>(QStringLiteral("confirm")), Qt::LeftButton);
            break;
        case Dialog::openPrice:
            QTest::keyClicks(static_cast<OpenPriceDialog *>(dialog)->priceField()->field(), QStringLiteral("6"));
            QTest::mouseClick(dialog->findChild<QAbstractButton *>(QStringLiteral("priceConfirm")), Qt::LeftButton);
            break;
        }
        EXPECT_TRUE(processEventsUntil([&] { return toastText(*root) == localized(row.told); }, 5s))
            << "said: " << toastText(*root).toStdString();
        processEventsFor(300ms);
        EXPECT_EQ(inAnyBag(row.product), 0) << "the add meant for the table went into another bag";
        EXPECT_EQ(serverQuantities(order.id).count(row.product), 0u);
        if (row.dialog != Dialog::modifiers)
            saveScreenshot(*root, QStringLiteral("table_add_refused_%1_%2_%3")
                                      .arg(QString::fromLatin1(row.told), row.keyboard ? "keyboard" : "touch",
                                           QString::fromLatin1(row.locale)));
        if (QWidget *left = dialogNamed(dialogName))
            left->window()->close();
        // The next row starts on an empty cart of one bag.
        storage.setBags({LocalStorage::emptyBag()});
        sale().fetchBags();
    }
}

// An add into the bread this register put on a table's order waits for its stock check (the database is busy), and
// the cashier hands the order back meanwhile. The walk-in cart kept beside the table, with the same lines (a tea, then
// a bread), is the cart's bag once the table's bag left: the add goes to neither, and says why. A quantity typed, "+"
// on either page, a tile, a scan and the unit dialog's Add.
TEST_F(TableHandBackTest, anAddWhoseStockCheckOutlastsItsTablesBagChangesNoOtherBag) {
    const struct {
        const char *name;
        bool keyboard;
        std::int64_t tableId;
        // What the add is of.
        std::int64_t product;
        const char *locale;
        std::function<void()> act;
        // Done before the database is busy.
        std::function<void()> before = {};
    } rows[] = {
        {"a line's + in the touch cart", false, 1, breadProduct, "ar",
         [&] { QTest::mouseClick(cartLine(breadProduct)->increaseButton(), Qt::LeftButton); }},
        {"a tile that adds at once", false, 2, breadProduct, "en", [&] { tapTile(breadProduct); }},
        {"the unit dialog's Add", false, 3, twoUnitProduct, "en",
         [&] {
             auto *dialog = static_cast<AddProductDialog *>(dialogNamed("AddProductDialog"));
             ASSERT_NE(dialog, nullptr);
             QTest::mouseClick(dialog->addButton(), Qt::LeftButton);
         },
         [&] {
             tapTile(twoUnitProduct);
             ASSERT_NE(waitForDialog("AddProductDialog"), nullptr);
         }},
        {"a quantity typed on the keyboard page", true, 5, breadProduct, "en",
         [&] { ASSERT_NO_FATAL_FAILURE(typeQuantity(1, QStringLiteral("5"))); }},
        {"the keyboard page's +", true, 6, breadProduct, "en",
         [&] {
             selectKeyboardRow(breadProduct);
             QTest::mouseClick(keyboardPage()->increaseButton(), Qt::LeftButton);
         }},
        {"the keyboard page's scan", true, 7, breadProduct, "en",
         [&] { scan(QStringLiteral("SKU-%1").arg(breadProduct)); }},
    };
    openRegister();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(showSalePage(false));
        ASSERT_NO_FATAL_FAILURE(speak(row.locale));
        const TableSession order = orderOf(row.tableId, 6, 1);
        ASSERT_NO_FATAL_FAILURE(editTable(row.tableId));
        tapTile(breadProduct);
        ASSERT_TRUE(processEventsUntil(
            [&] { return serverQuantities(order.id)[breadProduct] == 1 && table().settled(); }, 10s));
        // A walk-in sale of a tea and a bread beside the table's bag; the table's bag shown again.
        auto *panel = qobject_cast<RightSide *>(salePage().cartPanel());
        QTest::mouseClick(panel->addBagButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return panel->bagTabCount() == 2; }));
        QTest::mouseClick(panel->bagTab(1), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return sale().state().selectedBagIndex == 1; }));
        tapTile(6);
        ASSERT_TRUE(processEventsUntil([&] { return inAnyBag(6) == 2; }));
        tapTile(breadProduct);
        ASSERT_TRUE(processEventsUntil([&] { return inAnyBag(breadProduct) == 2; }));
        QTest::mouseClick(panel->bagTab(0), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return sale().state().selectedBagIndex == 0; }));
        ASSERT_NO_FATAL_FAILURE(showSalePage(row.keyboard));
        ASSERT_TRUE(processEventsUntil([&] {
            const BagData *shown = sale().state().selectedBag();
            return shown && shown->table_session_id == order.id && table().settled() &&
                   keyboardRowOf(breadProduct) == 1;
        }));
        if (row.before) {
            ASSERT_NO_FATAL_FAILURE(row.before());
        }
        // The walk-in sale's own, which is all the cart holds of the product once the table's bag left.
        double walkIn = 0;
        for (const BagProductData &line : storage.getBags().at(1).bag_products.value_or(std::vector<BagProductData>{}))
            if (line.productId == row.product)
                walkIn += line.quantity.value_or(0);

        // The database is busy with another job until released.
        std::promise<void> free;
        const std::shared_future<void> freed = free.get_future().share();
        auto busy = std::make_shared<std::atomic<bool>>(false);
        spawn(ConfigDB::run([freed, busy](SqliteConnection &) {
                  *busy = true;
                  freed.wait();
              }),
              QStringLiteral("a long job of the database"));
        bool released = false;
        const auto release = qScopeGuard([&] {
            if (!std::exchange(released, true))
                free.set_value();
        });
        ASSERT_TRUE(processEventsUntil([&] { return busy->load(); }));
        dismissToasts();
        ASSERT_NO_FATAL_FAILURE(row.act());
        processEventsFor(100ms);
        pressBackToTables();
        EXPECT_TRUE(handedBack()) << "the hand-back did not end";
        released = true;
        free.set_value();

        EXPECT_TRUE(processEventsUntil([&] { return toastText(*root) == localized("tables_order_going_back"); }, 5s))
            << "said: " << toastText(*root).toStdString();
        processEventsFor(300ms);
        if (&row - rows < 2)
            saveScreenshot(*root,
                           QStringLiteral("table_stock_checked_add_refused_%1").arg(QString::fromLatin1(row.locale)));
        const std::vector<BagData> bags = storage.getBags();
        ASSERT_EQ(bags.size(), 1u);
        EXPECT_FALSE(bags.front().table_session_id);
        EXPECT_EQ(inAnyBag(row.product), walkIn) << "the walk-in sale took the add meant for the table";
        EXPECT_EQ(serverQuantities(order.id)[breadProduct], 1);
        EXPECT_EQ(serverQuantities(order.id).count(twoUnitProduct), 0u);
        if (QWidget *left = dialogNamed("AddProductDialog"))
            left->window()->close();

        // The order is in the cart again: what was said of its going back goes.
        storage.setBags({LocalStorage::emptyBag()});
        sale().fetchBags();
        ASSERT_NO_FATAL_FAILURE(editTable(row.tableId));
        EXPECT_FALSE(saying(localized("tables_order_going_back")))
            << "the table is open again, the toast still says it goes back";
        pressBackToTables();
        ASSERT_TRUE(handedBack());
        // The next row starts on an empty cart of one bag.
        storage.setBags({LocalStorage::emptyBag()});
        sale().fetchBags();
        dismissToasts();
    }
}

namespace {

// Where a control is reached while the table's order goes back.
enum class Where { touch, keyboard, floor, anywhere };

using HandBackControlsTest = TableHandBackTest;

} // namespace

// The cashier hands table 1's order back (it holds the waiter's two breads and a tea this register added) and, while
// the server takes its time, reaches for every control of the sale pages and the floor. Each does what the
// developers' guide's table for this state says: an add is refused with the hand-back's words, a change of the
// order's lines, price list or customer with the words of an order that is not changed here, the floor opens no table
// and sign-out waits; the cart's own note and a walk-in cart beside it may be made. The hand-back then ends as begun:
// the kitchen hears once of the tea, the server holds what was handed back, and no line meant for the table is left in
// another bag.
TEST_F(HandBackControlsTest, everyControlWhileATableOrderGoesBackDoesWhatItsRowSays) {
    rights->canAddCustomer = 1;
    const char *goingBack = "tables_order_going_back";
    const char *notChanged = "tables_order_going_back_no_changes";
    const struct Row {
        const char *control;
        Where where;
        std::function<void()> act;
        // The message the control gives, none when it gives none.
        const char *told;
        // Said in Arabic too, and the screen kept as a picture.
        bool arabic = false;
        // Done on the bound order before it goes back.
        std::function<void()> before = {};
    } rows[] = {
        {"a tile that adds at once", Where::touch, [&] { tapTile(breadProduct); }, goingBack},
        {"a tile that opens its unit dialog", Where::touch, [&] { tapTile(twoUnitProduct); }, goingBack},
        {"a line's +", Where::touch,
         [&] { QTest::mouseClick(cartLine(breadProduct)->increaseButton(), Qt::LeftButton); }, goingBack},
        {"a line's −", Where::touch,
         [&] { QTest::mouseClick(cartLine(breadProduct)->decreaseButton(), Qt::LeftButton); }, notChanged, true},
        {"a line's delete", Where::touch, [&] { swipeToDelete(cartLine(breadProduct)); }, notChanged},
        {"a line's price", Where::touch,
         [&] { QTest::mouseClick(cartLine(breadProduct)->priceLabel(), Qt::LeftButton); }, notChanged},
        {"a line's discount", Where::touch,
         [&] { QTest::mouseClick(cartLine(breadProduct)->discountButton(), Qt::LeftButton); }, notChanged},
        {"a line's note", Where::touch,
         [&] { QTest::mouseClick(cartLine(breadProduct)->noteButton(), Qt::LeftButton); }, notChanged},
        {"the bin", Where::touch, [&] { QTest::mouseClick(cart()->clearButton(), Qt::LeftButton); }, notChanged},
        {"the price list", Where::touch,
         [&] {
             DropdownField &field = *selectors().priceGroupField();
             ASSERT_GT(field.count(), 1);
             const int kept = field.currentIndex();
             chooseItem(field, field.count() - 1);
             EXPECT_EQ(field.currentIndex(), kept) << "the list shows a price list the cart does not keep";
             EXPECT_FALSE(main().state().selectedPriceGroup);
         },
         notChanged},
        {"the customer", Where::touch,
         [&] {
             CustomDropdown &dropdown = *selectors().customerField();
             QTest::mouseClick(dropdown.field(), Qt::LeftButton);
             ASSERT_NE(dropdown.panel(), nullptr);
             ASSERT_TRUE(processEventsUntil([&] { return !dropdown.rows().isEmpty(); }));
             QTest::mouseClick(dropdown.rows().back(), Qt::LeftButton);
         },
         notChanged},
        {"the customer's clear", Where::touch,
         [&] {
             QTest::mouseClick(
                 selectors().customerField()->findChild<QAbstractButton *>(QStringLiteral("customDropdownTrailing")),
                 Qt::LeftButton);
         },
         notChanged, false,
         [&] {
             CustomDropdown &dropdown = *selectors().customerField();
             QTest::mouseClick(dropdown.field(), Qt::LeftButton);
             ASSERT_NE(dropdown.panel(), nullptr);
             QAbstractButton *omarRow = nullptr;
             ASSERT_TRUE(processEventsUntil([&] {
                 for (QAbstractButton *candidate : dropdown.rows())
                     if (candidate->text() == QStringLiteral("Omar Ali"))
                         omarRow = candidate;
                 return omarRow != nullptr;
             }));
             QTest::mouseClick(omarRow, Qt::LeftButton);
             ASSERT_TRUE(processEventsUntil([&] {
                 return table().settled() &&
                        serverSession(table().state().session->id).value("customer_id", localserver::Json()) == 2;
             }));
         }},
        {"a new customer", Where::touch,
         [&] {
             CustomDropdown &dropdown = *selectors().customerField();
             QTest::mouseClick(dropdown.field(), Qt::LeftButton);
             ASSERT_NE(dropdown.panel(), nullptr);
             auto *add = dropdown.panel()->findChild<QAbstractButton *>(QStringLiteral("dropdownAddCustomer"));
             ASSERT_NE(add, nullptr);
             QTest::mouseClick(add, Qt::LeftButton);
             timers.advance(CustomDropdown::addCustomerDelay);
         },
         notChanged},
        {"a sale preset (a price list and a customer)", Where::anywhere,
         [&] {
             QTest::mouseClick(root->findChild<QAbstractButton *>(QStringLiteral("templatesButton")), Qt::LeftButton);
             QWidget *presets = waitForDialog("PosTemplateSelectionDialog");
             ASSERT_NE(presets, nullptr);
             ASSERT_TRUE(processEventsUntil(
                 [&] { return presets->findChild<QAbstractButton *>(QStringLiteral("template_2")) != nullptr; }));
             QTest::mouseClick(presets->findChild<QAbstractButton *>(QStringLiteral("template_2")), Qt::LeftButton);
         },
         notChanged, true},
        {"the cart's note", Where::touch,
         [&] {
             QTest::mouseClick(cart()->noteButton(), Qt::LeftButton);
             QWidget *dialog = waitForDialog("NoteDialog");
             ASSERT_NE(dialog, nullptr);
             QTest::keyClicks(dialog->findChild<OutlinedBorderTextField *>(QStringLiteral("noteField"))->field(),
                              QStringLiteral("by the window"));
             QTest::mouseClick(dialog->findChild<QAbstractButton *>(QStringLiteral("noteSave")), Qt::LeftButton);
             EXPECT_TRUE(processEventsUntil([&] { return sale().state().comment == QStringLiteral("by the window"); }));
         },
         nullptr},
        {"a new cart, then a tile in it", Where::touch,
         [&] {
             auto *panel = qobject_cast<RightSide *>(salePage().cartPanel());
             QTest::mouseClick(panel->addBagButton(), Qt::LeftButton);
             ASSERT_TRUE(processEventsUntil([&] { return panel->bagTabCount() == 2; }));
             QTest::mouseClick(panel->bagTab(1), Qt::LeftButton);
             ASSERT_TRUE(processEventsUntil([&] { return sale().state().selectedBagIndex == 1; }));
             tapTile(breadProduct);
         },
         goingBack},
        {"a walk-in cart's price list", Where::touch,
         [&] {
             auto *panel = qobject_cast<RightSide *>(salePage().cartPanel());
             QTest::mouseClick(panel->addBagButton(), Qt::LeftButton);
             ASSERT_TRUE(processEventsUntil([&] { return panel->bagTabCount() == 2; }));
             QTest::mouseClick(panel->bagTab(1), Qt::LeftButton);
             ASSERT_TRUE(processEventsUntil([&] { return sale().state().selectedBagIndex == 1; }));
             DropdownField &field = *selectors().priceGroupField();
             ASSERT_GT(field.count(), 1);
             chooseItem(field, field.count() - 1);
             EXPECT_TRUE(processEventsUntil([&] { return main().state().selectedPriceGroup.has_value(); }))
                 << "the walk-in cart kept no list";
         },
         nullptr},
        {"back to the tables again", Where::touch, [&] { pressBackToTables(); }, nullptr},
        {"the banner's cancel", Where::touch,
         [&] {
             auto *panel = qobject_cast<RightSide *>(salePage().cartPanel());
             QTest::mouseClick(panel->bannerCancel(), Qt::LeftButton);
         },
         nullptr},
        {"the floor: the table's own card (edit, pay, cancel, move, print)", Where::floor, [&] { tapCard(1); },
         "tables_wait_for_hand_back", true},
        {"the floor: another table's card", Where::floor, [&] { tapCard(2); }, "tables_wait_for_hand_back"},
        {"sign-out", Where::anywhere, [&] { pressSignOut(); }, "tables_sign_out_after_hand_back", true},
        {"the sync log's Clear", Where::anywhere,
         [&] {
             QTest::mouseClick(page()->findChild<QToolButton *>(QStringLiteral("unsyncedBadge")), Qt::LeftButton);
             SyncLogDialog *log = nullptr;
             ASSERT_TRUE(processEventsUntil([&] {
                 log = root->findChild<SyncLogDialog *>();
                 return log && log->isVisible() && !log->isLoading();
             }));
             QTest::mouseClick(log->clearButton(), Qt::LeftButton);
             ASSERT_TRUE(processEventsUntil([&] { return !log->isLoading(); }));
         },
         nullptr},
        {"the keyboard page: a higher typed quantity", Where::keyboard,
         [&] { typeQuantity(keyboardRowOf(breadProduct), "5"); }, goingBack},
        {"the keyboard page: a lower typed quantity", Where::keyboard,
         [&] { typeQuantity(keyboardRowOf(breadProduct), "1"); }, notChanged, true},
        {"the keyboard page: a scan", Where::keyboard, [&] { scan(QStringLiteral("SKU-%1").arg(breadProduct)); },
         goingBack},
        {"the keyboard page: +", Where::keyboard,
         [&] {
             selectKeyboardRow(breadProduct);
             QTest::mouseClick(keyboardPage()->increaseButton(), Qt::LeftButton);
         },
         goingBack},
        {"the keyboard page: −", Where::keyboard,
         [&] {
             selectKeyboardRow(breadProduct);
             QTest::mouseClick(keyboardPage()->decreaseButton(), Qt::LeftButton);
         },
         notChanged},
        {"the keyboard page: the line's delete", Where::keyboard,
         [&] {
             selectKeyboardRow(breadProduct);
             QTest::mouseClick(keyboardPage()->clearItemButton(), Qt::LeftButton);
         },
         notChanged},
        {"the keyboard page: clear all", Where::keyboard,
         [&] { QTest::mouseClick(keyboardPage()->clearAllButton(), Qt::LeftButton); }, notChanged},
        {"the keyboard page: continue again", Where::keyboard, [&] { pressBackToTables(); }, nullptr},
        {"the keyboard page: sign-out", Where::keyboard, [&] { pressSignOut(); }, "tables_sign_out_after_hand_back"},
    };
    openRegister();
    ASSERT_TRUE(runTask(main().fetchPriceGroups(true)).ok());
    Customer omar;
    omar.id = 2;
    omar.name = QStringLiteral("Omar Ali");
    omar.isDisable = 0;
    ASSERT_TRUE(runTask(CustomersDatabase::instance().upsertServerCustomer(omar)).ok());
    ASSERT_TRUE(runTask(sale().fetchUsers()).ok());
    PosTemplate preset;
    preset.id = 2;
    preset.name = QStringLiteral("بيع جملة");
    preset.nameEn = QStringLiteral("Wholesale");
    preset.priceGroupId = main().state().priceGroups[0].id;
    preset.customerId = omar.id;
    preset.status = 1;
    ASSERT_TRUE(runTask(PosTemplatesDatabase::instance().syncAll({preset})).ok());
    const TableSession order = orderOf(1, breadProduct, 2);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.control);
        if (row.where == Where::keyboard && !keyboard) {
            ASSERT_NO_FATAL_FAILURE(useKeyboardPage());
        }
        ASSERT_NO_FATAL_FAILURE(speak(row.arabic ? "ar" : "en"));
        ASSERT_NO_FATAL_FAILURE(editTable(1));
        if (row.before) {
            ASSERT_NO_FATAL_FAILURE(row.before());
        }
        // A tea of this register's own, which the kitchen hears of at the hand-back.
        const double teas = serverQuantities(order.id)[6];
        if (keyboard)
            scan(QStringLiteral("SKU-6"));
        else
            tapTile(6);
        ASSERT_TRUE(
            processEventsUntil([&] { return serverQuantities(order.id)[6] == teas + 1 && table().settled(); }, 10s));
        const std::map<std::int64_t, double> handed = serverQuantities(order.id);
        const auto meta = [&] {
            const localserver::Json now = serverSession(order.id);
            return std::pair{now.value("customer_id", localserver::Json()),
                             now.value("selling_price_group_id", localserver::Json())};
        };

        const std::size_t printed = kitchen.tickets().size();
        HeldAnswer held(server, sessionPathOf(order.id), "GET");
        pressBackToTables();
        ASSERT_TRUE(processEventsUntil([&] { return held.reached(); }, 10s)) << "the hand-back read nothing";
        ASSERT_TRUE(table().handingBack());
        // As the hand-back sent them.
        const auto handedMeta = meta();
        dismissToasts();

        row.act();
        if (row.told) {
            EXPECT_TRUE(processEventsUntil([&] { return toastText(*root) == localized(row.told); }, 5s))
                << "said: " << toastText(*root).toStdString();
        }
        processEventsFor(300ms);
        if (row.told)
            saveScreenshot(*root, QStringLiteral("table_going_back_%1_%2_%3")
                                      .arg(QString::fromLatin1(row.told), keyboard ? "keyboard" : "touch",
                                           row.arabic ? "ar" : "en"));
        if (!row.told) {
            EXPECT_TRUE(toastText(*root).isEmpty()) << "said: " << toastText(*root).toStdString();
        }
        EXPECT_TRUE(table().handingBack()) << "the hand-back ended before its answer";
        // A question or a dialog the control opened is answered no.
        for (const char *name : {"changeDialog", "DiscountDialog", "OpenPriceDialog", "ProductNoteDialog",
                                 "AddProductDialog", "TableActionsSheet", "AddCustomerDialog"})
            if (QWidget *open = dialogNamed(name)) {
                ADD_FAILURE() << "opened " << name;
                open->window()->close();
            }
        if (QWidget *sheet = sheetShown())
            sheet->window()->close();

        held.release();
        EXPECT_TRUE(processEventsUntil(
            [&] {
                const std::vector<BagData> bags = storage.getBags();
                return !table().state().session && std::none_of(bags.begin(), bags.end(), [&](const BagData &bag) {
                    return bag.table_session_id == order.id;
                });
            },
            20s))
            << "the hand-back did not end";
        // What the control was told is of the hand-back, which has ended: it goes with it.
        EXPECT_TRUE(processEventsUntil([&] { return !table().handingBack(); }));
        if (row.told) {
            EXPECT_FALSE(saying(localized(row.told))) << "still says it after the hand-back";
        }
        EXPECT_TRUE(processEventsUntil([&] { return kitchen.tickets().size() == printed + 1; }, 20s))
            << "the kitchen heard " << kitchen.tickets().size() - printed << " times";
        processEventsFor(300ms);
        EXPECT_EQ(kitchen.tickets().size(), printed + 1);
        EXPECT_EQ(serverQuantities(order.id), handed) << "the order changed after it was handed back";
        EXPECT_EQ(meta(), handedMeta) << "the order's customer or price list changed after it was handed back";
        EXPECT_EQ(serverStatus(order.id), "open");
        double left = 0;
        for (const BagData &bag : storage.getBags())
            left += double(bag.bag_products.value_or(std::vector<BagProductData>{}).size());
        EXPECT_EQ(left, 0) << "a line meant for the table is in another bag";
        EXPECT_EQ(storage.getBags().size(), 1u) << "the order's bag left, a walk-in cart made meanwhile stays";
        // The next row starts on an empty cart of one bag.
        storage.setBags({LocalStorage::emptyBag()});
        sale().fetchBags();
        dismissToasts();
        for (QWidget *top : QApplication::topLevelWidgets())
            for (AppDialog *dialog : top->findChildren<AppDialog *>())
                if (dialog->isVisible())
                    dialog->close();
    }
}

namespace {

// The invoices and refunds lists beside the floor: a refund, an edit, a refund's edit or a waiting call opened from
// them, or a waiting call from the cart panel, while the cart works on a table's order.
class DocumentOverTableOrderTest : public TableHandBackTest {
protected:
    static constexpr int invoicesTab = 1;
    static constexpr int refundsTab = 2;
    enum class Road { refund, edit, refundEdit, waitingCall, panelCall };

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TableHandBackTest::SetUp());
        storePaymentMethods();
    }
    Setting storedSettings() const override {
        Setting setting = TableHandBackTest::storedSettings();
        setting.call_invoice = 1;
        setting.taxIncluded = 1;
        return setting;
    }
    void wireMore(ProviderContainer &owner) override {
        owner.overrideWithValue(ordersRepositoryProvider, orders);
        owner.overrideWithValue(refundsRepositoryProvider, refunds);
        owner.overrideWithValue(fiscalYearSyncServiceProvider, fiscalYears);
    }
    void addServices(MainPageServices &services) override {
        TableHandBackTest::addServices(services);
        services.tabPage = [floorOnly = services.tabPage](int index, ProviderContainer &screens) -> QWidget * {
            if (index == invoicesTab)
                return new OrdersTablesPage(screens);
            if (index == refundsTab)
                return new RefundsListView(screens);
            return floorOnly(index, screens);
        };
    }

    static const char *nameOf(Road road) {
        switch (road) {
        case Road::refund:
            return "the refund of a sale";
        case Road::edit:
            return "the edit of a sale";
        case Road::refundEdit:
            return "the edit of a refund";
        case Road::waitingCall:
            return "the payment of a waiting call from the invoices list";
        case Road::panelCall:
            return "the payment of a waiting call from the cart's call invoices";
        }
        return "";
    }
    // Only the document the road opens is stored: sale 1111 (a waiting call for those roads) of two breads, and for a
    // refund's edit its refund R-1 of one. The sale's row.
    std::int64_t storeDocuments(Road road) {
        for (const char *stored : {"refund_details", "refunds", "invoice_details", "invoices"})
            sql(std::string("DELETE FROM ") + stored);
        const Product bread = catalogueProduct(breadProduct);
        InvoiceDetails line;
        line.productId = bread.id;
        line.variationId = bread.defaultVariation->id;
        line.unitId = bread.defaultVariation->unitId;
        line.unitSize = 1;
        line.price = 2.50;
        line.quantity = 2;
        line.discount = 0;
        line.discountType = 0;
        const bool waiting = road == Road::waitingCall || road == Road::panelCall;
        Invoice invoice;
        invoice.invoiceId = QStringLiteral("1111");
        invoice.dailyInvoiceId = 1;
        invoice.customerId = 1;
        invoice.paymentMethodId = 1;
        invoice.userId = 1;
        invoice.currencyId = 1;
        invoice.invoiceDateTime = QStringLiteral("2025-03-01 19:00:00");
        invoice.taxPercent = 15;
        invoice.taxId = 1;
        invoice.taxIncluded = 1;
        invoice.total = 5.00;
        invoice.taxAmount = 5.00 - 5.00 / 1.15;
        invoice.PriceNoTax = 5.00 / 1.15;
        invoice.paidAmount = waiting ? 0 : 5.00;
        invoice.cashAmount = waiting ? 0 : 5.00;
        invoice.status = waiting ? 0 : 1;
        invoice.isCall = waiting ? 1 : 0;
        invoice.customerName = waiting ? std::optional<QString>(QStringLiteral("Sara")) : std::nullopt;
        invoice.isSynced = 0;
        invoice.invoiceDetails = std::vector<InvoiceDetails>{line};
        EXPECT_TRUE(runTask(InvoicesDatabase::instance().createAllInvoice(invoice)).ok());
        const std::int64_t sold = runTask(InvoicesDatabase::instance().readInvoiceByInvoiceId(QStringLiteral("1111")))
                                      .value.value()
                                      ->id.value();
        if (road == Road::refundEdit) {
            Invoice taken = runTask(InvoicesDatabase::instance().readHydratedInvoice(sold)).value.value().value();
            taken.invoiceDetails->front().quantity = 1;
            taken.total = taken.cashAmount = taken.paidAmount = 2.50;
            Refund refund = Refund::fromCheckoutInvoice(taken, sold);
            refund.id.reset();
            refund.refundId = QStringLiteral("R-1");
            EXPECT_TRUE(runTask(RefundsDatabase::instance().createAllRefund(refund)).ok());
        }
        return sold;
    }
    bool documentOpen() {
        const RightSideState &state = sale().state();
        return state.refundSourceInvoice || state.isEditing || state.editingRefund;
    }
    // The road's control pressed, as a cashier does.
    void choose(Road road) {
        if (road == Road::panelCall) {
            main().changeIndex(MainPage::saleTab);
            ASSERT_TRUE(runTask(sale().fetchCallInvoiceBags()).ok());
            auto *panel = qobject_cast<RightSide *>(salePage().cartPanel());
            ASSERT_TRUE(processEventsUntil([&] { return panel->callInvoicesButton()->isVisible(); }));
            QTest::mouseClick(panel->callInvoicesButton(), Qt::LeftButton);
            LoginButton *resume = nullptr;
            ASSERT_TRUE(processEventsUntil([&] {
                for (QWidget *top : QApplication::topLevelWidgets())
                    for (auto *button : top->findChildren<LoginButton *>(QStringLiteral("callInvoiceContinue")))
                        if (button->isVisible())
                            resume = button;
                return resume != nullptr;
            }));
            QTest::mouseClick(resume, Qt::LeftButton);
            return;
        }
        const int tab = road == Road::refundEdit ? refundsTab : invoicesTab;
        main().changeIndex(tab);
        ASSERT_TRUE(processEventsUntil([&] { return page()->tabPage(tab) != nullptr; }));
        if (tab == invoicesTab)
            ASSERT_TRUE(runTask(container().read(newOrdersProvider).fetchNewOrders({.isRefresh = true})).ok());
        else
            ASSERT_TRUE(runTask(container().read(refundsListProvider).fetchRefunds(true)).ok());
        chooseRowMenuEntry(tab, 0,
                           road == Road::refund       ? "refund_invoice"
                           : road == Road::refundEdit ? "edit_refund"
                                                      : "edit_invoice");
    }
    // The road opened its document, the question over the carts confirmed if one was asked.
    void opens(Road road) {
        ASSERT_NO_FATAL_FAILURE(choose(road));
        ChangeDialog *asked = nullptr;
        ASSERT_TRUE(processEventsUntil([&] { return documentOpen() || (asked = question()) != nullptr; }, 30s))
            << toastText(*root).toStdString();
        if (asked)
            QTest::mouseClick(asked->confirmButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return documentOpen() && !cartQuantities().empty(); }, 30s))
            << toastText(*root).toStdString();
    }
    // A free table opened from the floor and, with `tea`, a tea of this register's own on it, which the server holds.
    std::int64_t openTableWithTea(std::int64_t tableId, bool tea = true) {
        main().changeIndex(MainPage::tablesTab);
        EXPECT_TRUE(processEventsUntil([&] { return floor() != nullptr; }));
        EXPECT_TRUE(runTask(container().read(tablesFloorProvider).refresh(true)).ok());
        EXPECT_TRUE(processEventsUntil([&] {
            TableCard *card = floor()->cardOf(tableId);
            return card && card->isVisible() && !card->isOccupied() && floor()->runningFlows() == 0;
        }));
        QTest::mouseClick(floor()->cardOf(tableId), Qt::LeftButton);
        EXPECT_TRUE(processEventsUntil(
            [&] {
                return main().state().selectIndex == MainPage::saleTab && table().state().hasSession() &&
                       table().settled();
            },
            20s));
        const std::int64_t sessionId = table().sessionId().value_or(0);
        if (!tea)
            return sessionId;
        if (keyboard)
            scan(QStringLiteral("SKU-6"));
        else
            tapTile(6);
        EXPECT_TRUE(processEventsUntil([&] { return serverQuantities(sessionId)[6] == 1 && table().settled(); }, 10s));
        return sessionId;
    }
    std::map<std::int64_t, double> cartQuantities() {
        std::map<std::int64_t, double> quantities;
        if (const BagData *bag = sale().state().selectedBag())
            for (const BagProductData &line : bag->bag_products.value_or(std::vector<BagProductData>{}))
                quantities[line.productId.value_or(0)] += line.quantity.value_or(0);
        return quantities;
    }
    // The table banner of the touch cart is in sight.
    bool bannerShown() {
        if (keyboard)
            return false;
        QWidget *banner = salePage().cartPanel()->findChild<QWidget *>(QStringLiteral("tableBanner"));
        return banner && banner->isVisible();
    }
    // The next row's table is free again: another register cleared its order.
    void freeTable(std::int64_t sessionId) {
        server.updateStore([sessionId](localserver::Json &store) {
            for (localserver::Json &session : store["table_sessions"])
                if (session.at("id") == sessionId)
                    session["status"] = "cancelled";
        });
    }
    // The document the road opened given up, as the cart's cancel of it would, and the cart emptied.
    void leaveDocument() {
        sale().cancelEditing();
        sale().cancelRefundDraft();
        storage.setBags({LocalStorage::emptyBag()});
        sale().fetchBags();
        dismissToasts();
    }
    // Whether the kitchen ticket tells the kitchen to make one of the product, in any print language.
    bool makesOne(const QByteArray &job, std::int64_t productId) {
        const DecodedTicket ticket = decodeEscPos(job);
        const Product product = catalogueProduct(productId);
        const std::optional<QString> unit =
            runTask(UnitsDatabase::instance().readUnit(*product.defaultVariation->unitId)).value.value().name;
        for (const std::int64_t printLang : {1, 2, 3})
            for (const std::optional<QString> &named : {std::optional<QString>(), unit})
                if (printsPicture(ticket, TicketRenderer::arabicTextToImageRowFixedColumns(
                                              {100, 460}, {30, 30},
                                              {TicketRenderer::ltr(AppHelpers::formatNumber(1)),
                                               InvoiceTicket::lineProductName(false, product.name, product.nameEn,
                                                                              printLang, named)})))
                    return true;
        return false;
    }
    // The kitchen's one ticket since `from` makes a tea and no bread.
    void toldOfTheTeaOnly(std::size_t from) {
        const std::vector<QByteArray> tickets = kitchen.tickets();
        ASSERT_EQ(tickets.size(), from + 1) << "the kitchen heard " << kitchenSaid(from);
        EXPECT_TRUE(makesOne(tickets.back(), 6)) << "the tea";
        EXPECT_FALSE(makesOne(tickets.back(), breadProduct)) << "the document's bread";
    }
    // What the kitchen printer took, as text.
    std::string kitchenSaid(std::size_t from) {
        std::string said;
        const std::vector<QByteArray> tickets = kitchen.tickets();
        for (std::size_t i = from; i < tickets.size(); ++i)
            said += std::to_string(tickets[i].size()) + " bytes; ";
        return said;
    }

    FiscalYearRepositoryImpl fiscalYearRepository{http};
    FiscalYearSyncService fiscalYears{fiscalYearRepository,
                                      {FiscalYearDbDatabase::instance(), InvoicesDatabase::instance(),
                                       RefundsDatabase::instance(), ReceiptsDatabase::instance()}};
    DocumentUploadParts uploadParts() {
        return DocumentUploadParts{UploadOutcomesDatabase::instance(), fiscalYears, deviceIdSource()};
    }
    OrdersRepositoryImpl orders{http, InvoicesDatabase::instance(), [] { return QStringLiteral("en"); }, uploadParts()};
    RefundsRepositoryImpl refunds{http, RefundsDatabase::instance(), uploadParts()};
};

} // namespace

// A table's order in the cart, a tea of this register's on it that the kitchen has not heard of: a refund, an edit, a
// refund's edit or a waiting call does not take the carts' place. Each road says to hand the order back first and
// leaves the cart, the binding and the kitchen as they were; once "Back to tables" handed it back (the kitchen told of
// the tea once, the refusal gone with the binding), the same road opens its document, under no table's banner. An
// order with nothing on it goes back too (the banner's cancel, or the keyboard page's "Back to tables", which has no
// banner), closed on the server, the kitchen told nothing. Both sale pages, in English and Arabic.
TEST_F(DocumentOverTableOrderTest, aDocumentWaitsUntilTheTablesOrderInTheCartWentBack) {
    struct Row {
        Road road;
        bool onKeyboard;
        const char *locale;
        bool tea = true;
    };
    const std::vector<Row> rows{
        {Road::refund, false, "en"},      {Road::edit, false, "ar"},         {Road::refundEdit, false, "en"},
        {Road::waitingCall, false, "en"}, {Road::panelCall, false, "ar"},    {Road::edit, false, "en", false},
        {Road::refund, true, "ar"},       {Road::edit, true, "en"},          {Road::refundEdit, true, "en"},
        {Road::waitingCall, true, "en"},  {Road::refund, true, "en", false},
    };
    rights->canEditInvoice = 1;
    rights->canDeleteInvoice = 1;
    openRegister();
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(nameOf(row.road)) + (row.onKeyboard ? ", keyboard page, " : ", touch page, ") +
                     row.locale);
        if (row.onKeyboard && !keyboard) {
            ASSERT_NO_FATAL_FAILURE(useKeyboardPage());
        }
        ASSERT_NO_FATAL_FAILURE(speak(row.locale));
        storeDocuments(row.road);
        const std::int64_t sessionId = openTableWithTea(5, row.tea);
        ASSERT_NE(sessionId, 0);
        const std::map<std::int64_t, double> atTable = cartQuantities();
        using Quantities = std::map<std::int64_t, double>;
        const Quantities teaOnly{{6, 1}};
        ASSERT_EQ(atTable, row.tea ? teaOnly : Quantities{});
        dismissToasts();
        const std::size_t printed = kitchen.tickets().size();

        ASSERT_NO_FATAL_FAILURE(choose(row.road));
        const QString refusal =
            localized(row.onKeyboard ? "document_waits_for_table_keyboard" : "document_waits_for_table")
                .arg(QChar(0x2068) +
                     QStringLiteral("%1 #%2")
                         .arg(localized("table"))
                         .arg(serverSession(sessionId).at("table_id").get<int>()) +
                     QChar(0x2069));
        EXPECT_TRUE(processEventsUntil([&] { return saying(refusal); }, 10s))
            << "said: " << toastText(*root).toStdString();
        if (row.road == Road::refund || row.road == Road::panelCall)
            saveScreenshot(*root, QStringLiteral("document_over_table_order_%1_%2_%3")
                                      .arg(row.road == Road::refund ? "refund" : "call",
                                           row.onKeyboard ? "keyboard" : "touch", QString::fromLatin1(row.locale)));
        processEventsFor(300ms);
        EXPECT_EQ(question(), nullptr) << "asked to replace the carts";
        EXPECT_FALSE(documentOpen());
        EXPECT_EQ(table().sessionId(), sessionId) << "the order left the cart";
        EXPECT_EQ(cartQuantities(), atTable);
        EXPECT_EQ(kitchen.tickets().size(), printed) << "the kitchen heard " << kitchenSaid(printed);
        if (row.road == Road::refund) {
            // Nor does the sale engine load it, whoever asks.
            const Invoice sold = runTask(InvoicesDatabase::instance().readInvoiceByInvoiceId(QStringLiteral("1111")))
                                     .value.value()
                                     .value();
            ASSERT_TRUE(runTask(sale().loadInvoiceForRefund(sold)).ok());
            EXPECT_FALSE(documentOpen());
            EXPECT_EQ(cartQuantities(), atTable);
        }

        main().changeIndex(MainPage::saleTab);
        ASSERT_TRUE(processEventsUntil([&] { return main().state().selectIndex == MainPage::saleTab; }));
        if (!row.tea && !row.onKeyboard)
            QTest::mouseClick(qobject_cast<RightSide *>(salePage().cartPanel())->bannerCancel(), Qt::LeftButton);
        else
            pressBackToTables();
        ASSERT_TRUE(handedBack()) << "the hand-back did not end";
        const std::size_t told = printed + (row.tea ? 1 : 0);
        EXPECT_TRUE(processEventsUntil([&] { return kitchen.tickets().size() == told; }, 20s))
            << "the kitchen heard " << kitchenSaid(printed);
        if (row.tea) {
            ASSERT_NO_FATAL_FAILURE(toldOfTheTeaOnly(printed));
        }
        EXPECT_TRUE(processEventsUntil([&] { return !saying(refusal); })) << "the refusal outlived the binding";
        EXPECT_EQ(serverQuantities(sessionId), row.tea ? teaOnly : Quantities{});
        EXPECT_EQ(serverStatus(sessionId), row.tea ? "open" : "closed");

        ASSERT_NO_FATAL_FAILURE(opens(row.road));
        EXPECT_EQ(cartQuantities(),
                  (std::map<std::int64_t, double>{{breadProduct, row.road == Road::refundEdit ? 1 : 2}}));
        EXPECT_FALSE(table().state().session);
        EXPECT_FALSE(bannerShown()) << "the document's cart carries a table's banner";
        processEventsFor(300ms);
        EXPECT_EQ(kitchen.tickets().size(), told) << "the kitchen heard " << kitchenSaid(printed);
        leaveDocument();
        freeTable(sessionId);
    }
}

// Left by an older register: a table's order bound while a refund (or an edit) had taken the carts' place, its bag
// gone, the kitchen never told of the tea. The next start hands the order back as "Back to tables" would, without
// opening the floor: the kitchen hears of the tea once, the order stays open on the server with it, and the document
// opens in its cart, under no table's banner (not even while the order is still going back). A start after that tells
// the kitchen nothing more. Bound with no bag of its own and no document in the cart, the order goes back the same.
// Both sale pages.
TEST_F(DocumentOverTableOrderTest, aStartHandsBackATableOrderBoundBesideADocumentsCartOrWithoutABag) {
    rights->canEditInvoice = 1;
    openRegister();
    for (const bool onKeyboard : {false, true}) {
        for (const std::optional<Road> road :
             {std::optional(Road::refund), std::optional(Road::edit), std::optional<Road>()}) {
            SCOPED_TRACE(std::string(road ? nameOf(*road) : "no document") +
                         (onKeyboard ? ", keyboard page" : ", touch page"));
            if (onKeyboard && !keyboard) {
                ASSERT_NO_FATAL_FAILURE(useKeyboardPage());
            }
            const std::int64_t sold = storeDocuments(road.value_or(Road::refund));
            const std::int64_t sessionId = openTableWithTea(5);
            ASSERT_NE(sessionId, 0);
            const std::size_t printed = kitchen.tickets().size();
            // The document's bag in the carts' place, as the cart kept it; the binding as the table's holder kept it.
            BagData left = LocalStorage::emptyBag();
            left.index = 0;
            if (road == Road::refund)
                left.refund_sale_id = sold;
            else if (road == Road::edit)
                left.edit_invoice_id = sold;
            if (road) {
                BagProductData line;
                const Product bread = catalogueProduct(breadProduct);
                line.product = bread;
                line.productId = bread.id;
                line.variantId = bread.defaultVariation->id;
                line.unitId = bread.defaultVariation->unitId;
                line.package = 1;
                line.quantity = 2;
                line.price = 2.50;
                line.discount = 0.0;
                left.bag_products = std::vector<BagProductData>{line};
            }
            // The server is slow to give the order back: the start's hand-back waits on it.
            std::optional<HeldAnswer> held;
            if (road && !onKeyboard)
                held.emplace(server, sessionPathOf(sessionId), "GET");
            restartRegister([&] { storage.setBags({left}); });
            if (held) {
                ASSERT_TRUE(processEventsUntil([&] { return held->reached(); }, 10s));
                EXPECT_TRUE(table().state().session) << "bound while it goes back";
                EXPECT_FALSE(bannerShown()) << "the document's cart carries a table's banner";
                held->release();
            }
            if (!road) {
                ASSERT_TRUE(processEventsUntil([&] { return !table().state().session; }, 30s));
                EXPECT_EQ(main().state().selectIndex, MainPage::saleTab);
            } else {
                ASSERT_TRUE(processEventsUntil([&] { return !table().state().session && documentOpen(); }, 30s))
                    << "bound: " << table().state().hasSession() << ", document open: " << documentOpen();
                EXPECT_EQ(main().state().selectIndex, MainPage::saleTab);
                EXPECT_EQ(cartQuantities(), (std::map<std::int64_t, double>{{breadProduct, 2}}));
                EXPECT_FALSE(bannerShown()) << "the document's cart carries a table's banner";
            }
            EXPECT_TRUE(processEventsUntil([&] { return kitchen.tickets().size() == printed + 1; }, 20s))
                << "the kitchen heard " << kitchenSaid(printed);
            ASSERT_NO_FATAL_FAILURE(toldOfTheTeaOnly(printed));
            EXPECT_EQ(serverQuantities(sessionId), (std::map<std::int64_t, double>{{6, 1}}));
            EXPECT_EQ(serverStatus(sessionId), "open");

            restartRegister();
            if (road) {
                ASSERT_TRUE(processEventsUntil([&] { return documentOpen(); }, 30s));
            }
            processEventsFor(500ms);
            EXPECT_EQ(kitchen.tickets().size(), printed + 1) << "the kitchen heard " << kitchenSaid(printed);
            EXPECT_FALSE(table().state().session);
            leaveDocument();
            freeTable(sessionId);
        }
    }
}
