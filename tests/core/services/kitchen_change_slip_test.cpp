/*
 * Tells the kitchen about changes to a table's running order and checks the printed slip row by
 * row. Each printing test starts the listeners first, because storeCatalogue() writes their
 * addresses into the printers table, and only then builds change lines, because change() reads
 * products from that catalogue. The changes go through PrintService::tableKitchenChangePrint() to
 * the listeners, whose bytes are decoded back into rasters. Expected rows are drawn with
 * TicketRenderer and looked for as pictures, so widths, sizes and spacing must match the slip
 * exactly.
 */
#include "core/services/kitchen_change_slip.h"

#include "core/services/kitchen_catalogue.h"
#include "core/services/print_service.h"
#include "core/services/ticket_renderer.h"
#include "support/esc_pos_decoder.h"
#include "support/manual_clock.h"
#include "support/printer_listener.h"
#include "support/test_artifacts.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;

namespace {

using R = TicketRenderer;

// Callers pass the quantity as finished text, so the expected number format ("2" or "1.50") is
// visible in each test. The columns 100 and 460 add up to the 560 that label() uses for its single
// column.
QImage quantityRow(const QString &quantity, const QString &name) {
    return R::arabicTextToImageRowFixedColumns({100, 460}, {30, 30},
                                               {R::ltr(QStringLiteral("x ") + quantity + QStringLiteral(" x")), name});
}

// Unlike a main line, a modifier has no "x" around its quantity and uses 26 instead of 30. The two
// spaces before the bullet are part of the expected picture.
QImage modifierRow(const QString &quantity, const QString &name) {
    return R::arabicTextToImageRowFixedColumns({100, 460}, {26, 26}, {R::ltr(quantity), QStringLiteral("  • ") + name});
}

QImage label(const QString &text) {
    return R::arabicTextToImageRowFixedColumns({560}, {25}, {text});
}

const QString canceled = QStringLiteral("صنف ملغي من الطلب .↑. Canceled Item");
const QString oldValue = QStringLiteral("القيمة السابقة .↑. Old Value");
const QString newValue = QStringLiteral("القيمة الجديدة .↑. New Value");

// Where the picture first prints on the ticket; -1 when it does not.
int positionOf(const DecodedTicket &ticket, const QImage &picture) {
    // Each raster is tested in a ticket of its own, so that a match gives its index and not merely
    // a yes for the whole slip. If the third raster is the first to match, the result is 2. A
    // picture printed twice reports its first place.
    DecodedTicket alone;
    for (std::size_t i = 0; i < ticket.rasters.size(); ++i) {
        alone.rasters = {ticket.rasters[i]};
        if (printsPicture(alone, picture))
            return int(i);
    }
    return -1;
}

// Language 1 takes the first name, 2 the English one, and 3, 0 and an unset language join both
// with " - ". The brackets stay even when the unit is empty, which is why "()" ends so many
// expected rows further down.
TEST(KitchenChangeSlipTest, lineNamesFollowThePrintLanguageAndAlwaysShowTheUnit) {
    KitchenChangeLine line;
    line.product = Product();
    line.product->name = QStringLiteral("شاي");
    line.product->nameEn = QStringLiteral("Tea");
    struct Case {
        std::optional<std::int64_t> printLang;
        QString unit;
        QString name;
    };
    const std::vector<Case> cases = {
        {1, QStringLiteral("كوب"), QStringLiteral("شاي (كوب)")},
        {2, QStringLiteral("كوب"), QStringLiteral("Tea (كوب)")},
        {3, QStringLiteral("كوب"), QStringLiteral("شاي - Tea (كوب)")},
        {0, QString(), QStringLiteral("شاي - Tea ()")},
        {std::nullopt, QString(), QStringLiteral("شاي - Tea ()")},
    };
    // The -1 only labels the unset language in a failure message; lineName() itself receives the
    // empty optional.
    for (const Case &c : cases)
        EXPECT_EQ(KitchenChangeSlip::lineName(line, c.unit, c.printLang), c.name) << c.printLang.value_or(-1);
}

class KitchenChangePrintTest : public KitchenCatalogueTest {
protected:
    // The stored first name is what the user row of the slip is compared with, so the user has to
    // be saved before a test prints.
    void SetUp() override {
        KitchenCatalogueTest::SetUp();
        UserData user;
        user.id = 7;
        user.firstname = QStringLiteral("سارة");
        ASSERT_TRUE(runTask(LocalStorage::instance().setUser(user)).ok());
    }

    // The name carries a space at each end while the expected rows have none, so the slip must
    // trim it. The quantity is per unit of the main line: 1 on a line of 2 burgers prints as 2.
    static BagSubGroupDetailData cheeseChoice(double quantity) {
        SubGroupDetail detail;
        detail.id = 5;
        detail.productId = cheese;
        detail.productName = QStringLiteral(" جبنة إضافية ");
        return {detail, quantity};
    }

