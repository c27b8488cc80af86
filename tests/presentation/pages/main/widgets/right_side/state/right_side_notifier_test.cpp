/*
 * Runs the sale state and its notifier against real local storage, covering bags, lines, typed
 * prices, price lists and totals. Bags are usually written to storage first and reach the
 * published state when the notifier reads them. Notifier actions then change storage and state,
 * which the tests compare with each other. Totals are recomputed separately, either at once or
 * after a delay, so a test has to run the task, let events settle or advance the clock before it
 * reads them. A recording table session captures what each edit reports, and several tests change
 * the bag while a coroutine waits to prove that it rereads its data.
 */
#include "presentation/pages/main/sale_engine_test.h"

#include "core/storage/manual_cart_price_store.h"
#include "presentation/components/app_dialog.h"
#include "presentation/components/login_button.h"
#include "support/log_capture.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QWidget>

#include <functional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;

namespace {

Customer customer(std::int64_t id) {
    Customer c;
    c.id = id;
    c.name = QStringLiteral("عميل %1").arg(id);
    return c;
}

// --- the record ---

TEST(RightSideStateTest, initialValuesTextAndEquality) {
    const RightSideState initial;
    EXPECT_TRUE(initial.bags.empty());
    EXPECT_EQ(initial.selectedBagIndex, 0);
    EXPECT_EQ(initial.comment, QString());
    EXPECT_EQ(initial.invoiceDiscount, 0);
    EXPECT_EQ(initial.invoiceDiscountType, 0);
    EXPECT_FALSE(initial.selectedUser || initial.selectedPayment || initial.paginateResponse || initial.printInvoice);
    EXPECT_FALSE(initial.selectedPriceGroupId);
    EXPECT_EQ(initial.selectedBag(), nullptr);

    const QString text = initial.toString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("RightSideState(isBagsLoading: false, isUsersLoading: false, ")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("couponValue: null, couponNote: null)")));
    // A separator stands between neighbouring fields, so 58 fields give 57 of them. A field added
    // to the state but left out of its text, or the reverse, has to be settled here. The count
    // also relies on no initial value containing a comma followed by a space.
    EXPECT_EQ(text.count(QStringLiteral(", ")), 57) << "58 fields";
    EXPECT_TRUE(text.contains(QStringLiteral(", invoiceDiscount: 0.0, invoiceDiscountType: 0, "
                                             "invoiceDiscountSoldAmount: null, invoiceDiscountTaken: null, ")));

    // Lists compare element by element; records by identity, so setting one again is a change.
    RightSideState a;
    RightSideState b;
    a.bags = std::vector<BagData>{LocalStorage::emptyBag()};
    b.bags = std::vector<BagData>{LocalStorage::emptyBag()};
    EXPECT_EQ(a, b);
    // Two calls build two separate records with equal contents. The state treats them as
    // different, and only sharing the record, as the assignment below does, makes the states equal
    // again.
    a.selectedUser = customer(4);
    b.selectedUser = customer(4);
    EXPECT_NE(a, b);
    b.selectedUser = a.selectedUser;
    EXPECT_EQ(a, b);
    // Clearing works on a copy, so the original must still print its customer at the end. This
    // shows that an empty optional really clears the field instead of meaning "leave it
    // unchanged".
    RightSideState cleared = a;
    cleared.selectedUser = std::nullopt;
    EXPECT_FALSE(cleared.selectedUser);
    EXPECT_TRUE(cleared.toString().contains(QStringLiteral("selectedUser: null")));
    EXPECT_TRUE(a.toString().contains(QStringLiteral("selectedUser: {\"_id\":4")));
}

// --- bags ---

class RightSideBagsTest : public SaleEngineTest {
protected:
    // Three bags, each with a customer, a card type, a caller name and a line.
    void storeThreeBags() {
        // Bag i gets customer 10 + i, caller name "Caller i" and i + 1 pieces at 5 each. Bag 2,
        // for example, holds customer 12 and 3 pieces worth 15. The quantity therefore identifies
        // a bag even after its index has changed, which the removal tests depend on.
        std::vector<BagData> bags;
        for (std::int64_t i = 0; i < 3; ++i) {
            BagData bag = LocalStorage::emptyBag();
            bag.index = i;
            bag.selected_user = customer(10 + i);
            bag.selected_visa = VisaType{2, QStringLiteral("مدى"), QStringLiteral("mada")};
            bag.caller_name = QStringLiteral("Caller %1").arg(i);
            bag.bag_products = std::vector<BagProductData>{line(1, 10, double(i + 1), 5)};
            bags.push_back(bag);
        }
        // Storage is written behind the notifier's back, so the bags must be fetched before the
        // state shows them.
        storage.setBags(bags);
        cart().fetchBags();
    }
};

TEST_F(RightSideBagsTest, aFirstStartGivesOneEmptyBagPaidInCash) {
    cart().fetchBags();
    ASSERT_EQ(cartState().bags.size(), 1u);
    EXPECT_EQ(cartState().bags[0].index, 0);
    // A new bag has no product list at all. A cleared bag differs: it keeps a list, but an empty
    // one.
    EXPECT_FALSE(cartState().bags[0].bag_products);
    EXPECT_EQ(cartState().selectedBagIndex, 0);
    EXPECT_FALSE(cartState().selectedUser);
    ASSERT_TRUE(cartState().selectedPayment);
    EXPECT_EQ(cartState().selectedPayment->id, 1);
    EXPECT_EQ(cartState().selectedPayment->active, 1);
    EXPECT_EQ(cartState().selectedPayment->name, RightSideNotifier::cashPayment().name);
    EXPECT_FALSE(cartState().selectedPayment->name.value_or(QString()).isEmpty());
    EXPECT_FALSE(cartState().isBagsLoading);

    cart().addANewBag();
    EXPECT_EQ(cartState().bags.size(), 2u);
    EXPECT_EQ(cartState().bags[1].index, 1);
    EXPECT_EQ(cartState().selectedBagIndex, 0) << "a new bag is not selected";
    EXPECT_EQ(storage.getBags().size(), 2u);

    // An empty list stored by mistake: the next read still gives a bag to sell into.
    cart().setSelectedBagIndex(1);
    // Bag 1 is selected when the list becomes empty. The next read must create a bag, store it and
    // also bring the selection back to 0, because an index of 1 would point past the single new
    // bag.
    storage.setBags({});
    cart().fetchBags();
    ASSERT_EQ(cartState().bags.size(), 1u);
    EXPECT_EQ(cartState().selectedBagIndex, 0);
    EXPECT_EQ(storage.getBags().size(), 1u);
}

