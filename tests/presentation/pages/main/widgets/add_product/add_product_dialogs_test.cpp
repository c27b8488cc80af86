/*
 * Drives the add-to-cart dialogs from the click on a product tile to the line stored in the bag.
 * The fixture shapes one product on the server, pulls the catalogue and then disables a modifier
 * group in the local database. An add passes through up to three dialogs in turn: unit and
 * quantity, modifiers, and an open price, and backing out of the second or third leaves the first
 * one open and the cart empty. Since the dialogs work asynchronously, the tests wait for a visible
 * result before each next step.
 */
#include "presentation/pages/main/widgets/add_product/add_product_dialog.h"
#include "presentation/pages/main/widgets/add_product/open_price_dialog.h"
#include "presentation/pages/main/widgets/add_product/state/add_product_notifier.h"
#include "presentation/pages/main/widgets/add_product/sub_group_selection_dialog.h"

#include "DB/config_db.h"
#include "DB/sqlite/sqlite_connection.h"
#include "core/storage/localization.h"
#include "core/utils/async.h"
#include "presentation/components/login_button.h"
#include "presentation/components/outlined_border_text_field.h"
#include "presentation/pages/main/post_page.h"
#include "presentation/pages/main/product_cart_helper.h"
#include "presentation/pages/main/sale_page_test.h"
#include "presentation/pages/main/widgets/left_side.h"
#include "presentation/pages/main/widgets/product_grid_item.h"
#include "presentation/pages/main/widgets/products_list.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTabBar>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;

namespace {

// Product 7 is sold by the Piece (unit 1, variation 70) and the Box of 12 (unit 3, variation 71) at an open price;
// the Box has two modifier groups, the second of which the register has disabled.
class AddProductDialogsTest : public SalePageTest {
protected:
    // Three steps in a fixed order: the server's data is changed, the register pulls it, and then
    // the local copy of group 2 is disabled. Before the pull the UPDATE would find no row to
    // change.
    void SetUp() override {
        SalePageTest::SetUp();
        server.updateStore([](localserver::Json &store) {
            store["units"][0]["actual_name"] = "Piece";
            store["units"][2]["actual_name"] = "Box";
            for (localserver::Json &product : store["products"]) {
                if (product["id"] != 7)
                    continue;
                product["is_open_price"] = 1;
                // The second variation becomes a box of 12, which the dialog later labels "Box
                // (12)".
                product["variations"][1]["unit_id"] = 3;
                product["variations"][1]["unit_size"] = 12;
                // Both groups are tied to variation 71, so the modifier dialog belongs to the Box.
                product["modifier_groups"] = localserver::Json::array(
                    {{{"id", 701}, {"modifier_group_id", 1}, {"product_id", 7}, {"variation_id", 71}},
                     {{"id", 702}, {"modifier_group_id", 2}, {"product_id", 7}, {"variation_id", 71}}});
            }
            // This choice counts in twos: one press on its plus button takes it from 0 to 2.
            store["modifier_groups"][0]["modifier_groupe_detail"][0]["quantity"] = 2;
        });
        loadCatalogue();
        ASSERT_TRUE(runTask(ConfigDB::run([](SqliteConnection &db) {
                        db.exec("UPDATE subGroups SET isDisable = 1 WHERE _id = 2");
                    })).ok());
    }

