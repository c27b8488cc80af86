#include "core/services/kitchen_ticket.h"

#include "DB/invoices_database.h"

#include "core/services/kitchen_catalogue.h"
#include "core/services/print_service.h"
#include "core/services/table_session_mapper.h"
#include "core/services/ticket_renderer.h"
#include "support/esc_pos_decoder.h"
#include "support/manual_clock.h"
#include "support/manual_timer_source.h"
#include "support/printer_listener.h"
#include "support/test_artifacts.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;

namespace {

using R = TicketRenderer;

// A product whose category sits under main category `mainId` (none: directly in a main category).
Product productUnder(std::optional<std::int64_t> mainId) {
    Category parent;
    parent.id = mainId;
    parent.name = QStringLiteral("main %1").arg(mainId.value_or(0));
    Category category;
    category.id = 1000 + mainId.value_or(0);
    category.parent = parent; // an empty parent, as the product list reads a main category's
    Product product;
    product.name = QStringLiteral("product");
    product.category = category;
    return product;
}

InvoiceDetails main(std::int64_t id, std::optional<std::int64_t> mainCategory) {
    InvoiceDetails line;
    line.id = id;
    line.product = productUnder(mainCategory);
    line.quantity = 1;
    return line;
}

InvoiceDetails modifier(std::int64_t id, std::int64_t parent) {
    InvoiceDetails line;
    line.id = id;
    line.parentId = parent;
    line.quantity = 1;
    return line;
}

// A sold line's row: quantity and name.
QImage lineRow(const QString &quantity, const QString &name) {
    return R::arabicTextToImageRowFixedColumns({100, 460}, {30, 30}, {R::ltr(quantity), name});
}

QImage modifierRow(const QString &quantity, const QString &name) {
    return R::arabicTextToImageRowFixedColumns({100, 460}, {28, 28}, {R::ltr(quantity), QStringLiteral("  • ") + name});
}

TEST(KitchenTicketPlanTest, linesGoToTheTicketOfTheirMainCategory) {
    struct Case {
        const char *name;
        std::vector<InvoiceDetails> lines;
        std::vector<std::pair<std::int64_t, std::vector<std::size_t>>> tickets; // main category, line indices
    };
    const std::vector<Case> cases = {
        {"first appearance order, lines gathered", {main(1, 7), main(2, 8), main(3, 7)}, {{7, {0, 2}}, {8, {1}}}},
        {"no main category, no ticket", {main(1, std::nullopt), main(2, std::nullopt)}, {}},
        {"a -1 modifier follows the nearest main line",
         {main(1, 7), modifier(2, -1), main(3, 8), modifier(4, -1)},
         {{7, {0, 1}}, {8, {2, 3}}}},
        {"a leading -1 modifier has no main line", {modifier(1, -1), main(2, 7)}, {{7, {1}}}},
        {"a modifier goes with the line it names", {main(1, 7), main(2, 8), modifier(3, 1)}, {{7, {0, 2}}, {8, {1}}}},
        {"a modifier after a top-level product is on no ticket",
         {main(1, std::nullopt), modifier(2, -1), main(3, 7)},
         {{7, {2}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<KitchenTicketPlan> plans = KitchenTicket::plan(c.lines);
        std::vector<std::pair<std::int64_t, std::vector<std::size_t>>> got;
        for (const KitchenTicketPlan &plan : plans)
            got.emplace_back(*plan.mainCategory.id, plan.lines);
        EXPECT_EQ(got, c.tickets);
    }
}

// Tickets drawn with the shipped fonts.
class KitchenTicketPictureTest : public ::testing::Test {
protected:
    void SetUp() override { AppAssets::setDirectory(QStringLiteral(TALLYRA_SOURCE_DIR "/assets")); }
    void TearDown() override { AppAssets::setDirectory({}); }
};

TEST_F(KitchenTicketPictureTest, aModifierPrintsUnderTheLineItNamesWhereverItStands) {
    auto named = [](InvoiceDetails line, const QString &name) {
        line.product = line.product.value_or(Product());
        line.product->name = name;
        return line;
    };
    const InvoiceDetails first = named(main(1, 7), QStringLiteral("شاي"));
    const InvoiceDetails second = named(main(2, 7), QStringLiteral("قهوة"));
    const InvoiceDetails elsewhere = named(main(3, 8), QStringLiteral("عصير"));
    const InvoiceDetails sugar = named(modifier(4, 1), QStringLiteral("سكر"));
    struct Case {
        const char *name;
        std::vector<InvoiceDetails> lines;
        bool printed;
    };
    const std::vector<Case> cases = {
        {"right after", {first, sugar, second}, true},
        {"another main line of the ticket between, as a stored invoice keeps it", {first, second, sugar}, true},
        {"a line of another ticket between", {first, elsewhere, sugar}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto plans = KitchenTicket::plan(c.lines);
        ASSERT_FALSE(plans.empty());
        const DecodedTicket ticket = decodeEscPos(KitchenTicket::build({}, c.lines, plans.front(), std::nullopt));
        EXPECT_EQ(printsPicture(ticket, modifierRow(QStringLiteral("1"), QStringLiteral("سكر"))), c.printed);
        EXPECT_TRUE(printsPicture(ticket, lineRow(QStringLiteral("1"), QStringLiteral("شاي"))));
    }
}

class KitchenTicketTest : public KitchenCatalogueTest {
protected:
    static Invoice sale(std::vector<InvoiceDetails> lines) {
        Invoice invoice;
        invoice.invoiceId = QStringLiteral("1-1-7-15");
        invoice.dailyInvoiceId = 15;
        invoice.invoiceDateTime = QStringLiteral("2025-03-01 13:45:00");
        invoice.customerName = QStringLiteral("أحمد");
        UserData user;
        user.firstname = QStringLiteral("سارة");
        invoice.user = user;
        invoice.invoiceDetails = std::move(lines);
        return invoice;
    }
};

TEST_F(KitchenTicketTest, aSalePrintsOneTicketPerMainCategoryOnItsPrinter) {
    ListenerEvents events;
    PrinterListener kitchen({.name = "kitchen"}, &events);
    PrinterListener bar({.name = "bar"}, &events);
    storeCatalogue(kitchen.address(), bar.address());
    const Invoice invoice = sale({mainLine(1, burger, 2, unit(1, QStringLiteral("حبة"))), mainLine(2, cola, 1),
                                  mainLine(3, fries, 1.5), modifierLine(4, -1, 1.5), mainLine(5, water, 1)});

    const KitchenPrintOutcome outcome = valueOf(PrintService::printSplit(invoice));
    ASSERT_EQ(outcome.tickets.size(), 2u);
    EXPECT_EQ(outcome.tickets[0].category, QStringLiteral("المطبخ"));
    EXPECT_EQ(outcome.tickets[1].category, QStringLiteral("البار"));
    for (const KitchenTicketResult &ticket : outcome.tickets)
        EXPECT_EQ(ticket.fate, KitchenTicketFate::printed) << ticket.error.toStdString();
    EXPECT_FALSE(outcome.needsAttention());
    EXPECT_TRUE(outcome.attentionMessage().isEmpty());

    ASSERT_EQ(kitchen.tickets().size(), 1u);
    ASSERT_EQ(bar.tickets().size(), 1u);
    const DecodedTicket kitchenTicket = decodeEscPos(kitchen.tickets().front());
    const DecodedTicket barTicket = decodeEscPos(bar.tickets().front());
    EXPECT_TRUE(kitchenTicket.saveTo(testArtifactPath(QStringLiteral("kitchen_ticket_kitchen.png"))));
    EXPECT_TRUE(barTicket.saveTo(testArtifactPath(QStringLiteral("kitchen_ticket_bar.png"))));

    EXPECT_TRUE(printsPicture(
        kitchenTicket,
        R::arabicTextToImageRow({23, 28}, {QStringLiteral("رقم الفاتورة : ") + R::ltr(QStringLiteral("1-1-7-15")),
                                           QStringLiteral("رقم الطلب : ") + R::ltr(QStringLiteral("15"))})));
    EXPECT_TRUE(printsPicture(kitchenTicket, R::arabicTextToImage(QStringLiteral("المطبخ"), 25)));
    EXPECT_TRUE(printsPicture(kitchenTicket, lineRow(QStringLiteral("2"), QStringLiteral("برجر لحم (حبة)"))));
    EXPECT_TRUE(printsPicture(kitchenTicket, lineRow(QStringLiteral("1.50"), QStringLiteral("بطاطس"))));
    EXPECT_TRUE(printsPicture(kitchenTicket, modifierRow(QStringLiteral("1.50"), QStringLiteral("جبنة إضافية"))));
    EXPECT_FALSE(printsPicture(kitchenTicket, lineRow(QStringLiteral("1"), QStringLiteral("كولا"))));
    EXPECT_TRUE(printsPicture(barTicket, lineRow(QStringLiteral("1"), QStringLiteral("كولا"))));
    for (const DecodedTicket *ticket : {&kitchenTicket, &barTicket}) {
        EXPECT_FALSE(printsPicture(*ticket, lineRow(QStringLiteral("1"), QStringLiteral("ماء"))));
        EXPECT_EQ(ticket->cutRows.size(), 1u);
    }

    // The kitchen's ticket was read to the end before the bar's printer was called.
    const auto order = events.list();
    const auto kitchenDone = std::find_if(order.begin(), order.end(), [](const std::string &e) {
        return e.starts_with("kitchen finished") && e != "kitchen finished 0";
    });
    const auto barCalled = std::find(order.begin(), order.end(), "bar accepted");
    EXPECT_LT(kitchenDone, barCalled);
}

TEST_F(KitchenTicketTest, aReprintedStoredSaleKeepsEveryModifierUnderItsLine) {
    PrinterListener kitchen;
    storeCatalogue(kitchen.address(), QString());
    Invoice invoice =
        sale({mainLine(0, burger, 2), modifierLine(0, -1, 2), mainLine(0, fries, 1), modifierLine(0, -1, 1)});
    for (InvoiceDetails &line : *invoice.invoiceDetails)
        line.id.reset();
    invoice.customerId = 1;
    invoice.paymentMethodId = 1;
    invoice.userId = 7;
    invoice.taxAmount = 0;
    invoice.taxPercent = 0;
    invoice.taxIncluded = 1;
    invoice.PriceNoTax = 0;
    invoice.total = 0;
    invoice.status = 1;
    ASSERT_TRUE(runTask(InvoicesDatabase::instance().createAllInvoice(invoice)).ok());
    const std::vector<Invoice> stored = valueOf(InvoicesDatabase::instance().getAllInvoicesConfirm());
    ASSERT_EQ(stored.size(), 1u);
    ASSERT_TRUE(stored.front().invoiceDetails->at(1).parentId == std::nullopt)
        << "the store keeps the modifiers after every product line";

    const KitchenPrintOutcome outcome = valueOf(PrintService::printSplit(stored.front()));
    ASSERT_EQ(outcome.tickets.size(), 1u);
    ASSERT_EQ(kitchen.tickets().size(), 1u);
    const DecodedTicket ticket = decodeEscPos(kitchen.tickets().front());
    const auto position = [&ticket](const QImage &picture) {
        const std::optional<std::size_t> found = pictureIndex(ticket, picture);
        return found ? int(*found) : -1;
    };
    const int burgerRow = position(lineRow(QStringLiteral("2"), QStringLiteral("برجر لحم")));
    const int burgerCheese = position(modifierRow(QStringLiteral("2"), QStringLiteral("جبنة إضافية")));
    const int friesRow = position(lineRow(QStringLiteral("1"), QStringLiteral("بطاطس")));
    const int friesCheese = position(modifierRow(QStringLiteral("1"), QStringLiteral("جبنة إضافية")));
    EXPECT_GE(burgerRow, 0);
    EXPECT_EQ(burgerCheese, burgerRow + 1) << "under the burger, not lost";
    EXPECT_GT(friesRow, burgerCheese);
    EXPECT_EQ(friesCheese, friesRow + 1);
}

TEST_F(KitchenTicketTest, ticketsAreOneSecondApartWithNoPauseAfterTheLast) {
    ManualClock clock;
    ManualTimerSource timers(clock);
    ScopedClock useClock(clock);
    ScopedTimerSource useTimers(timers);
    PrintServiceHooks paced = hooks();
    paced.kitchenTicketPause = 1s;
    setPrintHooks(paced);
    PrinterListener kitchen;
    PrinterListener bar;
    storeCatalogue(kitchen.address(), bar.address());

    // The kitchen's ticket, the bar's, and the desserts' (no printer: queued at once).
    auto printing =
        PrintService::printSplit(sale({mainLine(1, burger, 1), mainLine(2, cola, 1), mainLine(3, cake, 1)}));
    ASSERT_TRUE(processEventsUntil([&] { return kitchen.tickets().size() == 1 && timers.activeTimers() == 1; }));
    timers.advance(999ms);
    processEventsFor(100ms);
    EXPECT_TRUE(bar.jobs().empty());
    timers.advance(1ms);
    ASSERT_TRUE(processEventsUntil([&] { return bar.tickets().size() == 1 && timers.activeTimers() == 1; }));
    EXPECT_EQ(sql("SELECT COUNT(*) AS n FROM kitchen_print_queue").front()["n"], 0);
    timers.advance(1s);

    // The last ticket is not followed by a pause: the call ends without the clock moving again.
    const auto outcome = runTask(std::move(printing), 5s);
    ASSERT_TRUE(outcome.ok()) << (outcome.timedOut ? "waits after the last ticket" : outcome.error.value_or(""));
    ASSERT_EQ(outcome.value->tickets.size(), 3u);
    EXPECT_EQ(outcome.value->tickets[2].fate, KitchenTicketFate::queued);
    EXPECT_EQ(timers.activeTimers(), 0);
}

TEST_F(KitchenTicketTest, theCashierIsToldOfTicketsThatCannotPrint) {
    const QString refused = QStringLiteral("127.0.0.1:%1").arg(PrinterListener::unusedPort());
    storeCatalogue(refused, QString());
    const Invoice invoice = sale({mainLine(1, burger, 1), mainLine(2, cola, 1), mainLine(3, cake, 1)});

    KitchenPrintOutcome outcome = valueOf(PrintService::printSplit(invoice));
    ASSERT_EQ(outcome.tickets.size(), 3u);
    // The kitchen is off: queued, and will print when it is back. The bar's printer has no address and the
    // desserts have none at all: queued, yet never printable.
    EXPECT_EQ(outcome.tickets[0].fate, KitchenTicketFate::queued);
    EXPECT_TRUE(outcome.tickets[0].printable);
    EXPECT_FALSE(outcome.tickets[0].error.isEmpty());
    for (const std::size_t i : {1u, 2u}) {
        EXPECT_EQ(outcome.tickets[i].fate, KitchenTicketFate::queued);
        EXPECT_FALSE(outcome.tickets[i].printable);
    }
    EXPECT_TRUE(outcome.needsAttention());
    const QString message = outcome.attentionMessage();
    EXPECT_TRUE(message.endsWith(QStringLiteral(": البار, الحلويات"))) << message.toStdString();
    EXPECT_EQ(sql("SELECT COUNT(*) AS n FROM kitchen_print_queue").front()["n"], 3);

    // With nowhere to keep it either, the ticket is lost and the cashier hears of it.
    sql("DROP TABLE kitchen_print_queue");
    outcome = valueOf(PrintService::printSplit(sale({mainLine(1, burger, 1)})));
    ASSERT_EQ(outcome.tickets.size(), 1u);
    EXPECT_EQ(outcome.tickets[0].fate, KitchenTicketFate::lost);
    EXPECT_TRUE(outcome.attentionMessage().endsWith(QStringLiteral(": المطبخ")));
}

TEST_F(KitchenTicketTest, theLinesAddedToATableOrderPrintWithTheTableHeader) {
    PrinterListener kitchen;
    storeCatalogue(kitchen.address(), QString());
    signIn(7, 1);
    LocalStorage::instance().setSettingsList(Setting());
    BagProductData line;
    line.product = listed(burger);
    line.productId = burger;
    line.unitId = 1;
    line.quantity = 2;
    line.price = 25;
    line.note = QStringLiteral("بدون بصل");
    SubGroupDetail detail;
    detail.id = 5;
    detail.productId = cheese;
    detail.productName = QStringLiteral("جبنة إضافية");
    line.subGroupDetails = std::vector<BagSubGroupDetailData>{{detail, 1.0}};
    TableSession baseline;
    baseline.id = 42;
    baseline.table_id = 4;
    const std::optional<Invoice> delta = valueOf(TableSessionMapper::buildKitchenDeltaInvoiceFromBag(
        baseline, {line}, std::nullopt, std::nullopt, std::nullopt, QStringLiteral("طاولة 4")));
    ASSERT_TRUE(delta);

    const KitchenPrintOutcome outcome = valueOf(PrintService::tableInvoiceSplit(*delta));
    ASSERT_EQ(outcome.tickets.size(), 1u);
    EXPECT_EQ(outcome.tickets[0].fate, KitchenTicketFate::printed);
    ASSERT_EQ(kitchen.tickets().size(), 1u);
    const DecodedTicket ticket = decodeEscPos(kitchen.tickets().front());
    EXPECT_TRUE(ticket.saveTo(testArtifactPath(QStringLiteral("kitchen_ticket_table.png"))));
    EXPECT_TRUE(printsPicture(ticket, R::arabicTextToImageRowFixedColumns({560}, {36}, {QStringLiteral("طاولة 4")})));
    EXPECT_TRUE(printsPicture(ticket, R::arabicTextToImageRowFixedColumns(
                                          {100, 460}, {26, 26}, {QStringLiteral("الكمية"), QStringLiteral("الصنف")})));
    EXPECT_TRUE(printsPicture(ticket, lineRow(QStringLiteral("2"), QStringLiteral("برجر لحم (حبة)"))));
    EXPECT_TRUE(printsPicture(ticket, modifierRow(QStringLiteral("2"), QStringLiteral("جبنة إضافية"))));
    EXPECT_TRUE(printsPicture(ticket, R::arabicTextToImageRowFixedColumns({560}, {25}, {QStringLiteral("بدون بصل")})));
}

} // namespace
