#include "presentation/pages/main/widgets/right_side/back_to_tables.h"

#include "DB/products_database.h"
#include "DB/tables_database.h"
#include "core/services/print_service.h"
#include "core/services/table_session_mapper.h"
#include "core/storage/local_storage.h"
#include "core/storage/localization.h"
#include "core/storage/table_order_claim_store.h"
#include "core/utils/async.h"
#include "core/utils/crash_logger.h"
#include "models/json_readers.h"
#include "models/waiter_permissions.h"
#include "presentation/components/app_alerts.h"
#include "presentation/components/app_toast.h"
#include "presentation/components/pos_cart_feedback.h"
#include "presentation/pages/main/main_notifier.h"
#include "presentation/pages/main/widgets/right_side/cart_line_rules.h"
#include "presentation/pages/main/widgets/right_side/open_document_notice.h"
#include "presentation/pages/main/widgets/right_side/state/right_side_notifier.h"
#include "presentation/pages/main/widgets/tables/active_table_session_notifier.h"
#include "presentation/pages/main/widgets/tables/cancelled_order_slips.h"
#include "presentation/pages/main/widgets/tables/moved_items.h"
#include "presentation/pages/main/widgets/tables/tables_floor_notifier.h"
#include "presentation/pages/main/widgets/tables/tables_floor_page.h"
#include "presentation/pages/main/widgets/tables/transfer_dialogs.h"
#include "presentation/providers/permissions_provider.h"
#include "presentation/providers/service_providers.h"
#include "repository/table_session_repository.h"

#include <QDebug>
#include <QScopeGuard>

#include <algorithm>