// Each case starts again from three stored bags and checks three things together: which bag is
// selected, that indexes run from 0 without gaps, and that state and storage agree. With bag 2
// selected and bag 0 removed, index 2 no longer exists, so the selection drops to 1, which is the
// same bag in its new place.
TEST_F(RightSideBagsTest, removingABagRenumbersTheRestAndKeepsTheSelectionInRange) {
    struct Case {
        const char *name;
        int selected;
        int removed;
        int selectedAfter;
        std::vector<double> linesAfter; // the quantity of each remaining bag's line
    };
    const std::vector<Case> cases{
        {"the selected bag goes: the first is selected", 1, 1, 0, {1, 3}},
        {"a later bag goes: the selection stays", 1, 2, 1, {1, 2}},
        {"an earlier bag goes: the number stays, now naming the next bag", 1, 0, 1, {2, 3}},
        {"an earlier bag goes while the last is selected: the last stays selected", 2, 0, 1, {2, 3}},
        {"a stale index changes nothing", 1, 7, 1, {1, 2, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        storeThreeBags();
        cart().setSelectedBagIndex(c.selected);
        EXPECT_EQ(cartState().selectedUser->id, 10 + c.selected);
        cart().removeBag(c.removed);
        EXPECT_EQ(cartState().selectedBagIndex, c.selectedAfter);
        const auto bags = storage.getBags();
        ASSERT_EQ(bags.size(), c.linesAfter.size());
        EXPECT_EQ(cartState().bags.values(), bags);
        for (size_t i = 0; i < bags.size(); ++i) {
            EXPECT_EQ(bags[i].index, std::int64_t(i));
            EXPECT_EQ(bags[i].bag_products->at(0).quantity, c.linesAfter[i]);
            // Bag n holds n + 1 of the product; it keeps its own customer and caller name wherever it moves.
            const int was = int(c.linesAfter[i]) - 1;
            // The remaining quantity leads back to the original bag: 3 pieces mean bag 2, so
            // customer 12 and "Caller 2" are expected whatever index the bag has now. Stored
            // customers compare by value, so a freshly built one will do.
            EXPECT_EQ(bags[i].selected_user, customer(10 + was));
            EXPECT_EQ(bags[i].caller_name, QStringLiteral("Caller %1").arg(was));
        }
    }
    // The only bag removed: one empty bag takes its place.
    cart().removeBag(1);
    // The last case left three bags. This call and the one before it reduce them to one, and the
    // third call removes that one, which has to be replaced since the list may not become empty.
    cart().removeBag(0);
    cart().removeBag(0);
    ASSERT_EQ(storage.getBags().size(), 1u);
    EXPECT_FALSE(storage.getBags()[0].bag_products);
    EXPECT_EQ(cartState().selectedBagIndex, 0);
    cart().setSelectedBagIndex(4);
    EXPECT_EQ(cartState().selectedBagIndex, 0) << "no bag 4 to select";
}

// The middle bag is the one paid, so bags 0 and 2 remain, recognisable by their 1 and 3 pieces.
// Note, order type, discount and coupon return to their starting values. The printed invoice and
// the selected price list survive, the invoice until it is removed explicitly.
TEST_F(RightSideBagsTest, aCheckoutResetsTheSaleButKeepsWhatTheCheckoutScreenStillNeeds) {
    storeThreeBags();
    cart().setSelectedBagIndex(1);
    cart().setNote(QStringLiteral("بدون بصل"));
    cart().updateSelectedPriceGroupId(4);
    Invoice paid;
    paid.invoiceId = QStringLiteral("INV-1");
    cart().setPrintInvoice(paid);
    cart().removeOrderedBag();
    // Checkout starts a recomputation for the newly selected bag. Without letting it finish, the
    // totals checked below would not be there yet.
    settle();
    const auto bags = storage.getBags();
    ASSERT_EQ(bags.size(), 2u);
    EXPECT_EQ(bags[0].bag_products->at(0).quantity, 1);
    EXPECT_EQ(bags[1].bag_products->at(0).quantity, 3);
    EXPECT_EQ(cartState().selectedBagIndex, 0);
    EXPECT_EQ(cartState().comment, QString());
    EXPECT_EQ(cartState().orderType, QStringLiteral("pickup"));
    EXPECT_EQ(cartState().selectedUser.value(), customer(10)) << "the first bag shows its own customer";
    EXPECT_EQ(cartState().selectedPayment->name, QStringLiteral("Cash"));
    EXPECT_EQ(cartState().invoiceDiscount, 0);
    EXPECT_FALSE(cartState().couponCode);
    EXPECT_EQ(cart().getPrintInvoice()->invoiceId, QStringLiteral("INV-1")) << "still to be printed";
    EXPECT_EQ(cartState().selectedPriceGroupId, 4);
    ASSERT_TRUE(cartState().paginateResponse) << "the first bag's totals";
    // The first bag holds one piece at 5. The paid bag's total would have been 10, so 5 proves
    // that the totals belong to the bag now shown.
    EXPECT_EQ(cartState().paginateResponse->total_price, 5);
    cart().removePrintInvoice();
    EXPECT_FALSE(cart().getPrintInvoice());

    // Checkout of the only bag leaves one empty bag.
    cart().removeOrderedBag();
    // Two bags were left. The first of these checkouts leaves one, and the second takes that one,
    // so an empty bag with index 0 must replace it.
    cart().removeOrderedBag();
    settle();
    ASSERT_EQ(storage.getBags().size(), 1u);
    EXPECT_EQ(storage.getBags()[0].index, 0);
    EXPECT_FALSE(storage.getBags()[0].bag_products);
}

// A bag moved up by the removal of another keeps every field it holds, the number of a card payment taken for
// it above all (its checkout must find that payment instead of charging again); only its index follows its place.
TEST_F(RightSideBagsTest, aBagMovedUpByTheRemovalOfAnotherKeepsEveryField) {
    struct Field {
        const char *name; // its key in the stored bag
        // Gives one field a value that an empty bag does not have, so losing the field in a move
        // shows up as a difference.
        std::function<void(BagData &)> set;
    };
    const std::vector<Field> fields{
        {"selected_user", [](BagData &bag) { bag.selected_user = customer(9); }},
        {"selected_currency",
         [](BagData &bag) {
             bag.selected_currency = Currency{3, QStringLiteral("ريال"), QStringLiteral("Riyal"), QStringLiteral("SAR"),
                                              QStringLiteral("هللة")};
         }},
        {"selected_payment",
         [](BagData &bag) {
             bag.selected_payment = PaymentMethod{2, QStringLiteral("شبكة"), QStringLiteral("Card"), 1};
         }},
        {"selected_visa",
         [](BagData &bag) {
             bag.selected_visa = VisaType{4, QStringLiteral("مدى"), QStringLiteral("mada")};
         }},
        {"bag_products", [](BagData &bag) { bag.bag_products = std::vector<BagProductData>{line(1, 10, 3, 5)}; }},
        {"caller_name", [](BagData &bag) { bag.caller_name = QStringLiteral("Sara"); }},
        {"card_charge_ref", [](BagData &bag) { bag.card_charge_ref = QStringLiteral("17"); }},
        {"card_charged_lines",
         [](BagData &bag) {
             bag.card_charged_lines = std::vector<ChargedLine>{{QStringLiteral("1|1|1||"), 3}};
         }},
    };
    // The table covers every key a bag is stored with: a field added later needs its row here.
    BagData full;
    full.index = 0;
    // A bag with every row applied is written to JSON, and its keys are compared with the names in
    // the table. A new stored field with a row fails here until the row names the right key, and a
    // row whose name matches no key fails as well.
    for (const Field &field : fields)
        field.set(full);
    const Json map = full.toJson();
    std::set<std::string> stored;
    for (const auto &[key, value] : map.items())
        stored.insert(key);
    // The index is listed apart from the table because it is the one value that must change when a
    // bag moves.
    std::set<std::string> covered{"index"};
    for (const Field &field : fields)
        covered.insert(field.name);
    EXPECT_EQ(stored, covered);

    struct Removal {
        const char *name;
        std::function<void()> remove;
    };
    const std::vector<Removal> removals{
        {"removeBag", [this] { cart().removeBag(0); }},
        {"removeOrderedBag",
         [this] {
             // Checkout takes the selected bag, not a given index, so bag 0 has to be selected for
             // both ways of removal to take the same bag.
             cart().setSelectedBagIndex(0);
             cart().removeOrderedBag();
         }},
    };
    for (const Removal &removal : removals)
        for (const Field &field : fields) {
            SCOPED_TRACE(std::string(removal.name) + " " + field.name);
            BagData moved = LocalStorage::emptyBag();
            moved.index = 1;
            field.set(moved);
            BagData first = LocalStorage::emptyBag();
            // The bag to be removed holds a different product. If the wrong bag were removed, the
            // comparison below would fail even for rows that set no products.
            first.bag_products = std::vector<BagProductData>{line(2, 20, 1, 7)};
            storage.setBags({first, moved});
            cart().fetchBags();
            removal.remove();
            settle();
            // The expected bag is the original one with only its index changed from 1 to 0. It is
            // compared in its stored form, since that is what reading the bag back gives.
            moved.index = 0;
            ASSERT_EQ(storage.getBags().size(), 1u);
            EXPECT_EQ(storage.getBags()[0], moved.storedForm());
            EXPECT_EQ(cartState().bags.values(), storage.getBags());
        }
    // After a checkout the moved-up bag is selected as it is, not as a cash sale without a customer.
    EXPECT_EQ(cartState().selectedBagIndex, 0);
    BagData paidByCard = LocalStorage::emptyBag();
    paidByCard.index = 1;
    // Rows are picked by position: 0 sets the customer and 2 the payment method. Reordering the
    // table would quietly change what this last part checks.
    fields[0].set(paidByCard);
    fields[2].set(paidByCard);
    storage.setBags({LocalStorage::emptyBag(), paidByCard});
    cart().fetchBags();
    // Bag 0 is still selected, as checked above, so the empty bag is checked out and the card bag
    // moves into its place. Its customer 9 and payment 2 must then be shown instead of the
    // defaults of a new sale.
    cart().removeOrderedBag();
    settle();
    EXPECT_EQ(cartState().selectedUser.value(), customer(9));
    EXPECT_EQ(cartState().selectedPayment->id, 2);
}

TEST_F(RightSideBagsTest, clearingABagKeepsItsCustomerAndCallerName) {
    storeThreeBags();
    cart().setSelectedBagIndex(2);
    runTask(cart().fetchCarts());
    ASSERT_EQ(cartState().paginateResponse->stocks.size(), 1u);
    // Three pieces at 5 give 15. The value is kept because clearing empties the shown lines at
    // once but leaves the old total standing until the next recomputation.
    const double total = cartState().paginateResponse->total_price;
    cart().clearBag();
    const BagData cleared = storage.getBags()[2];
    EXPECT_TRUE(cleared.bag_products && cleared.bag_products->empty());
    EXPECT_EQ(cleared.selected_user, customer(12));
    EXPECT_EQ(cleared.caller_name, QStringLiteral("Caller 2"));
    EXPECT_EQ(cartState().bags[2], cleared);
    EXPECT_TRUE(cartState().paginateResponse->stocks.empty()) << "the cart shows no lines";
    EXPECT_EQ(cartState().paginateResponse->total_price, total) << "until the totals are computed again";
    EXPECT_EQ(storage.getBags()[1].bag_products->size(), 1u);
}

// Loading a session drops all three stored bags and builds one from the session's items. Items of
// the same product merge, prices follow the session's list unless they were typed by hand, and the
// selection, customer, list and discount come from the session.
TEST_F(RightSideBagsTest, aTableSessionReplacesEveryBag) {
    storeProduct(1);
    storeProduct(2);
    storeVariation(10, 1, 15.0);
    storeVariation(20, 2, 8.0);
    storePriceList(6, {{10, 12.5}, {20, 7.0}});
    storeThreeBags();
    cart().setSelectedBagIndex(1);

    TableSession session;
    session.id = 31;
    session.customer_id = 9;
    session.customer_name = QStringLiteral("طاولة ٣");
    session.selling_price_group_id = 6;
    session.discount_type = 1;
    session.discount_value = 10;
    const auto item = [](std::int64_t productId, std::int64_t variationId, double quantity, double price) {
        TableSessionItem i;
        i.product_id = productId;
        i.variation_id = variationId;
        i.unit_id = 1;
        i.quantity = quantity;
        i.unit_price = price;
        return i;
    };
    // The first and third items are the same product at the same price with 2 and 1 pieces, so
    // they become one line of 3. Its price of 15 gives way to 12.5 from list 6.
    session.items = {item(1, 10, 2, 15), item(2, 20, 1, 9), item(1, 10, 1, 15)};
    // Product 2's price was typed by hand at this register.
    BagProductData typed = line(2, 20, 1, 9);
    // The typed line gets the same unit as the session's item, so that the mark stored for it
    // describes that item. Without the mark, list 6 would put product 2 at 7 instead of keeping 9.
    typed.unitId = 1;
    ManualCartPriceStore(preferences).mark(31, typed);

    ASSERT_TRUE(runTask(cart().loadTableSessionIntoPos(session)).ok());
    const auto lines = storedLines();
    ASSERT_EQ(storage.getBags().size(), 1u);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].quantity, 3) << "merged";
    EXPECT_EQ(lines[0].price, 12.5) << "repriced under the session's list";
    EXPECT_EQ(lines[1].price, 9.0) << "a hand-typed price stays";
    EXPECT_TRUE(lines[1].priceOverridden);
    EXPECT_EQ(cartState().selectedBagIndex, 0);
    EXPECT_EQ(cartState().selectedUser->id, 9);
    EXPECT_EQ(cartState().selectedUser->name, QStringLiteral("طاولة ٣"));
    EXPECT_EQ(cartState().selectedPriceGroupId, 6);
    EXPECT_EQ(cartState().invoiceDiscount, 10);
    EXPECT_EQ(cartState().invoiceDiscountType, 1);
    ASSERT_TRUE(cartState().paginateResponse);
    // Three pieces at 12.5 and one at 9 make 46.5 before the discount of the invoice.
    EXPECT_NEAR(cartState().paginateResponse->price, 3 * 12.5 + 9, 1e-9);

    struct Discount {
        std::int64_t type;
        double value;
        double amount;
        double expected;
    };
    // The session carries both a discount value and a computed amount. The value wins when it is
    // set, as with 4 against 5, and the amount is used when the value is 0, giving 5. For type 1
    // the value 10 is kept, not the amount 30.
    for (const Discount d : {Discount{0, 0, 5, 5}, Discount{0, 4, 5, 4}, Discount{1, 10, 30, 10}}) {
        session.discount_type = d.type;
        session.discount_value = d.value;
        session.discount = d.amount;
        PriceGroup none;
        ASSERT_TRUE(runTask(cart().loadTableSessionIntoPos(session, none)).ok());
        EXPECT_EQ(cartState().invoiceDiscount, d.expected);
        EXPECT_EQ(cartState().selectedPriceGroupId, 6) << "a list without an id: the session's";
    }
}

