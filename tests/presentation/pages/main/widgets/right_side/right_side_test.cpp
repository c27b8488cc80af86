/*
 * Opens the cart panel on prepared bags, clicks its widgets and compares what they show with the
 * sale and main notifiers' state, the cart lines and the stored bags. The cases load the catalogue
 * before a panel opens and, where rights or a price list matter, prepare those beforehand too.
 * Totals, rows, dialogs and stored changes arrive through the event loop, so a case waits for a
 * condition before it reads a widget. Where nothing is supposed to change there is no condition to
 * wait for, and the events run for a fixed time instead. Cases that go through two languages take
 * down the table and the panel at the end of a pass, so that the next one starts afresh.
 */
#include "DB/config_db.h"
#include "DB/sqlite/sqlite_connection.h"
#include "core/services/app_helpers.h"
#include "core/storage/localization.h"
#include "presentation/components/blur_loading_widget.h"
#include "presentation/components/clamped_label.h"
#include "presentation/components/dropdown_field.h"
#include "presentation/components/login_button.h"
#include "presentation/pages/main/widgets/printers/change_dialog.h"
#include "presentation/pages/main/widgets/right_side/cart_dialogs.h"
#include "presentation/pages/main/widgets/right_side/cart_lines_view.h"
#include "presentation/pages/main/widgets/right_side/cart_panel_test.h"
#include "presentation/pages/main/widgets/right_side/cart_summary_footer.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;

