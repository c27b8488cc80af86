/*
 * Drives the touch sale page as a cashier would, with clicks, long presses, scrolling and dialogs,
 * against the local server's sample shop. The fixture opens the page on the shared container;
 * tests load the catalogue, act on widgets found by object name and compare the grid, the cart or
 * the state. Much of the work ends in the event loop, so tests wait for a condition before they
 * check it. The grid reuses its tiles, so a tile pointer stands for a product only until the grid
 * scrolls or its list changes.
 */
#include "presentation/pages/main/post_page.h"

#include "core/services/app_helpers.h"
#include "core/storage/localization.h"
#include "presentation/components/category_tab_bar_item.h"
#include "presentation/components/common_image.h"
#include "presentation/components/product_grid_list_shimmer.h"
#include "presentation/pages/main/sale_page_test.h"
#include "presentation/pages/main/widgets/left_side.h"
#include "presentation/pages/main/widgets/main_appbar.h"
#include "presentation/pages/main/widgets/pos_template_selection_dialog.h"
#include "presentation/pages/main/widgets/product_grid_item.h"
#include "presentation/pages/main/widgets/products_list.h"
#include "presentation/theme/app_layout.h"

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QLabel>
#include <QRegularExpression>
#include <QScrollBar>

#include <cmath>
#include <limits>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;

namespace {

// Adds shortcuts to the page's grid, category bar, tiles and chips on top of the sale page
// fixture.
class PostPageTest : public SalePageTest {
protected:
    PostPage &openPage() {
        auto &page = show(new PostPage(container, nullptr));
        return page;
    }
    ProductsList &grid(PostPage &page) { return *page.leftSide()->productsList(); }
    MainAppbar &bar(PostPage &page) { return *page.leftSide()->categoryBar(); }
    // The tile of a product of the grid's list; the grid is scrolled to it first.
    ProductGridItem *tileOf(PostPage &page, std::int64_t productId) {
        // The position in the filtered list is also the index the grid uses, so a product hidden
        // by the current filter is not found.
        const SharedItemList<Product> &shown = main().state().filteredProducts;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            if (shown[i].id != productId)
                continue;
            // Null when the product has no tile at the moment, because only rows on screen have
            // one.
            ProductGridItem *tile = grid(page).tileFor(i);
            if (!tile) {
                // Jumps to the very end and not to the product's row. A product in the middle of a
                // long list may still have no tile, so the result can be null. The grid also stays
                // scrolled, which callers must undo when they need the top rows.
                QScrollBar *scroll = grid(page).scrollArea()->verticalScrollBar();
                scroll->setValue(scroll->maximum());
                tile = grid(page).tileFor(i);
            }
            return tile;
        }
        return nullptr;
    }
    // Both parts are needed: a tile may be laid out for a picture whose image has not arrived yet.
    static bool picturedTile(ProductGridItem &tile) {
        auto *picture = tile.findChild<CommonImage *>();
        return tile.showsImage() && picture && picture->shown() == CommonImage::Shown::image;
    }
    // Null if the bar has no chip of that object name.
    CategoryTabBarItem *chip(PostPage &page, const QString &name) {
        return bar(page).findChild<CategoryTabBarItem *>(name);
    }
};