    PostPage &openPage() { return show(new PostPage(container, nullptr)); }
    // Finds the tile by the product's position in the filtered list, which relies on the grid
    // keeping the same order. A product that is filtered out gives null.
    ProductGridItem *tileOf(PostPage &page, std::int64_t productId) {
        const SharedItemList<Product> &shown = main().state().filteredProducts;
        for (std::size_t i = 0; i < shown.size(); ++i)
            if (shown[i].id == productId)
                return page.leftSide()->productsList()->tileFor(i);
        return nullptr;
    }
    // Searches the full product list, not the filtered one. The result refers into that list, so
    // it must not be kept past a reload; with no null reference to return, an unknown id throws.
    const Product &product(std::int64_t id) {
        for (const Product &p : main().state().products)
            if (p.id == id)
                return p;
        throw std::runtime_error("no such product");
    }
};

// Follows a single add through the three dialogs, with one dismissal on the way, and checks that
// what was picked in each of them is on the stored line: the Box, 3 of it, one modifier at 2, and
// the typed price of 7.5.
TEST_F(AddProductDialogsTest, theUnitQuantityModifiersAndOpenPriceOfAnAddReachTheCart) {
    PostPage &page = openPage();
    ProductGridItem *tile = tileOf(page, 7);
    ASSERT_NE(tile, nullptr);
    QTest::mouseClick(tile, Qt::LeftButton);
    // The cast is not checked at run time. It relies on the content named AddProductDialog being
    // of that class, as do the similar casts below.
    auto *add = static_cast<AddProductDialog *>(waitForDialog(QStringLiteral("AddProductDialog")));
    ASSERT_NE(add, nullptr);
    ASSERT_EQ(add->unitChips().size(), 2u);
    EXPECT_EQ(add->unitChips()[0]->text(), QStringLiteral("Piece (1)"));
    EXPECT_EQ(add->unitChips()[1]->text(), QStringLiteral("Box (12)"));
    EXPECT_TRUE(add->unitChips()[0]->isChecked()) << "the default unit first";
    EXPECT_EQ(add->findChild<QLabel *>(QStringLiteral("addProductPrice"))->text(), localized("open_price"));
    // Gives the dialog a moment to paint before the picture is taken.
    processEventsFor(20ms);
    UiTest::saveScreenshot(*window, QStringLiteral("sale_add_product_dialog_en"));

    QTest::mouseClick(add->unitChips()[1], Qt::LeftButton);
    EXPECT_EQ(add->selectedVariation().id, 71);
    // The quantity starts at 1, so this press has no effect; the two increases that follow then
    // give 3, not 2.
    click(add, QStringLiteral("decreaseQuantity"));
    EXPECT_EQ(container.read(addProductProvider).state().stockCount, 1) << "never below 1";
    click(add, QStringLiteral("increaseQuantity"));
    click(add, QStringLiteral("increaseQuantity"));
    EXPECT_EQ(add->findChild<QLabel *>(QStringLiteral("quantity"))->text(), QStringLiteral("3"));

    // A dismissed modifier dialog stops the add; the add dialog stays.
    QTest::mouseClick(add->addButton(), Qt::LeftButton);
    auto *modifiers = static_cast<SubGroupSelectionDialog *>(waitForDialog(QStringLiteral("SubGroupSelectionDialog")));
    ASSERT_NE(modifiers, nullptr);
    // The key goes to the dialog window around the content, which is what closes on Escape.
    QTest::keyClick(modifiers->window(), Qt::Key_Escape);
    ASSERT_TRUE(processEventsUntil([this] { return !openDialog(QStringLiteral("SubGroupSelectionDialog")); }));
    EXPECT_NE(openDialog(QStringLiteral("AddProductDialog")), nullptr);
    EXPECT_TRUE(cartLines().empty());
    // The add is still under way for a moment after its modifier dialog has gone. Waiting for its
    // end makes the next click start a new add.
    ASSERT_TRUE(processEventsUntil([add] { return !add->isAdding(); }));

    QTest::mouseClick(add->addButton(), Qt::LeftButton);
    modifiers = static_cast<SubGroupSelectionDialog *>(waitForDialog(QStringLiteral("SubGroupSelectionDialog")));
    // The tabs and choices are there once loading has ended; looking for them earlier would find
    // nothing.
    ASSERT_TRUE(processEventsUntil([modifiers] { return !modifiers->isLoading(); }));
    EXPECT_EQ(modifiers->tabs()->count(), 1) << "the disabled group is left out";
    EXPECT_GT(modifiers->tabs()->height(), 0);
    QWidget *card = modifiers->findChild<QWidget *>(QStringLiteral("detail_100"));
    ASSERT_NE(card, nullptr);
    // At 0 there is nothing to take away, so the minus button is disabled until the choice has
    // been raised.
    EXPECT_FALSE(card->findChild<QAbstractButton *>(QStringLiteral("decrease"))->isEnabled());
    click(card, QStringLiteral("increase"));
    EXPECT_EQ(modifiers->quantity(1, 0), 2) << "steps by the choice's quantity";
    // Up to 4 and back to 2, which shows that the minus button uses the same step of 2.
    click(card, QStringLiteral("increase"));
    click(card, QStringLiteral("decrease"));
    EXPECT_EQ(card->findChild<QLabel *>(QStringLiteral("detailQuantity"))->text(), QStringLiteral("2"));
    UiTest::saveScreenshot(*window, QStringLiteral("sale_modifier_dialog_en"));
    click(modifiers, QStringLiteral("confirm"));

    auto *price = static_cast<OpenPriceDialog *>(waitForDialog(QStringLiteral("OpenPriceDialog")));
    ASSERT_NE(price, nullptr);
    QLineEdit *field = price->priceField()->field();
    // The last key, 5, is refused while typing, so the field stops at 12.34 and is not rounded.
    QTest::keyClicks(field, QStringLiteral("12.345"));
    EXPECT_EQ(field->text(), QStringLiteral("12.34")) << "a third decimal cannot be typed";
    field->clear();
    QTest::keyClicks(field, QStringLiteral("0"));
    click(price, QStringLiteral("priceConfirm"));
    EXPECT_EQ(price->error(), localized("price_must_be_greater_than_zero"));
    UiTest::saveScreenshot(*window, QStringLiteral("sale_price_dialog_error_en"));
    // Removes the "0" and leaves the field empty; that edit alone is enough to clear the error.
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(price->error(), QString()) << "typing clears the error";
    QTest::keyClicks(field, QStringLiteral("7.5"));
    click(price, QStringLiteral("priceConfirm"));

    ASSERT_TRUE(processEventsUntil([this] { return !cartLines().empty(); }));
    // A copy of the stored line. The modifier's 2 is kept as chosen and is not multiplied by the
    // line's quantity of 3.
    const BagProductData line = cartLines().front();
    EXPECT_EQ(line.variantId, 71);
    EXPECT_EQ(line.quantity, 3);
    EXPECT_EQ(line.price, 7.5);
    ASSERT_TRUE(line.subGroupDetails);
    ASSERT_EQ(line.subGroupDetails->size(), 1u);
    EXPECT_EQ(line.subGroupDetails->front().detail.id, 100);
    EXPECT_EQ(line.subGroupDetails->front().quantity, 2);
    // The line is stored before the dialog has gone, so its closing needs a wait of its own.
    ASSERT_TRUE(processEventsUntil([this] { return !openDialog(QStringLiteral("AddProductDialog")); }))
        << "the add closes the dialog";
}

// The add state is app-wide: another add while the dialog is open sets its own product and quantity there.
TEST_F(AddProductDialogsTest, theDialogAddsTheProductUnitAndQuantityItWasOpenedForWhateverAnotherAddDidMeanwhile) {
    PostPage &page = openPage();
    std::vector<Product> plain; // on screen, sold in two units, without modifiers and at a fixed price
    for (const Product &p : main().state().products)
        if (tileOf(page, *p.id) && p.isOpenPrice != 1 && p.variations && !p.variations->empty() &&
            p.productSubGroups.value_or(std::vector<ProductSubGroup>{}).empty())
            plain.push_back(p);
    ASSERT_GE(plain.size(), 2u);
    const Product &opened = plain[0];
    const Product &other = plain[1];
    // The product's first variation is the one behind the dialog's second chip, which the check of
    // the stored variantId confirms.
    const Variation box = opened.variations->front();
    ASSERT_GT(box.unitSize.value_or(0), 0);
    // Writes the stock straight into the local database. REPLACE lets the same product be given a
    // new quantity in the second round.
    const auto stock = [](std::int64_t id, double quantity) {
        ASSERT_TRUE(runTask(ConfigDB::run([id, quantity](SqliteConnection &db) {
                        db.query("INSERT OR REPLACE INTO product_storing (productId, cost, quantity) VALUES (?, 0, ?)",
                                 {id, quantity});
                    })).ok());
    };
    stock(*opened.id, 1000);
    stock(*other.id, 1000);
    const auto linesOf = [this](std::int64_t id) {
        std::vector<BagProductData> found;
        for (const BagProductData &line : cartLines())
            if (line.productId == id)
                found.push_back(line);
        return found;
    };
    // Opens the dialog from the product's tile, chooses the second unit, raises the quantity to 2, then lets
    // another add run to its end.
    const auto openAndAddAnother = [&]() -> AddProductDialog * {
        QTest::mouseClick(tileOf(page, *opened.id), Qt::LeftButton);
        auto *dialog = static_cast<AddProductDialog *>(waitForDialog(QStringLiteral("AddProductDialog")));
        if (!dialog)
            return nullptr;
        // The dialog sets its product in the shared state a little after it appears. If the other
        // add ran before that, the dialog would overwrite it and the case under test would not
        // arise.
        EXPECT_TRUE(processEventsUntil([&] { return container.read(addProductProvider).state().product == opened; }))
            << "the dialog's product is the add's after its first frame";
        QTest::mouseClick(dialog->unitChips()[1], Qt::LeftButton);
        click(dialog, QStringLiteral("increaseQuantity"));
        // No line yet counts as 0, so the same before + 1 check works in the first round (0 to 1)
        // and in the second (1 to 2).
        const auto otherQuantity = [&] {
            const std::vector<BagProductData> lines = linesOf(*other.id);
            return lines.empty() ? 0.0 : lines[0].quantity.value_or(0);
        };
        const double before = otherQuantity();
        // Started without waiting for its result; the growing quantity of the other product's line
        // shows that it has got through.
        spawn(ProductCartHelper::addProductToCart(&page, container, other, other.variations->front()),
              QStringLiteral("another add"));
        EXPECT_TRUE(processEventsUntil([&] { return otherQuantity() == before + 1; }));
        // The other add worked on the shared quantity, yet the open dialog still shows its own 2.
        EXPECT_EQ(dialog->findChild<QLabel *>(QStringLiteral("quantity"))->text().toStdString(), "2");
        return dialog;
    };

    AddProductDialog *dialog = openAndAddAnother();
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->addButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([this] { return !openDialog(QStringLiteral("AddProductDialog")); }));
    const std::vector<BagProductData> added = linesOf(*opened.id);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].variantId, box.id);
    EXPECT_EQ(added[0].quantity, 2);
    EXPECT_EQ(added[0].price, box.price);
    ASSERT_EQ(linesOf(*other.id).size(), 1u);
    EXPECT_EQ(linesOf(*other.id)[0].quantity, 1) << "the other add is untouched";

    // Room for one more box of the opened product, not two: its own stock refuses the add.
    stock(*opened.id, 3 * *box.unitSize);
    // Stock is counted in base units, hence the multiplication by the unit size. It covers 3
    // boxes; the cart holds 2 and the dialog asks for 2 more, which makes 4.
    dialog = openAndAddAnother();
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->addButton(), Qt::LeftButton);
    QWidget *alert = waitForDialog(QStringLiteral("insufficientStockAlert"));
    ASSERT_NE(alert, nullptr);
    click(alert, QStringLiteral("okButton"));
    // Confirming the alert ends the add and closes the add dialog too, though nothing was stored.
    ASSERT_TRUE(processEventsUntil([this] { return !openDialog(QStringLiteral("AddProductDialog")); }));
    EXPECT_EQ(linesOf(*opened.id).size(), 1u);
    EXPECT_EQ(linesOf(*opened.id)[0].quantity, 2) << "nothing more of it";
    // One from each round: the refusal does not take back the add that ran meanwhile.
    EXPECT_EQ(linesOf(*other.id)[0].quantity, 2) << "only the other add's";
}

