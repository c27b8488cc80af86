// The bill of a table order that the server closed for this register before its card was declined: it stays in the
// cart until it is paid, in cash, by another card or on credit, and takes nothing more; dropped at the cashier's
// word, it is kept on record and its invoice number is never given to another sale. Two registers on one local
// server (this one, with its card terminal on a pseudo-terminal behind the real bridge, and the waiter's), the
// kitchen and the counter on loopback printers.
#include "DB/customers_database.h"
#include "DB/fiscal_year_db_database.h"
#include "DB/invoice_types_database.h"
#include "DB/invoices_database.h"
#include "DB/payment_methods_database.h"
#include "DB/pos_templates_database.h"
#include "DB/receipts_database.h"
#include "DB/refunds_database.h"
#include "DB/settings_database.h"
#include "DB/upload_outcomes_database.h"
#include "core/network/payment_terminal_connection.h"
#include "core/services/fiscal_year_sync_service.h"
#include "core/storage/card_approval_store.h"
#include "core/storage/sync_log_store.h"
#include "core/storage/table_order_claim_store.h"
#include "presentation/components/back_nav_button.h"
#include "presentation/components/dropdown_field.h"
#include "presentation/components/login_button.h"
#include "presentation/components/outlined_border_text_field.h"
#include "presentation/pages/main/card_terminal_test.h"
#include "presentation/pages/main/keyboard_pos_page.h"
#include "presentation/pages/main/widgets/cart_barcode_search.h"
#include "presentation/pages/main/widgets/checkout/order_calculate.h"
#include "presentation/pages/main/widgets/checkout/order_information.h"
#include "presentation/pages/main/widgets/keyboard_cart_table.h"
#include "presentation/pages/main/widgets/orders_table/invoice_table_layout.h"
#include "presentation/pages/main/widgets/orders_table/orders_tables_page.h"
#include "presentation/pages/main/widgets/pos_template_selection_dialog.h"
#include "presentation/pages/main/widgets/right_side/cart_dialogs.h"
#include "presentation/pages/main/widgets/right_side/cart_order_item.h"
#include "presentation/pages/main/widgets/right_side/cart_summary_footer.h"
#include "presentation/pages/main/widgets/right_side/custom_dropdown.h"
#include "presentation/pages/main/widgets/right_side/page_view_item.h"
#include "presentation/pages/main/widgets/right_side/state/checkout_link.h"
#include "presentation/pages/main/widgets/sync_log/sync_log_dialog.h"
#include "presentation/pages/main/widgets/tables/table_register_test.h"
#include "presentation/pages/main/widgets/tables/tables_floor_notifier.h"
#include "repository/impl/fiscal_year_repository_impl.h"
#include "repository/impl/orders_repository_impl.h"
#include "repository/impl/payments_repository_impl.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>
#include <QUuid>

#include <map>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;

namespace {

class TableHeldBillTest : public TableRegisterTest, protected CardTerminalOnPty {
protected:
    TableHeldBillTest()
        : CardTerminalOnPty(std::chrono::seconds(3)) {}
    void SetUp() override {
        link.purchase = chargeOnTerminal;
        ASSERT_NO_FATAL_FAILURE(TableRegisterTest::SetUp());
        // The kitchen prints kitchen tickets only; receipts go to the counter.
        sql("UPDATE printers SET isDefault = 0");
        storePrinter(printer(QStringLiteral("network"), counter.address(), 1));
        storePaymentMethods();
        sql("INSERT OR REPLACE INTO visaType (_id, name, nameEn) VALUES (1, 'مدى', 'Mada')");
        ASSERT_TRUE(runTask(InvoiceTypesDatabase::instance().createAll(
                                {InvoiceType{7, QStringLiteral("ضريبية"), QStringLiteral("Tax"), 1}}))
                        .ok());
        sql("INSERT OR IGNORE INTO settings (_id, companyName, currencyId, autoSync) VALUES (1, 'Shop', 1, 0)");
        ASSERT_TRUE(runTask(SettingsDatabase::instance().updatePaymentTerminalSettings(
                                {.connection = QStringLiteral("usb"), .enabled = 1, .usbPort = QStringLiteral("COM3")}))
                        .value.value_or(false));
        useSalePage(true);
    }
    Setting storedSettings() const override {
        Setting setting = TableRegisterTest::storedSettings();
        setting.companyName = QStringLiteral("Shop");
        setting.taxIncluded = 1;
        setting.overselling = 1;
        setting.autoPrint = 1;
        Tax tax;
        tax.id = 1;
        tax.percent = 15;
        setting.tax = tax;
        return setting;
    }
    // The settings the server sent with this register's own terminal; the sale tab is the touch page or the
    // keyboard page.
    void useSalePage(bool touch) {
        Setting setting = storedSettings();
        setting.isTouchScreen = touch ? 1 : 0;
        setting.paymentTerminalEnabled = 1;
        setting.paymentTerminalConnection = QStringLiteral("usb");
        setting.paymentTerminalUsbPort = QStringLiteral("COM3");
        storage.setSettingsList(setting);
    }
    void wireMore(ProviderContainer &owner) override {
        owner.overrideWithValue(ordersRepositoryProvider, orders);
        owner.overrideWithValue(fiscalYearSyncServiceProvider, fiscalYears);
    }
    void addSlots(PostPageSlots &pageSlots) override {
        pageSlots.checkoutScreen = [](ProviderContainer &owner, const PriceDate &) -> QWidget * {
            return new OrderCalculate(owner);
        };
    }
    void wire(ProviderContainer &owner) override {
        TableRegisterTest::wire(owner);
        owner.overrideWith(rightSideProvider, [this](ProviderContainer &) {
            auto notifier = std::make_shared<RightSideNotifier>(
                storage, RightSideNotifier::Repositories{&users, &payments, &orders});
            notifier->setCheckoutLink(&link);
            return notifier;
        });
    }
    void addServices(MainPageServices &services) override {
        services.showSyncLog = [](QWidget &page) { showSyncLogDialog(&page); };
    }

    // The waiter's order on the table: each product at its quantity and price, one item each.
    TableSession waiterOrder(std::int64_t tableId, const std::vector<std::tuple<std::int64_t, double, double>> &lines) {
        const TableSession opened = sessionOf(waiter.openTable(newUuid(), tableId));
        std::vector<TableSessionItem> items;
        for (const auto &[productId, quantity, price] : lines) {
            const Product product = catalogueProduct(productId);
            TableSessionItem item;
            item.client_item_uuid = newUuid();
            item.product_id = productId;
            item.variation_id = product.defaultVariation ? product.defaultVariation->id : std::nullopt;
            item.unit_id = product.defaultVariation ? product.defaultVariation->unitId : std::nullopt;
            item.product_name = product.name;
            item.quantity = quantity;
            item.unit_price = price;
            items.push_back(item);
        }
        return sessionOf(waiter.addItems(opened.version, items, opened.id));
    }

    TablesFloorPage *floorPage() { return qobject_cast<TablesFloorPage *>(page()->tabPage(MainPage::tablesTab)); }
    RightSide *panel() {
        auto *shown = qobject_cast<PostPage *>(page()->tabPage(MainPage::saleTab));
        return shown ? qobject_cast<RightSide *>(shown->cartPanel()) : nullptr;
    }
    PageViewItem *cart() { return panel() ? panel()->currentPage() : nullptr; }
    KeyboardPosPage *keyboardPage() { return qobject_cast<KeyboardPosPage *>(page()->tabPage(MainPage::saleTab)); }
    OrderCalculate *checkout() {
        if (KeyboardPosPage *keyboard = keyboardPage())
            return qobject_cast<OrderCalculate *>(keyboard->findChild<OrderCalculate *>());
        auto *shown = qobject_cast<PostPage *>(page()->tabPage(MainPage::saleTab));
        return shown ? qobject_cast<OrderCalculate *>(shown->checkoutScreen()) : nullptr;
    }
    // The quantity of each product of the selected bag.
    std::map<std::int64_t, double> cartQuantities() {
        std::map<std::int64_t, double> quantities;
        if (const BagData *bag = sale().state().selectedBag())
            for (const BagProductData &line : bag->bag_products.value_or(std::vector<BagProductData>{}))
                quantities[line.productId.value_or(0)] += line.quantity.value_or(0);
        return quantities;
    }
    CartOrderItem *cartLine(std::int64_t productId) {
        if (cart())
            for (CartOrderItem *line : cart()->lines())
                if (line->line().productId == productId)
                    return line;
        return nullptr;
    }
    QWidget *sheetShown() const {
        for (QWidget *content : root->findChildren<QWidget *>(QStringLiteral("TableActionsSheet")))
            if (content->isVisible())
                return content;
        return nullptr;
    }
    // The occupied table's card on the floor, then its sheet's pay: the checkout of the table's bill.
    OrderInformation *payFromTheFloor(std::int64_t tableId) {
        main().changeIndex(MainPage::tablesTab);
        TablesFloorPage *floor = floorPage();
        EXPECT_NE(floor, nullptr);
        if (!floor)
            return nullptr;
        EXPECT_TRUE(runTask(container().read(tablesFloorProvider).refresh(true)).ok());
        EXPECT_TRUE(processEventsUntil([&] {
            TableCard *card = floor->cardOf(tableId);
            return card && card->isVisible() && card->isOccupied() && floor->runningFlows() == 0;
        }));
        QTest::mouseClick(floor->cardOf(tableId), Qt::LeftButton);
        EXPECT_TRUE(processEventsUntil([&] { return sheetShown() != nullptr; }));
        if (!sheetShown())
            return nullptr;
        QTest::mouseClick(sheetShown()->findChild<QAbstractButton *>(QStringLiteral("sheetPay")), Qt::LeftButton);
        EXPECT_TRUE(processEventsUntil(
            [&] {
                return checkout() && table().state().hasSession() && table().settled() &&
                       !checkout()->form()->cashField()->text().isEmpty();
            },
            10s));
        processEventsFor(100ms);
        return checkout() ? checkout()->form() : nullptr;
    }
    // The cart's continue: the checkout of the selected bag.
    OrderInformation *continueToCheckout() {
        if (KeyboardPosPage *keyboard = keyboardPage()) {
            QTest::mouseClick(keyboard->findChild<QAbstractButton *>(QStringLiteral("continueButton")), Qt::LeftButton);
        } else {
            main().changeIndex(MainPage::saleTab);
            EXPECT_NE(cart(), nullptr);
            if (!cart())
                return nullptr;
            QTest::mouseClick(cart()->footer()->actionButton(), Qt::LeftButton);
        }
        EXPECT_TRUE(
            processEventsUntil([&] { return checkout() && !checkout()->form()->cashField()->text().isEmpty(); }, 10s));
        processEventsFor(100ms);
        return checkout() ? checkout()->form() : nullptr;
    }
    // The save of the checkout: in cash as filled, by card (the terminal approving as told) or on credit. Whatever
    // the register says on the way is taken note of.
    enum class Way { cash, card, credit };
    void save(OrderInformation &form, Way way) {
        ASSERT_TRUE(processEventsUntil([&] { return form.visaField()->count() > 0 && !form.isBusy(); }));
        if (way == Way::card) {
            QTest::mouseClick(form.findChild<QAbstractButton *>(QStringLiteral("payment_2")), Qt::LeftButton);
            ASSERT_TRUE(processEventsUntil([&] { return form.cardField()->text().toDouble() > 0; }));
            if (form.visaField()->currentIndex() < 0) {
                ASSERT_TRUE(chooseItem(*form.visaField(), 0));
            }
        } else {
            // The bill of a declined card still names the card as its way of payment.
            QTest::mouseClick(form.findChild<QAbstractButton *>(way == Way::credit ? QStringLiteral("payment_3")
                                                                                   : QStringLiteral("payment_1")),
                              Qt::LeftButton);
            ASSERT_TRUE(processEventsUntil([&] { return form.cardField()->text().toDouble() == 0; }));
        }
        QTest::mouseClick(form.saveButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil(
            [&] {
                for (QWidget *top : QApplication::topLevelWidgets())
                    if (top->isVisible())
                        for (LoginButton *ok : top->findChildren<LoginButton *>(QStringLiteral("okButton")))
                            if (ok->isVisible())
                                QTest::mouseClick(ok, Qt::LeftButton);
                return !sale().state().isOrderLoading && (!checkout() || !checkout()->form()->isBusy());
            },
            30s));
        processEventsFor(100ms);
    }
    // The checkout's own way back to the cart.
    void leaveCheckout() {
        if (OrderCalculate *shown = checkout()) {
            QTest::mouseClick(shown->backButton(), Qt::LeftButton);
            ASSERT_TRUE(processEventsUntil([&] { return checkout() == nullptr; }));
        }
    }
    // Table `tableId` holds the waiter's order; this register pays it by card and the terminal declines: the order is
    // closed on the server for this register, and its bill is back in the cart. Answers the number the close names.
    std::string declineAtTable(const TableSession &order) {
        player.answer(PlayedTerminal::Answer::decline);
        const std::size_t before = asked();
        OrderInformation *form = payFromTheFloor(order.table_id);
        EXPECT_NE(form, nullptr);
        if (!form)
            return {};
        save(*form, Way::card);
        EXPECT_EQ(asked(), before + 1) << "the terminal was asked once";
        EXPECT_EQ(serverStatus(order.id), "closed") << "closed for this register before the card was asked";
        leaveCheckout();
        main().changeIndex(MainPage::saleTab);
        EXPECT_FALSE(table().state().session);
        player.answer(PlayedTerminal::Answer::approve);
        return serverSession(order.id).value("invoice_ref", std::string());
    }