TEST_F(PostPageTest, theGridShowsPlaceholdersThenOnlyTheTilesOnScreenAndAnEmptyViewForNoProducts) {
    PostPage &page = openPage();
    EXPECT_EQ(grid(page).view(), ProductsList::View::empty) << "nothing loaded yet";
    // The placeholder view lasts only while loading, so it is recorded at each change; a check
    // after the load would miss it.
    std::vector<ProductsList::View> seen;
    // Qt runs slots in the order they were connected. Connecting after the page is built lets a
    // handler the page has already connected go first.
    QObject::connect(&main(), &NotifierBase::changed, [&] { seen.push_back(grid(page).view()); });
    loadCatalogue();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), ProductsList::View::loading);
    EXPECT_EQ(grid(page).findChild<ProductGridListShimmer *>()->tileCount(), 12);
    EXPECT_EQ(grid(page).view(), ProductsList::View::grid);
    EXPECT_EQ(page.cartPanel()->objectName(), QStringLiteral("RightSide"));
    // The panel's share is worked out from the page width without the gap on both sides, then
    // rounded to whole pixels.
    EXPECT_EQ(page.cartPanel()->width(), int(std::lround(AppLayout::cartPanelWidth(page.width() - 2 * PostPage::gap))));

    // Five columns below 775 px, ten from 1550 px up; only the rows on screen have tiles.
    struct Case {
        int width;
        int columns;
    };
    for (const Case c : {Case{620, 5}, Case{2000, 10}}) {
        // The window is made 450 px wider than the grid, leaving space for the cart beside it.
        window->resize(c.width + 450, 768);
        grid(page).setFixedWidth(c.width);
        processEventsFor(20ms);
        EXPECT_EQ(grid(page).columnCount(), c.columns) << c.width;
    }
    // `setFixedWidth` set both the minimum and the maximum. Both have to be released before the
    // layout can size the grid again.
    grid(page).setMinimumWidth(0);
    grid(page).setMaximumWidth(QWIDGETSIZE_MAX);
    window->resize(1366, 768);
    processEventsFor(20ms);
    // The count on the first screen is the baseline for the reuse check after scrolling.
    const int made = grid(page).madeTiles();
    EXPECT_LT(made, 60) << "60 products, only the visible rows have tiles";
    QScrollBar *scroll = grid(page).scrollArea()->verticalScrollBar();
    scroll->setValue(scroll->maximum());
    EXPECT_NE(grid(page).tileFor(59), nullptr);
    EXPECT_EQ(grid(page).tileFor(0), nullptr) << "scrolled away: its tile shows another product";
    // Up to one more row of tiles is allowed, as a scrolled view can cut through rows and show
    // parts of one more.
    EXPECT_LE(grid(page).madeTiles(), made + grid(page).columnCount()) << "tiles are reused";

    main().setProductsQuery(QStringLiteral("no such product"));
    // The search waits for a delay after typing. The manual timers must be moved past it or the
    // grid would still show the old list.
    timers.advance(MainNotifier::searchDelay);
    EXPECT_EQ(grid(page).view(), ProductsList::View::empty);
    EXPECT_EQ(grid(page).findChild<QLabel *>(QStringLiteral("noProductsText"))->text(), localized("no_products"));
}

TEST_F(PostPageTest, aTapAddsTheProductAndAnOutOfStockTileShowsTheAlertUnlessOversellingIsOn) {
    // The server's products are changed before `loadCatalogue` reads them. Product 6 is left with
    // stock to sell, product 8 with none.
    editProducts([](localserver::Json &product, int id) {
        if (id == 6)
            singleUnit(product, 40);
        if (id == 8)
            singleUnit(product, 0);
    });
    setStock(8, 0);
    PostPage &page = openPage();
    loadCatalogue();

    ProductGridItem *six = tileOf(page, 6);
    ASSERT_NE(six, nullptr);
    EXPECT_EQ(six->showsImage(), false) << "no picture: the text card";
    QTest::mouseClick(six, Qt::LeftButton);
    // The tap reaches the cart through the event loop, so the line is waited for.
    ASSERT_TRUE(processEventsUntil([this] { return cartLines().size() == 1; }));
    QTest::mouseClick(six, Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([this] { return cartLines().front().quantity == 2.0; }));
    EXPECT_EQ(cartLines().size(), 1u) << "the second tap adds to the same line";

    ProductGridItem *eight = tileOf(page, 8);
    ASSERT_NE(eight, nullptr);
    EXPECT_TRUE(eight->isOutOfStock());
    EXPECT_EQ(ProductGridItem::stockText(*eight->product(), true), localized("out_of_stock"));
    QTest::mouseClick(eight, Qt::LeftButton);
    QWidget *alert = waitForDialog(QStringLiteral("insufficientStockAlert"));
    ASSERT_NE(alert, nullptr);
    click(alert, QStringLiteral("okButton"));
    // Gives a wrongly added line time to appear; checking at once could pass too early.
    processEventsFor(50ms);
    EXPECT_EQ(cartLines().size(), 1u) << "the cart is unchanged";

    Setting setting;
    setting.overselling = 1;
    // Changing the stored settings does not by itself redraw the grid; the refresh after it makes
    // the tiles follow the new rule.
    storage.setSettingsList(setting);
    main().refreshFilteredProducts();
    // Looked up again because the refresh may have given the tile to another product.
    eight = tileOf(page, 8);
    EXPECT_FALSE(eight->isOutOfStock());
    // The second argument says whether the product counts as out of stock. With true the text was
    // the out-of-stock label; with false it is the quantity in brackets, here 0.
    EXPECT_EQ(ProductGridItem::stockText(*eight->product(), false), QStringLiteral("(0)"));
    QTest::mouseClick(eight, Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([this] { return cartLines().size() == 2; }));
    EXPECT_EQ(cartLines().back().productId, 8);
}