TEST_F(AddProductDialogsTest, theModifierDialogHasItsSizeOnBothScreensAndItsChoicesTheirNames) {
    // 506.88 is 66 % of 768. On the larger screen 1382.4 is 72 % of 1920 and 842.4 is 78 % of
    // 1080.
    EXPECT_EQ(SubGroupSelectionDialog::dialogSize(QSize(1366, 768)), QSizeF(720, 506.88));
    EXPECT_EQ(SubGroupSelectionDialog::dialogSize(QSize(1920, 1080)), QSizeF(1382.4, 842.4));
    EXPECT_EQ(SubGroupSelectionDialog::gridColumns(700, false), 4);
    EXPECT_EQ(SubGroupSelectionDialog::gridColumns(1300, true), 6);
    SubGroupDetail detail;
    // Without a unit or product name the label falls back to the position, counted from 1: index 2
    // reads "Detail 3". With both names present the product comes first.
    EXPECT_EQ(SubGroupSelectionDialog::detailLabel(detail, 2), QStringLiteral("Detail 3"));
    detail.unitName = QStringLiteral("Pc");
    EXPECT_EQ(SubGroupSelectionDialog::detailLabel(detail, 2), QStringLiteral("Pc"));
    detail.productName = QStringLiteral("Cheese");
    EXPECT_EQ(SubGroupSelectionDialog::detailLabel(detail, 2), QStringLiteral("Cheese - Pc"));

    for (const QSize size : {QSize(1366, 768), QSize(1920, 1080)}) {
        window->resize(size);
        show(new QWidget);
        // Filling in the id is enough here, as the groups are tied to the variation by its id.
        Variation box;
        box.id = 71;
        // Spawned, not awaited, because the answer does not come until the dialog is closed, and
        // the test itself closes it with Escape further down.
        spawn(SubGroupSelectionDialog::ask(window.get(), container, product(7), box), QStringLiteral("modifiers"));
        auto *dialog = static_cast<SubGroupSelectionDialog *>(waitForDialog(QStringLiteral("SubGroupSelectionDialog")));
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(processEventsUntil([dialog] { return !dialog->isLoading(); }));
        const QSizeF wanted = SubGroupSelectionDialog::dialogSize(size);
        const QWidget *panel = static_cast<AppDialog *>(dialog->window())->panel();
        // Widgets have whole-pixel sizes while the wanted ones are fractions such as 506.88, so a
        // difference of one pixel is allowed.
        EXPECT_NEAR(panel->width(), wanted.width(), 1) << size.width();
        EXPECT_NEAR(panel->height(), wanted.height(), 1) << size.width();
        // Choices are named by their products (Arabic names for this user) and units.
        const QString firstName = dialog->findChild<QWidget *>(QStringLiteral("detail_100"))
                                      ->findChild<QLabel *>(QStringLiteral("detailName"))
                                      ->text();
        EXPECT_TRUE(firstName.endsWith(QStringLiteral(" - Piece"))) << firstName.toStdString();
        // The dialog has to be gone before the next size, or the search by name could find this
        // one again.
        QTest::keyClick(dialog->window(), Qt::Key_Escape);
        ASSERT_TRUE(processEventsUntil([this] { return !openDialog(QStringLiteral("SubGroupSelectionDialog")); }));
    }
}