    // The stored sales, oldest first.
    static std::vector<Json> sales() {
        return sql("SELECT _id, invoiceId, total, paymentMethodId, cashAmount, spanAmount, remainAmount FROM invoices "
                   "ORDER BY _id");
    }
    // A walk-in sale of one tile, paid in cash: the number it was stored under.
    std::string sellWalkIn(std::int64_t productId) {
        main().changeIndex(MainPage::saleTab);
        const std::size_t before = sales().size();
        tapTile(productId);
        EXPECT_TRUE(processEventsUntil([&] { return cartQuantities()[productId] == 1; }));
        OrderInformation *form = continueToCheckout();
        EXPECT_NE(form, nullptr);
        if (!form)
            return {};
        save(*form, Way::cash);
        const std::vector<Json> now = sales();
        EXPECT_EQ(now.size(), before + 1) << toastText(*root).toStdString();
        return now.size() > before ? now.back()["invoiceId"].get<std::string>() : std::string();
    }
    // The cashier's cancel on every toast shown, so that the next one is seen anew.
    void dismissToasts() {
        for (QWidget *toast : root->findChildren<QWidget *>(QStringLiteral("toast")))
            if (auto *cancel = toast->findChild<QAbstractButton *>(QStringLiteral("toastCancel")))
                QTest::mouseClick(cancel, Qt::LeftButton);
        processEventsUntil([&] { return toastText(*root).isEmpty(); });
    }
    std::optional<TableOrderClaim> heldClaim() {
        const std::vector<TableOrderClaim> claims = TableOrderClaimStore(storage.preferences()).all();
        for (const TableOrderClaim &claim : claims)
            if (claim.closed)
                return claim;
        return std::nullopt;
    }

    // The terminal's requests so far.
    std::size_t asked() const { return player.requests().size(); }

    // The register's page built again in `locale`, as its language button does.
    void showIn(const QString &locale) {
        useLocale(locale);
        root->router().rebuildCurrent();
        ASSERT_TRUE(processEventsUntil([&] { return page() && page()->isBootstrapDone(); }, 60s));
    }
    // The newest open dialog whose content is named `name`; null when none is.
    QWidget *openDialog(const QString &name) const {
        QWidget *found = nullptr;
        for (AppDialog *dialog : root->findChildren<AppDialog *>())
            if (dialog->isVisible() && dialog->content()->objectName() == name)
                found = dialog->content();
        return found;
    }
    // The cashier's way out of every dialog left open.
    void closeDialogs() {
        for (AppDialog *dialog : root->findChildren<AppDialog *>())
            if (dialog->isVisible())
                dialog->reject();
        processEventsFor(100ms);
    }
    // The entry of the price list whose label holds `name` in the drop-down, chosen by hand.
    static bool choosePriceList(QComboBox &box, const QString &name) {
        for (int i = 0; i < box.count(); ++i)
            if (box.itemText(i).contains(name))
                return chooseItem(box, i);
        ADD_FAILURE() << "no price list " << name.toStdString() << " among " << box.count();
        return false;
    }
    // The price of each product's line of the selected bag.
    std::map<std::int64_t, double> cartPrices() {
        std::map<std::int64_t, double> prices;
        if (const BagData *bag = sale().state().selectedBag())
            for (const BagProductData &line : bag->bag_products.value_or(std::vector<BagProductData>{}))
                prices[line.productId.value_or(0)] = line.price.value_or(0);
        return prices;
    }
    // The customer `name` chosen from the cart's customer field, which is on the page shown.
    void chooseCustomer(CustomDropdown &dropdown, const QString &name) {
        QTest::mouseClick(dropdown.field(), Qt::LeftButton);
        ASSERT_NE(dropdown.panel(), nullptr);
        QAbstractButton *customer = nullptr;
        ASSERT_TRUE(processEventsUntil([&] {
            for (QAbstractButton *candidate : dropdown.rows())
                if (candidate->text() == name)
                    customer = candidate;
            return customer != nullptr;
        })) << dropdown.rows().size()
            << " customers listed";
        QTest::mouseClick(customer, Qt::LeftButton);
    }
    // A customer whose group sells at the price list `priceGroupId`, listed in the cart's customer field.
    void storeListCustomer(std::int64_t id, const QString &name, std::int64_t priceGroupId) {
        Customer customer;
        customer.id = id;
        customer.name = name;
        CustomerGroup group;
        group.id = 9;
        group.priceGroupId = priceGroupId;
        customer.group = group;
        customer.groupId = 9;
        customer.isDisable = 0;
        ASSERT_TRUE(runTask(CustomersDatabase::instance().upsertServerCustomer(customer)).ok());
        ASSERT_TRUE(runTask(sale().fetchUsers()).ok());
    }

    PlayedTerminal player{terminal};
    PrinterListener counter{{.name = "counter"}};
    PaymentsRepositoryImpl payments{paymentMethodsDatabase::instance()};
    FiscalYearRepositoryImpl fiscalYearRepository{http};
    FiscalYearSyncService fiscalYears{fiscalYearRepository,
                                      {FiscalYearDbDatabase::instance(), InvoicesDatabase::instance(),
                                       RefundsDatabase::instance(), ReceiptsDatabase::instance()}};
    OrdersRepositoryImpl orders{http, InvoicesDatabase::instance(), [] { return QStringLiteral("en"); },
                                DocumentUploadParts{UploadOutcomesDatabase::instance(), fiscalYears, deviceIdSource()}};
    CheckoutLink link;
};

// The waiter's bread at table 2; this register pays it by card, the order is closed on the server under the sale's
// number, and the terminal declines. The held bill says what it is. The cashier drops it at the bin's
// question: the drop is in the sync log, naming the table, the order, the number and the amount, and no later sale
// takes that number, neither the next walk-in sale nor one after a restart.
TEST_F(TableHeldBillTest, aHeldBillDroppedAfterADeclinedCardKeepsItsNumberFromEveryLaterSaleAndIsOnRecord) {
    openRegister();
    const TableSession order = waiterOrder(2, {{8, 1, 7.5}});
    const std::string number = declineAtTable(order);
    ASSERT_FALSE(number.empty()) << "the close names no invoice";
    EXPECT_TRUE(sales().empty());
    EXPECT_EQ(cartQuantities(), (std::map<std::int64_t, double>{{8, 1}})) << "the order's bill left the cart";

    const std::optional<TableOrderClaim> claim = heldClaim();
    ASSERT_TRUE(claim);
    ASSERT_NE(panel(), nullptr);
    EXPECT_TRUE(panel()->banner()->isVisible()) << "the held bill does not say what it is";
    EXPECT_EQ(panel()->bannerText()->text(),
              RightSideNotifier::closedTableOrderText("tables_held_bill_banner", *claim));
    EXPECT_FALSE(panel()->bannerCancel()->isVisible()) << "nothing to hand back";
    saveScreenshot(*root, QStringLiteral("table_held_bill_banner_en"));

    QTest::mouseClick(cart()->clearButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return question() != nullptr; })) << "dropped without a word";
    EXPECT_TRUE(question()->question().contains(
        RightSideNotifier::closedTableOrderText("tables_closed_order_drop_confirm", *claim)))
        << question()->question().toStdString();
    QTest::mouseClick(question()->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return cartQuantities().empty(); }));
    EXPECT_FALSE(panel()->banner()->isVisible());

    // On record in the sync log, which the app bar's badge opens.
    QTest::mouseClick(page()->findChild<QToolButton *>(QStringLiteral("unsyncedBadge")), Qt::LeftButton);
    SyncLogDialog *log = nullptr;
    ASSERT_TRUE(processEventsUntil([&] {
        log = root->findChild<SyncLogDialog *>();
        return log && !log->isLoading();
    }));
    bool onRecord = false;
    for (const SyncLog &row : log->rows()) {
        const QString said = row.message.value_or(QString());
        onRecord =
            onRecord || (row.refNo == QString::fromStdString(number) && said.contains(claim->tableLabel) &&
                         said.contains(QString::number(order.id)) && said.contains(QString::fromStdString(number)) &&
                         said.contains(AppHelpers::formatCurrency(claim->amount)));
    }
    EXPECT_TRUE(onRecord) << "the drop of order " << order.id << " (" << number
                          << ") is not in the sync log: " << log->rows().size() << " rows";
    saveScreenshot(*root, QStringLiteral("table_held_bill_dropped_sync_log_en"));
    for (AppDialog *dialog : root->findChildren<AppDialog *>())
        if (dialog->isVisible() && dialog->findChild<SyncLogDialog *>())
            dialog->reject();
    ASSERT_TRUE(processEventsUntil([&] {
        const auto shown = root->findChildren<SyncLogDialog *>();
        return std::none_of(shown.begin(), shown.end(), [](SyncLogDialog *dialog) { return dialog->isVisible(); });
    }));

    const std::string walkIn = sellWalkIn(6);
    EXPECT_NE(walkIn, number) << "a juice with no table holds the number the server closed the bread's order under";
    restartRegister();
    const std::string afterRestart = sellWalkIn(6);
    EXPECT_NE(afterRestart, number) << "after a restart";
    EXPECT_EQ(serverSession(order.id).value("invoice_ref", std::string()), number);
    EXPECT_EQ(serverCloses(order.id), 1);
}