// The rules are static functions of a product and a setting, so they are checked without opening a
// page.
TEST_F(PostPageTest, theTileRulesFollowTheProductAndTheSettings) {
    Product product;
    product.quantity = std::nullopt;
    EXPECT_TRUE(ProductGridItem::isOutOfStock(product, false)) << "no quantity: out of stock";
    EXPECT_FALSE(ProductGridItem::isOutOfStock(product, true)) << "unless overselling";
    product.isService = 1;
    EXPECT_FALSE(ProductGridItem::isOutOfStock(product, false)) << "a service never is";
    product.isService = 0;
    // Comparisons with NaN are false, so the way the rule is written matters: `quantity <= 0`
    // keeps this product in stock, while `!(quantity > 0)` would take it out.
    product.quantity = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(ProductGridItem::isOutOfStock(product, false)) << "not a number counts as in stock";
    product.quantity = -3;
    // A negative quantity, possible after overselling, is shown as it is and without decimals.
    EXPECT_EQ(ProductGridItem::stockText(product, false), QStringLiteral("(-3)"));
    EXPECT_EQ(ProductGridItem::priceText(product), AppHelpers::formatCurrency(0, 2)) << "no default variation";
    product.name = QStringLiteral("قهوة");
    product.nameEn = QString();
    // The flag asks for the English name. An empty one falls back to the main name, not to "--".
    EXPECT_EQ(ProductGridItem::displayName(product, true), QStringLiteral("قهوة")) << "an empty English name";
    product.nameEn = QStringLiteral("Coffee");
    EXPECT_EQ(ProductGridItem::displayName(product, true), QStringLiteral("Coffee"));
    // A product the server sent without a name shows "--", as a nameless category does.
    EXPECT_EQ(ProductGridItem::displayName(Product{}, false), QStringLiteral("--"));
    product.name = QString();
    product.nameEn = QString();
    EXPECT_EQ(ProductGridItem::displayName(product, true), QStringLiteral("--"));
    product.nameEn = QStringLiteral("Coffee");
    // The fallback goes one way: without the flag an existing English name is not used, and the
    // missing main name gives "--".
    EXPECT_EQ(ProductGridItem::displayName(product, false), QStringLiteral("--"));
}