// A second storage and a second notifier open the same preferences file, so nothing can pass
// between the two in memory. Equal bags and equal totals then show that everything the calculation
// needs was stored.
TEST_F(RightSideBagsTest, bagsAndTheirTotalsSurviveARestart) {
    cacheSettings(15, true);
    BagProductData discounted = line(1, 10, 2, 115);
    discounted.discount = 10;
    discounted.discountType = 1;
    storeBags({{discounted, line(2, 20, 1.5, 20)}, {line(3, 30, 1, 4)}});
    cart().fetchBags();
    runTask(cart().fetchCarts());
    const PriceDate before = *cartState().paginateResponse;
    // Writes reach the file only when flushed, as the failed write in the next test also shows.
    // The second store reads that file, so the flush has to come before it is opened.
    preferences->flush();

    LocalStorage restarted;
    ASSERT_TRUE(runTask(restarted.open(std::make_shared<KeyValueStore>(tempPath(QStringLiteral("preferences"))),
                                       std::make_shared<MemorySecretStore>()))
                    .ok());
    RightSideNotifier again(restarted);
    again.fetchBags();
    runTask(again.fetchCarts());
    EXPECT_EQ(again.state().bags.values(), cartState().bags.values());
    EXPECT_EQ(*again.state().paginateResponse, before);
    // Two pieces at 115 make 230, less 10 percent is 207, and 1.5 pieces at 20 add 30, which gives
    // 237. The 15 percent tax adds nothing on top here, and the second bag's line is not counted
    // because the first bag is selected.
    EXPECT_NEAR(before.total_price, 230 - 23 + 30, 1e-9);
}