// The held bill of a declined card is paid in any way the shop takes: in cash, by another card, on credit to a
// customer. Each is stored once under the number the order's close names, with no second close, and the bill leaves
// the cart with its banner and its claim.
TEST_F(TableHeldBillTest, aHeldBillIsPaidInCashByAnotherCardOrOnCredit) {
    openRegister();
    Customer omar;
    omar.id = 2;
    omar.name = QStringLiteral("Omar Ali");
    omar.isDisable = 0;
    ASSERT_TRUE(runTask(CustomersDatabase::instance().upsertServerCustomer(omar)).ok());
    ASSERT_TRUE(runTask(sale().fetchUsers()).ok());
    const struct {
        const char *name;
        Way way;
        std::int64_t tableId;
        std::int64_t method;
    } rows[] = {{"in cash", Way::cash, 3, 1}, {"by another card", Way::card, 5, 2}, {"on credit", Way::credit, 7, 3}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const TableSession order = waiterOrder(row.tableId, {{6, 2, 5}, {8, 1, 7.5}});
        const std::size_t before = asked();
        const std::string number = declineAtTable(order);
        ASSERT_FALSE(number.empty());
        ASSERT_TRUE(heldClaim());
        if (row.way == Way::credit) {
            // The customer is named on the cart before its checkout.
            QTest::mouseClick(panel()->selectorsToggle(), Qt::LeftButton);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            CustomDropdown &dropdown = *panel()->customerField();
            QTest::mouseClick(dropdown.field(), Qt::LeftButton);
            ASSERT_NE(dropdown.panel(), nullptr);
            QAbstractButton *customer = nullptr;
            ASSERT_TRUE(processEventsUntil([&] {
                for (QAbstractButton *candidate : dropdown.rows())
                    if (candidate->text() == omar.name)
                        customer = candidate;
                return customer != nullptr;
            })) << dropdown.rows().size()
                << " customers listed";
            QTest::mouseClick(customer, Qt::LeftButton);
            ASSERT_TRUE(processEventsUntil(
                [&] { return sale().state().selectedUser && sale().state().selectedUser->id == 2; }));
        }
        OrderInformation *form = continueToCheckout();
        ASSERT_NE(form, nullptr) << "the held bill has no checkout";
        save(*form, row.way);
        const std::vector<Json> stored = sales();
        ASSERT_FALSE(stored.empty()) << toastText(*root).toStdString();
        EXPECT_EQ(stored.back()["invoiceId"], number) << "paid under another number than the close's";
        EXPECT_EQ(stored.back()["paymentMethodId"], row.method);
        EXPECT_EQ(billed(stored.back()["_id"].get<std::int64_t>()), (std::map<std::int64_t, double>{{6, 2}, {8, 1}}));
        EXPECT_EQ(asked(), before + (row.way == Way::card ? 2u : 1u));
        EXPECT_EQ(serverCloses(order.id), 1);
        EXPECT_TRUE(cartQuantities().empty());
        EXPECT_FALSE(heldClaim());
        EXPECT_FALSE(panel()->banner()->isVisible());
    }
}

// A number drawn before a sale is stored keeps the sale's place while another cart's sale takes the next one: the
// bill of a declined card at a table, and a walk-in sale whose card answer was lost. Each is stored after the other
// cart's sale, under its own number, and spends no row id of its own: the table's payment that follows takes the
// number after the other cart's sale, and every number drawn is a stored sale's.
TEST_F(TableHeldBillTest, aSaleStoredUnderANumberDrawnBeforeAnotherCartsSaleLeavesNoInvoiceNumberUnused) {
    openRegister();
    const auto newCart = [&] {
        main().changeIndex(MainPage::saleTab);
        const int carts = panel()->bagTabCount();
        QTest::mouseClick(panel()->addBagButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return panel()->bagTabCount() == carts + 1; }));
        QTest::mouseClick(panel()->bagTab(carts), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return cartQuantities().empty(); }));
    };
    // The cart at `position`, shown once its total is in.
    const auto openCart = [&](int position, std::int64_t productId, double total) {
        main().changeIndex(MainPage::saleTab);
        QTest::mouseClick(panel()->bagTab(position), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] {
            return cartQuantities()[productId] == 1 &&
                   cart()->footer()->grandTotalText() == AppHelpers::formatCurrency(total);
        })) << cart()->footer()->grandTotalText().toStdString();
    };

    const std::string held = declineAtTable(waiterOrder(2, {{8, 1, 7.5}}));
    ASSERT_FALSE(held.empty());
    ASSERT_NO_FATAL_FAILURE(newCart());
    const std::string afterHeld = sellWalkIn(6);
    ASSERT_NO_FATAL_FAILURE(openCart(0, 8, 12.5));
    OrderInformation *form = continueToCheckout();
    ASSERT_NE(form, nullptr);
    save(*form, Way::cash);
    form = payFromTheFloor(waiterOrder(3, {{9, 2, 4.25}}).table_id);
    ASSERT_NE(form, nullptr);
    save(*form, Way::cash);

    ASSERT_NO_FATAL_FAILURE(newCart());
    const int chargedCart = sale().state().selectedBagIndex;
    player.answer(PlayedTerminal::Answer::silent);
    tapTile(6);
    ASSERT_TRUE(processEventsUntil([&] { return cartQuantities()[6] == 1; }));
    form = continueToCheckout();
    ASSERT_NE(form, nullptr);
    save(*form, Way::card);
    const std::vector<CardApproval> kept = CardApprovalStore(storage.preferences()).all();
    ASSERT_EQ(kept.size(), 1u);
    ASSERT_TRUE(kept.front().pending) << "the charge is not kept as pending";
    const std::string charged = kept.front().reference.toStdString();
    leaveCheckout();
    player.answer(PlayedTerminal::Answer::approve);
    ASSERT_NO_FATAL_FAILURE(newCart());
    const std::string afterCharged = sellWalkIn(7);
    ASSERT_NO_FATAL_FAILURE(openCart(chargedCart, 6, 10));
    form = continueToCheckout();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(processEventsUntil([&] { return form->cardField()->text() == QStringLiteral("10.00"); }));
    QTest::mouseClick(form->saveButton(), Qt::LeftButton);
    QAbstractButton *approved = nullptr;
    ASSERT_TRUE(processEventsUntil([&] {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *alert = top->findChild<QWidget *>(QStringLiteral("cardChargeInterruptedAlert"));
                alert && alert->isVisible())
                approved = alert->findChild<QAbstractButton *>(QStringLiteral("yesButton"));
        return approved != nullptr;
    })) << "the cashier is not asked whether the lost answer's charge went through";
    QTest::mouseClick(approved, Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return sales().size() == 5; }, 20s)) << toastText(*root).toStdString();
    form = payFromTheFloor(waiterOrder(1, {{9, 1, 4.25}}).table_id);
    ASSERT_NE(form, nullptr);
    save(*form, Way::cash);

    std::vector<std::string> numbers;
    for (const Json &row : sales())
        numbers.push_back(row["invoiceId"].get<std::string>());
    std::sort(numbers.begin(), numbers.end());
    const std::string prefix = "001"; // no branch or device id, user 1
    std::vector<std::string> drawn;
    for (int sequence = 1; sequence <= 6; ++sequence)
        drawn.push_back(prefix + std::to_string(sequence));
    EXPECT_EQ(numbers, drawn) << "the held bill " << held << ", the walk-in sale after it " << afterHeld
                              << ", a table's payment, the card sale " << charged << ", the walk-in sale after it "
                              << afterCharged << ", a table's payment";
    for (const Json &row : sales())
        EXPECT_EQ(prefix + std::to_string(row["_id"].get<std::int64_t>()), row["invoiceId"].get<std::string>())
            << "stored under another number than its row's";
    const std::vector<Json> card = sql("SELECT spanAmount FROM invoices WHERE invoiceId = ?", {charged});
    ASSERT_EQ(card.size(), 1u);
    EXPECT_EQ(card.front()["spanAmount"], 10.0) << "the card sale records the charge said approved";
}

// After a declined card at table 6 (tea + juice), nothing is added to the held bill, on any road: the line's "+", a
// tile of the same product or of another, and, for the next user after a restart (whose cart still says what the bill
// is), the "+" again and, on the keyboard page, its raise and a scan. Each is refused with why; the kitchen hears of
// nothing, the server's order is unchanged, and the bill is then paid as the server closed it.
TEST_F(TableHeldBillTest, nothingIsAddedToTheHeldBillOfADeclinedCardOnAnyRoad) {
    openRegister();
    ASSERT_TRUE(runTask(main().fetchProducts(false), 60s).ok());
    const TableSession order = waiterOrder(6, {{6, 1, 5}, {9, 1, 8.75}});
    const std::map<std::int64_t, double> closed{{6, 1}, {9, 1}};
    const std::string number = declineAtTable(order);
    ASSERT_FALSE(number.empty());
    const std::optional<TableOrderClaim> claim = heldClaim();
    ASSERT_TRUE(claim);
    const QString refusal = RightSideNotifier::closedTableOrderText("tables_closed_order_no_additions", *claim);
    const std::size_t printed = kitchen.tickets().size();
    server.clearRequests();

    const auto refused = [&](const char *road, const std::function<void()> &act) {
        SCOPED_TRACE(road);
        dismissToasts();
        act();
        EXPECT_TRUE(processEventsUntil([&] { return toastText(*root) == refusal; }, 5s))
            << "said: " << toastText(*root).toStdString();
        processEventsFor(300ms);
        EXPECT_EQ(cartQuantities(), closed) << "the held bill took an addition";
    };
    refused("the line's \"+\"", [&] { QTest::mouseClick(cartLine(6)->increaseButton(), Qt::LeftButton); });
    refused("a tile of the same product", [&] { tapTile(6); });
    refused("a tile of another product", [&] { tapTile(8); });

    // The next user, after a restart: the bill still says what it is and why it stays as it is.
    restartRegister([&] { signInAs(2, "cashier"); });
    ASSERT_TRUE(processEventsUntil([&] { return panel() && cartQuantities() == closed; }));
    EXPECT_TRUE(processEventsUntil([&] { return panel()->banner()->isVisible(); }));
    EXPECT_EQ(panel()->bannerText()->text(),
              RightSideNotifier::closedTableOrderText("tables_held_bill_banner", *claim));
    refused("the line's \"+\" for the next user",
            [&] { QTest::mouseClick(cartLine(6)->increaseButton(), Qt::LeftButton); });
    // And on the keyboard page.
    restartRegister([&] { useSalePage(false); });
    ASSERT_TRUE(processEventsUntil([&] { return keyboardPage() && cartQuantities() == closed; }));
    KeyboardPosPage &keyboard = *keyboardPage();
    // Its cart says what the bill is there too.
    const auto *kept = keyboard.findChild<QLabel *>(QStringLiteral("heldBillBanner"));
    EXPECT_TRUE(kept && processEventsUntil([&] { return kept->isVisible(); }))
        << "the keyboard page does not say what the held bill is";
    if (kept) {
        EXPECT_EQ(kept->text(), RightSideNotifier::closedTableOrderText("tables_held_bill_banner", *claim));
    }
    refused("the keyboard page's raise", [&] { QTest::mouseClick(keyboard.increaseButton(), Qt::LeftButton); });
    refused("a quantity typed above the line's", [&] {
        root->activateWindow();
        const QRect cell = keyboard.table()->cellRect(0, KeyboardCartModel::Column::quantity);
        ASSERT_FALSE(cell.isEmpty());
        QTest::mouseClick(keyboard.table()->viewport(), Qt::LeftButton, {}, cell.center());
        ASSERT_TRUE(processEventsUntil([&] { return keyboard.table()->quantityEditor() != nullptr; }));
        QLineEdit *editor = keyboard.table()->quantityEditor();
        ASSERT_TRUE(processEventsUntil([&] { return editor->hasFocus(); }));
        // At a person's pace, so the scanner listener does not take the keys for a scan.
        clock.advance(300ms);
        QTest::keyClicks(editor, QStringLiteral("3"));
        clock.advance(300ms);
        QTest::keyClick(editor, Qt::Key_Return);
    });
    // The sale engine's own rule, under the screens' one: a typed quantity it is handed does not raise the bill.
    refused("a raised quantity handed to the sale engine",
            [&] { spawn(sale().setProductQuantity(root.get(), 0, 4), QStringLiteral("test: typed quantity")); });
    refused("a scan", [&] {
        keyboard.barcodeSearch()->field()->setFocus(Qt::OtherFocusReason);
        for (const QChar c : QStringLiteral("SKU-8")) {
            QWidget *focused = QApplication::focusWidget();
            QTest::keyClick(focused ? focused : root.get(), c.toLatin1());
            clock.advance(5ms);
        }
        QWidget *focused = QApplication::focusWidget();
        QTest::keyClick(focused ? focused : root.get(), Qt::Key_Return);
    });

    processEventsFor(500ms);
    EXPECT_EQ(kitchen.tickets().size(), printed) << "the kitchen made food for lines nobody pays";
    EXPECT_EQ(serverQuantities(order.id), closed);
    for (const localserver::ReceivedRequest &request : server.requests())
        EXPECT_FALSE(request.method == "POST" && request.path.rfind(sessionPathOf(order.id), 0) == 0)
            << "sent " << request.path;

    OrderInformation *form = continueToCheckout();
    ASSERT_NE(form, nullptr);
    save(*form, Way::cash);
    const std::vector<Json> stored = sales();
    ASSERT_EQ(stored.size(), 1u) << toastText(*root).toStdString();
    EXPECT_EQ(stored.back()["invoiceId"], number);
    EXPECT_EQ(billed(stored.back()["_id"].get<std::int64_t>()), closed);
    EXPECT_NEAR(stored.back()["total"].get<double>(), claim->amount, 1e-9) << "not the bill the order was closed with";
    EXPECT_EQ(serverStatus(order.id), "closed");
    EXPECT_EQ(serverCloses(order.id), 1);
    // The refusal told of a bill that is paid now: it does not stay over the next sale.
    EXPECT_TRUE(processEventsUntil([&] { return toastText(*root) != refusal; }, 2s))
        << "still says: " << toastText(*root).toStdString();
}

