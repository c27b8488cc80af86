#include "DB/customers_database.h"
#include "DB/invoices_database.h"
#include "DB/settings_database.h"
#include "DB/upload_outcomes_database.h"
#include "DB/visa_type_database.h"
#include "core/services/app_helpers.h"
#include "core/storage/local_storage_tables.h"
#include "core/storage/localization.h"
#include "core/utils/async.h"
#include "core/utils/timer_source.h"
#include "presentation/app_widget.h"
#include "presentation/components/app_dialog.h"
#include "presentation/components/app_toast.h"
#include "presentation/components/back_nav_button.h"
#include "presentation/components/custom_text_field.h"
#include "presentation/components/login_button.h"
#include "presentation/pages/auth/login_page.h"
#include "presentation/pages/main/main_notifier.h"
#include "presentation/pages/main/main_page.h"
#include "presentation/pages/main/main_screen_repositories.h"
#include "presentation/pages/main/post_page.h"
#include "presentation/pages/main/widgets/checkout/order_calculate.h"
#include "presentation/pages/main/widgets/checkout/order_information.h"
#include "presentation/pages/main/widgets/left_side.h"
#include "presentation/pages/main/widgets/orders_table/invoice_table_layout.h"
#include "presentation/pages/main/widgets/orders_table/orders_tables_page.h"
#include "presentation/pages/main/widgets/products_list.h"
#include "presentation/pages/main/widgets/right_side/cart_dialogs.h"
#include "presentation/pages/main/widgets/right_side/cart_order_item.h"
#include "presentation/pages/main/widgets/right_side/cart_summary_footer.h"
#include "presentation/pages/main/widgets/right_side/page_view_item.h"
#include "presentation/pages/main/widgets/right_side/right_side.h"
#include "presentation/pages/main/widgets/right_side/state/right_side_notifier.h"
#include "presentation/providers/permissions_provider.h"
#include "presentation/providers/service_providers.h"
#include "presentation/routes/app_router.h"
#include "repository/impl/auth_repository_impl.h"
#include "repository/impl/orders_repository_impl.h"
#include "repository/impl/server_repository_test.h"
#include "repository/impl/settings_settings_repository_impl.h"
#include "repository/impl/table_session_repository_impl.h"
#include "repository/impl/users_repository_impl.h"
#include "repository/upload_destination.h"

#include "support/memory_secret_store.h"
#include "support/sample_documents.h"
#include "support/task_runner.h"
#include "support/test_hooks.h"
#include "support/ui_test.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>

#include <atomic>
#include <thread>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;

namespace {

// The real root view on a fresh register against the local server, from the sign-in page on: the admin (no
// limits) and the cashier (15 % at most, no credit sales) sign in with the server's own accounts.
class FirstSignInRightsTest : public ScreenTest<LocalServerTest> {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        singleUnitStore(100);
        preferences = std::make_shared<KeyValueStore>(tempPath(QStringLiteral("prefs")));
        ASSERT_TRUE(runTask(storage.open(preferences, std::make_shared<MemorySecretStore>())).ok());
        container.overrideWithValue(localStorageProvider, storage);
        container.overrideWithValue(connectivityProvider, connectivity);
        container.overrideWithValue(authRepositoryProvider, auth);
        repositories.provide(container, preferences);
        container.overrideWithValue(settingsRepositoryProvider, settings);
        container.overrideWithValue(tableSessionRepositoryProvider, tableSessions);
        container.overrideWithValue(ordersRepositoryProvider, orders);
        container.overrideWith(rightSideProvider, [this](ProviderContainer &) {
            return std::make_shared<RightSideNotifier>(storage,
                                                       RightSideNotifier::Repositories{&users, nullptr, &orders});
        });
        // The store's rights as the register reads them, through a read the test can hold.
        container.overrideWith(permissionsNotifierProvider, [this](ProviderContainer &) {
            auto rights = std::make_shared<PermissionsNotifier>(
                storage, [this](qint64 userId) { return readStoredRights(userId); });
            spawn(rights->loadPermissions(), QStringLiteral("loading the user's rights"));
            return rights;
        });
        container.overrideWith(mainPageServicesProvider, [](ProviderContainer &) {
            auto services = std::make_shared<MainPageServices>();
            services->tabPage = [](int index, ProviderContainer &screens) -> QWidget * {
                return index == 1 ? new OrdersTablesPage(screens) : nullptr;
            };
            return services;
        });
        container.overrideWith(postPageSlotsProvider, [](ProviderContainer &) {
            auto pageSlots = std::make_shared<PostPageSlots>();
            pageSlots->cartPanel = [](ProviderContainer &owner) -> QWidget * { return new RightSide(owner); };
            pageSlots->checkoutScreen = [](ProviderContainer &owner, const PriceDate &) -> QWidget * {
                return new OrderCalculate(owner);
            };
            return pageSlots;
        });
        AppRouter::setPageFactory(AppRoute::main, [](ProviderContainer &owner, AppRouter &router) -> QWidget * {
            return new MainPage(owner, router);
        });
        root = std::make_unique<AppWidget>(container);
        root->resize(1366, 768);
        root->show();
        ASSERT_TRUE(processEventsUntil([&] { return root->router().current() == AppRoute::login; }, 20s));
    }
    void TearDown() override {
        rightsReadsHeld = false;
        pullHeld = false;
        adminsPullsHeld = false;
        cashiersPullsHeld = false;
        userWritesHeld = false;
        root.reset();
        processEventsFor(20ms);
        AppRouter::resetPageFactories();
        ScreenTest::TearDown();
    }