TEST_F(RightSideBagsTest, aFailedWriteKeepsTheBagsForTheNextWriteAndAnUnreadableBagIsSetAside) {
    cart().fetchBags();
    preferences->flush();
    const QString file = preferences->filePath();
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QDir().mkpath(file)); // no file can be written where a folder stands
    LogCapture capture;
    cart().addANewBag();
    // The new bag is accepted in memory before the write is tried, so the failure appears at the
    // flush and the cart still holds both bags.
    EXPECT_THROW(preferences->flush(), KeyValueStoreError);
    EXPECT_TRUE(capture.contains(QStringLiteral("could not be written")));
    EXPECT_EQ(cartState().bags.size(), 2u);
    EXPECT_EQ(storage.getBags().size(), 2u) << "kept in memory";

    ASSERT_TRUE(QDir(file).removeRecursively());
    // With the folder gone, the next change writes the whole list. The file then has three bags:
    // the first, the one whose write failed and this one. A fresh store reads the file, so the
    // count does not come from memory.
    cart().addANewBag();
    preferences->flush();
    EXPECT_EQ(KeyValueStore(tempPath(QStringLiteral("preferences"))).getStringList(PreferenceKeys::bags)->size(), 3u);

    // A bag that cannot be read goes aside; the others stay in the cart.
    auto texts = *preferences->getStringList(PreferenceKeys::bags);
    // The quantity is text where a number is expected, so this one bag cannot be parsed. Only it
    // leaves the cart, and two of the three bags remain.
    texts[1] = R"({"index":1,"bag_products":[{"quantity":"many"}]})";
    preferences->setStringList(PreferenceKeys::bags, texts);
    cart().fetchBags();
    EXPECT_EQ(cartState().bags.size(), 2u);
    EXPECT_TRUE(capture.contains(QStringLiteral("was moved to the key")));
}