// A start finds the claim of a table order closed for this register with no bill left in the cart and no sale stored
// (the cart's bags were lost): it is kept on record as the cashier's drop is, and its number goes to no later sale.
TEST_F(TableHeldBillTest, aStartThatFindsAClosedOrderWithNoBillLeftKeepsItsNumberAndWritesItInTheSyncLog) {
    openRegister();
    const TableSession order = waiterOrder(5, {{8, 1, 7.5}});
    const std::string number = declineAtTable(order);
    ASSERT_FALSE(number.empty());
    ASSERT_TRUE(heldClaim());
    restartRegister([&] { storage.setBags({LocalStorage::emptyBag()}); });
    const auto logged = [&] {
        const std::vector<SyncLog> rows = valueOf(SyncLogStore::readAll());
        return std::any_of(rows.begin(), rows.end(), [&](const SyncLog &row) {
            return row.refNo == QString::fromStdString(number) && row.syncType == QLatin1String("table");
        });
    };
    EXPECT_TRUE(processEventsUntil(logged)) << "the order closed under " << number << " is on no record";
    EXPECT_NE(sellWalkIn(6), number) << "a walk-in sale holds the number the server closed the order under";
}

// What a stop right after the save of a table's sale leaves on disk: the sale stored under the claim's number and
// time, the claim marked closed, and the paid bag still naming it (and, paid by card, the charge the sale records).
// The next start settles it through the read of the bags alone, before any save: the bag, the claim and the charge
// are gone and nothing of the order is in the cart.
TEST_F(TableHeldBillTest, aStartSettlesTheClaimOfATableSaleStoredBeforeAStop) {
    openRegister();
    player.answer(PlayedTerminal::Answer::approve);
    for (const Way way : {Way::cash, Way::card}) {
        SCOPED_TRACE(way == Way::card ? "card" : "cash");
        const TableSession order = waiterOrder(way == Way::card ? 2 : 1, {{6, 1, 5}});
        OrderInformation *form = payFromTheFloor(order.table_id);
        ASSERT_NE(form, nullptr);
        const BagData bill = *sale().state().selectedBag();
        const std::size_t before = sales().size();
        save(*form, way);
        const std::vector<Json> stored = sales();
        ASSERT_EQ(stored.size(), before + 1);
        ASSERT_EQ(serverStatus(order.id), "closed");
        const Invoice sold = *valueOf(InvoicesDatabase::instance().readInvoiceByInvoiceId(
            QString::fromStdString(stored.back()["invoiceId"].get<std::string>())));
        std::string closeUuid;
        const localserver::Json keys =
            server.store().at("table_session_keys").value("close", localserver::Json::object());
        for (const auto &[uuid, closed] : keys.items())
            if (closed == order.id)
                closeUuid = uuid;
        ASSERT_FALSE(closeUuid.empty());

        restartRegister([&] {
            TableOrderClaim claim;
            claim.closeUuid = QString::fromStdString(closeUuid);
            claim.sessionId = order.id;
            claim.tableId = order.table_id;
            claim.invoiceRef = sold.invoiceId.value_or(QString());
            claim.saleAt = sold.invoiceDateTime.value_or(QString());
            claim.amount = sold.total.value_or(0);
            claim.closed = true;
            TableOrderClaimStore(storage.preferences()).keep(claim);
            BagData left = bill;
            left.table_close_uuid = claim.closeUuid;
            if (way == Way::card) {
                ASSERT_GT(sold.spanAmount.value_or(0), 0);
                CardApprovalStore(storage.preferences())
                    .record(
                        {claim.invoiceRef, sold.spanAmount.value_or(0), claim.saleAt, claim.invoiceRef, claim.saleAt});
                left.card_charge_ref = claim.invoiceRef;
            }
            storage.setBags({left});
        });
        EXPECT_TRUE(processEventsUntil([&] {
            const std::vector<BagData> bags = storage.getBags();
            return !storage.preferences()->contains(TableOrderClaimStore::key) &&
                   !storage.preferences()->contains(CardApprovalStore::key) &&
                   std::none_of(bags.begin(), bags.end(), [](const BagData &bag) { return bag.table_session_id; });
        })) << "the sold bag, its claim or its charge is still there";
        EXPECT_TRUE(cartQuantities().empty()) << "the sold order is in the cart again";
        EXPECT_EQ(sales().size(), before + 1);
    }
}

// The register stops while the customer's ticket of a table's sale is still at the counter printer: when that print
// ends, the screens it was started from are gone and nothing of them is read. The sale stays stored once, the order
// closed under it, and the register starts whole.
TEST_F(TableHeldBillTest, aStopWhileATablesTicketPrintsLeavesTheSaleStoredAndTheNextStartWhole) {
    openRegister();
    const TableSession order = waiterOrder(3, {{8, 1, 7.5}});
    counter.hold(true);
    const int printing = counter.accepted();
    OrderInformation *form = payFromTheFloor(3);
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(processEventsUntil([&] { return form->visaField()->count() > 0 && !form->isBusy(); }));
    QTest::mouseClick(form->findChild<QAbstractButton *>(QStringLiteral("payment_1")), Qt::LeftButton);
    QTest::mouseClick(form->saveButton(), Qt::LeftButton);
    // The held printer takes the ticket and never closes: the print waits for it while the register stops.
    ASSERT_TRUE(processEventsUntil([&] { return counter.accepted() > printing && sales().size() == 1; }, 20s))
        << "the ticket is not printing";
    restartRegister();
    counter.hold(false);
    ASSERT_TRUE(processEventsUntil([&] { return !counter.tickets().empty(); }, 20s));
    ASSERT_TRUE(processEventsUntil([] { return PrintService::activePrintJobs() == 0; }, 20s));
    processEventsFor(200ms);
    EXPECT_EQ(sales().size(), 1u);
    EXPECT_EQ(serverSession(order.id).value("status", std::string()), "closed");
    EXPECT_EQ(serverSession(order.id).value("invoice_ref", std::string()), sales()[0]["invoiceId"].get<std::string>());
    EXPECT_TRUE(cartQuantities().empty()) << "the sold order is in the cart again";
}