    // The `users` store as a disk slow to take a signed-in user: the sign-in waits while `userWritesHeld`.
    QCoro::Task<void> writeUserSlowly(UserData user) {
        while (userWritesHeld) {
            auto waiting = TimerSource::current().sleep(10ms);
            co_await std::move(waiting);
        }
        auto writing = localStorageTables().writeUser(std::move(user));
        co_await std::move(writing);
    }
    QCoro::Task<std::optional<Permission>> readStoredRights(qint64 userId) {
        while (rightsReadsHeld) {
            auto waiting = TimerSource::current().sleep(10ms);
            co_await std::move(waiting);
        }
        auto reading = SettingsDatabase::instance().getUserPermission(userId);
        co_return co_await std::move(reading);
    }
    // The server holds its answer to the next settings pull (worked out for the token it came with) until
    // `pullHeld` is cleared.
    void holdNextPull() {
        pullHeld = true;
        server.failWith(localserver::FailureRule::editing(
            "/api/business-details",
            [this](localserver::Json &) {
                while (pullHeld)
                    std::this_thread::sleep_for(5ms);
            },
            1));
    }
    // The server holds its answers to the settings pulls of the admin until `adminsPullsHeld` is cleared, and those
    // of the cashier until `cashiersPullsHeld` is (each answer carries the rights of the user who asked).
    void holdThePullsOfBoth() {
        adminsPullsHeld = true;
        cashiersPullsHeld = true;
        server.failWith(localserver::FailureRule::editing("/api/business-details", [this](localserver::Json &answer) {
            const localserver::Json &limit = answer["data"]["user_permissions"]["max_sales_discount_percent"];
            const std::atomic<bool> &held = limit == "100.00" ? adminsPullsHeld : cashiersPullsHeld;
            while (held)
                std::this_thread::sleep_for(5ms);
        }));
    }
    // Whether the settings pull since a sign-in stored what it brought, or that the server sent no rights: the
    // user's rights no longer wait for it.
    bool rightsNoLongerWaitFor(std::int64_t userId, std::chrono::milliseconds limit = 20s) {
        return processEventsUntil([&] { return !PermissionsNotifier::waitsForPull(storage, userId); }, limit);
    }
    PermissionsNotifier &rights() { return container.read(permissionsNotifierProvider); }