// --- line quantities and notes ---

class RightSideLinesTest : public SaleEngineTest {
protected:
    void SetUp() override {
        SaleEngineTest::SetUp();
        storeProduct(1);
        storeStock(1, 100);
        storeProduct(2);
        storeStock(2, 100);
        // Counts the recomputations of the totals as they start.
        QObject::connect(&cart(), &NotifierBase::changed, [this] {
            // The state is published many times during one recomputation. Counting only the change
            // from idle to busy makes each recomputation count once, however many signals it
            // sends.
            const bool busy = cartState().isButtonLoading || cartState().isProductCalculateLoading;
            if (busy && !wasBusy)
                ++summaries;
            wasBusy = busy;
        });
    }

    // Returns only the recomputations started during the step, so those from the setup or from
    // earlier steps do not matter.
    int summariesAfter(const std::function<void()> &step) {
        const int before = summaries;
        step();
        return summaries - before;
    }

    // Receives the edits while a test binds it as the active session. Tests clear its list of
    // calls before a step whose messages they count.
    RecordingTableSession session;
    bool wasBusy = false;
    int summaries = 0; // recomputations started
};

// Five taps come 150 ms apart, and each restarts a delay of 200 ms, so none of them lets it run
// out. The bag itself is updated on every tap, from 2 to 7 pieces.
TEST_F(RightSideLinesTest, quickRaisesEndInOneRecomputationAfterTheLastTap) {
    storeBags({{line(1, 10, 2, 5)}});
    markTableBag(*session.id);
    cart().fetchBags();
    runTask(cart().fetchCarts());
    ActiveTableSessionScope bound(session);
    const int published = summariesAfter([this] {
        for (int tap = 0; tap < 5; ++tap) {
            ASSERT_TRUE(runTask(cart().increaseProductCount(nullptr, 0)).ok());
            advance(150ms);
        }
    });
    EXPECT_EQ(published, 0) << "each tap put the recomputation off";
    EXPECT_EQ(quantities(), std::vector<double>{7});
    EXPECT_EQ(cartState().bags[0].bag_products->at(0).quantity, 7);
    EXPECT_EQ(cartState().paginateResponse->stocks[0].quantity, 5) << "the shown entry follows each tap";
    EXPECT_TRUE(cart().hasPendingRecompute());
    // The loop already let 150 ms pass after the last tap. Another 49 ms makes 199, still too
    // early, and 1 ms more reaches 200, when the single recomputation starts and gives 7 × 5 = 35.
    EXPECT_EQ(summariesAfter([this] { advance(49ms); }), 0);
    EXPECT_EQ(summariesAfter([this] { advance(1ms); }), 1);
    EXPECT_EQ(cartState().paginateResponse->total_price, 35);
    ASSERT_EQ(session.calls.size(), 5u);
    EXPECT_EQ(session.calls[4].kind, QStringLiteral("added"));
    // The session is told the step of each tap, here 1, together with the line as it is
    // afterwards, with 7 pieces. Sending 7 as the step would add the pieces twice.
    EXPECT_EQ(session.calls[4].quantity, 1);
    EXPECT_EQ(session.calls[4].line->quantity, 7);
}

// The stock of product 1 is exactly the 2 pieces already in the bag, so a third is refused. The
// raise then waits until the alert is closed, and neither bag, session nor pending recomputation
// may have been touched.
TEST_F(RightSideLinesTest, aRaiseTheStockRefusesShowsTheAlertAndChangesNothing) {
    storeStock(1, 2);
    BagProductData unknown = line(3, 30, 1, 4);
    unknown.productId.reset(); // a line without a product id is not checked
    storeBags({{line(1, 10, 2, 5), unknown}});
    cart().fetchBags();
    ActiveTableSessionScope bound(session);
    QWidget page;
    page.resize(800, 600);
    page.show();

    bool done = false;
    // The coroutine takes what it needs as parameters, which are copied into its frame. Captures
    // would stay in the lambda object and be valid only as long as that object lives.
    auto raising = [](RightSideNotifier *cart, QWidget *context, bool *flag) -> QCoro::Task<void> {
        co_await cart->increaseProductCount(context, 0);
        *flag = true;
    };
    // The returned task is not kept. The coroutine runs on by itself, and the flag is how the test
    // learns that it has finished.
    raising(&cart(), &page, &done);
    AppDialog *alert = nullptr;
    // The alert opens only after the stock has been looked up, so events are processed until the
    // dialog exists. Once it is found, the flag must still be false.
    ASSERT_TRUE(processEventsUntil([&] { return (alert = page.findChild<AppDialog *>()) != nullptr; }));
    EXPECT_FALSE(done) << "the raise waits for the alert";
    QTest::mouseClick(alert->findChild<LoginButton *>(QStringLiteral("okButton")), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return done; }));
    EXPECT_EQ(quantities(), (std::vector<double>{2, 1}));
    EXPECT_TRUE(session.calls.empty());
    EXPECT_FALSE(cart().hasPendingRecompute());

    // The second line has no product id, so there is no stock to compare with and it goes from 1
    // to 2 even though a page is given for alerts.
    ASSERT_TRUE(runTask(cart().increaseProductCount(&page, 1)).ok());
    EXPECT_EQ(quantities(), (std::vector<double>{2, 2}));
}