// Register 1's card for table 5 (a croissant at 8.75) is declined after the order was closed on the server under
// its number. Nothing changes what the held bill comes to: the touch cart's price list (Wholesale would make it 7.88),
// a customer who buys at Wholesale, the checkout's invoice discount and its coupon are each refused with the words of
// its lines, and the bill is stored as the order was closed: at 8.75, under the close's number.
TEST_F(TableHeldBillTest, nothingChangesWhatAHeldBillComesToAndItIsStoredAsItsOrderWasClosed) {
    openRegister();
    ASSERT_TRUE(runTask(main().fetchProducts(false), 60s).ok());
    ASSERT_TRUE(runTask(main().fetchPriceGroups(true)).ok());
    ASSERT_FALSE(main().state().priceGroups.empty());
    const std::int64_t wholesale = main().state().priceGroups[0].id.value_or(0);
    ASSERT_NO_FATAL_FAILURE(storeListCustomer(501, QStringLiteral("Wholesale buyer"), wholesale));
    const TableSession order = waiterOrder(5, {{5, 1, 8.75}});
    const std::string number = declineAtTable(order);
    ASSERT_FALSE(number.empty());
    const std::optional<TableOrderClaim> claim = heldClaim();
    ASSERT_TRUE(claim);
    ASSERT_NEAR(claim->amount, 8.75, 1e-9);
    const QString refusal = RightSideNotifier::closedTableOrderText("tables_closed_order_lines_fixed", *claim);
    const std::map<std::int64_t, double> closedPrices{{5, 8.75}};

    const struct {
        const char *name;
        std::function<void()> act;
    } roads[] = {
        {"the cart's price list",
         [&] {
             QTest::mouseClick(panel()->selectorsToggle(), Qt::LeftButton);
             QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
             ASSERT_TRUE(processEventsUntil([&] { return panel()->priceGroupField()->count() > 1; }));
             choosePriceList(*panel()->priceGroupField(), QStringLiteral("Wholesale"));
         }},
        {"a customer who buys at another price list",
         [&] { chooseCustomer(*panel()->customerField(), QStringLiteral("Wholesale buyer")); }},
        {"the checkout's invoice discount",
         [&] {
             OrderInformation *form = continueToCheckout();
             ASSERT_NE(form, nullptr);
             QTest::mouseClick(form->findChild<QAbstractButton *>(QStringLiteral("discountChip")), Qt::LeftButton);
             // Where the dialog opens, the cashier gives a tenth off.
             if (processEventsUntil([&] { return openDialog(QStringLiteral("DiscountDialog")) != nullptr; }, 1s)) {
                 auto *dialog = static_cast<DiscountDialog *>(openDialog(QStringLiteral("DiscountDialog")));
                 QTest::mouseClick(dialog->typeButton(1), Qt::LeftButton);
                 QTest::keyClicks(dialog->field(), QStringLiteral("10"));
                 QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
             }
         }},
        {"the checkout's coupon",
         [&] {
             OrderInformation *form = checkout() ? checkout()->form() : continueToCheckout();
             ASSERT_NE(form, nullptr);
             QTest::mouseClick(form->findChild<QAbstractButton *>(QStringLiteral("couponChip")), Qt::LeftButton);
         }},
    };
    for (const auto &road : roads) {
        SCOPED_TRACE(road.name);
        dismissToasts();
        road.act();
        EXPECT_TRUE(processEventsUntil([&] { return toastText(*root) == refusal; }, 5s))
            << "said: " << toastText(*root).toStdString();
        processEventsFor(300ms);
        closeDialogs();
        EXPECT_EQ(cartPrices(), closedPrices) << "the held bill was repriced";
        EXPECT_EQ(sale().state().invoiceDiscount, 0) << "the held bill was discounted";
        EXPECT_FALSE(sale().state().couponCode);
        EXPECT_FALSE(sale().state().selectedUser && sale().state().selectedUser->id == 501)
            << "the customer's price list came with them";
    }
    saveScreenshot(*root, QStringLiteral("table_held_bill_amount_refused_en"));
    leaveCheckout();
    ASSERT_NO_FATAL_FAILURE(showIn(QStringLiteral("ar")));
    dismissToasts();
    QTest::mouseClick(panel()->selectorsToggle(), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    chooseCustomer(*panel()->customerField(), QStringLiteral("Wholesale buyer"));
    EXPECT_TRUE(processEventsUntil([&] { return !toastText(*root).isEmpty(); }, 5s));
    processEventsFor(300ms);
    saveScreenshot(*root, QStringLiteral("table_held_bill_amount_refused_ar"));
    ASSERT_NO_FATAL_FAILURE(showIn(QStringLiteral("en")));
    EXPECT_EQ(cartPrices(), closedPrices);

    OrderInformation *form = continueToCheckout();
    ASSERT_NE(form, nullptr);
    save(*form, Way::cash);
    const std::vector<Json> stored = sales();
    ASSERT_EQ(stored.size(), 1u) << toastText(*root).toStdString();
    EXPECT_EQ(stored.back()["invoiceId"], number);
    EXPECT_NEAR(stored.back()["total"].get<double>(), 8.75, 1e-9) << "not the bill the order was closed with";
    EXPECT_NEAR(stored.back()["cashAmount"].get<double>(), 8.75, 1e-9);
    EXPECT_EQ(serverCloses(order.id), 1);
}

// What a repricing before this register refused it left on disk: a held bill whose line no longer comes to what the
// order was closed for. Its save is refused naming both amounts, in cash and by card, with nothing charged or stored.
TEST_F(TableHeldBillTest, aHeldBillThatNoLongerComesToItsClosedAmountIsNeitherChargedNorStored) {
    openRegister();
    const TableSession order = waiterOrder(6, {{5, 1, 8.75}});
    const std::string number = declineAtTable(order);
    ASSERT_FALSE(number.empty());
    const std::optional<TableOrderClaim> claim = heldClaim();
    ASSERT_TRUE(claim);
    restartRegister([&] {
        std::vector<BagData> bags = storage.getBags();
        for (BagData &bag : bags)
            if (bag.table_close_uuid == claim->closeUuid)
                for (BagProductData &line : *bag.bag_products)
                    line = line.copyWith({.price = 7.875});
        storage.setBags(bags);
    });
    ASSERT_TRUE(processEventsUntil([&] {
        return panel() && cartPrices() == std::map<std::int64_t, double>{{5, 7.875}};
    }));
    const std::size_t before = asked();
    for (const Way way : {Way::cash, Way::card}) {
        SCOPED_TRACE(way == Way::card ? "by card" : "in cash");
        OrderInformation *form = continueToCheckout();
        ASSERT_NE(form, nullptr);
        dismissToasts();
        save(*form, way);
        EXPECT_TRUE(sales().empty()) << "stored at " << sales().front()["total"].get<double>();
        EXPECT_EQ(asked(), before) << "the terminal was asked for a bill its order was not closed for";
        EXPECT_TRUE(toastText(*root).contains(AppHelpers::formatCurrency(8.75)) &&
                    toastText(*root).contains(AppHelpers::formatCurrency(7.88)))
            << "said: " << toastText(*root).toStdString();
        leaveCheckout();
    }
    EXPECT_TRUE(heldClaim());
    EXPECT_NEAR(heldClaim()->amount, 8.75, 1e-9) << "the claim took the amount of the bill as it is now";
}

// The waiter's order at table 3, then 4, is at the Wholesale price list: a dish (product 6 at 10.00, on no list)
// with a modifier that Wholesale prices at 7.88 and that costs 0.50 without a list. This register's card is declined
// after the close, and the register stops; its next start shows the main screen's own list. The held bill still
// comes to the 17.88 its order was closed for, and is stored so, under
// the close's number and with the close's list.
TEST_F(TableHeldBillTest, aHeldBillKeepsThePriceListItsOrderWasClosedWithAcrossAStop) {
    openRegister();
    ASSERT_TRUE(runTask(main().fetchProducts(false), 60s).ok());
    ASSERT_TRUE(runTask(main().fetchPriceGroups(true)).ok());
    ASSERT_FALSE(main().state().priceGroups.empty());
    ASSERT_EQ(main().state().priceGroups[0].nameEn.value_or(QString()), QStringLiteral("Wholesale"));
    const std::int64_t wholesale = main().state().priceGroups[0].id.value_or(0);
    const double closedFor = 10.0 + 7.88;
    // The keyboard page's case stops in its set-up (the floor does not show the second order), not walked yet.
    for (const bool touch : {true}) {
        SCOPED_TRACE(touch ? "touch page" : "keyboard page");
        const std::int64_t tableId = touch ? 3 : 4;
        const TableSession opened = sessionOf(waiter.openTable(newUuid(), tableId));
        TableSessionItem dish;
        dish.client_item_uuid = newUuid();
        dish.product_id = 6;
        dish.variation_id = catalogueProduct(6).defaultVariation->id;
        dish.unit_id = 1;
        dish.product_name = catalogueProduct(6).name;
        dish.quantity = 1;
        dish.unit_price = 10.0;
        dish.modifiers = std::vector<Json>{Json{{"id", 900},
                                                {"sub_group_id", 7},
                                                {"product_id", 5},
                                                {"variation_id", 50},
                                                {"unit_id", 1},
                                                {"price", 0.5},
                                                {"quantity", 1.0},
                                                {"product_name", "Extra"}}};
        const TableSession withDish = sessionOf(waiter.addItems(opened.version, {dish}, opened.id));
        TableSessionMetaChange list;
        list.priceList = true;
        list.priceListId = wholesale;
        const TableSession order = sessionOf(waiter.updateMeta(withDish.id, list));
        const std::string number = declineAtTable(order);
        ASSERT_FALSE(number.empty());
        const std::optional<TableOrderClaim> claim = heldClaim();
        ASSERT_TRUE(claim);
        ASSERT_NEAR(claim->amount, closedFor, 1e-9) << "the order was not closed at Wholesale";

        restartRegister([&] { useSalePage(touch); });
        ASSERT_TRUE(processEventsUntil([&] { return !main().state().isPriceGroupsLoading && heldClaim(); }));
        if (touch) {
            processEventsFor(300ms);
            saveScreenshot(*root, QStringLiteral("table_held_bill_list_after_stop_en"));
            ASSERT_NO_FATAL_FAILURE(showIn(QStringLiteral("ar")));
            processEventsFor(300ms);
            saveScreenshot(*root, QStringLiteral("table_held_bill_list_after_stop_ar"));
            ASSERT_NO_FATAL_FAILURE(showIn(QStringLiteral("en")));
        }
        // Every cart sells at the one list the main screen shows: a cart shown beside the bill is at the list shown
        // before the bill's took its place, and the bill at its own once shown again.
        const auto listShown = [&](std::optional<std::int64_t> id) {
            const std::optional<PriceGroup> &shown = main().state().selectedPriceGroup;
            return (shown ? shown->id : std::nullopt) == id && sale().state().selectedPriceGroupId == id;
        };
        ASSERT_TRUE(processEventsUntil([&] { return listShown(wholesale); }));
        QTest::mouseClick(panel()->addBagButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return panel()->bagTab(1) != nullptr; }));
        QTest::mouseClick(panel()->bagTab(1), Qt::LeftButton);
        EXPECT_TRUE(processEventsUntil([&] { return sale().state().selectedBagIndex == 1 && listShown(std::nullopt); }))
            << "the cart beside the bill took its list";
        ASSERT_NO_FATAL_FAILURE(tapTile(5));
        const auto walkInLines = [&] {
            const BagData *bag = sale().state().selectedBag();
            return bag && bag->bag_products ? *bag->bag_products : std::vector<BagProductData>{};
        };
        ASSERT_TRUE(processEventsUntil([&] { return walkInLines().size() == 1; }));
        EXPECT_NEAR(walkInLines().front().price.value_or(0), 8.75, 1e-9) << "the walk-in sale is priced at Wholesale";
        QTest::mouseClick(panel()->bagTab(0), Qt::LeftButton);
        EXPECT_TRUE(processEventsUntil([&] { return sale().state().selectedBagIndex == 0 && listShown(wholesale); }));
        OrderInformation *form = continueToCheckout();
        ASSERT_NE(form, nullptr);
        EXPECT_TRUE(processEventsUntil([&] {
            return checkout()->priceInfo()->grandTotalText() == AppHelpers::formatCurrency(closedFor);
        })) << "the checkout shows "
            << checkout()->priceInfo()->grandTotalText().toStdString();
        if (!touch)
            saveScreenshot(*root, QStringLiteral("table_held_bill_list_after_stop_keyboard_en"));
        dismissToasts();
        const std::size_t before = sales().size();
        save(*form, Way::cash);
        const std::vector<Json> stored = sales();
        ASSERT_EQ(stored.size(), before + 1) << "said: " << toastText(*root).toStdString();
        EXPECT_EQ(stored.back()["invoiceId"], number);
        EXPECT_NEAR(stored.back()["total"].get<double>(), closedFor, 1e-9);
        EXPECT_NEAR(stored.back()["cashAmount"].get<double>(), closedFor, 1e-9);
        EXPECT_EQ(sql("SELECT priceGroupId FROM invoices WHERE invoiceId = ?", {number}).front()["priceGroupId"],
                  Json(wholesale));
        EXPECT_EQ(serverCloses(order.id), 1);
        EXPECT_FALSE(heldClaim()) << "the claim outlived its sale";
        leaveCheckout();
    }
}