TEST_F(PostPageTest, aLongPressOnAChipColoursItsProductsAndTheColourIsKept) {
    PostPage &page = openPage();
    loadCatalogue();
    CategoryTabBarItem *all = chip(page, QStringLiteral("categoryChipAll"));
    ASSERT_NE(all, nullptr);
    EXPECT_TRUE(all->isSelected());

    // A long press opens the colour options, while a click on a chip selects it.
    longPress(all);
    QWidget *options = waitForDialog(QStringLiteral("posColorOptionsDialog"));
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->findChild<QAbstractButton *>(QStringLiteral("clear_category_items_color")), nullptr)
        << "nothing coloured: nothing to clear";
    click(options, QStringLiteral("change_category_items_color"));
    QWidget *picker = waitForDialog(QStringLiteral("posColorPickerDialog"));
    ASSERT_NE(picker, nullptr);
    // Each colour button is named "swatch_" plus its ARGB value in hexadecimal, so the pattern
    // counts the 22 colours and leaves out buttons such as cancel.
    EXPECT_EQ(picker->findChildren<QAbstractButton *>(QRegularExpression(QStringLiteral("^swatch_"))).size(), 22);
    click(picker, QStringLiteral("swatch_ff1e88e5"));
    // The choice reaches the grid through the event loop; the first tile gaining a colour is the
    // sign that it has arrived.
    ASSERT_TRUE(processEventsUntil([&] { return grid(page).tileFor(0)->tileColor().has_value(); }));
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(grid(page).tileFor(i)->tileColor()->rgba(), 0xFF1E88E5u);
    // The text colour is derived from the background: white here, and black on the yellow used in
    // the next test.
    EXPECT_EQ(ProductPosColorStore::textOn(0xFF1E88E5), 0xFFFFFFFFu) << "white text on the blue";
    UiTest::saveScreenshot(*window, QStringLiteral("sale_touch_page_coloured_en"));

    // The next long press offers clearing, and the picker starts at the stored colour.
    longPress(all);
    // The pointer is fetched again, since the earlier one belongs to the dialog that was already
    // answered.
    options = waitForDialog(QStringLiteral("posColorOptionsDialog"));
    ASSERT_NE(options->findChild<QAbstractButton *>(QStringLiteral("clear_category_items_color")), nullptr);
    click(options, QStringLiteral("change_category_items_color"));
    picker = waitForDialog(QStringLiteral("posColorPickerDialog"));
    // The picker marks the stored colour's button through a dynamic property, which is read here
    // by name.
    EXPECT_TRUE(picker->findChild<QAbstractButton *>(QStringLiteral("swatch_ff1e88e5"))->property("current").toBool());
    // Cancelling must leave the colour as it was; the values read back below would show a change.
    click(picker, QStringLiteral("cancel"));
    processEventsFor(20ms);

    // Kept on this register: a new store on the same preferences reads it back.
    ProductPosColorStore restarted(preferences);
    restarted.load();
    EXPECT_EQ(restarted.colorOf(main().state().products[7].id.value()), 0xFF1E88E5u);
    // One entry for each of the 60 products: colouring through the chip is stored per product, not
    // as one colour for the chip.
    EXPECT_EQ(restarted.snapshot().size(), 60u);
}

TEST_F(PostPageTest, aTilesOptionsToggleTheFavouriteAndTheColourAndTheFavouritesViewFollowsAtOnce) {
    PostPage &page = openPage();
    loadCatalogue();
    // No product is a favourite yet, so the grid goes from full to the empty view.
    QTest::mouseClick(chip(page, QStringLiteral("categoryChipFavorites")), Qt::LeftButton);
    EXPECT_EQ(grid(page).view(), ProductsList::View::empty);
    // Set through the provider and not through the page, so the grid has to react to the
    // favourites' own change.
    container.read(productPosFavoritesProvider).setFavorite(12, true);
    ASSERT_EQ(main().state().filteredProducts.size(), 1u) << "the favourite shows at once";
    // Index 0, because the favourite is the one product in the filtered list.
    ProductGridItem *twelve = grid(page).tileFor(0);
    ASSERT_NE(twelve, nullptr);
    EXPECT_EQ(twelve->product()->id, 12);

    longPress(twelve);
    QWidget *options = waitForDialog(QStringLiteral("posItemOptionsDialog"));
    ASSERT_NE(options, nullptr);
    // The options depend on the product: without a colour there is nothing to clear, and as a
    // favourite it offers removal, not adding.
    EXPECT_EQ(options->findChild<QAbstractButton *>(QStringLiteral("clear_item_color")), nullptr);
    EXPECT_NE(options->findChild<QAbstractButton *>(QStringLiteral("remove_from_favorites")), nullptr);
    click(options, QStringLiteral("change_item_color"));
    QWidget *picker = waitForDialog(QStringLiteral("posColorPickerDialog"));
    click(picker, QStringLiteral("swatch_fffdd835"));
    // The same tile pointer is used on purpose, as a colour change updates the tile and leaves the
    // list alone.
    ASSERT_TRUE(processEventsUntil([&] { return twelve->tileColor().has_value(); }));
    EXPECT_EQ(ProductPosColorStore::textOn(twelve->tileColor()->rgba()), 0xFF000000u) << "black on the yellow";

    longPress(twelve);
    options = waitForDialog(QStringLiteral("posItemOptionsDialog"));
    click(options, QStringLiteral("clear_item_color"));
    ASSERT_TRUE(processEventsUntil([&] { return !twelve->tileColor().has_value(); }));

    longPress(twelve);
    options = waitForDialog(QStringLiteral("posItemOptionsDialog"));
    click(options, QStringLiteral("remove_from_favorites"));
    // Removing the last favourite empties the list while its view is open. `twelve` must not be
    // used after this.
    ASSERT_TRUE(processEventsUntil([&] { return grid(page).view() == ProductsList::View::empty; }));
}