namespace tallyra {

namespace {

// What the kitchen print needs, taken before the cart moves on.
struct KitchenDelta {
    TableSession baseline;
    // What the server confirmed of this register's work on the table; the cart may hold changes it did not take.
    TableSession confirmed;
    std::vector<BagProductData> lines;
    std::optional<std::int64_t> priceGroupId;
    std::optional<std::int64_t> customerId;
    std::optional<QString> customerName;
    QString tableLabel;
    // Items this register added that the order no longer held: moved elsewhere, they print under their new table.
    std::vector<TableSessionItem> gone;
    // Those of them `confirmed` counts (on the line that counts them): they leave it once found elsewhere.
    std::vector<TableSessionItem> goneCounted;
    // The server time from which the orders they may have gone to changed or closed.
    std::optional<QString> movesSince;
};

Json toJson(const KitchenDelta &delta) {
    Json lines = Json::array();
    for (const BagProductData &line : delta.lines)
        lines.push_back(line.toJson());
    Json gone = Json::array();
    for (const TableSessionItem &item : delta.gone)
        gone.push_back(item.toJson());
    Json goneCounted = Json::array();
    for (const TableSessionItem &item : delta.goneCounted)
        goneCounted.push_back(item.toJson());
    return Json{{"baseline", delta.baseline.toJson()},
                {"confirmed", delta.confirmed.toJson()},
                {"lines", std::move(lines)},
                {"price_group_id", jsonOf(delta.priceGroupId)},
                {"customer_id", jsonOf(delta.customerId)},
                {"customer_name", jsonOf(delta.customerName)},
                {"table_label", jsonOf(delta.tableLabel)},
                {"gone", std::move(gone)},
                {"gone_counted", std::move(goneCounted)},
                {"moves_since", jsonOf(delta.movesSince)}};
}

// None when the kept record cannot be read.
std::optional<KitchenDelta> kitchenDeltaOf(const Json &map) {
    if (!map.is_object())
        return std::nullopt;
    try {
        const JsonFields in(map, "KitchenDelta");
        KitchenDelta delta;
        delta.baseline = TableSession::fromJson(map.at("baseline"));
        delta.confirmed = TableSession::fromJson(map.at("confirmed"));
        for (const Json &line : map.at("lines"))
            delta.lines.push_back(BagProductData::fromJson(line));
        delta.priceGroupId = in.strictInt("price_group_id");
        delta.customerId = in.strictInt("customer_id");
        delta.customerName = in.strictText("customer_name");
        delta.tableLabel = in.strictText("table_label").value_or(QString());
        for (const Json &item : map.value("gone", Json::array()))
            delta.gone.push_back(TableSessionItem::fromJson(item));
        // Kept by an older process: every item that left counted where it was.
        if (map.contains("gone_counted"))
            for (const Json &item : map.at("gone_counted"))
                delta.goneCounted.push_back(TableSessionItem::fromJson(item));
        else
            delta.goneCounted = delta.gone;
        delta.movesSince = in.strictText("moves_since");
        return delta;
    } catch (const std::exception &e) {
        qWarning().noquote() << "kept kitchen changes of a table could not be read:" << e.what();
        return std::nullopt;
    }
}

std::vector<BagProductData> bagLines(const BagData *bag) {
    return bag ? bag->bag_products.value_or(std::vector<BagProductData>{}) : std::vector<BagProductData>{};
}

std::vector<BagProductData> selectedLines(const RightSideState &state) {
    return bagLines(state.selectedBag());
}

std::optional<Customer> bagCustomer(const RightSideState &state, const BagData *bag) {
    // No bag holds the order: the cart's customer is another sale's.
    if (!bag)
        return std::nullopt;
    if (bag->selected_user)
        return bag->selected_user;
    // The cart's customer is that of the selected bag, which may be another sale.
    if (bag != state.selectedBag())
        return std::nullopt;
    return state.selectedUser ? std::optional<Customer>(*state.selectedUser) : std::nullopt;
}

std::optional<QString> nonEmptyTrimmed(const std::optional<QString> &text) {
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    return text->trimmed();
}

// Every bag a table was loaded into is marked with its order.
bool isTableBag(const BagData *bag, std::optional<std::int64_t> sessionId) {
    return bag && sessionId && bag->table_session_id == sessionId;
}

// None when nothing is to print: no session, or a waiter whose changes are not printed on leaving. `bag` is the
// table's bag of the cart, if it still has one.
std::optional<KitchenDelta> captureKitchenDelta(ProviderContainer &container, const RightSideState &state,
                                                const BagData *bag) {
    const ActiveTableSessionNotifier &holder = container.read(activeTableSessionProvider);
    const ActiveTableSessionState &table = holder.state();
    if (!table.session || !currentWaiterPermissions(container).autoPrintOnModify())
        return std::nullopt;
    KitchenDelta delta;
    delta.baseline = holder.kitchenBaseline();
    delta.confirmed = holder.confirmedSession();
    delta.lines = bagLines(bag);
    const std::optional<PriceGroup> &group = container.read(mainProvider).state().selectedPriceGroup;
    delta.priceGroupId = group ? group->id : std::nullopt;
    const std::optional<Customer> customer = bagCustomer(state, bag);
    delta.customerId = customer && customer->id ? customer->id : table.session->customer_id;
    delta.customerName = customer ? nonEmptyTrimmed(customer->name) : std::nullopt;
    if (!delta.customerName)
        delta.customerName = nonEmptyTrimmed(table.session->customer_name);
    delta.tableLabel = table.tableLabel();
    delta.gone = holder.addedItemsNotHeld();
    delta.goneCounted = holder.countedInConfirmed(delta.gone);
    delta.movesSince = holder.movesSince();
    return delta;
}

// The tickets of one order's changes: what was added, then the change slip.
QCoro::Task<KitchenPrintOutcome> printKitchenPart(KitchenDelta delta) {
    // The kitchen hears of what the server holds: a change it did not take would make food nobody pays for.
    auto holding = TableSessionMapper::linesAsHeld(delta.confirmed, std::move(delta.lines));
    delta.lines = co_await std::move(holding);
    // Each ticket goes to the printer the catalogue names now: a line's own copy of its product may be older
    // than the printer's choice (a bag kept over a restart).
    for (BagProductData &line : delta.lines) {
        if (!line.productId)
            continue;
        try {
            auto reading = ProductsDatabase::instance().readProductWithCategory(*line.productId);
            if (std::optional<Product> product = co_await std::move(reading))
                line.product = std::move(*product);
        } catch (const std::exception &e) {
            qDebug().noquote() << "kitchen print: product" << *line.productId
                               << "is printed as the cart holds it:" << QString::fromUtf8(e.what());
        }
    }
    auto building =
        TableSessionMapper::buildKitchenOrderChanges(delta.baseline, delta.lines, delta.customerName, delta.tableLabel);
    const KitchenOrderChanges changes = co_await std::move(building);
    KitchenPrintOutcome outcome;
    if (changes.hasAdded()) {
        auto invoicing = TableSessionMapper::buildKitchenDeltaInvoiceFromBag(
            delta.baseline, delta.lines, delta.customerId, delta.customerName, delta.priceGroupId, delta.tableLabel);
        const std::optional<Invoice> invoice = co_await std::move(invoicing);
        if (invoice) {
            auto printing = PrintService::tableInvoiceSplit(*invoice);
            outcome = co_await std::move(printing);
        }
    }
    if (changes.hasChangeSlip()) {
        auto printing = PrintService::tableKitchenChangePrint(changes);
        const KitchenPrintOutcome slips = co_await std::move(printing);
        outcome.add(slips);
    }
    co_return outcome;
}

// The order's changes, and apart from them each item another register moved to another order, under that order's
// table: the kitchen makes it for the table whose bill has it (also one paid since), and not at all when no bill has
// it (its order was cancelled). An item whose fate cannot be learnt (the server does not answer) stays where the
// order's changes count it: food the kitchen may make for the wrong table is better than food billed and never made.
QCoro::Task<std::vector<KitchenDelta>> splitByTable(TableSessionRepository *sessions, KitchenDelta delta) {
    std::vector<KitchenDelta> parts;
    MovedItems::Found found;
    if (sessions && !delta.gone.empty()) {
        auto finding = MovedItems::find(*sessions, delta.baseline.id, delta.gone, delta.movesSince);
        found = co_await std::move(finding);
    }
    // What left the order is taken off its changes item by item, only where they count it: the same product added
    // again after the move is the order's own.
    std::vector<QString> left;
    for (const MovedItems::Destination &destination : found.destinations)
        for (const TableSessionItem &item : destination.items)
            left.push_back(item.client_item_uuid.value_or(QString()));
    for (const TableSessionItem &item : found.dropped)
        left.push_back(item.client_item_uuid.value_or(QString()));
    std::vector<TableSessionItem> counted;
    for (const TableSessionItem &item : delta.goneCounted)
        if (item.client_item_uuid && std::find(left.begin(), left.end(), *item.client_item_uuid) != left.end())
            counted.push_back(item);
    for (MovedItems::Destination &destination : found.destinations) {
        KitchenDelta part;
        part.baseline = destination.order;
        part.baseline.items.clear();
        part.confirmed = part.baseline;
        part.confirmed.items = destination.items;
        part.lines = delta.lines;
        part.priceGroupId = delta.priceGroupId;
        part.customerId = destination.order.customer_id;
        part.customerName = destination.order.customer_name;
        part.tableLabel = destination.tableLabel;
        parts.push_back(std::move(part));
    }
    delta.confirmed = MovedItems::without(std::move(delta.confirmed), counted);
    parts.insert(parts.begin(), std::move(delta));
    co_return parts;
}

QCoro::Task<void> printKitchenDelta(LocalStorage &storage, TableSessionRepository *sessions, KitchenDelta delta,
                                    QPointer<QWidget> window, QPointer<ActiveTableSessionNotifier> table,
                                    QString kept) {
    // Printed or put in the kitchen print queue, however it ended, the changes need keeping no longer.
    const auto told = qScopeGuard([&table, &kept] {
        if (table)
            table->kitchenTold(kept);
    });
    try {
        auto reading = storage.getSettingsListAsync();
        const std::optional<Setting> settings = co_await std::move(reading);
        if (!settings || settings->invoiceSplit != 1)
            co_return;
        auto splitting = splitByTable(sessions, std::move(delta));
        std::vector<KitchenDelta> parts = co_await std::move(splitting);
        KitchenPrintOutcome outcome;
        for (KitchenDelta &part : parts) {
            auto printing = printKitchenPart(std::move(part));
            const KitchenPrintOutcome printed = co_await std::move(printing);
            outcome.add(printed);
        }
        // A ticket that went nowhere would otherwise be lost without the cashier knowing. The floor is shown by
        // now: its own snack bar tells it, not a toast that would stay over the floor.
        if (outcome.needsAttention() && window) {
            auto *floor = window->findChild<TablesFloorPage *>();
            if (floor && floor->isVisible())
                floor->showText(outcome.attentionMessage());
            else
                AppAlerts::showSnackBar(window, outcome.attentionMessage(), true);
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("kitchen print on back to tables failed: ") + QString::fromUtf8(e.what()) +
                                  QLatin1Char('\n') + currentStackTrace().value_or(QString());
    }
}

// What the kitchen is to hear of the bound order, kept on disk until it has heard it, with the id to tell.
struct KeptDelta {
    KitchenDelta delta;
    QString id;
};

// Keeps the changes until the kitchen heard them; answers once they are on disk, none when the holder went meanwhile.
QCoro::Task<std::optional<KeptDelta>> keepForKitchen(ProviderContainer &container, KitchenDelta delta) {
    QPointer<ActiveTableSessionNotifier> table(&container.read(activeTableSessionProvider));
    auto keeping = table->keepKitchenChanges(toJson(delta));
    QString id = co_await std::move(keeping);
    if (!table)
        co_return std::nullopt;
    co_return KeptDelta{std::move(delta), std::move(id)};
}

// Prints kept changes on their own; they are let go once printed or queued.
void printKept(ProviderContainer &container, KeptDelta kept, QPointer<QWidget> window) {
    spawn(printKitchenDelta(container.read(localStorageProvider), &container.read(tableSessionRepositoryProvider),
                            std::move(kept.delta), std::move(window),
                            QPointer<ActiveTableSessionNotifier>(&container.read(activeTableSessionProvider)),
                            std::move(kept.id)),
          QStringLiteral("kitchen print of a table order"));
}

// Keeps what the kitchen is to hear of the bound order until it has heard it, and, once that is on disk, prints it
// on its own. False when the holder went meanwhile.
QCoro::Task<bool> tellKitchen(ProviderContainer &container, KitchenDelta delta, QPointer<QWidget> window) {
    auto keeping = keepForKitchen(container, std::move(delta));
    std::optional<KeptDelta> kept = co_await std::move(keeping);
    if (!kept)
        co_return false;
    printKept(container, std::move(*kept), std::move(window));
    co_return true;
}

int tableBagIndex(const RightSideState &state, std::optional<std::int64_t> sessionId) {
    if (isTableBag(state.selectedBag(), sessionId))
        return state.selectedBagIndex;
    for (std::size_t index = 0; index < state.bags.size(); ++index)
        if (isTableBag(&state.bags[index], sessionId))
            return int(index);
    return -1;
}

const BagData *tableBagOf(const RightSideState &state, std::optional<std::int64_t> sessionId) {
    const int index = tableBagIndex(state, sessionId);
    return index < 0 ? nullptr : &state.bags[std::size_t(index)];
}

// The order's own bag leaves the cart, selected or not. Another bag's sale keeps its selection, its customer and its
// discount; answers whether the bag that went was the selected one (or none held the order).
bool removeTableBag(RightSideNotifier &sale, std::optional<std::int64_t> sessionId) {
    const RightSideState &state = sale.state();
    const int index = tableBagIndex(state, sessionId);
    if (index < 0)
        return true;
    const int selected = state.selectedBagIndex;
    if (index == selected) {
        sale.removeOrderedBag();
        return true;
    }
    sale.removeBag(index);
    if (index < selected)
        sale.setSelectedBagIndex(selected - 1);
    return false;
}

// The order leaves the cart as on the way back to the tables: its own bag goes, a checkout of it closes and the cart
// is unbound.
void dropTableOrder(ProviderContainer &container, std::int64_t sessionId) {
    ActiveTableSessionNotifier &table = container.read(activeTableSessionProvider);
    const bool selected = removeTableBag(container.read(rightSideProvider), sessionId);
    if (table.sessionId() == sessionId)
        table.clear();
    // A checkout open is of the selected bag.
    if (selected)
        container.read(mainProvider).setPriceDate(std::nullopt);
}

// The table whose order holds most of `items`, the bound order's before another register moved them away, as the
// floor names it; none when none is found.
QCoro::Task<std::optional<QString>> movedAwayTo(TableSessionRepository &sessions, std::int64_t fromOrder,
                                                std::vector<TableSessionItem> items, std::optional<QString> since) {
    auto finding = MovedItems::find(sessions, fromOrder, std::move(items), std::move(since));
    const MovedItems::Found found = co_await std::move(finding);
    const auto most = std::max_element(found.destinations.begin(), found.destinations.end(),
                                       [](const MovedItems::Destination &a, const MovedItems::Destination &b) {
                                           return a.items.size() < b.items.size();
                                       });
    if (most == found.destinations.end())
        co_return std::nullopt;
    Table table;
    table.id = most->order.table_id;
    try {
        auto reading = TablesDatabase::instance().readAll();
        const std::vector<Table> tables = co_await std::move(reading);
        for (const Table &known : tables)
            if (known.id == table.id)
                table = known;
    } catch (const std::exception &e) {
        qDebug().noquote() << "the tables could not be read for their names:" << e.what();
    }
    co_return floorTableLabel(table);
}

// Before a hand-back: the order read again (a refused change does not always say why) was paid or cancelled
// elsewhere meanwhile, so it is nobody's to hand back and the kitchen hears nothing of it; it leaves the cart, which
// says so over `screen`. True also when the cart let the order go meanwhile (the main screen does, as soon as a
// change finds it closed).
QCoro::Task<bool> leftClosedOrder(ProviderContainer &container, QPointer<QWidget> screen) {
    QPointer<ActiveTableSessionNotifier> table(&container.read(activeTableSessionProvider));
    const std::optional<std::int64_t> bound = table->sessionId();
    auto rereading = table->refreshSession();
    co_await std::move(rereading);
    if (!screen || !table)
        co_return true;
    auto leaving = leaveClosedTableOrder(container, screen->window());
    const QString left = co_await std::move(leaving);
    if (!screen || !table)
        co_return true;
    if (!left.isEmpty()) {
        AppToast::show(screen, left, ToastKind::error);
        co_return true;
    }
    // Also while the main screen still lets it go.
    co_return table->sessionId() != bound || table->state().orderClosedElsewhere();
}

} // namespace

namespace {

// Set while a hand-back tells the kitchen its changes and lets the order go.
bool handBackTellingKitchen = false;

// The way back to the tables; `toFloor` opens the floor at its end.
QCoro::Task<void> handBack(ProviderContainer &container, QPointer<QWidget> screen, bool toFloor) {
    // A second press while the first hand-back waits on the server would remove the next selected cart too,
    // which by then is another customer's.
    static bool handingBack = false;
    if (handingBack)
        co_return;
    handingBack = true;
    const auto release = qScopeGuard([] { handingBack = false; });
    QPointer<ActiveTableSessionNotifier> table(&container.read(activeTableSessionProvider));
    QPointer<RightSideNotifier> sale(&container.read(rightSideProvider));
    QPointer<MainNotifier> main(&container.read(mainProvider));
    const RightSideState seen = sale->state();
    const std::optional<std::int64_t> sessionId = table->sessionId();
    if (!sessionId) {
        table->clear();
        main->setPriceDate(std::nullopt);
        if (toFloor)
            main->openTablesTab();
        co_return;
    }
    // The order's own bag goes back, whichever bag is selected. Bound again after a restart, the order may have no
    // bag left (a document took the carts' place while it was bound): the cart's sales then neither go to the table
    // nor leave the cart, and the kitchen still hears of what the server took of this register's changes.
    const BagData *bag = tableBagOf(seen, sessionId);
    // Until the floor opens, the cart takes no line: the order's bag is leaving, and whatever bag the cart shows next
    // is no place for what was meant for the table.
    table->setHandingBack(true);
    const auto handedBack = qScopeGuard([table] {
        if (table)
            table->setHandingBack(false);
    });
    const std::vector<BagProductData> lines = bagLines(bag);
    if (bag) {
        const bool selected = bag == seen.selectedBag();
        const std::optional<PriceGroup> &group = main->state().selectedPriceGroup;
        const std::optional<std::int64_t> priceGroupId = group ? group->id : seen.selectedPriceGroupId;

        const std::optional<Customer> customer = bagCustomer(seen, bag);
        TableSessionMeta meta;
        meta.updateCustomer = customer.has_value();
        meta.customerId = customer ? customer->id : std::nullopt;
        meta.customerName = customer ? customer->name : std::nullopt;
        // The cart's price list and invoice discount are those of the sale shown: another bag's, when the table's is
        // not selected.
        meta.updatePriceGroup = selected;
        meta.sellingPriceGroupId = priceGroupId;
        // A coupon is taken at the table's checkout, never as the order's plain discount.
        meta.updateDiscount = selected && !seen.couponCode;
        meta.discountType = seen.invoiceDiscountType;
        meta.discountValue = seen.invoiceDiscount;
        meta.discount = seen.invoiceDiscountType == 0 ? std::optional<double>(seen.invoiceDiscount) : std::nullopt;
        auto resending = table->resendOnHandBack(lines, priceGroupId, std::move(meta));
        co_await std::move(resending);
        if (!screen || !table || !sale || !main)
            co_return;
    }
    auto checking = leftClosedOrder(container, screen);
    if (co_await std::move(checking))
        co_return;

    // From here to the end, a poll that finds the order closed must not tell the kitchen the same changes again.
    handBackTellingKitchen = true;
    const auto told = qScopeGuard([] { handBackTellingKitchen = false; });
    if (std::optional<KitchenDelta> delta = captureKitchenDelta(container, seen, bag)) {
        auto telling = tellKitchen(container, std::move(*delta), screen->window());
        co_await std::move(telling);
        // Kept and printing: the bag and the binding go even when the screen went meanwhile.
        if (!table || !sale || !main)
            co_return;
    }

    // The cart's own lines, not its totals: totals not yet computed must not close a table that has lines. An order
    // no bag holds is closed only when the server holds nothing on it either.
    const bool emptied = lines.empty();
    if (table->sessionId() == sessionId)
        removeTableBag(*sale, sessionId);
    if (emptied) {
        auto refreshing = table->refreshSession();
        const std::optional<TableSession> session = co_await std::move(refreshing);
        if (!table || !main)
            co_return;
        const bool activeItem =
            session && std::any_of(session->items.begin(), session->items.end(),
                                   [](const TableSessionItem &item) { return item.status == QLatin1String("active"); });
        if (session && !activeItem && !(session->total > 0)) {
            auto closing = container.read(tablesFloorProvider).closeEmptySession(*session);
            co_await std::move(closing);
            if (!table || !main)
                co_return;
        }
    }
    if (table->sessionId() == sessionId)
        table->clear();
    main->setPriceDate(std::nullopt);
    if (toFloor)
        main->openTablesTab();
}

} // namespace

QCoro::Task<void> backToTables(ProviderContainer &container, QPointer<QWidget> screen) {
    auto handing = handBack(container, std::move(screen), true);
    co_await std::move(handing);
}

QCoro::Task<void> handBackStrandedTableOrder(ProviderContainer &container, QPointer<QWidget> screen) {
    const ActiveTableSessionNotifier *table = container.existing(activeTableSessionProvider);
    const std::optional<std::int64_t> sessionId = table ? table->sessionId() : std::nullopt;
    if (!sessionId)
        co_return;
    const auto bags = container.read(rightSideProvider).storage().bagList();
    const bool beside = std::any_of(bags->begin(), bags->end(), [](const BagData &bag) { return bag.holdsDocument(); });
    const bool held = std::any_of(bags->begin(), bags->end(),
                                  [&sessionId](const BagData &bag) { return bag.table_session_id == sessionId; });
    if (held && !beside)
        co_return;
    auto handing = handBack(container, std::move(screen), false);
    co_await std::move(handing);
}

std::optional<QString> tableOrderInCartRefusal(ProviderContainer &container) {
    // Never made (a shop without tables): nothing is bound.
    const ActiveTableSessionNotifier *table = container.existing(activeTableSessionProvider);
    if (!table || !table->state().session)
        return std::nullopt;
    const ActiveTableSessionState &bound = table->state();
    // Named as the table banner names it; isolated, so that it keeps its place in the sentence in either script. The
    // keyboard page has no banner: its way back is "Back to tables" alone.
    const QString label = QStringLiteral("%1 #%2").arg(localized("table")).arg(bound.session->table_id);
    const char *key = PosCartFeedback::isKeyboardPosMode(container.read(localStorageProvider))
                          ? "document_waits_for_table_keyboard"
                          : "document_waits_for_table";
    QString refusal = localized(key).arg(QChar(0x2068) + label + QChar(0x2069));
    // It tells of the binding only: it goes once the order went back.
    table->rememberHandBackMessage(refusal);
    return refusal;
}

void printKitchenChangesLeft(ProviderContainer &container, QPointer<QWidget> window) {
    ActiveTableSessionNotifier &table = container.read(activeTableSessionProvider);
    for (ActiveTableSessionNotifier::KitchenChanges &left : table.takeKitchenChangesLeft()) {
        std::optional<KitchenDelta> delta = kitchenDeltaOf(left.changes);
        if (!delta) {
            table.kitchenTold(left.id);
            continue;
        }
        spawn(printKitchenDelta(container.read(localStorageProvider), &container.read(tableSessionRepositoryProvider),
                                std::move(*delta), window, QPointer<ActiveTableSessionNotifier>(&table), left.id),
              QStringLiteral("kitchen print left by a stop"));
    }
}

QCoro::Task<bool> clearFromCart(ProviderContainer &container, QPointer<QWidget> screen, std::function<void()> cleared) {
    // Emptied, a refund's or an edit's cart would hold a document that nothing on the sale pages shows or ends: the
    // clear gives the document up instead, once the cashier confirms it.
    if (selectedCartHoldsOpenDocument(container.read(rightSideProvider).state())) {
        auto leaving = leaveOpenDocumentAsked(container, screen);
        co_return co_await std::move(leaving);
    }
    auto asking = mayClearCart(container, screen);
    if (!co_await std::move(asking))
        co_return false;
    const ActiveTableSessionNotifier &table = container.read(activeTableSessionProvider);
    // A walk-in sale kept beside the table's bag is cleared as any sale: the order is not handed back.
    const bool atTable = table.hasActiveSession() &&
                         isTableBag(container.read(rightSideProvider).state().selectedBag(), table.sessionId());
    const std::optional<std::int64_t> bound = atTable ? table.sessionId() : std::nullopt;
    auto clearing = container.read(rightSideProvider).clearBagLines();
    if (cleared)
        cleared();
    const bool taken = co_await std::move(clearing);
    if (!bound || !taken || !screen)
        co_return true;
    // An emptied table order is handed back at once: the cart shows no way back to the tables without lines, and the
    // kitchen must hear of what was taken off. Not when the cart moved on meanwhile (another table, a new line).
    const ActiveTableSessionNotifier &now = container.read(activeTableSessionProvider);
    if (!now.hasActiveSession() || now.sessionId() != bound ||
        !selectedLines(container.read(rightSideProvider).state()).empty())
        co_return true;
    auto handing = backToTables(container, std::move(screen));
    co_await std::move(handing);
    co_return true;
}

QCoro::Task<void> continueFromCartThen(ProviderContainer &container, std::vector<InvoiceType> invoiceTypes,
                                       QPointer<QWidget> screen, std::function<void()> ended) {
    const auto end = qScopeGuard([&ended] { ended(); });
    auto continuing = continueFromCart(container, std::move(invoiceTypes), std::move(screen));
    co_await std::move(continuing);
}

QCoro::Task<QString> leaveClosedTableOrder(ProviderContainer &container, QPointer<QWidget> window) {
    // One leave at a time: a change of the holder while the kitchen changes are written would start another.
    static bool leaving = false;
    QPointer<ActiveTableSessionNotifier> table(&container.read(activeTableSessionProvider));
    QPointer<RightSideNotifier> sale(&container.read(rightSideProvider));
    const ActiveTableSessionState &held = table->state();
    // A sale being saved is past the point of taking it back; its close after payment unbinds the cart.
    if (leaving || handBackTellingKitchen || !held.orderClosedElsewhere() || sale->state().isOrderLoading)
        co_return QString();
    const std::int64_t sessionId = held.session->id;
    const bool cancelled = held.session->isCancelled();
    if (const BagData *bag = tableBagOf(sale->state(), sessionId); bag && sale->tableOrderClaimOf(*bag)) {
        // Closed under this register's claim with its answer lost (a stop, a link that failed): the bag is the
        // order's bill. Not known yet: the bag stays until a later leave can tell whose close it was.
        std::optional<RightSideNotifier::TableOrderClose> kept;
        {
            leaving = true;
            const auto release = qScopeGuard([] { leaving = false; });
            auto keeping = keepPaidTableOrder(container);
            kept = co_await std::move(keeping);
        }
        if (!table || !sale || (kept && *kept != RightSideNotifier::TableOrderClose::closedElsewhere) ||
            !table->state().orderClosedElsewhere() || table->sessionId() != sessionId)
            co_return QString();
    }
    // Closed under an invoice whose sale the server does not name yet: the other register may still be taking the
    // card, as the floor's sheet says too.
    const bool beingPaid = !cancelled && held.session->invoice_ref && !held.session->sale_id;
    QString said = localized(cancelled   ? "tables_cart_order_cancelled_elsewhere"
                             : beingPaid ? "tables_cart_order_being_paid_elsewhere"
                                         : "tables_cart_order_closed_elsewhere");
    // Closed with nothing on it: another register may have moved every item away, which is what the cart says then.
    const bool emptied =
        !cancelled &&
        std::none_of(held.session->items.begin(), held.session->items.end(), [](const TableSessionItem &item) {
            return item.status == QLatin1String("active") && item.quantity > 0;
        });
    const std::vector<TableSessionItem> heldBefore =
        emptied ? table->itemsLastHeldOpen() : std::vector<TableSessionItem>{};
    const std::optional<QString> movesSince = table->movesSince();
    // What this register changed and the kitchen has not heard of is on the bill of the paid order. The cancel slip of
    // a cancelled one, printed where it was cancelled, took off what the server held: what this register added is gone
    // with it, what it took off and never told is still on the kitchen's list, and what it added that another
    // register moved to another open order is on that order's bill.
    std::optional<KitchenDelta> delta;
    if (table->kitchenBaseline() != table->confirmedSession())
        delta = captureKitchenDelta(container, sale->state(), tableBagOf(sale->state(), sessionId));
    if (delta && cancelled) {
        delta->baseline = CancelledOrderSlips::untoldCuts(*table);
        delta->confirmed = delta->baseline;
        delta->confirmed.items.clear();
        delta->lines.clear();
        if (delta->baseline.items.empty() && delta->gone.empty())
            delta.reset();
    }
    if (delta) {
        leaving = true;
        const auto release = qScopeGuard([] { leaving = false; });
        auto keeping = keepForKitchen(container, std::move(*delta));
        std::optional<KeptDelta> kept = co_await std::move(keeping);
        if (!kept || !sale)
            co_return QString();
        printKept(container, std::move(*kept), window);
    }
    dropTableOrder(container, sessionId);
    if (!heldBefore.empty()) {
        auto naming = movedAwayTo(container.read(tableSessionRepositoryProvider), sessionId, heldBefore, movesSince);
        if (const std::optional<QString> to = co_await std::move(naming))
            // Isolated, so that a name in either script keeps its place in the sentence.
            said = localized("tables_cart_order_moved").arg(QChar(0x2068) + *to + QChar(0x2069));
    }
    co_return said;
}

namespace {

QCoro::Task<void> leaveClosedTableOrderAndTell(ProviderContainer &container, QPointer<QWidget> window,
                                               std::function<void(const QString &)> told) {
    auto leaving = leaveClosedTableOrder(container, std::move(window));
    const QString left = co_await std::move(leaving);
    if (told)
        told(left);
}

} // namespace

void leaveClosedTableOrderThen(ProviderContainer &container, QPointer<QWidget> window,
                               std::function<void(const QString &)> told) {
    spawn(leaveClosedTableOrderAndTell(container, std::move(window), std::move(told)),
          QStringLiteral("a table order closed elsewhere leaves the cart"));
}

QCoro::Task<RightSideNotifier::TableOrderClose> closePaidTableOrder(ProviderContainer &container,
                                                                    QPointer<QWidget> window, TableOrderClaim claim) {
    using Close = RightSideNotifier::TableOrderClose;
    QPointer<ActiveTableSessionNotifier> table(&container.read(activeTableSessionProvider));
    const bool bound = table->state().session && table->sessionId() == claim.sessionId;
    // The sale bills what this register changed on the order and the kitchen has not heard of: kept before the close,
    // as a hand-back keeps it, so a stop in between still prints it and does not take the order up again.
    std::optional<KeptDelta> kept;
    if (bound && table->kitchenBaseline() != table->confirmedSession()) {
        const RightSideState &state = container.read(rightSideProvider).state();
        if (std::optional<KitchenDelta> delta =
                captureKitchenDelta(container, state, tableBagOf(state, claim.sessionId))) {
            auto keeping = keepForKitchen(container, std::move(*delta));
            kept = co_await std::move(keeping);
            if (!table)
                co_return Close::notConfirmed;
        }
    }
    if (!bound) {
        // Not bound (a stop let the binding go, or an earlier try closed it): an order still open was never closed
        // under the claim, and is billed only as the server holds it. One that holds other lines than the bag is
        // bound again, for the cart to be brought to it.
        auto reading = container.read(tableSessionRepositoryProvider).getSession(claim.sessionId);
        ApiResult<TableSession> read = co_await std::move(reading);
        if (!table)
            co_return Close::notConfirmed;
        const TableSession *now = read.data();
        if (!now)
            co_return Close::notConfirmed;
        const RightSideState &state = container.read(rightSideProvider).state();
        const BagData *bag = tableBagOf(state, claim.sessionId);
        if (now->isOpen() && !TableSessionMapper::sameLineQuantities(TableSessionMapper::lineQuantities(bagLines(bag)),
                                                                     TableSessionMapper::lineQuantities(*now))) {
            table->setSession(*now, claim.tableLabel);
            co_return Close::changedElsewhere;
        }
    }
    // Closed only on the lines billed: one another register added since, which a poll may have brought into the
    // bound order, is never closed unpaid.
    const BagData *billed = tableBagOf(container.read(rightSideProvider).state(), claim.sessionId);
    auto closing = table->closeForPayment(claim.sessionId, claim.closeUuid, claim.invoiceRef,
                                          billed ? std::optional(bagLines(billed)) : std::nullopt);
    const std::optional<ApiResult<TableSession>> answer = co_await std::move(closing);
    if (!table)
        co_return Close::notConfirmed;
    const TableSession *session = answer ? answer->data() : nullptr;
    Close outcome = Close::notConfirmed;
    if (session && !session->isOpen())
        outcome = session->versionConflict ? Close::closedElsewhere : Close::closedHere;
    else if (session)
        outcome = Close::changedElsewhere;
    if (outcome == Close::changedElsewhere && !bound)
        // Changed between the read above and the close: bound again as it stands, for the cart to be brought to it.
        table->setSession(*session, claim.tableLabel);
    if (kept) {
        // Closed here: the kitchen hears of it now. Otherwise the order's own road tells them: the next try, the way
        // back to the tables, or the leave of an order paid elsewhere.
        if (outcome == Close::closedHere)
            printKept(container, std::move(*kept), std::move(window));
        else
            table->kitchenTold(kept->id);
    }
    if (!session)
        qWarning().noquote() << "The close of table order" << claim.sessionId << "for invoice" << claim.invoiceRef
                             << "was not confirmed:"
                             << (answer && answer->error() ? NetworkExceptions::getErrorMessage(*answer->error())
                                                           : QStringLiteral("no answer"));
    co_return outcome;
}

QCoro::Task<std::optional<RightSideNotifier::TableOrderClose>> keepPaidTableOrder(ProviderContainer &container) {
    using Close = RightSideNotifier::TableOrderClose;
    QPointer<ActiveTableSessionNotifier> table(&container.read(activeTableSessionProvider));
    QPointer<RightSideNotifier> sale(&container.read(rightSideProvider));
    const ActiveTableSessionState &held = table->state();
    if (!held.orderClosedElsewhere() || held.session->isCancelled())
        co_return std::nullopt;
    const std::int64_t sessionId = held.session->id;
    const BagData *bag = tableBagOf(sale->state(), sessionId);
    const std::optional<TableOrderClaim> claim = bag ? sale->tableOrderClaimOf(*bag) : std::nullopt;
    if (!claim)
        co_return std::nullopt;
    auto closing = table->closeForPayment(sessionId, claim->closeUuid, claim->invoiceRef);
    const std::optional<ApiResult<TableSession>> answer = co_await std::move(closing);
    if (!table || !sale)
        co_return Close::notConfirmed;
    const TableSession *session = answer ? answer->data() : nullptr;
    if (!session || session->isOpen())
        co_return Close::notConfirmed;
    const std::shared_ptr<KeyValueStore> preferences = container.read(localStorageProvider).preferences();
    try {
        if (session->versionConflict) {
            // Another register's payment: the claim names nothing, and the order leaves the cart as any paid elsewhere.
            TableOrderClaimStore(preferences).remove(claim->closeUuid);
            co_return Close::closedElsewhere;
        }
        TableOrderClaimStore(preferences).markClosed(claim->closeUuid);
    } catch (const std::exception &e) {
        qWarning().noquote() << "The claim on table order" << sessionId << "could not be written down:" << e.what();
    }
    qWarning().noquote() << "The table order" << sessionId << "was closed for this register's invoice"
                         << claim->invoiceRef << "; its bag stays for its payment";
    co_return Close::closedHere;
}

QCoro::Task<KitchenPrintOutcome> printTableBillForKitchen(ProviderContainer &container, Invoice bill) {
    if (currentWaiterPermissions(container).autoPrintOnModify())
        co_return KitchenPrintOutcome{};
    std::vector<InvoiceDetails> lines = bill.invoiceDetails.value_or(std::vector<InvoiceDetails>{});
    for (InvoiceDetails &line : lines) {
        // A modifier goes with its line.
        if (line.parentId || !line.productId)
            continue;
        try {
            auto reading = ProductsDatabase::instance().readProductWithCategory(*line.productId);
            if (std::optional<Product> product = co_await std::move(reading))
                line.product = std::move(*product);
        } catch (const std::exception &e) {
            qDebug().noquote() << "kitchen print of a table's bill: product" << *line.productId
                               << "is printed as the bill holds it:" << QString::fromUtf8(e.what());
        }
    }
    bill.invoiceDetails = std::move(lines);
    auto printing = PrintService::printSplit(std::move(bill));
    co_return co_await std::move(printing);
}

bool leaveCancelledTableOrder(ProviderContainer &container, std::int64_t sessionId) {
    const ActiveTableSessionState &held = container.read(activeTableSessionProvider).state();
    if (!held.session || held.session->id != sessionId || container.read(rightSideProvider).state().isOrderLoading)
        return false;
    dropTableOrder(container, sessionId);
    return true;
}

const char *leaveUnboundTableBag(ProviderContainer &container) {
    RightSideNotifier &sale = container.read(rightSideProvider);
    const BagData *bag = sale.state().selectedBag();
    if (!bag || !bag->table_session_id)
        return nullptr;
    const ActiveTableSessionState &held = container.read(activeTableSessionProvider).state();
    if (held.session && held.session->id == *bag->table_session_id)
        return nullptr;
    // The order this register is closing to take its payment, or closed for it: its bill, paid from this bag.
    if (sale.tableOrderClaimOf(*bag))
        return nullptr;
    sale.removeOrderedBag();
    container.read(mainProvider).setPriceDate(std::nullopt);
    return "tables_cart_order_not_bound";
}

QCoro::Task<void> continueFromCart(ProviderContainer &container, std::vector<InvoiceType> invoiceTypes,
                                   QPointer<QWidget> screen) {
    // The session is asked now: it may have closed since the button was drawn.
    if (container.read(activeTableSessionProvider).state().hasSession()) {
        auto handing = backToTables(container, std::move(screen));
        co_await std::move(handing);
        co_return;
    }
    QPointer<RightSideNotifier> sale(&container.read(rightSideProvider));
    auto leaving = leaveClosedTableOrder(container, screen ? screen->window() : nullptr);
    if (const QString left = co_await std::move(leaving); !left.isEmpty()) {
        if (screen)
            AppToast::show(screen, left, ToastKind::error);
        co_return;
    }
    // A closed order another leave is still letting go is nobody's sale either.
    if (!sale || container.read(activeTableSessionProvider).state().orderClosedElsewhere())
        co_return;
    if (const char *left = leaveUnboundTableBag(container)) {
        if (screen)
            AppToast::show(screen, localized(left), ToastKind::error);
        co_return;
    }
    // A quantity just typed is priced a moment later: a checkout opened before that would ask for, and save as
    // paid, the amount of the cart as it was.
    if (sale->hasPendingRecompute() || sale->state().isButtonLoading || sale->state().isProductCalculateLoading) {
        auto pricing = sale->fetchCarts({.isNotLoading = true});
        co_await std::move(pricing);
        if (!sale || !screen)
            co_return;
    }
    const RightSideState &state = sale->state();
    if (!invoiceTypes.empty() && !state.isEditing && !state.refundSourceInvoice && !state.selectedInvoiceType)
        sale->setSelectedInvoiceType(invoiceTypes.front());
    const RightSideState &now = sale->state();
    container.read(mainProvider)
        .setPriceDate(now.paginateResponse ? std::optional<PriceDate>(*now.paginateResponse) : std::nullopt);
}

} // namespace tallyra
