#include "core/services/app_helpers.h"
#include "core/storage/localization.h"
#include "presentation/components/blur_loading_widget.h"
#include "presentation/components/dropdown_field.h"
#include "presentation/components/login_button.h"
#include "presentation/pages/main/widgets/printers/change_dialog.h"
#include "presentation/pages/main/widgets/right_side/cart_panel_test.h"
#include "presentation/pages/main/widgets/right_side/cart_summary_footer.h"

#include <gtest/gtest.h>

#include <QLabel>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;

namespace {

class RightSideTest : public CartPanelTest {};

TEST_F(RightSideTest, aLineTotalsItsModifiersBeforeItsDiscountAndTheFooterShowsTheEnginesTotals) {
    loadCatalogue();
    BagProductData burger = lineOf(6, 20, 2);
    burger.discount = 10;
    burger.discountType = 1;
    burger.subGroupDetails = std::vector<BagSubGroupDetailData>{modifierOf(QStringLiteral("Cheese"), 5, 1)};
    BagProductData plain = lineOf(8, 7.5, 1);
    BagProductData nameless = lineOf(9, 3, 1);
    nameless.quantity = std::nullopt; // counts one
    nameless.subGroupDetails = std::vector<BagSubGroupDetailData>{modifierOf(QString(), 1, 1)};
    RightSide &panel = openPanel({{burger, plain, nameless}});
    ASSERT_TRUE(processEventsUntil([&] { return linesOf(panel).size() == 3 && totalsShown(panel); }));

    const std::vector<CartOrderItem *> lines = linesOf(panel);
    EXPECT_DOUBLE_EQ(lines[0]->shownTotal(), 45) << "(20 × 2 + 5 × 1 × 2) − 10 %";
    EXPECT_EQ(lines[0]->priceLabel()->text(), AppHelpers::formatCurrency(45));
    EXPECT_EQ(lines[0]->modifierRows(), QStringList{QStringLiteral("• Cheese × 2")});
    EXPECT_TRUE(lines[0]->discountButton()->isActive());
    EXPECT_EQ(lines[0]->discountButton()->toolTip(), localized("edit_discount"));
    EXPECT_FALSE(lines[1]->discountButton()->isActive()) << "grey, yet it still opens its dialog";
    EXPECT_EQ(lines[1]->noteButton()->toolTip(), localized("add_note"));
    EXPECT_DOUBLE_EQ(lines[2]->shownTotal(), 4);
    EXPECT_TRUE(lines[2]->modifierRows().isEmpty()) << "a modifier without names has no row";
    EXPECT_FALSE(lines[0]->priceLabel()->isEnabled()) << "no rights record: the price is plain text";

    const PriceDate totals = *sale().state().paginateResponse;
    CartSummaryFooter *footer = panel.currentPage()->footer();
    EXPECT_EQ(footer->totalText(), AppHelpers::formatCurrency(totals.price));
    EXPECT_EQ(footer->taxText(), AppHelpers::formatCurrency(totals.total_tax));
    EXPECT_EQ(footer->discountText(), QStringLiteral("-") + AppHelpers::formatCurrency(totals.total_discount));
    EXPECT_EQ(footer->grandTotalText(), AppHelpers::formatCurrency(totals.total_price));
    EXPECT_EQ(footer->actionButton()->title(), localized("continue_button"));
}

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
    ASSERT_TRUE(processEventsUntil([&] { return linesOf(panel).size() == 1 && totalsShown(panel); }));
    EXPECT_DOUBLE_EQ(linesOf(panel)[0]->shownTotal(), 5);