TEST_F(PostPageTest, theTemplatesButtonListsThePresetsInTwoColumnsAndAppliesTheChosenOne) {
    // Presets and price lists are fetched before the dialog is used, because choosing a preset has
    // to find the price list it refers to.
    ASSERT_TRUE(runTask(main().fetchPosTemplates(true)).ok());
    ASSERT_TRUE(runTask(main().fetchPriceGroups(true)).ok());
    loadCatalogue();
    for (const QString &locale : {QStringLiteral("en"), QStringLiteral("ar")}) {
        // The root view builds the page again in the new language.
        UiTest::useLocale(locale);
        // Assigning the new window destroys the old one together with the page inside it, so the
        // next page is built wholly in the new language.
        window = std::make_unique<QWidget>();
        window->resize(1366, 768);
        window->setLayout(new QVBoxLayout);
        window->layout()->setContentsMargins(0, 0, 0, 0);
        PostPage &page = openPage();
        QTest::mouseClick(bar(page).templatesButton(), Qt::LeftButton);
        QWidget *dialog = waitForDialog(QStringLiteral("PosTemplateSelectionDialog"));
        ASSERT_NE(dialog, nullptr);
        // The dialog fills itself after opening. Its template buttons are looked up once it has
        // finished loading, or they could be missing.
        ASSERT_TRUE(
            processEventsUntil([dialog] { return !static_cast<PosTemplateSelectionDialog *>(dialog)->isLoading(); }));
        auto *cash = dialog->findChild<QAbstractButton *>(QStringLiteral("template_1"));
        auto *wholesale = dialog->findChild<QAbstractButton *>(QStringLiteral("template_2"));
        auto *delivery = dialog->findChild<QAbstractButton *>(QStringLiteral("template_3"));
        ASSERT_TRUE(cash && wholesale && delivery);
        EXPECT_EQ(wholesale->text(),
                  locale == QStringLiteral("en") ? QStringLiteral("Wholesale") : QStringLiteral("بيع جملة"));
        // Lets the layout settle, since the positions and sizes below mean nothing before it has
        // run.
        processEventsFor(20ms);
        // Templates 1 and 2 share the first row and template 3 starts the second.
        EXPECT_EQ(cash->y(), wholesale->y()) << "two columns";
        EXPECT_GT(delivery->y(), cash->y());
        // The cast keeps the ratio from being cut to a whole number. The tolerance allows for
        // sizes rounded to pixels.
        EXPECT_NEAR(double(cash->width()) / cash->height(), PosTemplateSelectionDialog::tileAspect, 0.1);
        UiTest::saveScreenshot(*window, QStringLiteral("sale_template_dialog_%1").arg(locale));
        // The English round closes the dialog without a choice. The Arabic round is the last and
        // picks the wholesale preset, whose effect is checked after the loop.
        if (locale == QStringLiteral("en")) {
            click(dialog, QStringLiteral("dialogClose"));
            ASSERT_TRUE(
                processEventsUntil([this] { return !openDialog(QStringLiteral("PosTemplateSelectionDialog")); }));
        } else {
            QTest::mouseClick(wholesale, Qt::LeftButton);
        }
    }
    ASSERT_TRUE(processEventsUntil([this] {
        return main().state().selectedPriceGroup && main().state().selectedPriceGroup->id == 1;
    })) << "the preset's price list";
    // Choosing a preset closes the dialog by itself; nothing here clicks its close button.
    EXPECT_EQ(openDialog(QStringLiteral("PosTemplateSelectionDialog")), nullptr);
}