    // The product comes from the database with its category, so storeCatalogue() must have run.
    // For a canceled line the quantity before the change is the one printed: burger goes from 2 to
    // 0 and the slip shows 2.
    static KitchenChangeLine change(KitchenChangeType type, std::int64_t productId, double before, double after) {
        KitchenChangeLine line;
        line.type = type;
        line.product = valueOf(ProductsDatabase::instance().readProductWithCategory(productId));
        line.oldQuantity = before;
        line.newQuantity = after;
        return line;
    }

    // The blank label makes the slip fall back to the table's number, here 4. Session 42 becomes
    // the invoice number "TABLE-42". Tests that need a real label overwrite it afterwards.
    static KitchenOrderChanges changesOf(std::vector<KitchenChangeLine> canceledLines,
                                         std::vector<KitchenChangeLine> recounted) {
        KitchenOrderChanges changes;
        changes.tableId = 4;
        changes.sessionId = 42;
        changes.tableLabel = QStringLiteral("  ");
        changes.canceled = std::move(canceledLines);
        changes.qtyChanged = std::move(recounted);
        return changes;
    }
};

TEST_F(KitchenChangePrintTest, canceledAndRecountedLinesPrintOnTheirMainCategorysSlip) {
    // A fixed evening time makes the date row predictable and shows the 12-hour form: 20:15:30
    // prints as 08:15:30 PM.
    ManualClock clock(QDateTime(QDate(2025, 3, 1), QTime(20, 15, 30)));
    ScopedClock useClock(clock);
    PrinterListener kitchen;
    PrinterListener bar;
    storeCatalogue(kitchen.address(), bar.address());

    KitchenChangeLine burgerGone = change(KitchenChangeType::canceled, burger, 2, 0);
    // The unit name also has outer spaces that must not reach the slip; the row expected below has
    // the bare name in brackets.
    burgerGone.unitName = QStringLiteral(" حبة ");
    burgerGone.modifiers = std::vector<BagSubGroupDetailData>{cheeseChoice(1)};
    KitchenChangeLine moreFries = change(KitchenChangeType::qtyChanged, fries, 2, 3);
    moreFries.modifiers = std::vector<BagSubGroupDetailData>{cheeseChoice(0.5)};
    const KitchenChangeLine colaGone = change(KitchenChangeType::canceled, cola, 1, 0);
    // The re-counted line comes first in the order's changes; the canceled line still prints first.
    const KitchenPrintOutcome outcome =
        valueOf(PrintService::tableKitchenChangePrint(changesOf({colaGone, burgerGone}, {moreFries})));
    // Three changed lines make two slips: burger and fries share the kitchen through their
    // sub-categories' parent, and cola goes to the bar. The bar comes first here, as cola does in
    // the canceled lines. The size is asserted because the next checks index into the list.
    ASSERT_EQ(outcome.tickets.size(), 2u);
    EXPECT_EQ(outcome.tickets[0].category, QStringLiteral("البار"));
    EXPECT_EQ(outcome.tickets[1].category, QStringLiteral("المطبخ"));
    EXPECT_FALSE(outcome.needsAttention());

    ASSERT_EQ(kitchen.tickets().size(), 1u);
    const DecodedTicket slip = decodeEscPos(kitchen.tickets().front());
    EXPECT_TRUE(slip.saveTo(testArtifactPath(QStringLiteral("kitchen_change_slip.png"))));
    EXPECT_TRUE(printsPicture(
        slip, R::arabicTextToImageRow({23, 24}, {QStringLiteral("رقم الفاتورة : ") + R::ltr(QStringLiteral("TABLE-42")),
                                                 QStringLiteral("المستخدم : سارة")})));
    EXPECT_TRUE(
        printsPicture(slip, R::arabicTextToImageRow({20, 20}, {QStringLiteral("العميل : عميل نقدي"),
                                                               QStringLiteral("تاريخ : ") +
                                                                   R::ltr(QStringLiteral("01/03/2025 08:15:30 PM"))})));
    EXPECT_TRUE(printsPicture(slip, R::arabicTextToImageRowFixedColumns({560}, {36}, {QStringLiteral("طاولة 4")})));
    EXPECT_TRUE(printsPicture(slip, R::arabicTextToImage(QStringLiteral("المطبخ"), 25)));

    // Labels stand below the rows they explain, with modifiers between an item and its label. The
    // fries show the modifier arithmetic: 0.5 per portion gives 1 for the old quantity of 2 and
    // 1.50 for the new quantity of 3. Whole results print without decimals.
    const std::vector<int> order = {
        positionOf(slip, quantityRow(QStringLiteral("2"), QStringLiteral("برجر لحم - Beef burger (حبة)"))),
        positionOf(slip, modifierRow(QStringLiteral("2"), QStringLiteral("جبنة إضافية ()"))),
        positionOf(slip, label(canceled)),
        positionOf(slip, quantityRow(QStringLiteral("2"), QStringLiteral("بطاطس - Fries ()"))),
        positionOf(slip, modifierRow(QStringLiteral("1"), QStringLiteral("جبنة إضافية ()"))),
        positionOf(slip, label(oldValue)),
        positionOf(slip, quantityRow(QStringLiteral("3"), QStringLiteral("بطاطس - Fries ()"))),
        positionOf(slip, modifierRow(QStringLiteral("1.50"), QStringLiteral("جبنة إضافية ()"))),
        positionOf(slip, label(newValue)),
    };
    // A row that was not found has index -1 and fails the first check. The second demands strictly
    // rising positions, so two expected rows cannot be matched by the same raster.
    for (std::size_t i = 0; i < order.size(); ++i) {
        EXPECT_GE(order[i], 0) << "row " << i << " is missing";
        if (i > 0) {
            EXPECT_GT(order[i], order[i - 1]) << "row " << i << " is out of place";
        }
    }
    // Four lines of underscores around the header and the category; hyphens after the canceled line and after
    // each half of the re-counted one.
    EXPECT_EQ(slip.textLines.size(), 7u);
    ASSERT_EQ(bar.tickets().size(), 1u);
    EXPECT_TRUE(printsPicture(decodeEscPos(bar.tickets().front()),
                              quantityRow(QStringLiteral("1"), QStringLiteral("كولا - Cola ()"))));
}

TEST_F(KitchenChangePrintTest, linesWithoutAMainCategoryGoToTheDefaultPrinter) {
    PrinterListener kitchen;
    PrinterListener bar;
    storeCatalogue(kitchen.address(), bar.address());
    // storeCatalogue() leaves both printers with isDefault 0, so the default has to be set after
    // it. Water's category has neither a parent nor a printer, which leaves the default printer as
    // its only destination.
    sql("UPDATE printers SET isDefault = 1 WHERE _id = 2");
    Setting settings;
    // English is chosen on purpose: with it lineName() would give "Water", yet the rows below
    // expect the Arabic name.
    settings.printLang = 2;
    LocalStorage::instance().setSettingsList(settings);
    KitchenChangeLine waterGone = change(KitchenChangeType::canceled, water, 1, 0);
    // Unit 1 is stored in the units table, so its name appears in the brackets although unitName
    // is unset. The re-counted line has neither id nor name and prints "()".
    waterGone.unitId = 1; // its name is read from the units
    KitchenChangeLine moreWater = change(KitchenChangeType::qtyChanged, water, 1, 2);
    KitchenOrderChanges changes = changesOf({waterGone}, {moreWater});
    // A label that is not blank replaces the table number in the large heading.
    changes.tableLabel = QStringLiteral("الشرفة 2");
    changes.customerName = QStringLiteral("سعيد");

    KitchenPrintOutcome outcome = valueOf(PrintService::tableKitchenChangePrint(changes));
    ASSERT_EQ(outcome.tickets.size(), 1u);
    EXPECT_EQ(outcome.tickets[0].fate, KitchenTicketFate::printed);
    EXPECT_TRUE(kitchen.tickets().empty());
    ASSERT_EQ(bar.tickets().size(), 1u);
    const DecodedTicket slip = decodeEscPos(bar.tickets().front());
    EXPECT_TRUE(slip.saveTo(testArtifactPath(QStringLiteral("kitchen_change_slip_default_printer.png"))));
    // The first-language name whatever the print language, no category block.
    EXPECT_TRUE(printsPicture(slip, quantityRow(QStringLiteral("1"), QStringLiteral("ماء (حبة)"))));
    EXPECT_TRUE(printsPicture(slip, quantityRow(QStringLiteral("2"), QStringLiteral("ماء ()"))));
    EXPECT_FALSE(printsPicture(slip, R::arabicTextToImage(QStringLiteral("متفرقات"), 25)));
    EXPECT_TRUE(printsPicture(slip, R::arabicTextToImageRowFixedColumns({560}, {36}, {QStringLiteral("الشرفة 2")})));
    EXPECT_EQ(slip.textLines.size(), 5u); // no line of hyphens between the halves of the re-counted line

    // With no printer at all the lines cannot be printed or kept: the cashier is told.
    sql("DELETE FROM printers");
    // The same changes are printed again, so the missing printers are the sole difference. A
    // ticket is still reported, now as lost, and the bar's count stays at one.
    outcome = valueOf(PrintService::tableKitchenChangePrint(changes));
    ASSERT_EQ(outcome.tickets.size(), 1u);
    EXPECT_EQ(outcome.tickets[0].fate, KitchenTicketFate::lost);
    EXPECT_TRUE(outcome.needsAttention());
    EXPECT_EQ(bar.tickets().size(), 1u);
}

TEST_F(KitchenChangePrintTest, onlyAddedLinesPrintNoSlip) {
    PrinterListener kitchen;
    storeCatalogue(kitchen.address(), QString());
    KitchenOrderChanges changes = changesOf({}, {});
    // The canceled and re-counted lists are empty; added lines alone must not produce a ticket.
    changes.added = {change(KitchenChangeType::added, burger, 0, 1)};
    const KitchenPrintOutcome outcome = valueOf(PrintService::tableKitchenChangePrint(changes));
    EXPECT_TRUE(outcome.tickets.empty());
    EXPECT_TRUE(PrintService::printers().empty()); // not even reloaded
    // jobs() is stricter than tickets(), since it also lists connections that brought no data. An
    // empty list means the printer was not even contacted.
    EXPECT_TRUE(kitchen.jobs().empty());
}

} // namespace