    // Types the sign-in and presses its button.
    void pressSignIn(const QString &username, const QString &password) {
        auto *login = qobject_cast<LoginPage *>(root->router().currentPage());
        ASSERT_NE(login, nullptr);
        login->usernameField()->field()->setFocus();
        QTest::keyClicks(login->usernameField()->field(), username);
        login->passwordField()->field()->setFocus();
        QTest::keyClicks(login->passwordField()->field(), password);
        QTest::mouseClick(login->loginButton(), Qt::LeftButton);
    }
    // Signs in on the sign-in page and waits for the main screen's start-up.
    void signIn(const QString &username, const QString &password) {
        pressSignIn(username, password);
        ASSERT_TRUE(processEventsUntil([&] { return page() && page()->isBootstrapDone(); }, 60s));
    }
    void signOut() {
        QTest::mouseClick(page()->findChild<QToolButton *>(QStringLiteral("signOut")), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return root->router().current() == AppRoute::login; }, 20s));
    }
    // Waits until the settings pull the main screen starts has stored the rights of `userId`.
    bool rightsStoredFor(std::int64_t userId, std::chrono::milliseconds limit = 10s) {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < limit.count()) {
            const auto stored = runTask(SettingsDatabase::instance().getUserPermission(userId));
            if (stored.ok() && stored.value->has_value())
                return true;
            processEventsFor(25ms);
        }
        return false;
    }

    // A sale of this register still waiting for upload, so the invoices list offers its edit.
    static void storeSale() {
        Invoice invoice = sale(QStringLiteral("INV-1"));
        invoice.invoiceDateTime = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        ASSERT_TRUE(runTask(InvoicesDatabase::instance().createAllInvoice(invoice)).ok());
    }
    // "edit_invoice" on the invoices tab's row `row` (the first by default), reached through the rail: the refusal
    // toasted, or empty when the sale tab took the edit.
    QString editFromInvoicesList(int row = 0) {
        QTest::mouseClick(page()->findChild<QToolButton *>(QStringLiteral("navItem1")), Qt::LeftButton);
        QWidget *list = page()->tabPage(1);
        auto *table = list ? list->findChild<DocumentTable *>() : nullptr;
        if (!table || !processEventsUntil([&] { return table->rowCount() > row; }, 10s))
            return QStringLiteral("<no invoices listed>");
        toasts.clear();
        QTest::mouseClick(table->body()->viewport(), Qt::LeftButton, {}, table->actionRect(row).center());
        QMenu *menu = nullptr;
        for (QMenu *open : list->findChildren<QMenu *>(QStringLiteral("rowMenu")))
            if (open->isVisible())
                menu = open;
        if (!menu)
            return QStringLiteral("<no row menu>");
        menu->findChild<QAction *>(QStringLiteral("edit_invoice"))->trigger();
        menu->close();
        // The edit reads whether an upload holds the invoice before it takes the sale tab.
        processEventsUntil([this] { return !toasts.isEmpty() || main().state().selectIndex == 0; }, 10s);
        if (!toasts.isEmpty())
            return toasts.join(QLatin1Char('|'));
        return main().state().selectIndex == 0 ? QString() : QStringLiteral("<neither refused nor taken>");
    }

    // The newest open dialog whose content is named `name`; null when none is open.
    QWidget *openDialog(const QString &name) const {
        QWidget *found = nullptr;
        for (AppDialog *dialog : root->findChildren<AppDialog *>())
            if (dialog->isVisible() && dialog->content()->objectName() == name)
                found = dialog->content();
        return found;
    }
    static void click(QWidget *within, const QString &name) {
        auto *button = within ? within->findChild<QAbstractButton *>(name) : nullptr;
        ASSERT_NE(button, nullptr) << name.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }

    MainPage *page() const { return qobject_cast<MainPage *>(root->router().currentPage()); }
    PostPage &salePage() { return *qobject_cast<PostPage *>(page()->tabPage(0)); }
    MainNotifier &main() { return container.read(mainProvider); }

    // A tap on the tile of a product, then the cart's continue: the checkout of that sale.
    OrderCalculate *checkoutOfOneProduct() {
        EXPECT_TRUE(processEventsUntil([&] { return !main().state().filteredProducts.empty(); }, 20s));
        ProductsList &grid = *salePage().leftSide()->productsList();
        EXPECT_TRUE(processEventsUntil([&] { return grid.tileFor(0) != nullptr; }));
        if (!grid.tileFor(0))
            return nullptr;
        QTest::mouseClick(grid.tileFor(0), Qt::LeftButton);
        auto *cart = qobject_cast<RightSide *>(salePage().cartPanel());
        EXPECT_TRUE(
            processEventsUntil([&] { return cart->currentPage() && cart->currentPage()->lines().size() == 1; }));
        QTest::mouseClick(cart->currentPage()->footer()->actionButton(), Qt::LeftButton);
        EXPECT_TRUE(processEventsUntil([&] { return salePage().checkoutScreen() != nullptr; }));
        return qobject_cast<OrderCalculate *>(salePage().checkoutScreen());
    }
    // Types the percentage into the invoice discount dialog and applies it: the dialog's refusal, or empty when it
    // took the discount. No dialog at all: the refusal the checkout toasted.
    QString giveInvoicePercent(OrderCalculate &checkout, const QString &percent) {
        toasts.clear();
        click(checkout.form(), QStringLiteral("discountChip"));
        processEventsUntil([&] { return openDialog(QStringLiteral("DiscountDialog")) || !toasts.isEmpty(); });
        auto *dialog = static_cast<DiscountDialog *>(openDialog(QStringLiteral("DiscountDialog")));
        if (!dialog)
            return toasts.isEmpty() ? QStringLiteral("<nothing>") : toasts.back();
        QTest::mouseClick(dialog->typeButton(1), Qt::LeftButton);
        QTest::keyClicks(dialog->field(), percent);
        QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
        processEventsFor(50ms);
        return openDialog(QStringLiteral("DiscountDialog")) ? dialog->error() : QString();
    }
    RightSideNotifier &cart() { return container.read(rightSideProvider); }
    std::vector<BagProductData> cartLines() {
        const BagData *bag = cart().state().selectedBag();
        return bag && bag->bag_products ? *bag->bag_products : std::vector<BagProductData>{};
    }
    CartOrderItem *shownLine(std::size_t at) {
        auto *panel = qobject_cast<RightSide *>(salePage().cartPanel());
        const std::vector<CartOrderItem *> lines =
            panel && panel->currentPage() ? panel->currentPage()->lines() : std::vector<CartOrderItem *>{};
        return at < lines.size() ? lines[at] : nullptr;
    }
    // Presses the first line's "+" or "-" until it holds `quantity`, each change taken in before the next press.
    void stepFirstLineTo(double quantity) {
        while (!cartLines().empty() && cartLines()[0].quantity != quantity) {
            const double before = cartLines()[0].quantity.value_or(0);
            CartOrderItem *line = shownLine(0);
            ASSERT_NE(line, nullptr);
            QTest::mouseClick(before < quantity ? line->increaseButton() : line->decreaseButton(), Qt::LeftButton);
            ASSERT_TRUE(processEventsUntil([&] { return cartLines()[0].quantity != before; }));
        }
    }
    // The cart's continue: the checkout of the cart.
    OrderCalculate *continueToCheckout() {
        QTest::mouseClick(qobject_cast<RightSide *>(salePage().cartPanel())->currentPage()->footer()->actionButton(),
                          Qt::LeftButton);
        EXPECT_TRUE(processEventsUntil([&] { return salePage().checkoutScreen() != nullptr; }));
        return qobject_cast<OrderCalculate *>(salePage().checkoutScreen());
    }
    // Types the amount due into the cash field, as a cashier does after an edit changed the sale's total.
    static void payInCash(OrderCalculate *checkout) {
        QLineEdit *cash = checkout->form()->cashField();
        cash->setFocus();
        cash->selectAll();
        QTest::keyClick(cash, Qt::Key_Backspace);
        QTest::keyClicks(cash, QString::number(checkout->form()->amountDue(), 'f', 2));
    }
    // Presses the checkout's save and waits until the save ended: the form free again or the checkout closed.
    void pressSave(OrderCalculate *checkout) {
        const QPointer<OrderCalculate> screen(checkout);
        QTest::mouseClick(checkout->form()->saveButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil(
            [&] { return !cart().state().isOrderLoading && (!screen || !screen->form()->isBusy()); }, 30s));
    }
    std::vector<Invoice> storedSales() {
        const auto read = runTask(InvoicesDatabase::instance().readAllInvoice());
        return read.ok() ? *read.value : std::vector<Invoice>{};
    }
    // The message of the toast on the window as its label shows it: cut when it does not fit.
    QString toastAsShown() const {
        const auto shown = root->findChildren<QWidget *>(QStringLiteral("toast"));
        const auto *label = shown.isEmpty() ? nullptr : shown.last()->findChild<QLabel *>(QStringLiteral("toastText"));
        return label ? label->text() : QString();
    }

    // The app bar's language button while the checkout is open: the main screen is built again in `locale`, its
    // checkout with it. The new checkout; null when it did not come.
    OrderCalculate *checkoutIn(const QString &locale) {
        QTest::mouseClick(page()->findChild<QToolButton *>(QStringLiteral("languageToggle")), Qt::LeftButton);
        EXPECT_TRUE(processEventsUntil([&] { return Localization::instance().locale() == locale; }));
        EXPECT_TRUE(processEventsUntil([&] { return page() && salePage().checkoutScreen() != nullptr; }));
        return page() ? qobject_cast<OrderCalculate *>(salePage().checkoutScreen()) : nullptr;
    }
    static bool creditOffered(OrderCalculate &checkout) {
        auto *button = checkout.form()->findChild<QPushButton *>(QStringLiteral("payment_3"));
        return button && !button->isHidden();
    }

    std::shared_ptr<KeyValueStore> preferences;
    LocalStorage storage;
    // Requests carry the token of whoever signed in, so the server answers with that user's rights.
    HttpService signedIn{settingsFor(QString::fromStdString(server.baseUrl())), [this] { return storage.getToken(); }};
    MainScreenRepositories repositories{signedIn, connectivity, deviceIdSource(),
                                        tempPath(QStringLiteral("product_images"))};
    SettingsSettingsRepositoryImpl settings{
        signedIn, connectivity, {SettingsDatabase::instance(), VisaTypeDatabase::instance()}, deviceIdSource(), [this] {
            return storage.getUserAsync();
        }};
    UsersRepositoryImpl users{CustomersDatabase::instance()};
    UnfilteredUploadDestination destination;
    OrdersRepositoryImpl orders{signedIn, InvoicesDatabase::instance(), [] { return QStringLiteral("en"); },
                                DocumentUploadParts{UploadOutcomesDatabase::instance(), destination, deviceIdSource()}};
    TableSessionRepositoryImpl tableSessions{signedIn, connectivity, deviceIdSource()};
    AuthRepositoryImpl auth{signedIn, deviceIdSource()};
    ProviderContainer container;
    std::unique_ptr<AppWidget> root;
    QStringList toasts;
    std::atomic<bool> rightsReadsHeld = false;
    std::atomic<bool> pullHeld = false;
    std::atomic<bool> adminsPullsHeld = false;
    std::atomic<bool> cashiersPullsHeld = false;
    std::atomic<bool> userWritesHeld = false;
    ToastFunctionScope toastScope{[this](QWidget *, const QString &message, ToastKind) { toasts << message; }};
};