TEST_F(RightSideLinesTest, loweringAndDeletingLines) {
    ActiveTableSessionScope bound(session);
    struct Case {
        double quantity;
        std::vector<double> after;
        double sent;
    };
    // Lowering takes off one piece, or what is left if that is less. So 1.5 becomes 0.5 and
    // reports 1, while 0.5 removes the line and reports 0.5, since the session never held a whole
    // piece.
    for (const Case &c : {Case{3, {2}, 1}, Case{1, {}, 1}, Case{1.5, {0.5}, 1}, Case{0.5, {}, 0.5}}) {
        SCOPED_TRACE(c.quantity);
        storeBags({{line(1, 10, c.quantity, 5)}});
        markTableBag(*session.id);
        cart().fetchBags();
        // The totals are computed before the tap so that there are shown entries to follow it.
        runTask(cart().fetchCarts());
        session.calls.clear();
        // Bag and shown entries both change, but they have to be published together. A signal for
        // each would rebuild the screens twice and show a state in which the two disagree.
        QSignalSpy published(&cart(), &NotifierBase::changed);
        cart().decreaseProductCount(0);
        EXPECT_EQ(published.count(), 1) << "the screens rebuild once for the tap";
        EXPECT_EQ(quantities(), c.after);
        EXPECT_EQ(cartState().paginateResponse->stocks.size(), c.after.size()) << "the shown entries follow at once";
        ASSERT_EQ(session.calls.size(), 1u);
        EXPECT_EQ(session.calls[0].kind, QStringLiteral("removed"));
        EXPECT_EQ(session.calls[0].quantity, c.sent);
        // A lowered quantity waits 500 ms before the totals are computed, longer than the 200 ms
        // after a raise.
        EXPECT_EQ(summariesAfter([this] { advance(499ms); }), 0);
        EXPECT_EQ(summariesAfter([this] { advance(1ms); }), 1);
    }

    // A delete recomputes at once and takes the whole quantity off the session; a pending raise stays pending.
    storeBags({{line(1, 10, 4, 5), line(2, 20, 2, 3)}});
    markTableBag(*session.id);
    cart().fetchBags();
    session.calls.clear();
    // Raises the second line so that its delayed recomputation is still waiting when the first
    // line is deleted. The delete has to start its own at once without cancelling that one. The
    // remaining line has 2 + 1 = 3 pieces.
    ASSERT_TRUE(runTask(cart().increaseProductCount(nullptr, 1)).ok());
    EXPECT_EQ(summariesAfter([this] {
                  cart().deleteProductCount(0);
                  settle();
              }),
              1);
    EXPECT_EQ(quantities(), std::vector<double>{3});
    EXPECT_TRUE(cart().hasPendingRecompute());
    EXPECT_EQ(session.calls.back().kind, QStringLiteral("removed"));
    EXPECT_EQ(session.calls.back().quantity, 4);

    BagProductData noQuantity = line(2, 20, 1, 3);
    // A line may have no quantity at all. Deleting it must not send a removal, because there is no
    // amount to report.
    noQuantity.quantity.reset();
    storeBags({{noQuantity}});
    session.calls.clear();
    cart().deleteProductCount(0);
    EXPECT_TRUE(session.calls.empty()) << "nothing to take off";

    // Positions from a stale screen change nothing.
    storeBags({{line(1, 10, 1, 5)}});
    // Indexes beyond the end and below zero are both ignored, and the two tasks still finish
    // without an error.
    cart().decreaseProductCount(3);
    cart().deleteProductCount(-1);
    ASSERT_TRUE(runTask(cart().increaseProductCount(nullptr, 9)).ok());
    ASSERT_TRUE(runTask(cart().setProductQuantity(nullptr, 9, 4)).ok());
    EXPECT_EQ(quantities(), std::vector<double>{1});
}

// The cases run one after another on the same bag, so each starts from the quantity the one before
// it left. Their order therefore matters: "70 beside 30" reports 68 because the line still had 2
// pieces after the refusal.
TEST_F(RightSideLinesTest, aTypedQuantityReplacesTheLinesAndTheSessionHearsTheDifference) {
    ActiveTableSessionScope bound(session);
    // Both lines draw on the 100 pieces of product 1. The second counts 3 units of 10, so 30
    // pieces, which leaves 70 for the first: 71 makes 101 and is refused, while 70 makes exactly
    // 100 and is accepted.
    storeBags({{line(1, 10, 2, 5), line(1, 11, 3, 5, 10)}});
    markTableBag(*session.id);
    cart().fetchBags();
    struct Case {
        const char *name;
        double typed;
        std::vector<double> after;
        QString kind;
        double sent;
    };
    const std::vector<Case> cases{
        {"5 on 2 adds 3", 5, {5, 3}, QStringLiteral("added"), 3},
        {"2 on 5 takes 3 off", 2, {2, 3}, QStringLiteral("removed"), 3},
        {"the same quantity sends nothing", 2, {2, 3}, QString(), 0},
        {"more than the stock beside the other line is refused", 71, {2, 3}, QString(), 0},
        {"70 beside 30 in cartons fits exactly", 70, {70, 3}, QStringLiteral("added"), 68},
        {"0 removes the line", 0, {3}, QStringLiteral("removed"), 70},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        session.calls.clear();
        ASSERT_TRUE(runTask(cart().setProductQuantity(nullptr, 0, c.typed)).ok());
        EXPECT_EQ(quantities(), c.after);
        if (c.kind.isEmpty()) {
            EXPECT_TRUE(session.calls.empty());
        } else {
            ASSERT_EQ(session.calls.size(), 1u);
            EXPECT_EQ(session.calls[0].kind, c.kind);
            EXPECT_EQ(session.calls[0].quantity, c.sent);
        }
    }
    // All the edits above share one delay, so only one recomputation follows them.
    EXPECT_EQ(summariesAfter([this] { advance(200ms); }), 1) << "a typed quantity recomputes after 200 ms";
    ASSERT_TRUE(runTask(cart().setProductQuantity(nullptr, 0, -2)).ok());
    EXPECT_TRUE(quantities().empty()) << "a negative quantity removes the line too";
}