namespace {

// Adds nothing to CartPanelTest and just gives these cases a suite name. It sits in an unnamed
// namespace, yet the cases after that namespace closes can still use it, because its names stay
// visible to the rest of this source file.
class RightSideTest : public CartPanelTest {};

TEST_F(RightSideTest, aLineTotalsItsModifiersBeforeItsDiscountAndTheFooterShowsTheEnginesTotals) {
    loadCatalogue();
    BagProductData burger = lineOf(6, 20, 2);
    burger.discount = 10;
    // Type 1 makes the discount a percentage: the line comes to 50 before it, and 10 takes off 5,
    // giving 45. Read as an amount it would leave 40.
    burger.discountType = 1;
    burger.subGroupDetails = std::vector<BagSubGroupDetailData>{modifierOf(QStringLiteral("Cheese"), 5, 1)};
    BagProductData plain = lineOf(8, 7.5, 1);
    BagProductData nameless = lineOf(9, 3, 1);
    nameless.quantity = std::nullopt; // counts one
    nameless.subGroupDetails = std::vector<BagSubGroupDetailData>{modifierOf(QString(), 1, 1)};
    RightSide &panel = openPanel({{burger, plain, nameless}});
    // The rows can exist before the engine has answered, so waiting for the row count alone could
    // read prices that are not there yet.
    ASSERT_TRUE(processEventsUntil([&] { return linesOf(panel).size() == 3 && totalsShown(panel); }));

    const std::vector<CartOrderItem *> lines = linesOf(panel);
    EXPECT_DOUBLE_EQ(lines[0]->shownTotal(), 45) << "(20 × 2 + 5 × 1 × 2) − 10 %";
    EXPECT_EQ(lines[0]->priceLabel()->text(), AppHelpers::formatCurrency(45));
    // The row multiplies the modifier's own quantity by the line's: 1 × 2. The name and quantity
    // are shown without the price.
    EXPECT_EQ(lines[0]->modifierRows(), QStringList{QStringLiteral("• Cheese × 2")});
    EXPECT_TRUE(lines[0]->discountButton()->isActive());
    EXPECT_EQ(lines[0]->discountButton()->toolTip(), localized("edit_discount"));
    EXPECT_FALSE(lines[1]->discountButton()->isActive()) << "grey, yet it still opens its dialog";
    EXPECT_EQ(lines[1]->noteButton()->toolTip(), localized("add_note"));
    // 3 × 1 + 1 × 1 = 4: the missing line quantity counts as one, and the modifier is charged
    // although it gets no row.
    EXPECT_DOUBLE_EQ(lines[2]->shownTotal(), 4);
    EXPECT_TRUE(lines[2]->modifierRows().isEmpty()) << "a modifier without names has no row";
    EXPECT_FALSE(lines[0]->priceLabel()->isEnabled()) << "no rights record: the price is plain text";

    // The footer is compared with the engine's own answer rather than with literals, so this
    // checks that the footer passes the figures on, not how they are worked out. The optional is
    // filled by now because the wait above included the totals.
    const PriceDate totals = *sale().state().paginateResponse;
    CartSummaryFooter *footer = panel.currentPage()->footer();
    EXPECT_EQ(footer->totalText(), AppHelpers::formatCurrency(totals.price));
    EXPECT_EQ(footer->taxText(), AppHelpers::formatCurrency(totals.total_tax));
    EXPECT_EQ(footer->discountText(), QStringLiteral("-") + AppHelpers::formatCurrency(totals.total_discount));
    EXPECT_EQ(footer->grandTotalText(), AppHelpers::formatCurrency(totals.total_price));
    EXPECT_EQ(footer->actionButton()->title(), localized("continue_button"));
}

// Tab positions count from 0 while the captions count from 1, so position 2 carries the number 3.
// Adding, selecting and closing are followed in turn on the same strip, and the later steps depend
// on the bags the earlier ones left.
TEST_F(RightSideTest, theStripAddsBagsWithoutSelectingThemAndClosesOnlyConfirmedTabsFromTheSecondOn) {
    loadCatalogue();
    RightSide &panel = openPanel({{lineOf(6, 20, 1)}, {lineOf(8, 5, 1)}});
    ASSERT_EQ(panel.bagTabCount(), 2);
    EXPECT_EQ(panel.bagTab(0)->text(), QStringLiteral(" سلة  - 1"));
    EXPECT_EQ(panel.bagTabClose(0), nullptr) << "the first bag cannot be closed";
    ASSERT_NE(panel.bagTabClose(1), nullptr);

    QTest::mouseClick(panel.addBagButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return panel.bagTabCount() == 3; }));
    EXPECT_EQ(panel.bagTab(2)->text(), QStringLiteral(" سلة  - 3"));
    EXPECT_EQ(sale().state().selectedBagIndex, 0) << "adding does not select";

    QTest::mouseClick(panel.bagTab(1), Qt::LeftButton);
    settle();
    EXPECT_EQ(sale().state().selectedBagIndex, 1);
    // Selecting the tab changes the index first; the second bag's row and totals follow, and until
    // then the panel may still show the first bag.
    ASSERT_TRUE(processEventsUntil([&] { return linesOf(panel).size() == 1 && totalsShown(panel); }));
    EXPECT_DOUBLE_EQ(linesOf(panel)[0]->shownTotal(), 5);

    QTest::mouseClick(panel.bagTabClose(2), Qt::LeftButton);
    QWidget *question = waitForDialog(QStringLiteral("changeDialog"));
    ASSERT_NE(question, nullptr);
    // The cast is unchecked and rests on the object name: whatever is called changeDialog has to
    // be a ChangeDialog.
    QTest::mouseClick(static_cast<ChangeDialog *>(question)->cancelButton(), Qt::LeftButton);
    processEventsFor(50ms);
    EXPECT_EQ(sale().state().bags.size(), 3u) << "cancelled: nothing closes";
    // This closes the bag that is selected at the moment, not the one just added, so the strip
    // goes from three tabs to two with the selection on the closed one.
    QTest::mouseClick(panel.bagTabClose(1), Qt::LeftButton);
    question = waitForDialog(QStringLiteral("changeDialog"));
    ASSERT_NE(question, nullptr);
    QTest::mouseClick(static_cast<ChangeDialog *>(question)->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return panel.bagTabCount() == 2; }));
    // The storage is asked as well as the strip, because a tab that vanished from the screen alone
    // would come back with the next read of the bags.
    EXPECT_EQ(storage.getBags().size(), 2u);
    EXPECT_EQ(openDialog(QStringLiteral("changeDialog")), nullptr);
}