// The admin used the register first. The cashier's rights come with the settings pull after the first sign-in:
// while it is on its way nothing they could forbid is allowed, and once it is stored they bind at once.
TEST_F(FirstSignInRightsTest, aNewCashiersLimitAndCreditRightBindOnTheFirstSignIn) {
    signIn(QStringLiteral("admin"), QStringLiteral("123456"));
    ASSERT_TRUE(rightsStoredFor(1));
    signOut();

    localserver::FailureRule slowPull = localserver::FailureRule::answering("/api/business-details", 200, {}, 1);
    slowPull.delay = 10s; // the checkout is reached well before
    slowPull.answerNormally = true;
    server.failWith(slowPull);
    signIn(QStringLiteral("cashier"), QStringLiteral("1234"));
    OrderCalculate *checkout = checkoutOfOneProduct();
    ASSERT_NE(checkout, nullptr);
    EXPECT_FALSE(creditOffered(*checkout)) << "before the rights are known";
    EXPECT_EQ(giveInvoicePercent(*checkout, QStringLiteral("50")).toStdString(),
              localized("user_rights_unavailable").toStdString());

    // The pull is held 10 s: wait well past it, whatever the machine's load.
    ASSERT_TRUE(rightsStoredFor(2, 40s)) << "the pull stores the cashier's row";
    processEventsFor(100ms);
    EXPECT_FALSE(creditOffered(*checkout)) << "no credit sales";
    for (const QString &locale : {QStringLiteral("en"), QStringLiteral("ar")}) {
        if (locale == QStringLiteral("ar")) {
            checkout = checkoutIn(locale);
            ASSERT_NE(checkout, nullptr);
            processEventsFor(100ms);
            EXPECT_FALSE(creditOffered(*checkout));
        }
        EXPECT_EQ(giveInvoicePercent(*checkout, QStringLiteral("50")).toStdString(),
                  localized("allowed_discount_percent_less").arg(AppHelpers::formatNumber(15)).toStdString())
            << locale.toStdString();
        root->activateWindow();
        processEventsFor(300ms);
        ScreenTest::saveScreenshot(*root, QStringLiteral("checkout_first_sign_in_") + locale);
        auto *dialog = static_cast<DiscountDialog *>(openDialog(QStringLiteral("DiscountDialog")));
        ASSERT_NE(dialog, nullptr);
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return !openDialog(QStringLiteral("DiscountDialog")); }));
    }
}