    QTest::mouseClick(panel.bagTabClose(2), Qt::LeftButton);
    QWidget *question = waitForDialog(QStringLiteral("changeDialog"));
    ASSERT_NE(question, nullptr);
    QTest::mouseClick(static_cast<ChangeDialog *>(question)->cancelButton(), Qt::LeftButton);
    processEventsFor(50ms);
    EXPECT_EQ(sale().state().bags.size(), 3u) << "cancelled: nothing closes";
    QTest::mouseClick(panel.bagTabClose(1), Qt::LeftButton);
    question = waitForDialog(QStringLiteral("changeDialog"));
    ASSERT_NE(question, nullptr);
    QTest::mouseClick(static_cast<ChangeDialog *>(question)->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return panel.bagTabCount() == 2; }));
    EXPECT_EQ(storage.getBags().size(), 2u);
    EXPECT_EQ(openDialog(QStringLiteral("changeDialog")), nullptr);
}

TEST_F(RightSideTest, anAddOnlyWaiterAtATableMayRaiseButNotReduceWhileTheSameUserWithoutATableMay) {
    loadCatalogue();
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
    QTest::mouseClick(line->decreaseButton(), Qt::LeftButton);
    QTest::mouseClick(line->discountButton(), Qt::LeftButton);
    QTest::mouseClick(line->priceLabel(), Qt::LeftButton); // plain text: does nothing
    line->swipeDelete();
    processEventsFor(50ms);
    EXPECT_EQ(toasts, QStringList(3, localized("waiter_add_only_mode")));
    EXPECT_EQ(cartLines().front().quantity, 3);
    EXPECT_EQ(openDialog(QStringLiteral("DiscountDialog")), nullptr);

    QTest::mouseClick(line->increaseButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return cartLines().front().quantity == 4; }));
    QTest::mouseClick(line->noteButton(), Qt::LeftButton);
    EXPECT_NE(waitForDialog(QStringLiteral("ProductNoteDialog")), nullptr) << "the note is never guarded";

    // The banner's cancel unbinds the table and keeps the lines; the rule then no longer binds.
    openDialog(QStringLiteral("ProductNoteDialog"))->window()->close();
    QTest::mouseClick(panel.bannerCancel(), Qt::LeftButton);
    processEventsFor(20ms);
    EXPECT_FALSE(panel.banner()->isVisible());
    EXPECT_EQ(cartLines().size(), 1u);
    toasts.clear();
    QTest::mouseClick(linesOf(panel)[0]->decreaseButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return cartLines().front().quantity == 3; }));
    EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(RightSideTest, continueChoosesTheFirstInvoiceTypeAndOpensTheCheckoutWithTheEnginesTotals) {
    loadCatalogue();
    const std::vector<InvoiceType> types =
        runTask(AppHelpers::getInvoiceType()).value.value_or(std::vector<InvoiceType>{});
    ASSERT_FALSE(types.empty()) << "the pull stores the invoice types";
    RightSide &panel = openPanel({{lineOf(6, 20, 1)}});
    ASSERT_TRUE(processEventsUntil([&] { return !panel.currentPage()->invoiceTypes().empty(); }));
    settle();
    QTest::mouseClick(panel.currentPage()->footer()->actionButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return main().state().priceDate.has_value(); }));
    EXPECT_EQ(*main().state().priceDate, *sale().state().paginateResponse);
    ASSERT_TRUE(sale().state().selectedInvoiceType);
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
    QTest::mouseClick(page->clearButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return page->showsEmptyView(); }));
    EXPECT_TRUE(cartLines().empty()) << "clearing is not a reduction under the add-only rule";
    EXPECT_FALSE(page->clearButton()->isVisible());
    EXPECT_FALSE(page->footer()->isVisible());
    EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(RightSideTest, thePriceListSelectorOffersTheDefaultOnlyToUsersWhoMaySellAtIt) {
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
    ASSERT_EQ(field->count(), int(main().state().priceGroups.size()) + 1);
    EXPECT_EQ(field->itemText(0), localized("price_group_default"));
    field->setCurrentIndex(1);
    Q_EMIT field->activated(1);
    ASSERT_TRUE(processEventsUntil([&] { return sale().state().selectedPriceGroupId.has_value(); }));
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

} // namespace