TEST_F(RightSideTest, anAddOnlyWaiterAtATableMayRaiseButNotReduceWhileTheSameUserWithoutATableMay) {
    loadCatalogue();
    // The rights are in place before the panel opens, so the lines are under the add-only rule
    // from the moment the table is bound.
    loadRights(addOnlyWaiter());
    RightSide &panel = openPanel({{lineOf(6, 20, 3)}});
    ASSERT_TRUE(processEventsUntil([&] { return linesOf(panel).size() == 1; }));
    bindTable(4);
    processEventsFor(20ms);
    EXPECT_TRUE(panel.banner()->isVisible());
    EXPECT_EQ(panel.bannerText()->text(),
              localized("tables_active_banner") + QStringLiteral(": ") + localized("table") + QStringLiteral(" #4"));
    EXPECT_EQ(panel.currentPage()->footer()->actionButton()->title(), localized("tables_back_to_tables"));

    CartOrderItem *line = linesOf(panel)[0];
    // Four gestures but three refusals: decrease, discount and swipe each raise the toast, while
    // the price is plain text and raises none. A fourth toast would mean that the price had become
    // tappable.
    QTest::mouseClick(line->decreaseButton(), Qt::LeftButton);
    QTest::mouseClick(line->discountButton(), Qt::LeftButton);
    QTest::mouseClick(line->priceLabel(), Qt::LeftButton); // plain text: does nothing
    line->swipeDelete();
    processEventsFor(50ms);
    EXPECT_EQ(toasts, QStringList(3, localized("waiter_add_only_mode")));
    EXPECT_EQ(cartLines().front().quantity, 3);
    EXPECT_EQ(openDialog(QStringLiteral("DiscountDialog")), nullptr);

    // Raising is allowed under the same rights and at the same table, so the quantity goes from 3
    // to 4 and the refusals above cannot come from a line that is blocked altogether.
    QTest::mouseClick(line->increaseButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return cartLines().front().quantity == 4; }));
    QTest::mouseClick(line->noteButton(), Qt::LeftButton);
    EXPECT_NE(waitForDialog(QStringLiteral("ProductNoteDialog")), nullptr) << "the note is never guarded";

    // The banner's cancel hands the table back: the table's lines leave the cart; without a table the rule no
    // longer binds a line of the cart's own.
    openDialog(QStringLiteral("ProductNoteDialog"))->window()->close();
    QTest::mouseClick(panel.bannerCancel(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return !panel.banner()->isVisible(); }, std::chrono::seconds(10)));
    EXPECT_TRUE(processEventsUntil([&] { return cartLines().empty(); })) << "the table's line stays in the cart";
    RightSide &own = openPanel({{lineOf(6, 20, 4)}});
    ASSERT_TRUE(processEventsUntil([&] { return linesOf(own).size() == 1; }));
    // The earlier refusals are dropped so that an empty list at the end speaks for this tap alone.
    // The rights are still the add-only ones; what differs is that no table is bound, and 4 may
    // become 3.
    toasts.clear();
    QTest::mouseClick(linesOf(own)[0]->decreaseButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return cartLines().front().quantity == 3; }));
    EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(RightSideTest, continueChoosesTheFirstInvoiceTypeAndOpensTheCheckoutWithTheEnginesTotals) {
    loadCatalogue();
    const std::vector<InvoiceType> types =
        runTask(AppHelpers::getInvoiceType()).value.value_or(std::vector<InvoiceType>{});
    ASSERT_FALSE(types.empty()) << "the pull stores the invoice types";
    RightSide &panel = openPanel({{lineOf(6, 20, 1)}});
    // The page loads its invoice types after it opens, and continuing picks from them, so a click
    // before they are in would have nothing to choose.
    ASSERT_TRUE(processEventsUntil([&] { return !panel.currentPage()->invoiceTypes().empty(); }));
    settle();
    QTest::mouseClick(panel.currentPage()->footer()->actionButton(), Qt::LeftButton);
    // The totals handed to the main notifier are the sign that the checkout was opened. They have
    // to equal the engine's answer for the bag.
    ASSERT_TRUE(processEventsUntil([&] { return main().state().priceDate.has_value(); }));
    EXPECT_EQ(*main().state().priceDate, *sale().state().paginateResponse);
    ASSERT_TRUE(sale().state().selectedInvoiceType);
    // No type was picked by hand in this case, so the selected one can come just from continuing,
    // and it must be the first in the stored order.
    EXPECT_EQ(sale().state().selectedInvoiceType->id, types.front().id);
}

TEST_F(RightSideTest, theHeaderClearsWithoutAskingAndAnEmptyBagShowsTheEmptyView) {
    loadCatalogue();
    loadRights(addOnlyWaiter());
    RightSide &panel = openPanel({{lineOf(6, 20, 1), lineOf(8, 5, 2)}});
    bindTable(2);
    PageViewItem *page = panel.currentPage();
    ASSERT_TRUE(processEventsUntil([&] { return page->lines().size() == 2; }));
    EXPECT_TRUE(page->clearButton()->isVisible());
    // At the table clearing takes the lines off its order: refused as a delete is.
    QTest::mouseClick(page->clearButton(), Qt::LeftButton);
    processEventsFor(30ms);
    EXPECT_EQ(toasts, QStringList{localized("waiter_add_only_mode")});
    EXPECT_EQ(cartLines().size(), 2u);
    toasts.clear();
    // The table goes while the add-only rights stay, so the second click differs from the refused
    // one in the table alone. No dialog is answered after it: without a table the cart empties at
    // once.
    container.read(activeTableSessionProvider).clear();
    QTest::mouseClick(page->clearButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return page->showsEmptyView(); }));
    EXPECT_TRUE(cartLines().empty());
    EXPECT_FALSE(page->clearButton()->isVisible());
    EXPECT_FALSE(page->footer()->isVisible());
    EXPECT_TRUE(toasts.isEmpty());
}