// A pull that fails leaves the new cashier's rights unknown: refused, and said so. A server that sends no rights
// for a user restricts nothing.
TEST_F(FirstSignInRightsTest, rightsThePullCouldNotBringRefuseAndNoRightsFromTheServerRestrictNothing) {
    server.failWith(localserver::FailureRule::answering("/api/business-details", 500));
    signIn(QStringLiteral("cashier"), QStringLiteral("1234"));
    ASSERT_TRUE(processEventsUntil([&] { return !requestsTo("/api/business-details").empty(); }, 10s));
    OrderCalculate *checkout = checkoutOfOneProduct();
    ASSERT_NE(checkout, nullptr);
    processEventsFor(200ms);
    EXPECT_FALSE(creditOffered(*checkout));
    EXPECT_EQ(giveInvoicePercent(*checkout, QStringLiteral("10")).toStdString(),
              localized("user_rights_unavailable").toStdString());

    server.clearFailures();
    server.updateStore([](localserver::Json &store) { store["permissions"].erase("2"); });
    main().setPriceDate(std::nullopt);
    signOut();
    const std::size_t pulls = requestsTo("/api/business-details").size();
    signIn(QStringLiteral("cashier"), QStringLiteral("1234"));
    ASSERT_TRUE(processEventsUntil([&] { return requestsTo("/api/business-details").size() > pulls; }, 10s));
    processEventsFor(300ms);
    checkout = checkoutOfOneProduct();
    ASSERT_NE(checkout, nullptr);
    EXPECT_TRUE(processEventsUntil([&] { return creditOffered(*checkout); }));
    EXPECT_EQ(giveInvoicePercent(*checkout, QStringLiteral("50")), QString()) << "taken";
}

// The admin signs in after the cashier, the admin's rights stored at an earlier sign-in. While the store is slow to
// give them (a register busy with its start-up pulls), the edit is refused as not known, never as not allowed;
// once read they hold.
TEST_F(FirstSignInRightsTest, anAdminSignedInAfterTheCashierIsNeverToldAnEditIsNotAllowed) {
    storeSale();
    signIn(QStringLiteral("admin"), QStringLiteral("123456"));
    ASSERT_TRUE(rightsNoLongerWaitFor(1));
    signOut();
    signIn(QStringLiteral("cashier"), QStringLiteral("1234"));
    ASSERT_TRUE(rightsNoLongerWaitFor(2));
    EXPECT_EQ(editFromInvoicesList().toStdString(), localized("no_permission_edit_invoice").toStdString());
    signOut();

    rightsReadsHeld = true;
    signIn(QStringLiteral("admin"), QStringLiteral("123456"));
    ASSERT_TRUE(rightsNoLongerWaitFor(1)) << "the sign-in's own pull answered";
    EXPECT_EQ(editFromInvoicesList().toStdString(), localized("user_rights_unavailable").toStdString())
        << "while the admin's rights are read";
    rightsReadsHeld = false;
    ASSERT_TRUE(processEventsUntil([&] { return rights().state().hasValue(); }));
    EXPECT_EQ(editFromInvoicesList().toStdString(), "") << "the admin may edit";
}

// The cashier (no credit sales) signs in after the admin: while the stored rights are read, credit is not offered,
// nor after.
TEST_F(FirstSignInRightsTest, aCashierSignedInAfterTheAdminIsNotOfferedCreditWhileTheRightsAreRead) {
    signIn(QStringLiteral("cashier"), QStringLiteral("1234"));
    ASSERT_TRUE(rightsNoLongerWaitFor(2));
    signOut();
    signIn(QStringLiteral("admin"), QStringLiteral("123456"));
    ASSERT_TRUE(rightsNoLongerWaitFor(1));
    signOut();

    rightsReadsHeld = true;
    signIn(QStringLiteral("cashier"), QStringLiteral("1234"));
    ASSERT_TRUE(rightsNoLongerWaitFor(2));
    OrderCalculate *checkout = checkoutOfOneProduct();
    ASSERT_NE(checkout, nullptr);
    processEventsFor(100ms);
    EXPECT_FALSE(creditOffered(*checkout)) << "while the cashier's rights are read";
    rightsReadsHeld = false;
    ASSERT_TRUE(processEventsUntil([&] { return rights().state().hasValue(); }));
    processEventsFor(50ms);
    EXPECT_FALSE(creditOffered(*checkout)) << "once read";
}