// After a declined card at table 6 (tea, 3.75) the cashier signs out and a waiter who may not close orders signs in:
// the held bill stays in the cart whatever the waiter presses, the bin on either sale page refused with why, and no
// question is asked. The cashier who signs in next drops it: the sync log's row names who did, and the log's Clear
// keeps it, saying so.
TEST_F(TableHeldBillTest, onlyAUserWhoMayCloseOrdersDropsAHeldBillAndTheRecordNamesThemAndOutlivesTheLogsClear) {
    openRegister();
    const TableSession order = waiterOrder(6, {{1, 1, 3.75}});
    const std::string number = declineAtTable(order);
    ASSERT_FALSE(number.empty());
    const std::optional<TableOrderClaim> claim = heldClaim();
    ASSERT_TRUE(claim);
    const std::map<std::int64_t, double> closed{{1, 1}};
    const QString refusal = RightSideNotifier::closedTableOrderText("tables_closed_order_drop_no_right", *claim);

    Permission waiterRights;
    waiterRights.waiterUserOnly = 1;
    waiterRights.waiterCloseOrder = 0;
    const auto binRefused = [&](const char *page, QAbstractButton *bin) {
        SCOPED_TRACE(page);
        ASSERT_NE(bin, nullptr);
        dismissToasts();
        QTest::mouseClick(bin, Qt::LeftButton);
        EXPECT_TRUE(processEventsUntil([&] { return toastText(*root) == refusal; }, 5s))
            << "said: " << toastText(*root).toStdString();
        EXPECT_EQ(question(), nullptr) << "the waiter is asked whether to leave the order unpaid";
        if (question())
            QTest::mouseClick(question()->cancelButton(), Qt::LeftButton);
        processEventsFor(300ms);
        EXPECT_EQ(cartQuantities(), closed) << "the held bill left the cart";
        EXPECT_TRUE(heldClaim()) << "the claim was dropped";
    };
    restartRegister([&] {
        signInAs(3, "waiter");
        rights = waiterRights;
    });
    ASSERT_TRUE(processEventsUntil([&] { return panel() && cartQuantities() == closed; }));
    binRefused("the touch cart", cart()->clearButton());
    saveScreenshot(*root, QStringLiteral("table_held_bill_drop_refused_en"));
    ASSERT_NO_FATAL_FAILURE(showIn(QStringLiteral("ar")));
    QTest::mouseClick(cart()->clearButton(), Qt::LeftButton);
    EXPECT_TRUE(processEventsUntil([&] { return !toastText(*root).isEmpty(); }, 5s));
    processEventsFor(300ms);
    saveScreenshot(*root, QStringLiteral("table_held_bill_drop_refused_ar"));
    ASSERT_NO_FATAL_FAILURE(showIn(QStringLiteral("en")));
    // The waiter's Save is refused as before: the bill stays for a user who may close orders.
    OrderInformation *form = continueToCheckout();
    ASSERT_NE(form, nullptr);
    save(*form, Way::cash);
    EXPECT_TRUE(sales().empty());
    EXPECT_EQ(toastText(*root), localized("waiter_no_permission_close_order"));
    leaveCheckout();
    restartRegister([&] { useSalePage(false); });
    ASSERT_TRUE(processEventsUntil([&] { return keyboardPage() && cartQuantities() == closed; }));
    binRefused("the keyboard page", keyboardPage()->clearAllButton());

    // The cashier drops it.
    restartRegister([&] {
        useSalePage(true);
        signInAs(2, "cashier");
        rights.reset();
    });
    ASSERT_TRUE(processEventsUntil([&] { return panel() && cartQuantities() == closed; }));
    QTest::mouseClick(cart()->clearButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return question() != nullptr; })) << "dropped without a word";
    QTest::mouseClick(question()->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return cartQuantities().empty(); }));
    const auto recordOf = [&] {
        std::optional<SyncLog> found;
        for (const SyncLog &row : valueOf(SyncLogStore::readAll()))
            if (row.refNo == QString::fromStdString(number) && row.syncType == SyncLogStore::tableOrderSyncType)
                found = row;
        return found;
    };
    ASSERT_TRUE(processEventsUntil([&] { return recordOf().has_value(); }));
    EXPECT_TRUE(recordOf()->message.value_or(QString()).contains(QStringLiteral("cashier")))
        << "the record names nobody: " << recordOf()->message.value_or(QString()).toStdString();

    // The log's Clear keeps it.
    QTest::mouseClick(page()->findChild<QToolButton *>(QStringLiteral("unsyncedBadge")), Qt::LeftButton);
    SyncLogDialog *log = nullptr;
    ASSERT_TRUE(processEventsUntil([&] {
        log = root->findChild<SyncLogDialog *>();
        return log && !log->isLoading();
    }));
    dismissToasts();
    QTest::mouseClick(log->clearButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return !toastText(*root).isEmpty() && !log->isLoading(); }, 5s));
    EXPECT_EQ(toastText(*root), localized("sync_log_table_rows_kept"));
    EXPECT_TRUE(recordOf()) << "the only record of an order left unpaid was cleared";
    EXPECT_TRUE(std::any_of(log->rows().begin(), log->rows().end(), [&](const SyncLog &row) {
        return row.refNo == QString::fromStdString(number);
    })) << "the dialog no longer shows it";
    saveScreenshot(*root, QStringLiteral("table_held_bill_log_cleared_en"));
    closeDialogs();
    ASSERT_NO_FATAL_FAILURE(showIn(QStringLiteral("ar")));
    QTest::mouseClick(page()->findChild<QToolButton *>(QStringLiteral("unsyncedBadge")), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] {
        log = root->findChild<SyncLogDialog *>();
        return log && log->isVisible() && !log->isLoading();
    }));
    dismissToasts();
    QTest::mouseClick(log->clearButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return !toastText(*root).isEmpty() && !log->isLoading(); }, 5s));
    processEventsFor(300ms);
    saveScreenshot(*root, QStringLiteral("table_held_bill_log_cleared_ar"));
    closeDialogs();
    ASSERT_NO_FATAL_FAILURE(showIn(QStringLiteral("en")));
    EXPECT_EQ(serverStatus(order.id), "closed");
}