// At a table the bin asks first; cancelled, the cart keeps its lines.
TEST_F(RightSideTest, atATableTheBinAsksFirstAndCancelKeepsTheLines) {
    loadCatalogue();
    for (const QString &locale : {QStringLiteral("ar"), QStringLiteral("en")}) {
        SCOPED_TRACE(locale.toStdString());
        // The language is set before the panel is built, so that its texts and the expected
        // question below come from the same translations.
        UiTest::useLocale(locale);
        RightSide &panel = openPanel({{lineOf(6, 20, 1), lineOf(8, 5, 2)}});
        bindTable(locale == QLatin1String("ar") ? 2 : 3);
        PageViewItem *page = panel.currentPage();
        ASSERT_TRUE(processEventsUntil([&] { return page->lines().size() == 2 && totalsShown(panel); }));
        window->resize(420, 720);
        QTest::mouseClick(page->clearButton(), Qt::LeftButton);
        QWidget *question = waitForDialog(QStringLiteral("changeDialog"));
        ASSERT_NE(question, nullptr);
        EXPECT_EQ(static_cast<ChangeDialog *>(question)->question(),
                  localized("confirm_generic").arg(localized("tables_clear_order_confirm")).trimmed());
        // The dialog needs its layout done before the buttons are measured; their positions are
        // not settled when it is first found.
        processEventsFor(50ms);
        // The narrow cart leaves less room than the question's usual width: both buttons stay inside it.
        const QWidget *panelOfDialog = question->parentWidget();
        for (const char *name : {"changeCancel", "changeConfirm"}) {
            const auto *button = question->findChild<QWidget *>(QLatin1String(name));
            ASSERT_NE(button, nullptr);
            // A button's own geometry is relative to its direct parent, so its corner is mapped
            // into the widget that holds the dialog before the two rectangles are compared.
            const QRect shown(button->mapTo(panelOfDialog, QPoint(0, 0)), button->size());
            EXPECT_TRUE(panelOfDialog->rect().contains(shown)) << name;
        }
        UiTest::saveScreenshot(*window, QStringLiteral("cart_table_clear_question_") + locale);
        click(question, QStringLiteral("changeCancel"));
        ASSERT_TRUE(processEventsUntil([&] { return openDialog(QStringLiteral("changeDialog")) == nullptr; }));
        processEventsFor(50ms);
        EXPECT_EQ(cartLines().size(), 2u);
        EXPECT_EQ(page->lines().size(), 2u);
        // The table session lives in the container and not in the panel, so it would outlast the
        // delete below and still be bound when the next pass opens its panel.
        container.read(activeTableSessionProvider).clear();
        // The next pass opens a panel of its own, so this one goes now. Deleting a widget detaches
        // it from its parent, which therefore does not delete it again; page and question must not
        // be used after this.
        delete &panel;
    }
}

TEST_F(RightSideTest, thePriceListSelectorOffersTheDefaultOnlyToUsersWhoMaySellAtIt) {
    // The stored user carries useDefaultPrice before the panel is opened, as the selector decides
    // from the user whether to put the default entry in front of the lists.
    ASSERT_TRUE(runTask(storage.setUser(UserData::fromJson(
                            tallyra::Json{{"_id", 1}, {"username", "admin"}, {"useDefaultPrice", 1}})))
                    .ok());
    loadCatalogue();
    ASSERT_TRUE(runTask(main().fetchPriceGroups(true)).ok());
    ASSERT_FALSE(main().state().priceGroups.empty());
    RightSide &panel = openPanel({{lineOf(6, 20, 1)}});
    QTest::mouseClick(panel.selectorsToggle(), Qt::LeftButton);
    processEventsFor(20ms);
    ASSERT_TRUE(panel.selectorsPanel()->isVisible());
    DropdownField *field = panel.priceGroupField();
    // The extra entry is the default at index 0, which shifts the lists by one: index 1 is
    // priceGroups[0].
    ASSERT_EQ(field->count(), int(main().state().priceGroups.size()) + 1);
    EXPECT_EQ(field->itemText(0), localized("price_group_default"));
    field->setCurrentIndex(1);
    // In a combo box, activated stands for a user's choice and setting the index from code does
    // not send it, so the signal is emitted by hand after the index is set.
    Q_EMIT field->activated(1);
    ASSERT_TRUE(processEventsUntil([&] { return sale().state().selectedPriceGroupId.has_value(); }));
    // The choice has to reach both notifiers: main keeps the whole group, sale its id.
    EXPECT_EQ(main().state().selectedPriceGroup->id, main().state().priceGroups[0].id);
    EXPECT_EQ(sale().state().selectedPriceGroupId, main().state().priceGroups[0].id);
}