// A settings pull while the admin stays signed in brings the same user's rights again: those in use hold while the
// new ones are read.
TEST_F(FirstSignInRightsTest, aPullWhileSignedInKeepsTheRightsInUseWhileTheNewOnesAreRead) {
    storeSale();
    signIn(QStringLiteral("admin"), QStringLiteral("123456"));
    ASSERT_TRUE(rightsNoLongerWaitFor(1));
    ASSERT_TRUE(processEventsUntil([&] { return rights().state().hasValue(); }));
    EXPECT_EQ(editFromInvoicesList().toStdString(), "");

    rightsReadsHeld = true;
    int settingsStored = 0;
    const QMetaObject::Connection counting =
        QObject::connect(&storage, &LocalStorage::settingsChanged, [&] { ++settingsStored; });
    // As the background pull does.
    spawn(main().fetchSettings(), QStringLiteral("settings pull"));
    ASSERT_TRUE(processEventsUntil([&] { return settingsStored > 0; }, 20s)) << "the pull ended";
    QObject::disconnect(counting);
    processEventsFor(50ms);
    EXPECT_EQ(editFromInvoicesList().toStdString(), "") << "while the admin's rights are read again";
}

// A settings pull sent for the user signed in before is answered after the next user signed in: its rights are not
// the next user's, in either direction, and the next user's own pull decides.
TEST_F(FirstSignInRightsTest, aPullOfThePreviousUserAnsweredAfterTheNextSignedInIsNotTheNextUsersRights) {
    storeSale();
    struct Case {
        const char *name;
        QString first, firstPassword;
        QString next, nextPassword;
        std::int64_t nextId;
        const char *refusal; // of the next user's edit; none: taken
    };
    const Case cases[] = {
        {"admin, then the cashier", QStringLiteral("admin"), QStringLiteral("123456"), QStringLiteral("cashier"),
         QStringLiteral("1234"), 2, "no_permission_edit_invoice"},
        {"cashier, then the admin", QStringLiteral("cashier"), QStringLiteral("1234"), QStringLiteral("admin"),
         QStringLiteral("123456"), 1, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        signIn(c.first, c.firstPassword);
        signOut();
        holdNextPull();
        const std::size_t pulls = requestsTo("/api/business-details").size();
        signIn(c.first, c.firstPassword);
        ASSERT_TRUE(processEventsUntil([&] { return requestsTo("/api/business-details").size() > pulls; }, 20s));
        signOut();

        signIn(c.next, c.nextPassword);
        ASSERT_TRUE(rightsNoLongerWaitFor(c.nextId)) << "the next user's own pull answered";
        ASSERT_TRUE(processEventsUntil([&] { return rights().state().hasValue(); }));
        int settingsStored = 0;
        const QMetaObject::Connection counting =
            QObject::connect(&storage, &LocalStorage::settingsChanged, [&] { ++settingsStored; });
        pullHeld = false;
        ASSERT_TRUE(processEventsUntil([&] { return settingsStored > 0; }, 20s)) << "the held pull ended";
        QObject::disconnect(counting);
        // Read after whatever the held answer stored and reloaded.
        const auto stored = runTask(SettingsDatabase::instance().getUserPermission(c.nextId));
        ASSERT_TRUE(stored.ok() && stored.value->has_value());
        EXPECT_EQ((*stored.value)->canEditInvoice.value_or(0), c.refusal ? 0 : 1) << "the next user's own row";
        processEventsFor(20ms);
        EXPECT_EQ(editFromInvoicesList().toStdString(), c.refusal ? localized(c.refusal).toStdString() : std::string());
        signOut();
    }
}

// The admin's pull is still on its way when the cashier, with no rights stored yet, signs in, and the cashier's own
// pull is held too. The admin's answer comes first: it is not the cashier's, whose rights stay not known (no credit,
// no discount, said so) until their own pull binds their 15 %.
TEST_F(FirstSignInRightsTest, aPullOfThePreviousUserAnsweredBeforeTheNextUsersOwnLeavesTheirRightsNotKnown) {
    signIn(QStringLiteral("admin"), QStringLiteral("123456"));
    signOut();
    holdThePullsOfBoth();
    const std::size_t pulls = requestsTo("/api/business-details").size();
    signIn(QStringLiteral("admin"), QStringLiteral("123456"));
    ASSERT_TRUE(processEventsUntil([&] { return requestsTo("/api/business-details").size() > pulls; }, 20s));
    signOut();
    signIn(QStringLiteral("cashier"), QStringLiteral("1234"));
    ASSERT_TRUE(processEventsUntil([&] { return requestsTo("/api/business-details").size() > pulls + 1; }, 20s));
    ASSERT_TRUE(PermissionsNotifier::waitsForPull(storage, 2));

    int settingsStored = 0;
    const QMetaObject::Connection counting =
        QObject::connect(&storage, &LocalStorage::settingsChanged, [&] { ++settingsStored; });
    adminsPullsHeld = false;
    ASSERT_TRUE(processEventsUntil([&] { return settingsStored > 0; }, 20s)) << "the admin's pull ended";
    QObject::disconnect(counting);
    processEventsFor(100ms);
    EXPECT_TRUE(PermissionsNotifier::waitsForPull(storage, 2)) << "the cashier's rights still wait for their pull";
    EXPECT_TRUE(rightsUnavailable(container));
    OrderCalculate *checkout = checkoutOfOneProduct();
    ASSERT_NE(checkout, nullptr);
    processEventsFor(100ms);
    EXPECT_FALSE(creditOffered(*checkout));
    EXPECT_EQ(giveInvoicePercent(*checkout, QStringLiteral("50")).toStdString(),
              localized("user_rights_unavailable").toStdString());

    cashiersPullsHeld = false;
    ASSERT_TRUE(rightsStoredFor(2, 20s)) << "the cashier's own pull";
    ASSERT_TRUE(processEventsUntil([&] {
        const std::optional<Permission> *held = rights().state().value();
        return !rightsUnavailable(container) && held && *held && (*held)->allowedDiscountPercent == 15.0;
    }));
    EXPECT_FALSE(creditOffered(*checkout));
    EXPECT_EQ(giveInvoicePercent(*checkout, QStringLiteral("50")).toStdString(),
              localized("allowed_discount_percent_less").arg(AppHelpers::formatNumber(15)).toStdString());
}

// The admin sells two loaves at half price, and one loaf with 20 % off the invoice. The cashier, who may edit sales
// and give 15 % at most, edits both through the invoices list. Eight more loaves at half price give four loaves' worth
// more off than the sale did, 40 % of the line as edited: the save is refused naming the product, what is given
// beyond the sale and the limit, whole on the screen in both languages. Back at two loaves the line's discount is
// the sale's own, and so is the other sale's invoice discount left as it was: both edits are saved.
TEST_F(FirstSignInRightsTest, anEditByAnotherUserIsHeldToTheirLimitForWhatItGivesBeyondTheSale) {
    server.updateStore([](localserver::Json &store) { store["permissions"]["2"]["update_invoice"] = 1; });
    signIn(QStringLiteral("admin"), QStringLiteral("123456"));
    ASSERT_TRUE(rightsNoLongerWaitFor(1));
    ASSERT_TRUE(processEventsUntil([&] { return !rightsUnavailable(container); }));
    ASSERT_TRUE(processEventsUntil([&] { return !main().state().filteredProducts.empty(); }, 20s));
    ProductsList &grid = *salePage().leftSide()->productsList();
    ASSERT_TRUE(processEventsUntil([&] { return grid.tileFor(0) != nullptr; }));
    QTest::mouseClick(grid.tileFor(0), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return cartLines().size() == 1 && shownLine(0); }));
    stepFirstLineTo(2);
    QTest::mouseClick(shownLine(0)->discountButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return openDialog(QStringLiteral("DiscountDialog")) != nullptr; }));
    auto *lineDialog = static_cast<DiscountDialog *>(openDialog(QStringLiteral("DiscountDialog")));
    QTest::mouseClick(lineDialog->typeButton(1), Qt::LeftButton);
    QTest::keyClicks(lineDialog->field(), QStringLiteral("50"));
    QTest::mouseClick(lineDialog->applyButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return cartLines()[0].discount == 50.0; }));
    const BagProductData bread = cartLines()[0];
    const double price = bread.price.value_or(0);
    ASSERT_GT(price, 0);
    OrderCalculate *checkout = continueToCheckout();
    ASSERT_NE(checkout, nullptr);
    ASSERT_NO_FATAL_FAILURE(pressSave(checkout));
    ASSERT_EQ(storedSales().size(), 1u) << toasts.join(QLatin1Char('|')).toStdString();
    const QString halfPrice = storedSales()[0].invoiceId.value_or(QString());
    checkout = checkoutOfOneProduct();
    ASSERT_NE(checkout, nullptr);
    ASSERT_EQ(giveInvoicePercent(*checkout, QStringLiteral("20")), QString());
    ASSERT_NO_FATAL_FAILURE(pressSave(checkout));
    ASSERT_EQ(storedSales().size(), 2u) << toasts.join(QLatin1Char('|')).toStdString();
    signOut();

    signIn(QStringLiteral("cashier"), QStringLiteral("1234"));
    ASSERT_TRUE(rightsNoLongerWaitFor(2));
    ASSERT_TRUE(processEventsUntil([&] { return !rightsUnavailable(container); }));
    // The newest sale is listed first.
    ASSERT_EQ(editFromInvoicesList(1), QString());
    ASSERT_TRUE(processEventsUntil([&] { return cart().state().isEditing && cartLines().size() == 1; }, 30s));
    ASSERT_EQ(cart().state().editingInvoice.value()->invoiceId, halfPrice);
    ASSERT_TRUE(processEventsUntil([&] { return shownLine(0) != nullptr; }));
    stepFirstLineTo(10);
    checkout = continueToCheckout();
    ASSERT_NE(checkout, nullptr);
    payInCash(checkout);
    const auto percentText = [](double percent) {
        return AppHelpers::isolateLeftToRight(AppHelpers::formatNumber(percent) + QStringLiteral(" %"));
    };
    const auto editsOf = [&](const QString &number) {
        for (const Invoice &sale : storedSales())
            if (sale.invoiceId == number)
                return sale.editCount.value_or(0);
        return std::int64_t{-1};
    };
    // Half of ten loaves is five loaves off, four more than the sale gave, on a line of ten.
    for (const QString &locale : {QStringLiteral("en"), QStringLiteral("ar")}) {
        SCOPED_TRACE(locale.toStdString());
        if (locale == QStringLiteral("ar"))
            checkout = checkoutIn(locale);
        ASSERT_NE(checkout, nullptr);
        const QString refusal = localized("edit_line_discount_over_limit")
                                    .arg(cart().productNameInMessage(bread.product),
                                         AppHelpers::isolateLeftToRight(AppHelpers::formatCurrency(4 * price)),
                                         percentText(40), percentText(15));
        toasts.clear();
        ASSERT_NO_FATAL_FAILURE(pressSave(checkout));
        EXPECT_EQ(toasts.join(QLatin1Char('|')).toStdString(), refusal.toStdString());
        EXPECT_EQ(editsOf(halfPrice), 0) << "nothing stored changed";
        checkout = qobject_cast<OrderCalculate *>(salePage().checkoutScreen());
        ASSERT_NE(checkout, nullptr) << "the checkout stays";
        // As the cashier reads it.
        AppToast::resetToastFunction();
        ASSERT_NO_FATAL_FAILURE(pressSave(checkout));
        EXPECT_EQ(toastAsShown().toStdString(), refusal.toStdString()) << "shown whole";
        root->activateWindow();
        processEventsFor(300ms);
        ScreenTest::saveScreenshot(*root, QStringLiteral("checkout_edit_discount_over_limit_") + locale);
        AppToast::setToastFunction([this](QWidget *, const QString &message, ToastKind) { toasts << message; });
    }

    QTest::mouseClick(checkout->backButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return salePage().checkoutScreen() == nullptr && shownLine(0); }));
    stepFirstLineTo(2);
    checkout = continueToCheckout();
    ASSERT_NE(checkout, nullptr);
    payInCash(checkout);
    toasts.clear();
    ASSERT_NO_FATAL_FAILURE(pressSave(checkout));
    EXPECT_EQ(editsOf(halfPrice), 1) << "the sale's own line discount: " << toasts.join(u'|').toStdString();

    ASSERT_EQ(editFromInvoicesList(0), QString());
    ASSERT_TRUE(processEventsUntil([&] { return cart().state().isEditing && cartLines().size() == 1; }, 30s));
    const QString invoiceDiscounted = cart().state().editingInvoice.value()->invoiceId.value_or(QString());
    ASSERT_NE(invoiceDiscounted, halfPrice);
    checkout = continueToCheckout();
    ASSERT_NE(checkout, nullptr);
    toasts.clear();
    ASSERT_NO_FATAL_FAILURE(pressSave(checkout));
    EXPECT_EQ(editsOf(invoiceDiscounted), 1) << "the sale's own invoice discount: " << toasts.join(u'|').toStdString();
}