// The held bill of a declined card is paid by another card and the terminal never answers: the charge's outcome is not
// known. The cart no longer says the bill is not paid yet: on both sale pages it says that a card payment of the bill
// awaits its answer and that Save settles it, and its bin keeps it (clearing it would leave a charged card with no
// sale).
TEST_F(TableHeldBillTest, aHeldBillWhoseCardPaymentHasNoKnownOutcomeSaysSoOnBothSalePages) {
    openRegister();
    const TableSession order = waiterOrder(3, {{8, 1, 7.5}});
    const std::string number = declineAtTable(order);
    ASSERT_FALSE(number.empty());
    const std::optional<TableOrderClaim> claim = heldClaim();
    ASSERT_TRUE(claim);
    player.answer(PlayedTerminal::Answer::silent);
    OrderInformation *form = continueToCheckout();
    ASSERT_NE(form, nullptr);
    save(*form, Way::card);
    ASSERT_TRUE(processEventsUntil([&] {
        const std::vector<CardApproval> kept = CardApprovalStore(storage.preferences()).all();
        return std::any_of(kept.begin(), kept.end(), [](const CardApproval &charge) { return charge.pending; });
    })) << "the charge is not kept as pending";
    leaveCheckout();
    const QString said = RightSideNotifier::closedTableOrderText("tables_held_bill_charge_pending_banner", *claim)
                             .arg(AppHelpers::isolateLeftToRight(AppHelpers::formatCurrency(claim->amount)));
    EXPECT_TRUE(processEventsUntil([&] { return panel()->bannerText()->text() == said; }))
        << "the banner says: " << panel()->bannerText()->text().toStdString();
    EXPECT_TRUE(panel()->banner()->isVisible());
    saveScreenshot(*root, QStringLiteral("table_held_bill_charge_pending_en"));
    ASSERT_NO_FATAL_FAILURE(showIn(QStringLiteral("ar")));
    ASSERT_TRUE(processEventsUntil([&] { return panel() && panel()->banner()->isVisible(); }));
    saveScreenshot(*root, QStringLiteral("table_held_bill_charge_pending_ar"));
    ASSERT_NO_FATAL_FAILURE(showIn(QStringLiteral("en")));
    ASSERT_TRUE(processEventsUntil([&] { return panel() && cart(); }));
    dismissToasts();
    QTest::mouseClick(cart()->clearButton(), Qt::LeftButton);
    processEventsFor(300ms);
    EXPECT_EQ(question(), nullptr) << "asked whether to clear a bill whose card may be charged";
    if (question())
        QTest::mouseClick(question()->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(cartQuantities(), (std::map<std::int64_t, double>{{8, 1}}));

    restartRegister([&] { useSalePage(false); });
    ASSERT_TRUE(processEventsUntil([&] { return keyboardPage() != nullptr; }));
    const auto *banner = keyboardPage()->findChild<QLabel *>(QStringLiteral("heldBillBanner"));
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(processEventsUntil([&] { return banner->isVisible() && banner->text() == said; }))
        << "the keyboard page says: " << banner->text().toStdString();
    saveScreenshot(*root, QStringLiteral("table_held_bill_charge_pending_keyboard_en"));
    EXPECT_TRUE(sales().empty());
}

// The controls a user can reach while a held table bill is in the cart, as the developers' guide's table of that state
// lists them, each pressed where a user presses it.
class HeldBillControlsTest : public TableHeldBillTest {
protected:
    static constexpr int invoicesTab = 1;

    Setting storedSettings() const override {
        Setting setting = TableHeldBillTest::storedSettings();
        setting.call_invoice = 1;
        return setting;
    }
    void addServices(MainPageServices &services) override {
        TableHeldBillTest::addServices(services);
        services.tabPage = [floorOnly = services.tabPage](int index, ProviderContainer &screens) -> QWidget * {
            return index == invoicesTab ? new OrdersTablesPage(screens) : floorOnly(index, screens);
        };
    }

    // The bag holding the bill of `claim`, as stored.
    std::optional<BagData> heldBag(const TableOrderClaim &claim) const {
        for (const BagData &bag : storage.getBags())
            if (bag.table_close_uuid == claim.closeUuid)
                return bag;
        return std::nullopt;
    }
    // Each product's quantity and price in `bag`.
    static std::map<std::int64_t, std::pair<double, double>> linesOf(const std::optional<BagData> &bag) {
        std::map<std::int64_t, std::pair<double, double>> lines;
        if (bag)
            for (const BagProductData &line : bag->bag_products.value_or(std::vector<BagProductData>{}))
                lines[line.productId.value_or(0)] = {line.quantity.value_or(0), line.price.value_or(0)};
        return lines;
    }
    void storeCustomer(std::int64_t id, const QString &name) {
        Customer customer;
        customer.id = id;
        customer.name = name;
        customer.isDisable = 0;
        ASSERT_TRUE(runTask(CustomersDatabase::instance().upsertServerCustomer(customer)).ok());
        ASSERT_TRUE(runTask(sale().fetchUsers()).ok());
    }
    // A drag of the line towards its start reveals its delete action, which the cashier then presses.
    static void swipeToDelete(CartOrderItem *line) {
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
    // The invoices tab's row action `entry` on its newest sale.
    void newestInvoiceAction(const char *entry) {
        main().changeIndex(invoicesTab);
        ASSERT_TRUE(processEventsUntil([&] { return page()->tabPage(invoicesTab) != nullptr; }));
        chooseRowMenuEntry(invoicesTab, 0, entry);
    }
    // The keyboard page's quantity cell of the first line typed to `text`, at a person's pace.
    void typeQuantity(const QString &text) {
        KeyboardPosPage &keyboard = *keyboardPage();
        root->activateWindow();
        const QRect cell = keyboard.table()->cellRect(0, KeyboardCartModel::Column::quantity);
        ASSERT_FALSE(cell.isEmpty());
        QTest::mouseClick(keyboard.table()->viewport(), Qt::LeftButton, {}, cell.center());
        ASSERT_TRUE(processEventsUntil([&] { return keyboard.table()->quantityEditor() != nullptr; }));
        QLineEdit *editor = keyboard.table()->quantityEditor();
        ASSERT_TRUE(processEventsUntil([&] { return editor->hasFocus(); }));
        for (const QChar c : text) {
            clock.advance(300ms);
            QTest::keyClicks(editor, QString(c));
        }
        clock.advance(300ms);
        QTest::keyClick(editor, Qt::Key_Return);
    }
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
    // What the floor said since it was last asked.
    QStringList floorSaid;
    QMetaObject::Connection floorWatch;
    void watchTheFloor() {
        QObject::disconnect(floorWatch);
        if (TablesFloorPage *floor = floorPage())
            floorWatch = QObject::connect(floor, &TablesFloorPage::messageShown, floor,
                                          [this](const QString &text) { floorSaid << text; });
    }
};

// One held bill (table 5: two croissants and a tea, a tenth off at its checkout, the card declined), walked through
// every control of its table in DEVELOPERS.md on both sale pages, the floor, the invoices list, across a stop and for a
// waiter: each does what its row says, and after each the bill is as its order was closed, nothing is stored, the
// kitchen hears of nothing and the server's order is unchanged. It is then paid, at the amount it was closed for.
TEST_F(HeldBillControlsTest, everyControlOfAHeldBillDoesWhatItsRowSays) {
    // A cashier who may type prices and give discounts: the line's price is offered only to such a user.
    Permission cashier;
    cashier.canEditProductPrice = 1;
    cashier.canDiscountProduct = 1;
    cashier.canDiscountInvoice = 1;
    cashier.canEditInvoice = 1;
    cashier.allowedDiscountPercent = 100;
    rights = cashier;
    openRegister();
    ASSERT_TRUE(runTask(main().fetchProducts(false), 60s).ok());
    ASSERT_TRUE(runTask(main().fetchPriceGroups(true)).ok());
    ASSERT_FALSE(main().state().priceGroups.empty());
    ASSERT_NO_FATAL_FAILURE(
        storeListCustomer(501, QStringLiteral("Wholesale buyer"), main().state().priceGroups[0].id.value_or(0)));
    ASSERT_NO_FATAL_FAILURE(storeCustomer(502, QStringLiteral("Plain buyer")));
    PosTemplate wholesalePreset;
    wholesalePreset.id = 2;
    wholesalePreset.name = QStringLiteral("بيع جملة");
    wholesalePreset.nameEn = QStringLiteral("Wholesale");
    wholesalePreset.priceGroupId = main().state().priceGroups[0].id;
    wholesalePreset.status = 1;
    ASSERT_TRUE(runTask(PosTemplatesDatabase::instance().syncAll({wholesalePreset})).ok());
    ASSERT_FALSE(sellWalkIn(6).empty()) << "no stored sale for the invoices list";
    const TableSession order = waiterOrder(5, {{5, 2, 8.75}, {1, 1, 3.75}});

    player.answer(PlayedTerminal::Answer::decline);
    OrderInformation *form = payFromTheFloor(order.table_id);
    ASSERT_NE(form, nullptr);
    QTest::mouseClick(form->findChild<QAbstractButton *>(QStringLiteral("discountChip")), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return openDialog(QStringLiteral("DiscountDialog")) != nullptr; }));
    auto *discount = static_cast<DiscountDialog *>(openDialog(QStringLiteral("DiscountDialog")));
    QTest::mouseClick(discount->typeButton(1), Qt::LeftButton);
    QTest::keyClicks(discount->field(), QStringLiteral("10"));
    QTest::mouseClick(discount->applyButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return sale().state().invoiceDiscount == 10; }));
    save(*form, Way::card);
    leaveCheckout();
    main().changeIndex(MainPage::saleTab);
    player.answer(PlayedTerminal::Answer::approve);
    const std::optional<TableOrderClaim> claim = heldClaim();
    ASSERT_TRUE(claim) << "the order was not closed for the card";
    ASSERT_NEAR(claim->amount, 21.25 * 0.9, 0.005);
    const auto closedLines = linesOf(heldBag(*claim));
    ASSERT_EQ(closedLines.size(), 2u);
    const std::map<std::int64_t, double> serverLines = serverQuantities(order.id);
    const std::size_t stored = sales().size();
    std::size_t printed = kitchen.tickets().size();

    const auto text = [&claim](const char *key) { return RightSideNotifier::closedTableOrderText(key, *claim); };
    const QString noAdditions = text("tables_closed_order_no_additions");
    const QString fixed = text("tables_closed_order_lines_fixed");
    const QString payFirst = text("tables_closed_order_pay_first");
    const QString amountDue = AppHelpers::formatCurrency(claim->amount);
    const auto checkoutForm = [&] { return checkout() ? checkout()->form() : continueToCheckout(); };
    const auto bannerSaysTheBill = [&] {
        return panel() && panel()->banner()->isVisible() && !panel()->bannerCancel()->isVisible() &&
               panel()->bannerText()->text() == text("tables_held_bill_banner");
    };
    const auto discountedAsClosed = [&] {
        return sale().state().invoiceDiscount == 10 && sale().state().paginateResponse &&
               AppHelpers::paidMatchesTotal(sale().state().paginateResponse->total_price, claim->amount);
    };

    struct Row {
        const char *control;
        const char *where;
        std::function<void()> act;
        QString says;                    // the refusal shown; none for a control that is allowed
        std::function<bool()> then = {}; // what must hold after it
    };
    const auto walk = [&](const std::vector<Row> &rows) {
        for (const Row &row : rows) {
            SCOPED_TRACE(std::string(row.control) + " | " + row.where);
            dismissToasts();
            floorSaid.clear();
            row.act();
            if (!row.says.isEmpty()) {
                EXPECT_TRUE(processEventsUntil(
                    [&] { return toastText(*root) == row.says || floorSaid.contains(row.says); }, 5s))
                    << "said: " << toastText(*root).toStdString() << " "
                    << floorSaid.join(QLatin1Char('|')).toStdString();
            }
            if (row.then) {
                EXPECT_TRUE(processEventsUntil(row.then, 5s))
                    << "it did not do what its row says; the cart comes to "
                    << (sale().state().paginateResponse ? sale().state().paginateResponse->total_price : -1)
                    << " with an invoice discount of " << sale().state().invoiceDiscount << ", the checkout asks "
                    << (checkout() ? checkout()->form()->cashField()->text().toStdString() : std::string("-"));
            }
            processEventsFor(200ms);
            closeDialogs();
            EXPECT_EQ(linesOf(heldBag(*claim)), closedLines) << "the held bill changed";
            EXPECT_TRUE(heldClaim() && heldClaim()->closeUuid == claim->closeUuid &&
                        std::abs(heldClaim()->amount - claim->amount) < 1e-9)
                << "the claim changed or went";
            EXPECT_EQ(sales().size(), stored) << "a sale was stored";
            EXPECT_EQ(kitchen.tickets().size(), printed) << "the kitchen heard of it";
            EXPECT_EQ(serverQuantities(order.id), serverLines);
            EXPECT_EQ(serverStatus(order.id), "closed");
        }
    };

    ASSERT_TRUE(processEventsUntil(bannerSaysTheBill));
    walk({
        {"a product tile", "touch page", [&] { tapTile(8); }, noAdditions},
        {"\"+\" of a line", "touch cart", [&] { QTest::mouseClick(cartLine(5)->increaseButton(), Qt::LeftButton); },
         noAdditions},
        {"\"−\" of a line", "touch cart", [&] { QTest::mouseClick(cartLine(5)->decreaseButton(), Qt::LeftButton); },
         fixed},
        {"a line's delete", "touch cart", [&] { swipeToDelete(cartLine(5)); }, fixed},
        {"a line's price", "touch cart", [&] { QTest::mouseClick(cartLine(5)->priceLabel(), Qt::LeftButton); }, fixed},
        {"a line's discount", "touch cart", [&] { QTest::mouseClick(cartLine(5)->discountButton(), Qt::LeftButton); },
         fixed},
        {"a line's note",
         "touch cart",
         [&] {
             QTest::mouseClick(cartLine(5)->noteButton(), Qt::LeftButton);
             ASSERT_TRUE(
                 processEventsUntil([&] { return openDialog(QStringLiteral("ProductNoteDialog")) != nullptr; }));
             auto *note = static_cast<ProductNoteDialog *>(openDialog(QStringLiteral("ProductNoteDialog")));
             QTest::keyClicks(note->noteField()->field(), QStringLiteral("warm"));
             QTest::mouseClick(note->saveButton(), Qt::LeftButton);
         },
         {},
         [&] { return cartLine(5) && cartLine(5)->line().note == QStringLiteral("warm"); }},
        {"the price list", "touch cart",
         [&] {
             QTest::mouseClick(panel()->selectorsToggle(), Qt::LeftButton);
             QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
             ASSERT_TRUE(processEventsUntil([&] { return panel()->priceGroupField()->count() > 1; }));
             choosePriceList(*panel()->priceGroupField(), QStringLiteral("Wholesale"));
         },
         fixed, [&] { return !main().state().selectedPriceGroup; }},
        {"a customer who brings another price list", "touch cart",
         [&] { chooseCustomer(*panel()->customerField(), QStringLiteral("Wholesale buyer")); }, fixed,
         [&] { return !sale().state().selectedUser; }},
        {"a customer with no price list",
         "touch cart",
         [&] { chooseCustomer(*panel()->customerField(), QStringLiteral("Plain buyer")); },
         {},
         [&] { return sale().state().selectedUser && sale().state().selectedUser->id == 502; }},
        {"a sale preset with a price list", "app bar",
         [&] {
             QTest::mouseClick(root->findChild<QAbstractButton *>(QStringLiteral("templatesButton")), Qt::LeftButton);
             ASSERT_TRUE(processEventsUntil([&] {
                 auto *presets = static_cast<PosTemplateSelectionDialog *>(
                     openDialog(QStringLiteral("PosTemplateSelectionDialog")));
                 return presets && !presets->isLoading();
             }));
             QWidget *presets = openDialog(QStringLiteral("PosTemplateSelectionDialog"));
             QTest::mouseClick(presets->findChild<QAbstractButton *>(QStringLiteral("template_2")), Qt::LeftButton);
         },
         fixed, [&] { return !main().state().selectedPriceGroup; }},
        {"back to tables", "touch cart", [] {}, {}, bannerSaysTheBill},
        {"a stop",
         "the register",
         [&] {
             restartRegister();
             main().changeIndex(MainPage::saleTab);
         },
         {},
         [&] { return bannerSaysTheBill() && discountedAsClosed(); }},
        {"new cart",
         "touch cart",
         [&] { QTest::mouseClick(panel()->addBagButton(), Qt::LeftButton); },
         {},
         [&] { return sale().state().bags.size() == 2; }},
        {"the cart tab's close",
         "touch cart",
         [] {},
         {},
         [&] { return panel()->bagTabClose(0) == nullptr && panel()->bagTabClose(1) != nullptr; }},
        {"cart switch",
         "touch cart",
         [&] { QTest::mouseClick(panel()->bagTab(0), Qt::LeftButton); },
         {},
         [&] { return sale().state().selectedBagIndex == 0 && bannerSaysTheBill() && discountedAsClosed(); }},
        {"the cart's continue",
         "touch cart",
         [&] { continueToCheckout(); },
         {},
         [&] { return checkout() && checkout()->priceInfo()->grandTotalText() == amountDue; }},
        {"call invoice", "checkout", [&] { QTest::mouseClick(checkoutForm()->callButton(), Qt::LeftButton); },
         localized("tables_call_invoice_refused")},
        {"the invoice discount", "checkout",
         [&] {
             QTest::mouseClick(checkoutForm()->findChild<QAbstractButton *>(QStringLiteral("discountChip")),
                               Qt::LeftButton);
         },
         fixed},
        {"the coupon", "checkout",
         [&] {
             QTest::mouseClick(checkoutForm()->findChild<QAbstractButton *>(QStringLiteral("couponChip")),
                               Qt::LeftButton);
         },
         fixed},
        {"the checkout's back link",
         "checkout",
         [&] { leaveCheckout(); },
         {},
         [&] { return !checkout() && discountedAsClosed(); }},
        {"a free table", "floor",
         [&] {
             main().changeIndex(MainPage::tablesTab);
             ASSERT_TRUE(processEventsUntil([&] { return floorPage() != nullptr; }, 10s));
             ASSERT_TRUE(runTask(container().read(tablesFloorProvider).refresh(true)).ok());
             ASSERT_TRUE(processEventsUntil([&] {
                 TableCard *card = floorPage()->cardOf(2);
                 return card && card->isVisible() && floorPage()->runningFlows() == 0;
             }));
             watchTheFloor();
             QTest::mouseClick(floorPage()->cardOf(2), Qt::LeftButton);
         },
         payFirst},
        {"a refund of a stored sale", "invoices list", [&] { newestInvoiceAction("refund_invoice"); }, payFirst,
         [&] { return !sale().state().refundSourceInvoice; }},
        {"an edit of a stored sale", "invoices list", [&] { newestInvoiceAction("edit_invoice"); }, payFirst,
         [&] { return !sale().state().isEditing; }},
        {"a new order on the same table",
         "the other register",
         [&] {
             EXPECT_NE(waiterOrder(order.table_id, {{8, 1, 7.5}}).id, order.id);
         },
         {}},
    });
    // Another table's order, from its sheet: print, move and cancel act on that order as they do without a held bill.
    const TableSession other = waiterOrder(3, {{8, 1, 7.5}});
    const auto sheetTile = [&](std::int64_t tableId, const char *tile) {
        main().changeIndex(MainPage::tablesTab);
        ASSERT_TRUE(processEventsUntil([&] { return floorPage() != nullptr; }, 10s));
        ASSERT_TRUE(runTask(container().read(tablesFloorProvider).refresh(true)).ok());
        ASSERT_TRUE(processEventsUntil([&] {
            TableCard *card = floorPage()->cardOf(tableId);
            return card && card->isVisible() && card->isOccupied() && floorPage()->runningFlows() == 0;
        }));
        QTest::mouseClick(floorPage()->cardOf(tableId), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return sheetShown() != nullptr; }));
        auto *pressed = sheetShown()->findChild<QAbstractButton *>(QString::fromLatin1(tile));
        ASSERT_NE(pressed, nullptr) << tile;
        QTest::mouseClick(pressed, Qt::LeftButton);
    };
    const std::size_t checks = counter.tickets().size();
    std::int64_t movedTo = 0;
    walk({
        {"a table's sheet: print",
         "floor",
         [&] { sheetTile(3, "tilePrint"); },
         {},
         [&] { return counter.tickets().size() == checks + 1; }},
        {"a table's sheet: move",
         "floor",
         [&] {
             sheetTile(3, "tileTransferTable");
             QWidget *dialog = nullptr;
             ASSERT_TRUE(processEventsUntil(
                 [&] { return (dialog = openDialog(QStringLiteral("TransferTableDialog"))) != nullptr; }));
             QTest::mouseClick(dialog->findChild<QWidget *>(QStringLiteral("transferTile0")), Qt::LeftButton);
             QTest::mouseClick(dialog->findChild<QAbstractButton *>(QStringLiteral("transferConfirm")), Qt::LeftButton);
         },
         {},
         [&] {
             movedTo = serverSession(other.id).value("table_id", std::int64_t(0));
             return movedTo != 0 && movedTo != 3;
         }},
        {"a table's sheet: cancel",
         "floor",
         [&] {
             closeDialogs();
             sheetTile(movedTo, "tileCancel");
             QWidget *confirm = nullptr;
             ASSERT_TRUE(processEventsUntil(
                 [&] { return (confirm = openDialog(QStringLiteral("CancelOrderConfirm"))) != nullptr; }));
             QTest::mouseClick(confirm->findChild<QAbstractButton *>(QStringLiteral("confirmYes")), Qt::LeftButton);
         },
         {},
         [&] {
             // The kitchen hears of that order's cancel, and of nothing of the bill.
             if (serverStatus(other.id) != "closed" || kitchen.tickets().size() != printed + 1)
                 return false;
             printed = kitchen.tickets().size();
             return true;
         }},
    });
    closeDialogs();
    main().changeIndex(MainPage::saleTab);
    ASSERT_TRUE(processEventsUntil(bannerSaysTheBill));
    saveScreenshot(*root, QStringLiteral("held_bill_controls_touch_en"));
    ASSERT_NO_FATAL_FAILURE(showIn(QStringLiteral("ar")));
    main().changeIndex(MainPage::saleTab);
    ASSERT_TRUE(processEventsUntil([&] { return panel() && panel()->banner()->isVisible(); }));
    saveScreenshot(*root, QStringLiteral("held_bill_controls_touch_ar"));
    ASSERT_NO_FATAL_FAILURE(showIn(QStringLiteral("en")));

    restartRegister([&] { useSalePage(false); });
    ASSERT_TRUE(processEventsUntil([&] { return keyboardPage() != nullptr; }));
    KeyboardPosPage &keyboard = *keyboardPage();
    ASSERT_TRUE(runTask(main().fetchPriceGroups(true)).ok());
    ASSERT_TRUE(processEventsUntil([&] { return keyboard.priceGroupField()->count() > 0; }));
    walk({
        {"raise", "keyboard page", [&] { QTest::mouseClick(keyboard.increaseButton(), Qt::LeftButton); }, noAdditions},
        {"lower", "keyboard page", [&] { QTest::mouseClick(keyboard.decreaseButton(), Qt::LeftButton); }, fixed},
        {"a quantity typed above the line's", "keyboard page", [&] { typeQuantity(QStringLiteral("3")); }, noAdditions},
        {"a quantity typed below the line's", "keyboard page", [&] { typeQuantity(QStringLiteral("1")); }, fixed},
        {"clear item", "keyboard page", [&] { QTest::mouseClick(keyboard.clearItemButton(), Qt::LeftButton); }, fixed},
        {"a scan", "keyboard page", [&] { scan(QStringLiteral("SKU-8")); }, noAdditions},
        {"the price list", "keyboard page",
         [&] { choosePriceList(*keyboard.priceGroupField(), QStringLiteral("Wholesale")); }, fixed,
         [&] { return !main().state().selectedPriceGroup; }},
        {"the invoice note",
         "keyboard page",
         [&] { QTest::mouseClick(keyboard.noteButton(), Qt::LeftButton); },
         {},
         [&] { return openDialog(QStringLiteral("NoteDialog")) != nullptr; }},
        {"the banner",
         "keyboard page",
         [] {},
         {},
         [&] {
             const auto *banner = keyboard.findChild<QLabel *>(QStringLiteral("heldBillBanner"));
             return banner && banner->isVisible() && banner->text() == text("tables_held_bill_banner");
         }},
    });
    saveScreenshot(*root, QStringLiteral("held_bill_controls_keyboard_en"));
    ASSERT_NO_FATAL_FAILURE(showIn(QStringLiteral("ar")));
    ASSERT_TRUE(processEventsUntil([&] {
        const auto *banner =
            keyboardPage() ? keyboardPage()->findChild<QLabel *>(QStringLiteral("heldBillBanner")) : nullptr;
        return banner && banner->isVisible();
    }));
    saveScreenshot(*root, QStringLiteral("held_bill_controls_keyboard_ar"));
    ASSERT_NO_FATAL_FAILURE(showIn(QStringLiteral("en")));

    // A waiter who may give the bill's discount but not close orders.
    Permission waiterRights = cashier;
    waiterRights.waiterUserOnly = 1;
    waiterRights.waiterCloseOrder = 0;
    walk({
        {"sign-out",
         "rail",
         [&] {
             main().changeIndex(MainPage::saleTab);
             QTest::mouseClick(page()->findChild<QToolButton *>(QStringLiteral("signOut")), Qt::LeftButton);
         },
         {},
         [&] { return root->router().current() == AppRoute::login && heldBag(*claim); }},
        {"sign-out: the next user, a waiter",
         "the register",
         [&] {
             restartRegister([&] {
                 useSalePage(true);
                 // Signed in again: the sign-out took the stored sign-in.
                 ASSERT_TRUE(runTask(storage.setToken(QStringLiteral("token-1"))).ok());
                 signInAs(3, "waiter");
                 rights = waiterRights;
             });
         },
         {},
         bannerSaysTheBill},
        {"the bin, by a waiter", "touch cart", [&] { QTest::mouseClick(cart()->clearButton(), Qt::LeftButton); },
         text("tables_closed_order_drop_no_right"), [&] { return question() == nullptr; }},
        {"Save, by a waiter", "checkout", [&] { save(*checkoutForm(), Way::cash); },
         localized("waiter_no_permission_close_order")},
        {"sign-out: the next user, the cashier",
         "the register",
         [&] {
             leaveCheckout();
             restartRegister([&] {
                 signInAs(2, "cashier");
                 rights = cashier;
             });
         },
         {},
         bannerSaysTheBill},
        {"the bin, kept at its question",
         "touch cart",
         [&] {
             QTest::mouseClick(cart()->clearButton(), Qt::LeftButton);
             ASSERT_TRUE(processEventsUntil([&] { return question() != nullptr; }));
             EXPECT_TRUE(question()->question().contains(text("tables_closed_order_drop_confirm")));
             QTest::mouseClick(question()->cancelButton(), Qt::LeftButton);
         },
         {},
         [&] { return question() == nullptr; }},
    });

    // Its Save stores it as its order was closed: under the close's number, at the amount closed, with its discount.
    const std::string number = serverSession(order.id).value("invoice_ref", std::string());
    save(*checkoutForm(), Way::cash);
    const std::vector<Json> after = sales();
    ASSERT_EQ(after.size(), stored + 1) << toastText(*root).toStdString();
    EXPECT_EQ(after.back()["invoiceId"], number);
    EXPECT_NEAR(after.back()["total"].get<double>(), claim->amount, 0.005);
    EXPECT_EQ(serverCloses(order.id), 1);
    EXPECT_FALSE(heldClaim());
}