TEST_F(RightSideTest, screenshotsOfThePanelWithABannerAndModifiers) {
    loadCatalogue();
    for (const QString &locale : {QStringLiteral("en"), QStringLiteral("ar")}) {
        UiTest::useLocale(locale);
        BagProductData burger = lineOf(6, 20, 2);
        burger.discount = 10;
        burger.discountType = 1;
        burger.note = QStringLiteral("No onions");
        burger.subGroupDetails = std::vector<BagSubGroupDetailData>{modifierOf(QStringLiteral("Cheese"), 5, 1),
                                                                    modifierOf(QStringLiteral("Sauce"), 2, 2)};
        // The empty second bag puts a second tab on the strip, so the picture shows the strip with
        // more than one bag, along with the table banner, the note and the modifiers.
        RightSide &panel = openPanel({{burger, lineOf(8, 7.5, 3)}, {}});
        bindTable(5);
        ASSERT_TRUE(processEventsUntil([&] { return linesOf(panel).size() == 2 && totalsShown(panel); }));
        window->resize(420, 720);
        processEventsFor(50ms);
        UiTest::saveScreenshot(*window, QStringLiteral("cart_panel_") + locale);
        container.read(activeTableSessionProvider).clear();
        delete &panel;
    }
}

// A line's name with its unit takes two lines at most, the second ending in "…" when the name is longer, and each
// line it draws is whole; a short name takes one line. In both languages, with the names of that language.
TEST_F(RightSideTest, aLongLineNameTakesTwoWholeLinesAtMostAndEndsInAnEllipsis) {
    loadCatalogue();
    for (const QString &locale : {QStringLiteral("ar"), QStringLiteral("en")}) {
        UiTest::useLocale(locale);
        // The signed-in value changes together with the language, 1 for English and 0 for Arabic.
        // The call after the loop puts it back to 0, since the last pass is the English one.
        signIn(locale == QLatin1String("en") ? 1 : 0);
        BagProductData longName = lineOf(6, 4.5, 3);
        longName.product->name = QStringLiteral("شاي أخضر بالنعناع والليمون الطازج مع العسل الجبلي والقرفة");
        longName.product->nameEn = QStringLiteral("Green tea with fresh mint, lemon, mountain honey and cinnamon");
        BagProductData shortName = lineOf(8, 2, 1);
        shortName.product->name = QStringLiteral("شاي");
        shortName.product->nameEn = QStringLiteral("Tea");
        RightSide &panel = openPanel({{longName, shortName}});
        ASSERT_TRUE(processEventsUntil([&] { return linesOf(panel).size() == 2 && totalsShown(panel); }));
        processEventsFor(50ms);
        for (CartOrderItem *line : linesOf(panel)) {
            auto *title = line->findChild<QLabel *>(QStringLiteral("lineTitle"));
            ASSERT_NE(title, nullptr);
            // Product 6 is the line with the long name and 8 the one with the short name, so the
            // expectations below switch on the id rather than on the row's place.
            const bool isLong = line->line().productId == 6;
            SCOPED_TRACE(title->text().toStdString());
            // The label's text keeps the full name and unit even when the drawn lines are
            // shortened. That is why a long title ends in a bracket here while its last drawn line
            // ends in an ellipsis further down.
            EXPECT_TRUE(title->text().endsWith(QLatin1Char(')'))) << "the unit follows the name";
            EXPECT_GE(title->height(), title->heightForWidth(title->width())) << "no line of the name is cut";
            const int lineHeight = title->fontMetrics().lineSpacing();
            // The height the label asks for is an exact number of line spacings, two or one;
            // anything in between would leave part of a further line showing.
            EXPECT_EQ(title->heightForWidth(title->width()), (isLong ? 2 : 1) * lineHeight);
            auto *clamped = qobject_cast<ClampedLabel *>(title);
            ASSERT_NE(clamped, nullptr);
            const QStringList shown = clamped->lines(title->width());
            ASSERT_EQ(shown.size(), isLong ? 2 : 1);
            // The comparison works both ways: the long name must end in the ellipsis, U+2026, and
            // the short one must not.
            EXPECT_EQ(shown.back().endsWith(QChar(0x2026)), isLong);
        }
        UiTest::saveScreenshot(*window, QStringLiteral("cart_long_names_") + locale);
        delete &panel;
    }
    signIn(0);
}

} // namespace