// Checks the start value of the price dialog when it edits a line, then walks through the dialogs
// of an add in Arabic up to a cancelled price.
TEST_F(AddProductDialogsTest, theEditPriceDialogStartsFromTheLinesPriceAndTheDialogsInArabic) {
    show(new QWidget);
    struct Case {
        std::optional<double> price;
        QString shown;
    };
    // A whole price is shown without decimals, and a price of 0 as an empty field.
    for (const Case &c : {Case{10, QStringLiteral("10")}, Case{0, QString()}}) {
        // Three outcomes have to be told apart: -1 means no answer yet, an empty value means
        // cancelled, anything else is a price. The pointer is shared with the coroutine, so it can
        // still write its answer if the test has already returned.
        auto answer = std::make_shared<std::optional<double>>(-1);
        // Takes what it needs as parameters, which are copied into the coroutine's frame. Captures
        // would stay in the lambda object, which may be gone when the coroutine resumes.
        auto editing = [](QWidget *context, std::optional<double> start,
                          std::shared_ptr<std::optional<double>> out) -> QCoro::Task<void> {
            auto asking = showEditItemPriceDialog(context, QStringLiteral("Coffee"), start);
            *out = co_await std::move(asking);
        };
        spawn(editing(window.get(), c.price, answer), QStringLiteral("edit price"));
        auto *dialog = static_cast<OpenPriceDialog *>(waitForDialog(QStringLiteral("OpenPriceDialog")));
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->priceField()->text(), c.shown);
        EXPECT_EQ(dialog->findChild<LoginButton *>(QStringLiteral("priceConfirm"))->title(), localized("apply"));
        EXPECT_EQ(dialog->findChild<QLabel *>(QStringLiteral("dialogTitle"))->text(), localized("edit_item_price"));
        click(dialog, QStringLiteral("cancel"));
        ASSERT_TRUE(processEventsUntil([answer] { return !answer->has_value() || **answer != -1; }));
        EXPECT_FALSE(answer->has_value()) << "cancel gives no price";
    }

    UiTest::useLocale(QStringLiteral("ar"));
    // The locale is switched first and the window built anew, so that its widgets are created in
    // Arabic. The layout has to be set up again as well, because show adds the page to it.
    window.reset();
    window = std::make_unique<QWidget>();
    window->resize(1366, 768);
    window->setLayout(new QVBoxLayout);
    window->layout()->setContentsMargins(0, 0, 0, 0);
    PostPage &page = openPage();
    QTest::mouseClick(tileOf(page, 7), Qt::LeftButton);
    auto *add = static_cast<AddProductDialog *>(waitForDialog(QStringLiteral("AddProductDialog")));
    ASSERT_NE(add, nullptr);
    processEventsFor(20ms);
    UiTest::saveScreenshot(*window, QStringLiteral("sale_add_product_dialog_ar"));
    QTest::mouseClick(add->unitChips()[1], Qt::LeftButton);
    QTest::mouseClick(add->addButton(), Qt::LeftButton);
    auto *modifiers = static_cast<SubGroupSelectionDialog *>(waitForDialog(QStringLiteral("SubGroupSelectionDialog")));
    ASSERT_TRUE(processEventsUntil([modifiers] { return !modifiers->isLoading(); }));
    processEventsFor(20ms);
    UiTest::saveScreenshot(*window, QStringLiteral("sale_modifier_dialog_ar"));
    // Nothing was chosen, and the add still moves on to the price: these modifiers are optional.
    click(modifiers, QStringLiteral("confirm"));
    auto *price = static_cast<OpenPriceDialog *>(waitForDialog(QStringLiteral("OpenPriceDialog")));
    ASSERT_NE(price, nullptr);
    processEventsFor(20ms);
    UiTest::saveScreenshot(*window, QStringLiteral("sale_price_dialog_ar"));
    click(price, QStringLiteral("cancel"));
    ASSERT_TRUE(processEventsUntil([this] { return !openDialog(QStringLiteral("OpenPriceDialog")); }));
    EXPECT_NE(openDialog(QStringLiteral("AddProductDialog")), nullptr) << "a cancelled price keeps the add dialog";
    EXPECT_TRUE(cartLines().empty());
}

} // namespace