// The rights held stay those of the user they were read for. After the admin signs out, and while the cashier's
// sign-in is still being stored (the user changed, the rights not yet told of it), the admin's rights answer no
// guard: an edit or a delete asked then is refused as not known, never allowed as the admin's.
TEST_F(FirstSignInRightsTest, theAdminsRightsAnswerNoGuardAfterTheSignOutNorDuringTheNextSignIn) {
    signIn(QStringLiteral("admin"), QStringLiteral("123456"));
    ASSERT_TRUE(rightsNoLongerWaitFor(1));
    ASSERT_TRUE(processEventsUntil([&] { return rights().state().hasValue(); }));
    const QPointer<PermissionsNotifier> admins(&rights());
    // The edit's and the delete's refusals, as the document lists ask them.
    const auto refusals = [&] {
        const auto named = [](const char *refusal) { return std::string(refusal ? refusal : "<allowed>"); };
        return named(documentRightRefusal(container, DocumentRight::edit)) + " / " +
               named(documentRightRefusal(container, DocumentRight::remove));
    };
    ASSERT_EQ(refusals(), "<allowed> / <allowed>") << "the admin's own";

    signOut();
    ASSERT_TRUE(processEventsUntil([&] { return !storage.getUser(); }));
    ASSERT_EQ(&rights(), admins.data()) << "the rights read for the admin are still the ones held";
    const std::string notKnown = std::string(rightsUnavailableKey) + " / " + rightsUnavailableKey;
    EXPECT_EQ(refusals(), notKnown) << "signed out";

    LocalStorage::Tables slowDisk = localStorageTables();
    slowDisk.writeUser = [this](UserData user) { return writeUserSlowly(std::move(user)); };
    storage.setTables(std::move(slowDisk));
    userWritesHeld = true;
    pressSignIn(QStringLiteral("cashier"), QStringLiteral("1234"));
    ASSERT_TRUE(processEventsUntil([&] {
        const std::optional<UserData> user = storage.getUser();
        return user && user->id == 2;
    }));
    processEventsFor(50ms);
    ASSERT_EQ(&rights(), admins.data()) << "the sign-in has not told the rights of the new user yet";
    EXPECT_EQ(refusals(), notKnown) << "while the cashier's sign-in is stored";

    userWritesHeld = false;
    ASSERT_TRUE(processEventsUntil([&] { return page() && page()->isBootstrapDone(); }, 60s));
    ASSERT_TRUE(rightsNoLongerWaitFor(2));
    ASSERT_TRUE(processEventsUntil([&] { return rights().state().hasValue(); }));
    EXPECT_EQ(refusals(), "no_permission_edit_invoice / no_permission_delete_invoice") << "the cashier's own";
}

} // namespace