// Bags written by another part of the register are read again, and the veil covers the cart while they are: the
// panel's own before its first page exists, then the page's.
TEST_F(RightSideTest, theVeilCoversTheCartWhileTheBagsAreRead) {
    loadCatalogue();
    // A second storage opened on the same preferences plays the other writer: what it saves
    // reaches the place the panel reads from without passing through the panel's own storage,
    // which therefore has to read again.
    LocalStorage elsewhere;
    ASSERT_TRUE(runTask(elsewhere.open(preferences, std::make_shared<MemorySecretStore>())).ok());
    const auto storeElsewhere = [&](double quantity) {
        BagData bag = LocalStorage::emptyBag();
        bag.bag_products = std::vector<BagProductData>{lineOf(6, 20, quantity)};
        elsewhere.setBags({bag});
    };
    storeElsewhere(1);

    // The panel is made by hand rather than through openPanel, so that the observer can be
    // connected before show starts the first read.
    auto *panel = new RightSide(container);
    panel->setFixedWidth(380);
    // Connected after the panel and its page, so each look comes after they have followed the change.
    std::vector<bool> covered;
    QMetaObject::Connection watching;
    // Qt calls the receivers of a signal in the order they were connected. Dropping the connection
    // and making it again moves this look to the end, behind a page that was created in the
    // meantime. On the first call there is nothing to drop, which disconnect accepts.
    const auto watch = [&] {
        QObject::disconnect(watching);
        watching = QObject::connect(&sale(), &NotifierBase::changed, panel, [&] {
            // Changes outside a read are skipped, so covered holds one entry for a busy state that
            // was published, and its length counts the reads.
            if (!sale().state().isBagsLoading)
                return;
            // Before the first page exists currentPage is null and the panel's own veil is the one
            // to look at; afterwards it is the page's.
            const BlurLoadingWidget *veil =
                panel->currentPage() ? panel->currentPage()->loadingVeil() : panel->pagesVeil();
            covered.push_back(veil->isBusy() && veil->isVisible());
        });
    };
    watch();
    show(panel);
    settle();
    EXPECT_EQ(covered, std::vector<bool>{true}) << "the first read, before any page";
    ASSERT_NE(panel->currentPage(), nullptr);
    EXPECT_FALSE(panel->pagesVeil()->isVisible());
    EXPECT_FALSE(panel->currentPage()->loadingVeil()->isVisible());

    storeElsewhere(3);
    // The page came into being during the first read and connected after the observer did. Without
    // watching anew, the look would come before the page had raised its veil and would record
    // false.
    watch();
    sale().fetchBags();
    // There is no wait between the call and this check, so the busy state and the finished one
    // must both have been published by the time fetchBags returns.
    EXPECT_EQ(covered, (std::vector<bool>{true, true})) << "a read under the page";
    EXPECT_FALSE(panel->currentPage()->loadingVeil()->isVisible());
    EXPECT_EQ(cartLines().front().quantity, 3);

    // Bags already in memory are published without a busy moment.
    sale().fetchBags();
    EXPECT_EQ(covered.size(), 2u);
}

