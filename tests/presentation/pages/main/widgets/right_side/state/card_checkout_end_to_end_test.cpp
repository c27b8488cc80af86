// A card sale from the cart to the server: the real bridge program charges a pseudo-terminal playing the card
// terminal, the sale is saved and the background upload delivers it to the local server.

#include "presentation/pages/main/sale_engine_test.h"

#include "DB/brands_database.h"
#include "DB/categories_database.h"
#include "DB/coupon_database.h"
#include "DB/fiscal_year_db_database.h"
#include "DB/halls_database.h"
#include "DB/invoice_types_database.h"
#include "DB/invoices_database.h"
#include "DB/product_storing_database.h"
#include "DB/products_database.h"
#include "DB/receipts_database.h"
#include "DB/refunds_database.h"
#include "DB/settings_database.h"
#include "DB/sub_groups_database.h"
#include "DB/tables_database.h"
#include "DB/units_database.h"
#include "DB/upload_outcomes_database.h"
#include "core/network/payment_terminal_connection.h"
#include "core/network/product_image_service.h"
#include "core/services/fiscal_year_sync_service.h"
#include "core/services/invoice_refund_auto_sync_service.h"
#include "core/utils/async.h"
#include "presentation/components/app_dialog.h"
#include "presentation/components/login_button.h"
#include "presentation/pages/main/card_terminal_test.h"
#include "presentation/pages/main/widgets/right_side/state/checkout_link.h"
#include "repository/impl/coupons_repository_impl.h"
#include "repository/impl/fiscal_year_repository_impl.h"
#include "repository/impl/orders_repository_impl.h"
#include "repository/impl/products_repository_impl.h"
#include "repository/impl/receipts_repository_impl.h"
#include "repository/impl/refunds_repository_impl.h"
#include "repository/impl/server_repository_test.h"
#include "repository/impl/table_repository_impl.h"
#include "support/log_capture.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <thread>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;

namespace {

// The sale engine over the local server, with the checkout wired as the register wires it: the bridge found beside
// the register program charges COM3, a pseudo-terminal, and a save starts the automatic upload.
class CardCheckoutEndToEndTest : public SaleEngineTest, protected ServerRepositoryParts, protected CardTerminalOnPty {
protected:
    // The base fixture is set up first, and the notifier override is in place before this method's
    // first `cart()` call further down. The settings, stock and bag are then stored before the
    // cart is told to read them.
    void SetUp() override {
        SaleEngineTest::SetUp();
        container.overrideWith(rightSideProvider, [this](ProviderContainer &) {
            // The notifier receives the addresses of the fixture's own `orders` and `link`, so
            // both members have to outlive it. The functions in `link` are filled in below, before
            // any test body starts a checkout.
            auto notifier =
                std::make_shared<RightSideNotifier>(storage, RightSideNotifier::Repositories{{}, {}, &orders});
            notifier->setCheckoutLink(&link);
            return notifier;
        });
        link.purchase = chargeOnTerminal;
        // The upload is spawned and not awaited, so a checkout can end while its sale is still
        // unsent. A test that wants the delivered sale has to keep processing events until the
        // invoice is marked as synced.
        link.startBackgroundUpload = [this] {
            spawn(autoSync.tryBackgroundSyncIfAutoSyncEnabled(), QStringLiteral("the background upload after a save"));
        };
        link.patchProductQuantities = [this](const std::map<std::int64_t, double> &quantities) {
            autoSync.patchProductQuantitiesAfterStockChange(quantities);
        };

        // Prices include the 15 percent tax: the 46 to pay is 40 net plus 6 tax, as 40 x 1.15 =
        // 46.
        Setting setting;
        setting.taxIncluded = 1;
        Tax tax;
        tax.id = 1;
        tax.percent = 15;
        setting.tax = tax;
        setting.paymentTerminalEnabled = 1;
        setting.paymentTerminalConnection = QStringLiteral("usb");
        setting.paymentTerminalUsbPort = QStringLiteral("COM3");
        storage.setSettingsList(setting);
        // The upload service is built over `SettingsDatabase`, so `autoSync` is turned on in the
        // database row; the `Setting` put in storage above does not carry it.
        sql("INSERT OR REPLACE INTO settings (_id, companyName, currencyId, autoSync) VALUES (1, 'Shop', 1, 1)");
        // The server's fiscal year takes the sale's date (the test clock's 2025).
        server.updateStore([](Json &store) {
            store["tenant_databases"] = Json::array({Json{{"database_name", "tallyra_fy2025"},
                                                          {"fiscal_year_label", "2025"},
                                                          {"start_date", "2025-01-01"},
                                                          {"end_date", "2025-12-31"},
                                                          {"transfer_inventory", 0},
                                                          {"is_current", 1}}});
        });

        // Both products start at 10 but are sold in different quantities, so a sale that lowers
        // the wrong product shows: 10 - 2 leaves 8 of product 1 and 10 - 1 leaves 9 of product 2.
        storeProduct(1, 100);
        storeStock(1, 10);
        storeProduct(2, 100);
        storeStock(2, 10);
        // Two lines paid by card: 2 x 11.5 of product 1 and 1 x 23 of product 2, 46 with tax.
        storeBags({{line(1, 11, 2, 11.5), line(2, 21, 1, 23)}});
        // `bag` is a copy, so the card payment counts only once `setBags` has written it back. The
        // cart fetches the bags after that, and the amounts are set on what it fetched.
        BagData bag = storage.getBags().front();
        bag.selected_payment = PaymentMethod{2, QStringLiteral("card"), std::nullopt, 1};
        storage.setBags({bag});
        cart().fetchBags();
        cart().setPaymentAmounts(46, 0, 0, 46);
    }