TEST_F(RightSideLinesTest, aNoteGoesToTheLineAtItsPosition) {
    ActiveTableSessionScope bound(session);
    BagProductData plain = line(1, 10, 1, 5);
    // Both lines have the same product, variation, quantity and price and differ only in modifier
    // and typed price. Finding the line by those fields would give the note to the first one, so
    // the position has to decide.
    BagProductData withCheese = plain;
    withCheese.subGroupDetails = std::vector<BagSubGroupDetailData>{modifier(3, 30, 1.0, 1)};
    withCheese.priceOverridden = true;
    storeBags({{plain, withCheese}});
    markTableBag(*session.id);
    cart().fetchBags();

    cart().setProductNote(1, QStringLiteral("بدون ملح"));
    const auto lines = storedLines();
    EXPECT_EQ(lines[0].note, QString()) << "not the first line with equal fields";
    EXPECT_EQ(lines[1].note, QStringLiteral("بدون ملح"));
    EXPECT_EQ(cartState().bags[0].bag_products->at(1).note, QStringLiteral("بدون ملح"));
    // The hand-typed price is remembered under the line's new key.
    EXPECT_TRUE(ManualCartPriceStore(preferences).keysFor(77).contains(ManualCartPriceStore::lineKey(lines[1])));
    ASSERT_EQ(session.calls.size(), 1u);
    EXPECT_EQ(session.calls[0].kind, QStringLiteral("note"));
    // The session gets the line without the new note and the note beside it. It can then still
    // find its own entry, which does not have the note yet.
    EXPECT_EQ(session.calls[0].line->note, QString()) << "the line as it was";
    EXPECT_EQ(session.calls[0].note, QStringLiteral("بدون ملح"));
    EXPECT_FALSE(cart().hasPendingRecompute()) << "a note changes no price";

    cart().setProductNote(5, QStringLiteral("x"));
    EXPECT_EQ(storedLines(), lines);
    cart().setNote(QStringLiteral("الطلب للسيارة"));
    EXPECT_EQ(cartState().comment, QStringLiteral("الطلب للسيارة"));
}

TEST_F(RightSideLinesTest, aLineAddedDuringTheStockCheckIsKept) {
    storeBags({{line(1, 10, 1, 5)}});
    cart().fetchBags();
    auto raising = cart().increaseProductCount(nullptr, 0); // waits for the stock
    // The raise is suspended at this point and has written nothing, so the line still has 1 piece.
    // Adding a second line now means that the raise must read the bag again when it resumes.
    // Writing back the lines it saw at the start would lose the new one.
    auto lines = storedLines();
    lines.push_back(line(2, 20, 1, 3));
    storeBags({lines});
    ASSERT_TRUE(runTask(std::move(raising)).ok());
    EXPECT_EQ(quantities(), (std::vector<double>{2, 1}));

    // When the position no longer holds the checked line, nothing is raised.
    auto stale = cart().increaseProductCount(nullptr, 0);
    // Position 0 now holds another product than the one whose stock was checked. Raising it would
    // add a piece nobody asked for, so its quantity stays 1.
    storeBags({{line(2, 20, 1, 3)}});
    ASSERT_TRUE(runTask(std::move(stale)).ok());
    EXPECT_EQ(quantities(), std::vector<double>{1});
}

// --- totals ---

class RightSideTotalsTest : public SaleEngineTest {};

TEST_F(RightSideTotalsTest, aGivenPriceListPricesTheModifiersAndStays) {
    cacheSettings(15, false);
    // The list prices only the modifier, variation 50, at 4 instead of its own 1. The burger's
    // variation has no entry and remains at 20.
    storePriceList(2, {{50, 4.0}});
    BagProductData burger = line(1, 10, 2, 20);
    burger.subGroupDetails = std::vector<BagSubGroupDetailData>{modifier(5, 50, 1.0, 1)};
    storeBags({{burger}});
    runTask(cart().fetchCarts({.priceGroupId = 2}));
    EXPECT_EQ(cartState().selectedPriceGroupId, 2);
    // Two burgers at 20 with a modifier at 4 each make 2 × 24 = 48. The settings put the 15
    // percent tax on top, which gives 55.2.
    EXPECT_EQ(cartState().paginateResponse->price, 48);
    EXPECT_NEAR(cartState().paginateResponse->total_price, 55.2, 1e-9);
    EXPECT_EQ(cartState().bags.values(), storage.getBags());
    runTask(cart().fetchCarts());
    EXPECT_EQ(cartState().paginateResponse->price, 48) << "the state's list";
    cart().updateSelectedPriceGroupId(std::nullopt);
    // Without a list the modifier costs its own 1 again, so 2 × 21 = 42. The list had stayed in
    // the state after the first call, which is why it has to be cleared explicitly.
    runTask(cart().fetchCarts({.isNotLoading = true}));
    EXPECT_EQ(cartState().paginateResponse->price, 42);
    EXPECT_FALSE(cartState().isButtonLoading || cartState().isProductCalculateLoading);
}

// Two recomputations overlap: the older one waits for its price list while the newer one starts
// and finishes. Results count in the order of their start, not of their end, or the cart would
// show totals for a bag that no longer exists.
TEST_F(RightSideTotalsTest, anOlderRecomputationNeverReplacesANewerOne) {
    storePriceList(2, {{50, 4.0}});
    BagProductData burger = line(1, 10, 1, 20);
    burger.subGroupDetails = std::vector<BagSubGroupDetailData>{modifier(5, 50, 1.0, 1)};
    storeBags({{burger}});
    auto older = cart().fetchCarts({.priceGroupId = 2}); // waits for the price list
    EXPECT_TRUE(cartState().isProductCalculateLoading);
    storeBags({{line(1, 10, 3, 20)}});
    // Clears the list that the older call put into the state, so the newer one prices the changed
    // bag without it: 3 × 20 = 60.
    cart().updateSelectedPriceGroupId(std::nullopt);
    runTask(cart().fetchCarts({.isNotLoading = true}));
    EXPECT_EQ(cartState().paginateResponse->price, 60);
    // The older calculation finishes last, and one burger with its modifier from the list would
    // come to 24. The total must stay 60, and the loading flags must be off although the older run
    // had switched them on.
    ASSERT_TRUE(runTask(std::move(older)).ok());
    EXPECT_EQ(cartState().paginateResponse->price, 60) << "the older result, for one burger, is dropped";
    EXPECT_FALSE(cartState().isButtonLoading || cartState().isProductCalculateLoading);
}

// --- price lists and typed prices ---