// A long cart makes rows only for the lines in view; the rows follow the scroll and their buttons act on their
// own line.
TEST_F(RightSideTest, aLongCartMakesRowsOnlyForTheLinesInView) {
    loadCatalogue();
    std::vector<BagProductData> lines;
    for (int i = 0; i < 60; ++i)
        lines.push_back(lineOf(6 + i % 3, 10 + i, 2));
    RightSide &panel = openPanel({lines});
    PageViewItem *page = panel.currentPage();
    // Each row is as tall as what it shows (a unit name that arrives late may wrap the name), one under the other.
    const auto rowsFit = [page] {
        std::vector<CartOrderItem *> rows = page->lines();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // A row lower than the height it needs at its width would cut its text, and a taller
            // one would leave a gap.
            EXPECT_EQ(rows[i]->height(), rows[i]->heightForWidth(rows[i]->width()))
                << "line " << rows[i]->position() << ": " << rows[i]->title().toStdString();
            if (i + 1 < rows.size()) {
                // QRect's bottom is y + height − 1, the last row of pixels inside, so the next
                // line starts at bottom + 1.
                EXPECT_EQ(rows[i]->geometry().bottom() + 1, rows[i + 1]->y()) << "under line " << rows[i]->position();
            }
        }
    };
    ASSERT_TRUE(processEventsUntil([&] { return page->lineCount() == 60u && totalsShown(panel); }));
    rowsFit();
    const std::size_t shown = page->lines().size();
    EXPECT_GT(shown, 3u);
    EXPECT_LT(shown, 20u) << "only the rows in view exist";
    EXPECT_EQ(page->lines().front()->position(), 0);

    QScrollBar *bar = page->linesView()->verticalScrollBar();
    bar->setValue(bar->maximum());
    // The rows in view settle once their totals and unit names are in.
    ASSERT_TRUE(processEventsUntil([&] { return page->lines().back()->position() == 59 && totalsShown(panel); }));
    rowsFit();
    CartOrderItem *last = page->lines().back();
    EXPECT_LT(page->linesView()->madeRows(), 20) << "rows are reused as the list scrolls";
    EXPECT_EQ(last->shownTotal(), 2 * (10 + 59));
    QTest::mouseClick(last->increaseButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return cartLines().back().quantity == 3; }));
    EXPECT_EQ(cartLines().front().quantity, 2);
    // The rows are fetched again, since the list may have given the old pointer another line. The
    // empty check comes first because back() on an empty vector is undefined, and totalReady keeps
    // an unfinished total from being compared.
    ASSERT_TRUE(processEventsUntil([&] {
        return !page->lines().empty() && page->lines().back()->position() == 59 && page->lines().back()->totalReady() &&
               page->lines().back()->shownTotal() == 3 * (10 + 59);
    }));
}

// A tab brings its own bag back into the engine: coming back to the first bag after the second shows the first
// bag's totals again, and the checkout opens with them.
TEST_F(RightSideTest, returningToATabShowsThatBagsTotalsAndTheCheckoutTakesThem) {
    loadCatalogue();
    RightSide &panel = openPanel({{lineOf(6, 20, 1)}, {lineOf(8, 5, 3)}});
    ASSERT_TRUE(processEventsUntil([&] { return !panel.currentPage()->invoiceTypes().empty(); }));
    // Kept as a copy, because the state's answer is replaced when the other tab is selected. The
    // bags come to 20 × 1 and 5 × 3, so their totals cannot be mistaken for each other.
    const PriceDate first = *sale().state().paginateResponse;
    const QString firstTotal = panel.currentPage()->footer()->grandTotalText();

    QTest::mouseClick(panel.bagTab(1), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return !(*sale().state().paginateResponse == first); }));
    settle();
    EXPECT_NE(panel.currentPage()->footer()->grandTotalText(), firstTotal);

    QTest::mouseClick(panel.bagTab(0), Qt::LeftButton);
    // Going back must make the engine work on the first bag again; moving the selection alone
    // would leave the 15 of the second bag in the answer, and the checkout would take it.
    ASSERT_TRUE(processEventsUntil([&] { return *sale().state().paginateResponse == first; }))
        << "the engine still holds the second bag's totals";
    settle();
    EXPECT_EQ(panel.currentPage()->footer()->grandTotalText(), firstTotal);
    QTest::mouseClick(panel.currentPage()->footer()->actionButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return main().state().priceDate.has_value(); }));
    EXPECT_EQ(*main().state().priceDate, first);
}