TEST_F(PostPageTest, theTouchPageInBothLanguages) {
    // An empty category name, to see the chip fall back to "--".
    server.updateStore([](localserver::Json &store) { store["categories"][1]["name"] = ""; });
    // As in the demo shop: every second product has a picture.
    editProducts([](localserver::Json &product, int id) {
        // Even ids get a picture and odd ids keep the text card, so both kinds of tile stand side
        // by side.
        if (id % 2 == 0)
            product["product_image_url"] = "storage/products/" + std::to_string(id) + ".png";
        // Product 5 loses both names, so the English display has nothing left to fall back on.
        if (id == 5) {
            product["name"] = nullptr;
            product["l_name"] = nullptr;
        }
    });
    favoriteStore->setFavorite(3, true);
    signIn(1);
    PostPage &page = openPage();
    loadCatalogue();
    // Pictures arrive after the tiles, so the tile is looked up afresh on each round and not held
    // while the grid may reuse it.
    ASSERT_TRUE(processEventsUntil([this, &page] {
        ProductGridItem *tile = tileOf(page, 2);
        return tile && picturedTile(*tile);
    })) << "the pictures are shown";
    // `tileOf` may have scrolled to the end while searching, and the checks and the screenshot
    // want the top rows.
    grid(page).scrollArea()->verticalScrollBar()->setValue(0);
    ASSERT_TRUE(runTask(main().fetchCategories(nullptr)).ok());
    // Two chips, for all products and for the favourites, come before one chip per category.
    EXPECT_EQ(bar(page).chips().size(), qsizetype(2 + main().state().categories.size()));
    EXPECT_EQ(chip(page, QStringLiteral("categoryChip_100"))->text(), QStringLiteral("--"))
        << "a category without a name";
    ASSERT_NE(tileOf(page, 5), nullptr);
    EXPECT_EQ(ProductGridItem::displayName(*tileOf(page, 5)->product(), true), QStringLiteral("--"));
    UiTest::saveScreenshot(*window, QStringLiteral("sale_touch_page_en"));
    // The English page goes before the language changes, so no old widget has to live through the
    // switch.
    window.reset();

    UiTest::useLocale(QStringLiteral("ar"));
    signIn(0);
    window = std::make_unique<QWidget>();
    window->resize(1366, 768);
    window->setLayout(new QVBoxLayout);
    window->layout()->setContentsMargins(0, 0, 0, 0);
    // The catalogue is not loaded again: the container still holds the products, and the new page
    // shows them from the state.
    PostPage &arabic = openPage();
    ASSERT_TRUE(processEventsUntil([this, &arabic] {
        ProductGridItem *tile = tileOf(arabic, 2);
        return tile && picturedTile(*tile);
    }));
    grid(arabic).scrollArea()->verticalScrollBar()->setValue(0);
    // Scrolling back can give the first row reused tiles that must show their pictures again, so
    // the wait is repeated before the screenshot.
    ASSERT_TRUE(processEventsUntil([this, &arabic] {
        ProductGridItem *tile = tileOf(arabic, 2);
        return tile && picturedTile(*tile);
    })) << "the first row again, with its pictures";
    EXPECT_EQ(chip(arabic, QStringLiteral("categoryChipAll"))->text(), QStringLiteral("الكل"));
    UiTest::saveScreenshot(*window, QStringLiteral("sale_touch_page_ar"));
}

TEST_F(PostPageTest, theCheckoutSlotReplacesThePageWhileASaleIsCheckedOut) {
    PostPage &page = openPage();
    loadCatalogue();
    // Picks a chip other than the default, so that a page rebuilt after checkout would show by
    // losing it.
    QTest::mouseClick(chip(page, QStringLiteral("categoryChipFavorites")), Qt::LeftButton);
    EXPECT_EQ(page.checkoutScreen(), nullptr);
    // An empty value is enough: that `priceDate` is set opens the checkout, whatever totals it
    // holds.
    main().setPriceDate(PriceDate{});
    ASSERT_NE(page.checkoutScreen(), nullptr);
    EXPECT_EQ(page.checkoutScreen()->objectName(), QStringLiteral("OrderCalculate"));
    // The catalogue side is hidden and not destroyed, which is how the chosen chip survives the
    // checkout.
    EXPECT_FALSE(page.leftSide()->isVisible());
    // Clearing the field ends the checkout and its screen is gone, so a pointer to it must not be
    // kept across this call.
    main().setPriceDate(std::nullopt);
    EXPECT_EQ(page.checkoutScreen(), nullptr);
    EXPECT_TRUE(page.leftSide()->isVisible());
    EXPECT_TRUE(chip(page, QStringLiteral("categoryChipFavorites"))->isSelected()) << "the same selection";
}

} // namespace