    // Checks out the bag over `screen` while the terminal, on its own thread, takes the 36-byte sale request and
    // answers `reply`; the checkout ends once the cashier has closed what it showed.
    Bytes checkOut(QWidget *screen, const Bytes &reply, const std::function<void()> &whileShown = {}) {
        // The terminal's side is started before the checkout is spawned, so it is already there
        // when the bridge sends its request.
        OneSaleRequest playing(terminal, reply);
        OrderBodyData order;
        order.bag = storage.getBags().front();
        bool done = false;
        // A lambda's captures live in the lambda object and not in the coroutine frame, so this
        // one captures nothing and takes all it needs as parameters. `flag` tells that the task
        // has ended, whatever the outcome; `completions` counts only the calls `createOrder` makes
        // to its callback, which is how a declined sale is told from a finished one.
        auto checkingOut = [](RightSideNotifier *notifier, QWidget *context, OrderBodyData body, bool *flag,
                              int *completions) -> QCoro::Task<void> {
            auto running = notifier->createOrder(context, std::move(body), [completions] { ++*completions; });
            co_await std::move(running);
            *flag = true;
        };
        spawn(checkingOut(&cart(), screen, std::move(order), &done, &completions), QStringLiteral("checkout"));
        // Runs between the start of the checkout and the wait for its end. A checkout that shows a
        // dialog ends only after the dialog is answered, so `whileShown` must process events
        // itself until the dialog is there and then close it.
        if (whileShown)
            whileShown();
        EXPECT_TRUE(processEventsUntil([&] { return done; }, 30s));
        return playing.request();
    }

    // Reads the first column of the first row as an integer, so the query must return at least one
    // row. `SELECT COUNT(*)` does so even on an empty table.
    static std::int64_t count(const std::string &sqlText) { return sql(sqlText).front().begin()->get<std::int64_t>(); }

    std::vector<localserver::ReceivedRequest> requestsTo(const std::string &path) const {
        std::vector<localserver::ReceivedRequest> matching;
        for (auto &request : server.requests())
            if (request.path == path)
                matching.push_back(request);
        return matching;
    }