// A modifier costs what the chosen price list says: a line whose own price stays (typed by hand) still shows its
// modifier at the new list's price.
TEST_F(RightSideTest, aLineRepricesItsModifiersWhenAnotherPriceListIsChosen) {
    loadCatalogue();
    ASSERT_TRUE(runTask(main().fetchPriceGroups(true)).ok());
    ASSERT_FALSE(main().state().priceGroups.empty());
    const std::int64_t list = *main().state().priceGroups[0].id;
    // The chosen list gets a price of 8 for variation 901, the one the cheese carries below. The
    // row is written before the panel opens, so it is there when the list is chosen.
    ASSERT_TRUE(runTask(ConfigDB::run([list](SqliteConnection &db) {
                    db.exec("INSERT INTO priceGroupDetails (groupId, price, variationId, isDisable) VALUES (" +
                            std::to_string(list) + ", 8, 901, 0)");
                })).ok());
    BagProductData typed = lineOf(6, 20, 1);
    // Marks the 20 as typed by hand, which keeps the new list from replacing it. Any change in the
    // line's total then comes from the modifier.
    typed.priceOverridden = true;
    BagSubGroupDetailData cheese = modifierOf(QStringLiteral("Cheese"), 5, 1);
    cheese.detail.variationId = 901;
    typed.subGroupDetails = std::vector<BagSubGroupDetailData>{cheese};
    RightSide &panel = openPanel({{typed}});
    ASSERT_TRUE(processEventsUntil([&] { return linesOf(panel).size() == 1 && totalsShown(panel); }));
    EXPECT_DOUBLE_EQ(linesOf(panel)[0]->shownTotal(), 25);

    QTest::mouseClick(panel.selectorsToggle(), Qt::LeftButton);
    processEventsFor(20ms);
    DropdownField *field = panel.priceGroupField();
    // The entry is looked up by its label and not by a fixed index, because a default entry in
    // front of the lists would shift them by one.
    const int entry = field->findText(priceGroupLabel(main().state().priceGroups[0]));
    ASSERT_GE(entry, 0);
    field->setCurrentIndex(entry);
    Q_EMIT field->activated(entry);
    ASSERT_TRUE(processEventsUntil([&] { return sale().state().selectedPriceGroupId == list; }));
    // The total goes from 20 + 5 = 25 to 20 + 8 = 28. The id changes before the new price is
    // worked out, so this needs a wait of its own.
    EXPECT_TRUE(processEventsUntil([&] { return totalsShown(panel) && linesOf(panel)[0]->shownTotal() == 28; }))
        << linesOf(panel)[0]->shownTotal();
    EXPECT_EQ(cartLines().front().price, 20) << "the typed price stays";
}

// A discount tap waits while the rights load; a scroll meanwhile gives the row another line. The dialog still
// asks about, and changes, the line that was tapped.
TEST_F(RightSideTest, aLineDialogOpenedWhileTheRightsLoadEditsTheLineThatWasTapped) {
    loadCatalogue();
    std::vector<BagProductData> lines;
    for (int i = 0; i < 60; ++i)
        lines.push_back(lineOf(6 + i % 3, 10 + i, 2));
    // Just the first line has a discount, so the dialog's starting text shows whose values it
    // took, and any discount on another line must come from a misdirected edit.
    lines[0].discount = 10;
    lines[0].discountType = 1;
    RightSide &panel = openPanel({lines});
    PageViewItem *page = panel.currentPage();
    ASSERT_TRUE(processEventsUntil([&] { return page->lineCount() == 60u && totalsShown(panel); }));
    // The rights are held back after the panel has settled, so the tap below is what has to wait
    // for them.
    holdRightsLoading();

    // The pointer names the row widget, not the line: after the scroll the same widget stands for
    // another line, which is what this case needs.
    CartOrderItem *row = page->lines().front();
    ASSERT_EQ(row->position(), 0);
    QTest::mouseClick(row->discountButton(), Qt::LeftButton);
    // A page down: the first line leaves the view and its row comes back for a line entering below. Not to the end,
    // where the list keeps its last line in view as the rows are measured and may push that row out again.
    QScrollBar *bar = page->linesView()->verticalScrollBar();
    bar->setValue(bar->pageStep());
    // The rows in view settle once their totals and unit names are in.
    ASSERT_TRUE(processEventsUntil([&] { return row->position() != 0 && totalsShown(panel); }))
        << "the row was given another line";
    ASSERT_TRUE(row->isVisible());
    const int other = row->position();
    // The dialog was kept waiting on the held rights; moving the timers on lets them finish, by
    // which time the tapped row already shows another line.
    timers.advance(100ms);
    auto *dialog = static_cast<DiscountDialog *>(waitForDialog(QStringLiteral("DiscountDialog")));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->field()->text(), QStringLiteral("10"));
    // The first line is 10 × 2 = 20, and 10 % of it is 2. The row's new line has a higher price
    // and would give another figure.
    EXPECT_EQ(dialog->preview(), 2.0) << "10 % of the first line's 20";
    dialog->field()->selectAll();
    QTest::keyClick(dialog->field(), Qt::Key_Backspace);
    QTest::keyClicks(dialog->field(), QStringLiteral("25"));
    QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return cartLines().front().discount == 25.0; }));
    // The line the row shows now is checked too, with a missing discount read as zero: an edit
    // that followed the widget would have put the 25 there.
    EXPECT_FALSE(cartLines()[std::size_t(other)].discount.value_or(0) > 0);
}