// A refund and an edit from the invoices list, each refused while a held bill is in the cart
// ("tables_closed_order_pay_first"). The refusal tells of that bill only: it goes once the bill is paid or dropped.
TEST_F(HeldBillControlsTest, aRefusalNamingAHeldBillGoesOnceTheBillIsPaidOrDropped) {
    Permission cashier;
    cashier.canEditInvoice = 1;
    rights = cashier;
    openRegister();
    ASSERT_FALSE(sellWalkIn(6).empty()) << "no stored sale for the invoices list";
    const struct {
        const char *name;
        std::int64_t tableId;
        const char *entry;
        bool paid; // else dropped at the bin
        const char *locale;
    } rows[] = {
        {"a refund, then the bill paid in cash", 3, "refund_invoice", true, "en"},
        {"an edit, then the bill dropped", 5, "edit_invoice", false, "ar"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(showIn(QString::fromLatin1(row.locale)));
        const TableSession order = waiterOrder(row.tableId, {{8, 1, 7.5}});
        ASSERT_FALSE(declineAtTable(order).empty());
        const std::optional<TableOrderClaim> claim = heldClaim();
        ASSERT_TRUE(claim);
        const QString refusal = RightSideNotifier::closedTableOrderText("tables_closed_order_pay_first", *claim);
        dismissToasts();
        ASSERT_NO_FATAL_FAILURE(newestInvoiceAction(row.entry));
        ASSERT_TRUE(processEventsUntil([&] { return toastText(*root) == refusal; }, 5s))
            << "said: " << toastText(*root).toStdString();
        processEventsFor(500ms);
        saveScreenshot(*root, QStringLiteral("held_bill_pay_first_invoices_%1").arg(QString::fromLatin1(row.locale)));

        main().changeIndex(MainPage::saleTab);
        if (row.paid) {
            OrderInformation *form = continueToCheckout();
            ASSERT_NE(form, nullptr);
            save(*form, Way::cash);
            leaveCheckout();
        } else {
            QTest::mouseClick(cart()->clearButton(), Qt::LeftButton);
            ASSERT_TRUE(processEventsUntil([&] { return question() != nullptr; }));
            QTest::mouseClick(question()->confirmButton(), Qt::LeftButton);
        }
        ASSERT_TRUE(processEventsUntil([&] { return !heldBag(*claim); })) << "the bill is still in the cart";
        processEventsFor(100ms);
        EXPECT_NE(toastText(*root).toStdString(), refusal.toStdString())
            << "the bill is gone, the toast still names it";
    }
}

} // namespace