    // Members are built in the order they are declared and destroyed in reverse. The server comes
    // first because the token and the HTTP service are made from it, and `autoSync` follows the
    // repositories it is given; keep that order when adding a member.
    localserver::LocalServer server{[this] {
        localserver::LocalServerOptions options;
        options.dataFolder = tempFsPath(QStringLiteral("server"));
        options.sample.products = 4;
        options.sample.customers = 1;
        options.sample.tables = 1;
        options.sample.pictureEvery = 0;
        return options;
    }()};
    std::string token = server.issueToken();
    HttpService http{settingsFor(QString::fromStdString(server.baseUrl())),
                     [this] { return QString::fromStdString(token); }};
    FiscalYearRepositoryImpl fiscalYearRepository{http};
    FiscalYearSyncService fiscalYears{fiscalYearRepository,
                                      {FiscalYearDbDatabase::instance(), InvoicesDatabase::instance(),
                                       RefundsDatabase::instance(), ReceiptsDatabase::instance()}};
    // Called from the initialisers of the three document repositories below, so `fiscalYears` must
    // be declared above them. All three share that one service and the same store of upload
    // outcomes.
    DocumentUploadParts uploadParts() {
        return DocumentUploadParts{UploadOutcomesDatabase::instance(), fiscalYears, deviceIdSource()};
    }
    // The notifier saves through this same object that `autoSync` is given, so the upload works on
    // the invoices the checkout stored.
    OrdersRepositoryImpl orders{http, InvoicesDatabase::instance(), [] { return QStringLiteral("en"); }, uploadParts()};
    RefundsRepositoryImpl refunds{http, RefundsDatabase::instance(), uploadParts()};
    ReceiptsRepositoryImpl receipts{http, ReceiptsDatabase::instance(), uploadParts()};
    CouponsRepositoryImpl coupons{http, connectivity, CouponDatabase::instance(), InvoicesDatabase::instance(),
                                  deviceIdSource()};
    ProductImageService images{http, tempPath(QStringLiteral("images")), std::chrono::seconds(5)};
    TableRepositoryImpl tables{http, connectivity, TableRepositoryImpl::Stores::app(), deviceIdSource(),
                               [] { return SettingsBranch{1}; }};
    ProductsRepositoryImpl products{http, images, tables, ProductsRepositoryImpl::Stores::app(), deviceIdSource()};
    InvoiceRefundAutoSyncService autoSync{{orders, refunds, receipts, coupons, products, fiscalYears,
                                           SettingsDatabase::instance(), InvoicesDatabase::instance(),
                                           RefundsDatabase::instance(), ReceiptsDatabase::instance(), connectivity}};
    CheckoutLink link;
    int completions = 0;
};

TEST_F(CardCheckoutEndToEndTest, anApprovedCardSaleIsSavedLowersTheStockAndReachesTheServer) {
    const Bytes request = checkOut(nullptr, approvedReply);
    // An assertion that ends the test, because the slices below read up to byte 33 of the request.
    ASSERT_EQ(request.size(), 36u) << "the bridge sent the terminal a sale";

    const auto rows = sql("SELECT invoiceId, status, total, spanAmount, isSynced FROM invoices");
    ASSERT_EQ(rows.size(), 1u);
    const std::string number = rows[0]["invoiceId"].get<std::string>();
    EXPECT_EQ(rows[0]["status"], 1);
    EXPECT_EQ(rows[0]["total"], 46.0);
    EXPECT_EQ(rows[0]["spanAmount"], 46.0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoice_details"), 2);
    EXPECT_EQ(storedStock(1), 8);
    EXPECT_EQ(storedStock(2), 9);
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(storedLines().empty()) << "the paid bag is gone";

    // The terminal was asked for 46.00 under the invoice number (its digits, last in the 16-digit reference).
    EXPECT_EQ(Bytes(request.begin() + 9, request.begin() + 15), fromHex("00 00 00 00 46 00"));
    std::string digits;
    for (const char c : number)
        if (c >= '0' && c <= '9')
            digits += c;
    // Bytes 18 to 33 are the reference as sixteen characters. Only its ending is compared, so
    // whatever fills the front is left unchecked. The test for empty `digits` is needed because
    // every string ends with an empty one.
    const std::string reference(request.begin() + 18, request.begin() + 34);
    EXPECT_TRUE(!digits.empty() && reference.ends_with(digits)) << reference << " for " << number;

    // The requests are counted only after the local row is marked as synced; counting right after
    // the checkout could come before the upload.
    ASSERT_TRUE(
        processEventsUntil([this] { return count("SELECT COUNT(*) FROM invoices WHERE isSynced = 1") == 1; }, 30s));
    const auto sent = requestsTo("/api/sell");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].body.find(number), std::string::npos);
    const Json stored = server.store()["uploads"]["sell"];
    EXPECT_EQ(stored.size(), 1u);
}

TEST_F(CardCheckoutEndToEndTest, aDeclinedCardSavesNothingAndShowsTheDecline) {
    QWidget screen;
    screen.resize(800, 600);
    screen.show();
    // Capturing starts before the checkout so that what is logged during the charge is caught.
    LogCapture log;
    QStringList shown;
    checkOut(&screen, declinedReply, [&] {
        // A failed assertion here leaves only this lambda; `checkOut` then goes on to its own wait
        // for the checkout to end.
        ASSERT_TRUE(processEventsUntil([&] { return screen.findChild<AppDialog *>() != nullptr; }, 30s));
        auto *dialog = screen.findChild<AppDialog *>();
        // The texts are copied while the dialog is up, since the click that follows closes it.
        for (const QLabel *label : dialog->findChildren<QLabel *>())
            shown << label->text();
        QTest::mouseClick(dialog->findChild<LoginButton *>(QStringLiteral("okButton")), Qt::LeftButton);
    });

    EXPECT_TRUE(shown.contains(AppHelpers::getTranslation(QStringLiteral("terminal_sale_declined"))));
    EXPECT_TRUE(log.contains(QStringLiteral("echo=51")));
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoices"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoice_details"), 0);
    EXPECT_EQ(storedStock(1), 10);
    EXPECT_EQ(storedLines().size(), 2u) << "the bag stays for another try";
    EXPECT_EQ(completions, 0);
    EXPECT_FALSE(cartState().isOrderLoading);
    // There is no event to wait for when nothing should happen, so the loop runs for a while to
    // give a wrongly started upload the chance to reach the server before the check.
    processEventsFor(200ms);
    EXPECT_TRUE(requestsTo("/api/sell").empty());
}

} // namespace