class RightSidePricesTest : public SaleEngineTest {
protected:
    void SetUp() override {
        SaleEngineTest::SetUp();
        storeProduct(1);
        storeVariation(7, 1, 15.0);
        storeVariation(8, 1, 30.0);
        storeVariation(9, 1, 10.0);
        // Variation 7 is listed twice, so it matters which entry is used. Variation 9 differs from
        // its line's price by only 0.00005, which is too little to count as a change. Variation 8
        // is left out so that its line falls back to the catalogue.
        storePriceList(4, {{7, 11.0}, {7, 12.5}, {9, 10.00005}});
        BagProductData typed = line(1, 7, 1, 20);
        typed.priceOverridden = true;
        BagProductData open = line(1, 7, 1, 18);
        open.product->isOpenPrice = 1;
        BagProductData noVariation = line(1, 7, 1, 3);
        noVariation.variantId.reset();
        // The positions are used throughout these tests: 0 follows the list, 1 was typed by hand,
        // 2 has an open price, 3 has variation 8 at a price unlike the catalogue's 30, 4 has
        // variation 9, and 5 has no variation.
        storeBags({{line(1, 7, 1, 15), typed, open, line(1, 8, 1, 25), line(1, 9, 1, 10), noVariation}});
        cart().fetchBags();
    }

    // Gives the stored prices in line order. A line without a price shows as -1, which none of the
    // expected prices equals, so it cannot pass unnoticed.
    std::vector<double> prices() {
        std::vector<double> values;
        for (const BagProductData &l : storedLines())
            values.push_back(l.price.value_or(-1));
        return values;
    }
};

TEST_F(RightSidePricesTest, aPriceListRepricesOnlyTheLinesThatFollowIt) {
    ASSERT_TRUE(runTask(cart().applySelectedPriceGroup(4)).ok());
    EXPECT_EQ(prices(), (std::vector<double>{12.5, 20, 18, 30, 10, 3}))
        << "the list's later entry; typed, open-priced and variation-less lines kept; no entry: the catalogue "
           "price; a change of 0.00005 is none";
    EXPECT_EQ(cartState().selectedPriceGroupId, 4);
    EXPECT_EQ(cartState().bags.values(), storage.getBags());
    // Applying a list also recomputes the totals. With one piece on each line, the sum is 93.5.
    EXPECT_EQ(cartState().paginateResponse->price, 12.5 + 20 + 18 + 30 + 10 + 3);

    // A list given as a record counts before the database.
    PriceGroup record;
    record.id = 4;
    PriceGroupDetail entry;
    entry.variationId = 8;
    entry.price = 27.0;
    record.details = std::vector<PriceGroupDetail>{entry};
    ASSERT_TRUE(runTask(cart().applySelectedPriceGroup(4, record)).ok());
    EXPECT_EQ(prices(), (std::vector<double>{11, 20, 18, 27, 10, 3}))
        << "a variation the record lacks takes the list's first enabled entry";

    // The revision shows whether the bags were written at all, which equal prices alone could not
    // tell. Applying the same list again must not cause another write.
    const std::uint64_t revision = preferences->revision(PreferenceKeys::bags);
    ASSERT_TRUE(runTask(cart().applySelectedPriceGroup(4, record)).ok());
    EXPECT_EQ(preferences->revision(PreferenceKeys::bags), revision) << "nothing changed, nothing stored";

    ASSERT_TRUE(runTask(cart().applySelectedPriceGroup(std::nullopt)).ok());
    EXPECT_EQ(prices(), (std::vector<double>{15, 20, 18, 30, 10, 3})) << "no list: the catalogue prices";
    EXPECT_FALSE(cartState().selectedPriceGroupId);

    cart().updateSelectedPriceGroupId(4);
    EXPECT_EQ(prices(), (std::vector<double>{15, 20, 18, 30, 10, 3})) << "only recorded";
}

TEST_F(RightSidePricesTest, aTypedPriceStaysAndReachesTheTableSession) {
    RecordingTableSession session;
    ActiveTableSessionScope bound(session);
    markTableBag(*session.id);
    // None of these four counts as a typed price: zero, a negative amount, 15.00009 against the
    // current 15, and a position without a line. The session must not hear of them either.
    cart().setProductPrice(0, 0);
    cart().setProductPrice(0, -4);
    cart().setProductPrice(0, 15.00009);
    cart().setProductPrice(9, 4);
    EXPECT_EQ(prices()[0], 15);
    EXPECT_TRUE(session.calls.empty());

    cart().setProductPrice(0, 14);
    settle();
    const BagProductData typed = storedLines()[0];
    EXPECT_EQ(typed.price, 14);
    EXPECT_TRUE(typed.priceOverridden);
    EXPECT_EQ(cartState().paginateResponse->price, 14 + 20 + 18 + 25 + 10 + 3);
    EXPECT_TRUE(ManualCartPriceStore(preferences).keysFor(77).contains(ManualCartPriceStore::lineKey(typed)));
    ASSERT_EQ(session.calls.size(), 1u);
    EXPECT_EQ(session.calls[0].kind, QStringLiteral("prices"));
    EXPECT_EQ(session.calls[0].lines, std::vector<BagProductData>{typed});

    ASSERT_TRUE(runTask(cart().applySelectedPriceGroup(4)).ok());
    EXPECT_EQ(prices()[0], 14) << "a later list leaves it as typed";
}

TEST_F(RightSidePricesTest, aLineChangedWhileThePricesAreLookedUpIsKept) {
    auto applying = cart().applySelectedPriceGroup(4); // waits for the price list
    auto lines = storedLines();
    // While the lookup waits, one line gets a new quantity and another is added. The new prices
    // must be put onto the lines as they are when it resumes, since storing the earlier copies
    // would undo both edits.
    lines[3] = lines[3].copyWith({.quantity = 6});
    lines.push_back(line(1, 7, 2, 15));
    storeBags({lines});
    ASSERT_TRUE(runTask(std::move(applying)).ok());
    const auto after = storedLines();
    ASSERT_EQ(after.size(), 7u);
    EXPECT_EQ(after[3].quantity, 6);
    EXPECT_EQ(after[0].price, 12.5);
    // The added line was not in the bag when the lookup began, but its variation 7 was among those
    // looked up, so it gets 12.5 as well.
    EXPECT_EQ(after[6].price, 12.5) << "added meanwhile, of a variation that was looked up";
}

} // namespace
