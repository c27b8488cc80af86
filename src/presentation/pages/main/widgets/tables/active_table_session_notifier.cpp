/*
 * Binds a table's order, held as a server session, to this register's cart and carries cart edits
 * to the server. An edit waits for a turn, goes out on the version of the held session, and its
 * answer replaces that copy in the state; two version conflicts in a row count as a refusal. Next
 * to the session the notifier keeps what this register itself changed, so that its own work can be
 * told apart from that of other registers. The binding is written to storage before adds and
 * reductions go out, and a restart reads it back and asks the server what became of them. Ending
 * or replacing a binding raises m_binding, and a coroutine must compare that number after a wait
 * before it touches the state.
 */
#include "presentation/pages/main/widgets/tables/active_table_session_notifier.h"

#include "core/services/table_session_mapper.h"
#include "core/storage/key_value_store.h"
#include "core/storage/local_storage.h"
#include "core/utils/async.h"
#include "models/json_readers.h"
#include "presentation/components/app_toast.h"
#include "presentation/pages/main/widgets/tables/floor_snack_bar.h"
#include "presentation/providers/service_providers.h"
#include "repository/table_session_item_update.h"
#include "repository/table_session_repository.h"

#include <QDebug>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

namespace tallyra {

// The preferences are handed over as a callable that is asked again at each use, so a null answer
// early on is not fixed for later. The callable holds LocalStorage by reference, so the storage
// must outlive the notifier.
const Provider<ActiveTableSessionNotifier> activeTableSessionProvider{
    "activeTableSessionProvider", [](ProviderContainer &container) {
        LocalStorage &storage = container.read(localStorageProvider);
        return std::make_shared<ActiveTableSessionNotifier>(container.read(tableSessionRepositoryProvider),
                                                            [&storage] { return storage.preferences(); });
    }};

namespace {

QString newUuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Written with four decimals and read back, as the server stores the shares.
double fourDecimals(double value) {
    // The trip through text gives the double nearest to the four-decimal number: 3.33333 becomes
    // "3.3333" and then 3.3333. Sums worked out from such values match what is sent.
    return QString::number(value, 'f', 4).toDouble();
}

// A missing note and one of blanks both come out empty, so comparisons built on this treat them as
// the same note.
QString trimmedNote(const std::optional<QString> &note) {
    return note.value_or(QString()).trimmed();
}

// The session as it is kept: the conflict mark says how one answer came, not what the session is.
TableSession kept(TableSession session) {
    // The mark has to be read from an answer before the answer is stored, as sendChange and
    // closeForPayment do; afterwards it is gone from the state.
    session.versionConflict = false;
    return session;
}

// The session's items that are the line's, have an id and were not taken by an earlier line (then marked taken).
std::vector<const TableSessionItem *> takeMatching(const TableSession &session, const BagProductData &line,
                                                   bool compareNotes, std::set<std::int64_t> &taken) {
    // The pointers lead into session.items, so they hold only while that session lives and its
    // items are not changed. In a batch the order of the lines decides: an item that fits two
    // lines goes to the earlier one.
    std::vector<const TableSessionItem *> items;
    for (const TableSessionItem &item : session.items)
        if (item.id && !taken.contains(*item.id) && TableSessionMapper::matchesBagProduct(item, line, compareNotes)) {
            // Marked at once, so two equal lines of one batch cannot both send an update for the
            // same item.
            taken.insert(*item.id);
            items.push_back(&item);
        }
    return items;
}

std::vector<const TableSessionItem *> matching(const TableSession &session, const BagProductData &line,
                                               bool compareNotes) {
    // A fresh set per call: this is for requests about a single line, where no other line competes
    // for the items.
    std::set<std::int64_t> none;
    return takeMatching(session, line, compareNotes, none);
}

// A discount of the line's kind over its items: a percentage on each; an amount split by quantity, each share to
// four decimals and the last item taking the rest, so the shares add up to the amount.
void addDiscountUpdates(std::vector<Json> &updates, const std::vector<const TableSessionItem *> &items,
                        std::int64_t discountType, double value) {
    // A percentage means the same on a part as on the whole, so the value is not divided among the
    // items.
    if (discountType == 1) {
        for (const TableSessionItem *item : items)
            updates.push_back(TableSessionItemUpdate::percentageDiscount(*item->id, value));
        return;
    }
    double quantities = 0;
    for (const TableSessionItem *item : items)
        quantities += item->quantity;
    // With 10 over three items of quantity 1, the first two get 3.3333 each, the rest falls to
    // 6.6667 and then 3.3334, and the last item takes 3.3334. The sum is 10 again.
    double rest = value;
    for (std::size_t index = 0; index < items.size(); ++index) {
        const bool last = index + 1 == items.size();
        // When the quantities add up to nothing there is no ratio to split by: the first item
        // takes the whole value and the following ones get 0.
        const double share = fourDecimals(!last && quantities > 0 ? items[index]->quantity / quantities * value : rest);
        rest = fourDecimals(rest - share);
        updates.push_back(TableSessionItemUpdate::amountDiscount(*items[index]->id, share));
    }
}

// Empty text becomes no value at all, so an update that clears a note carries nullopt and not an
// empty string.
std::optional<QString> noteOrNone(const QString &note) {
    return note.isEmpty() ? std::nullopt : std::optional<QString>(note);
}

// The item an added quantity becomes. An amount discount is the line's share for that quantity; none when the
// modifier prices cannot be read.
QCoro::Task<std::optional<TableSessionItem>> itemToAdd(BagProductData line, std::optional<std::int64_t> priceGroupId,
                                                       double quantity, QString clientItemId) {
    // The line and the client id are parameters by value: they live in the coroutine's frame and
    // stay valid while the modifier prices are awaited.
    std::optional<std::vector<Json>> modifiers;
    try {
        auto pricing = TableSessionMapper::modifiersFromBag(line.subGroupDetails, priceGroupId);
        modifiers = co_await std::move(pricing);
    } catch (const std::exception &error) {
        qWarning().noquote() << "table session: the modifier prices of a line could not be read:" << error.what();
        // No item is the signal to stop before anything is sent: syncAddedProduct undoes the cart
        // change, and replacePrices leaves the old items on the order.
        co_return std::nullopt;
    }
    const std::int64_t type = line.discountType;
    double value = line.discount.value_or(0);
    // A line without a quantity is taken to be exactly the added quantity, which gives the item
    // the whole discount below.
    const double lineQuantity = line.quantity.value_or(quantity);
    // An amount belongs to the whole line: 6 off a line of 3 gives 2 for one added piece. A
    // percentage is passed on as it is.
    if (type != 1)
        value = lineQuantity > 0 ? value * quantity / lineQuantity : 0;
    TableSessionItem item;
    // This id is how the item is found again in the server's session, by holdsItem and
    // confirmAdded, when the answer to the add was lost.
    item.client_item_uuid = std::move(clientItemId);
    item.product_id = line.productId;
    item.variation_id = line.variantId;
    item.unit_id = line.unitId;
    item.product_name = line.product ? line.product->name : std::nullopt;
    item.quantity = quantity;
    item.unit_price = line.price.value_or(0);
    // The plain discount is filled for an amount of type 0 and is 0 otherwise; the type and value
    // pair below is filled for any type.
    item.discount = type == 0 ? value : 0;
    item.discount_type = type;
    item.discount_value = value;
    item.note = line.note;
    item.modifiers = std::move(modifiers);
    co_return item;
}

// The item points into the session the quantities were summed from, so that session must outlive
// the entries.
struct KeyedQuantity {
    QString key;
    const TableSessionItem *item;
    double quantity;
};

// The quantity of each line key of the session, in the order the keys first appear, with its first item.
std::vector<KeyedQuantity> quantitiesByKey(const TableSession &session) {
    std::vector<KeyedQuantity> keyed;
    for (const TableSessionItem &item : session.items) {
        if (!TableSessionMapper::countsAsLine(item))
            continue;
        const QString key = TableSessionMapper::sessionLineKey(item);
        // Items with the same key are summed into the entry of the first one: A 1, B 2, A 3 gives
        // A 4 and B 2, and A's entry keeps pointing at the first A. The linear search is what
        // preserves that order.
        const auto found =
            std::find_if(keyed.begin(), keyed.end(), [&](const KeyedQuantity &entry) { return entry.key == key; });
        if (found == keyed.end())
            keyed.push_back(KeyedQuantity{key, &item, item.quantity});
        else
            found->quantity += item.quantity;
    }
    return keyed;
}

// A missing variation and variation 0 count as the same. An item without a product id matches no
// product, since an empty optional does not equal a number.
bool ofProduct(const TableSessionItem &item, std::int64_t productId, std::optional<std::int64_t> variationId) {
    return item.product_id == productId && item.variation_id.value_or(0) == variationId.value_or(0);
}

// Sums over the notes, prices and modifiers of a product's lines, because a reduction names just
// the product and its variation.
double activeQuantityOf(const TableSession &session, std::int64_t productId, std::optional<std::int64_t> variationId) {
    double quantity = 0;
    for (const TableSessionItem &item : session.items)
        if (TableSessionMapper::countsAsLine(item) && ofProduct(item, productId, variationId))
            quantity += item.quantity;
    return quantity;
}

// The session with a reduction of the product made as the server makes it: from its newest items.
TableSession withReduction(TableSession session, std::int64_t productId, std::optional<std::int64_t> variationId,
                           double quantity) {
    // Works on its own copy of the session. With items of 2 and then 3 and a reduction of 4, the
    // later item goes to 0 and is marked removed, and the earlier one keeps 1. A reduction larger
    // than the product's quantity ends when the items run out.
    double left = quantity;
    for (auto item = session.items.rbegin(); item != session.items.rend() && left > TableSessionMapper::tolerance;
         ++item) {
        if (!TableSessionMapper::countsAsLine(*item) || !ofProduct(*item, productId, variationId))
            continue;
        const double taken = std::min(item->quantity, left);
        left -= taken;
        item->quantity -= taken;
        // A remainder within the tolerance is rounding noise from the subtraction; it is set to
        // exactly 0 so that no sliver of a line stays behind.
        if (item->quantity <= TableSessionMapper::tolerance) {
            item->quantity = 0;
            item->status = QStringLiteral("removed");
        }
    }
    return session;
}

// The id, version and other header values stay, so the smaller session can still be compared by
// version. It keeps reductions from being judged by, or stored with, lines they have nothing to do
// with.
TableSession onlyProduct(TableSession session, std::int64_t productId, std::optional<std::int64_t> variationId) {
    std::erase_if(session.items,
                  [&](const TableSessionItem &item) { return !ofProduct(item, productId, variationId); });
    return session;
}

// The client item ids of the session's items on the line `key`.
std::vector<QString> lineItemIds(const TableSession &session, const QString &key) {
    // Items without a client id are left out, so the list may be shorter than the number of items
    // on the line.
    std::vector<QString> ids;
    for (const TableSessionItem &item : session.items)
        if (TableSessionMapper::countsAsLine(item) && item.client_item_uuid &&
            TableSessionMapper::sessionLineKey(item) == key)
            ids.push_back(*item.client_item_uuid);
    return ids;
}

// The id is tested first because two empty optionals compare equal, and an item without an id
// would then be found in any session that has another such item. The status is not looked at: an
// item taken off since still proves that the add arrived.
bool holdsItem(const TableSession &session, const std::optional<QString> &clientItemId) {
    for (const TableSessionItem &item : session.items)
        if (clientItemId && item.client_item_uuid == clientItemId)
            return true;
    return false;
}

} // namespace

ActiveTableSessionNotifier::ActiveTableSessionNotifier(TableSessionRepository &repository, Preferences preferences)
    : StateNotifier(ActiveTableSessionState{})
    , m_repository(repository)
    , m_preferences(std::move(preferences)) {
    ActiveTableSessionBridge::attach(this);
    // Runs last, because it needs m_preferences and may start reading the session from the server
    // on this object.
    restoreBinding();
}

// Coroutines still waiting at this point find out through their QPointer, which turns null, and
// must not touch members after that.
ActiveTableSessionNotifier::~ActiveTableSessionNotifier() {
    ActiveTableSessionBridge::detach(this);
}

// The id of the session being handed back is noted at the start, while it is still bound. It
// outlives clear(), which does not reset it; binding the next order with setSession does.
void ActiveTableSessionNotifier::setHandingBack(bool handingBack) {
    m_handingBack = handingBack;
    if (handingBack)
        m_handedBack = sessionId();
    else
        endHandBackMessages();
}

// A message is kept once however often it is shown, since dismissing it later goes by its text.
void ActiveTableSessionNotifier::rememberHandBackMessage(const QString &message) const {
    if (std::find(m_handBackMessages.begin(), m_handBackMessages.end(), message) == m_handBackMessages.end())
        m_handBackMessages.push_back(message);
}

// The list is moved out before the loop, so it is already empty while the bars are dismissed and a
// second call has nothing left to do.
void ActiveTableSessionNotifier::endHandBackMessages() {
    // The floor's own bars too: it says "wait for the hand-back" in them.
    for (const QString &message : std::exchange(m_handBackMessages, {})) {
        AppToast::dismissEverywhere(message);
        FloorSnackBar::dismissEverywhere(message);
    }
}

// Session and baseline start out equal, and the lists of this register's changes start empty: from
// here on a difference is one made after the binding. The same path serves a first binding and a
// replacement of the bound order.
void ActiveTableSessionNotifier::setSession(TableSession session, std::optional<QString> tableName,
                                            std::optional<QString> movesSince) {
    // Coroutines that started under the earlier order hold its number. They see the difference
    // when they resume and leave this order alone.
    ++m_binding;
    m_handedBack.reset();
    endHandBackMessages();
    m_movesSince = std::move(movesSince);
    m_lastOpen.reset();
    // Items waiting to be put back belong to the earlier session; sent now, they would land on
    // another order.
    dropPendingReAdds();
    // Dropped without running their undos: settle no longer finds them, so the cart keeps what it
    // shows.
    m_quantityChanges.clear();
    forgetChangesOnTheirWay();
    session = kept(std::move(session));
    m_confirmed.clear();
    m_ownAdds.clear();
    m_changedElsewhere = false;
    // The stamp names this one binding, not the session: the same order bound twice gets two
    // stamps. restoreBinding uses it to tell whether a stored binding was handed back already.
    m_stamp = newUuid();
    // Without a new name the one already in the state is kept, so it has to be read before the
    // state is replaced.
    std::optional<QString> name = tableName ? std::move(tableName) : state().tableName;
    setState(ActiveTableSessionState{session, session, std::move(name)});
    // Comes after setState because it writes what the state holds at that moment.
    keepBinding();
}

// Replaces the held copy within the same binding: the baseline, the table name and m_binding stay,
// so requests on their way remain valid.
void ActiveTableSessionNotifier::updateSession(TableSession session) {
    // The last open copy is saved at the moment a closed one takes its place. Later closed copies
    // do not overwrite it, and itemsLastHeldOpen can still tell what was on the order.
    if (state().session && state().session->isOpen() && !session.isOpen())
        m_lastOpen = state().session;
    setState(ActiveTableSessionState{kept(std::move(session)), state().baselineSession, state().tableName});
    keepBinding();
}

// Ends the binding without telling the server. Requests still on their way keep running, but their
// answers are not stored, since the binding number has moved on.
void ActiveTableSessionNotifier::clear() {
    ++m_binding;
    // What was told of the order while it was bound goes with it, however the binding ended.
    endHandBackMessages();
    dropPendingReAdds();
    m_quantityChanges.clear();
    m_confirmed.clear();
    m_ownAdds.clear();
    m_movesSince.reset();
    m_lastOpen.reset();
    m_changedElsewhere = false;
    forgetChangesOnTheirWay();
    // Emptied before keepBinding, which takes a state without a session as the order to remove the
    // stored record.
    setState(ActiveTableSessionState{});
    keepBinding();
}

// Pending changes have been sent or are about to be; unsettled ones got neither an answer nor a
// successful read afterwards. Both kinds refer to the bound session and mean nothing under another
// one.
void ActiveTableSessionNotifier::forgetChangesOnTheirWay() {
    m_pendingAdds.clear();
    m_pendingReductions.clear();
    m_unsettledAdds.clear();
    m_unsettledReductions.clear();
}

// Writes the binding as one record, read back by restoreBinding; a field added here needs its
// counterpart there. It must follow changes to the state or to the lists below, because a restart
// knows just what was written last.
void ActiveTableSessionNotifier::keepBinding() {
    const std::shared_ptr<KeyValueStore> preferences = m_preferences ? m_preferences() : nullptr;
    if (!preferences)
        return;
    const ActiveTableSessionState &now = state();
    try {
        if (!now.session) {
            if (preferences->contains(storedKey))
                preferences->remove(storedKey);
            return;
        }
        // The record is built in full before it is set, so an exception while building leaves the
        // earlier stored record in place.
        Json record = Json::object();
        record["stamp"] = jsonOf(m_stamp);
        record["session"] = now.session->toJson();
        if (now.baselineSession)
            record["baseline"] = now.baselineSession->toJson();
        if (now.tableName)
            record["table_name"] = jsonOf(*now.tableName);
        Json confirmed = Json::array();
        for (const ConfirmedLine &line : m_confirmed) {
            Json entry{{"key", jsonOf(line.key)},
                       {"item", line.item.toJson()},
                       {"before", line.before},
                       {"after", line.after}};
            // Left out when unknown, which is not the same as an empty list: countedInConfirmed
            // falls back to the line's key for the former, while the latter says the line holds no
            // known items.
            if (line.itemsAfter) {
                Json ids = Json::array();
                for (const QString &id : *line.itemsAfter)
                    ids.push_back(jsonOf(id));
                entry["items_after"] = std::move(ids);
            }
            confirmed.push_back(std::move(entry));
        }
        record["confirmed"] = std::move(confirmed);
        // Absent optional values are left out of the record, and restoreBinding reads a missing
        // field as no value.
        if (m_movesSince)
            record["moves_since"] = jsonOf(*m_movesSince);
        Json ownAdds = Json::array();
        for (const TableSessionItem &item : m_ownAdds)
            ownAdds.push_back(item.toJson());
        record["own_adds"] = std::move(ownAdds);
        // A change on its way and one not settled are alike to the next process: the server's session says.
        Json adds = Json::array();
        for (const std::vector<TableSessionItem> *items : {&m_pendingAdds, &m_unsettledAdds})
            for (const TableSessionItem &item : *items)
                adds.push_back(item.toJson());
        record["adds"] = std::move(adds);
        Json reductions = Json::array();
        // The product's lines before the cut are stored along with it: without them a restart
        // could not work out from the server's session whether the cut was made.
        const auto reductionJson = [](const PendingReduction &pending) {
            return Json{{"product_id", pending.reduction.productId},
                        {"variation_id", jsonOf(pending.reduction.variationId)},
                        {"quantity", pending.reduction.quantity},
                        {"held", pending.held.toJson()}};
        };
        for (const std::shared_ptr<PendingReduction> &pending : m_pendingReductions)
            reductions.push_back(reductionJson(*pending));
        for (const PendingReduction &pending : m_unsettledReductions)
            reductions.push_back(reductionJson(pending));
        record["reductions"] = std::move(reductions);
        preferences->set(storedKey, std::move(record));
    } catch (const std::exception &error) {
        qWarning().noquote() << "table session: the bound order could not be stored:" << error.what();
    }
}

// Stores the binding and waits until it is written. The wait is a suspension, so the caller has to
// check afterwards that its binding is still current and that a session is still held.
QCoro::Task<void> ActiveTableSessionNotifier::keepBindingOnDisk() {
    keepBinding();
    // The local shared pointer keeps the store alive for the length of the wait, even if the
    // notifier goes meanwhile.
    const std::shared_ptr<KeyValueStore> preferences = m_preferences ? m_preferences() : nullptr;
    if (!preferences)
        co_return;
    try {
        auto writing = preferences->written();
        co_await std::move(writing);
    } catch (const std::exception &error) {
        // The change still goes: a register that cannot write would otherwise stop taking orders.
        qWarning().noquote() << "table session: the bound order could not be written:" << error.what();
    }
}

// Returns an id in any case, with or without storage. The caller passes it to kitchenTold once the
// changes are printed; an id that was not stored matches no entry there.
QCoro::Task<QString> ActiveTableSessionNotifier::keepKitchenChanges(Json kitchenChanges) {
    const QString id = newUuid();
    const std::shared_ptr<KeyValueStore> preferences = m_preferences ? m_preferences() : nullptr;
    if (!preferences)
        co_return id;
    try {
        // Kept before the binding goes: a stop in between finds both, and the binding is not taken up again.
        Json kept = preferences->find(kitchenKey) && preferences->find(kitchenKey)->is_array()
                        ? *preferences->find(kitchenKey)
                        : Json::array();
        // Appended to what earlier hand-backs left, since those entries stay until their own
        // kitchenTold. The stamp ties the entry to the binding it came from.
        kept.push_back(Json{{"id", jsonOf(id)}, {"stamp", jsonOf(m_stamp)}, {"changes", std::move(kitchenChanges)}});
        preferences->set(kitchenKey, std::move(kept));
    } catch (const std::exception &error) {
        qWarning().noquote() << "table session: the kitchen changes could not be kept:" << error.what();
    }
    try {
        // A ticket printed before its record is on disk would print again after a stop; a binding let go before it
        // would be taken up again.
        auto writing = preferences->written();
        co_await std::move(writing);
    } catch (const std::exception &error) {
        // The kitchen still hears of it: a register that cannot write would otherwise lose the ticket.
        qWarning().noquote() << "table session: the kitchen changes could not be written:" << error.what();
    }
    co_return id;
}

// Lets go of the entry with this id and keeps the others in their order, so a hand-back that is
// not printed yet survives a restart.
void ActiveTableSessionNotifier::kitchenTold(const QString &id) {
    const std::shared_ptr<KeyValueStore> preferences = m_preferences ? m_preferences() : nullptr;
    const Json *kept = preferences ? preferences->find(kitchenKey) : nullptr;
    if (!kept || !kept->is_array())
        return;
    // Copied into a new array and set as a whole, because the store gives out its value as const.
    Json left = Json::array();
    for (const Json &entry : *kept)
        if (!entry.is_object() || entry.value("id", std::string()) != id.toStdString())
            left.push_back(entry);
    try {
        // After the last entry the key itself goes, so that no empty list stays in the storage.
        if (left.empty())
            preferences->remove(kitchenKey);
        else
            preferences->set(kitchenKey, std::move(left));
    } catch (const std::exception &error) {
        qWarning().noquote() << "table session: printed kitchen changes could not be let go:" << error.what();
    }
}

// Gives the changes out once; a second call gets an empty list. The stored entries are not touched
// here and go when kitchenTold gets their ids.
std::vector<ActiveTableSessionNotifier::KitchenChanges> ActiveTableSessionNotifier::takeKitchenChangesLeft() {
    return std::exchange(m_kitchenChangesLeft, {});
}

// Reads the kitchen changes before the binding, because their stamps decide whether the binding
// may still be taken up. They are collected for takeKitchenChangesLeft even when no binding
// follows.
void ActiveTableSessionNotifier::restoreBinding() {
    const std::shared_ptr<KeyValueStore> preferences = m_preferences ? m_preferences() : nullptr;
    std::vector<QString> handedBack;
    if (const Json *kept = preferences ? preferences->find(kitchenKey) : nullptr; kept && kept->is_array())
        for (const Json &entry : *kept)
            if (entry.is_object() && entry.contains("changes")) {
                m_kitchenChangesLeft.push_back(
                    KitchenChanges{QString::fromStdString(entry.value("id", std::string())), entry.at("changes")});
                handedBack.push_back(QString::fromStdString(entry.value("stamp", std::string())));
            }
    const Json *record = preferences ? preferences->find(storedKey) : nullptr;
    // Without a stored session there is nothing to bind, and the state stays empty.
    if (!record || !record->is_object() || !record->contains("session") || !record->at("session").is_object())
        return;
    const QString stamp = QString::fromStdString(record->value("stamp", std::string()));
    // Stopped after the hand-back kept its kitchen changes and before the binding went: it went back already.
    if (std::find(handedBack.begin(), handedBack.end(), stamp) != handedBack.end()) {
        try {
            preferences->remove(storedKey);
        } catch (const std::exception &error) {
            qWarning().noquote() << "table session: a handed-back binding could not be let go:" << error.what();
        }
        return;
    }
    // The record is read into locals first and moved to the members after the last field was read.
    // A malformed field then leaves the notifier unbound instead of half filled.
    TableSession session;
    std::optional<TableSession> baseline;
    std::optional<QString> name;
    std::vector<ConfirmedLine> confirmed;
    std::vector<TableSessionItem> ownAdds;
    std::optional<QString> movesSince;
    std::vector<TableSessionItem> adds;
    std::vector<PendingReduction> reductions;
    try {
        session = TableSession::fromJson(record->at("session"));
        if (record->contains("baseline") && record->at("baseline").is_object())
            baseline = TableSession::fromJson(record->at("baseline"));
        if (record->contains("table_name") && record->at("table_name").is_string())
            name = QString::fromStdString(record->at("table_name").get<std::string>());
        for (const Json &line : record->value("confirmed", Json::array())) {
            // The item list starts out as unknown, for records that carry none.
            ConfirmedLine kept{QString::fromStdString(line.at("key").get<std::string>()),
                               TableSessionItem::fromJson(line.at("item")), line.at("before").get<double>(),
                               line.at("after").get<double>(), std::nullopt};
            if (line.contains("items_after") && line.at("items_after").is_array()) {
                // Creates an empty list before filling it, so that a stored empty list stays apart
                // from a missing one.
                kept.itemsAfter.emplace();
                for (const Json &id : line.at("items_after"))
                    if (id.is_string())
                        kept.itemsAfter->push_back(QString::fromStdString(id.get<std::string>()));
            }
            confirmed.push_back(std::move(kept));
        }
        if (record->contains("moves_since") && record->at("moves_since").is_string())
            movesSince = QString::fromStdString(record->at("moves_since").get<std::string>());
        for (const Json &item : record->value("own_adds", Json::array()))
            ownAdds.push_back(TableSessionItem::fromJson(item));
        for (const Json &item : record->value("adds", Json::array()))
            adds.push_back(TableSessionItem::fromJson(item));
        for (const Json &pending : record->value("reductions", Json::array())) {
            Reduction reduction{pending.at("product_id").get<std::int64_t>(), std::nullopt,
                                pending.at("quantity").get<double>()};
            // A reduction without a variation was stored as a non-number and comes back with no
            // variation.
            if (pending.at("variation_id").is_number_integer())
                reduction.variationId = pending.at("variation_id").get<std::int64_t>();
            reductions.push_back(PendingReduction{reduction, TableSession::fromJson(pending.at("held"))});
        }
    } catch (const std::exception &error) {
        qWarning().noquote() << "table session: the stored bound order could not be read:" << error.what();
        return;
    }
    // Counted as a new binding, as in setSession, so that work started from here on carries its
    // own number.
    ++m_binding;
    // Keeping the stored stamp lets a later hand-back and restart still recognise this binding; a
    // record without one gets a new stamp.
    m_stamp = stamp.isEmpty() ? newUuid() : stamp;
    m_confirmed = std::move(confirmed);
    m_ownAdds = std::move(ownAdds);
    m_movesSince = std::move(movesSince);
    // Changes that were on their way and changes that were unsettled were stored in one list, and
    // both come back as unsettled. The answers to the former cannot reach this process any more.
    m_unsettledAdds = std::move(adds);
    m_unsettledReductions = std::move(reductions);
    // Without a stored baseline the session stands in for it, as in a fresh binding.
    setState(ActiveTableSessionState{session, baseline ? std::move(baseline) : session, std::move(name)});
    // The stored copy may be old. This read settles the changes just taken over and notices what
    // other registers did meanwhile.
    spawn(refreshSession(), QStringLiteral("table session: the bound order read again after a restart"));
}

// Decides from a fresh session what became of changes whose answers were lost. The lists are
// emptied first: an add the session does not hold, or a cut it does not show, is dropped as not
// made. `now` must not be stored before this, or the caller loses the copy it compares with.
void ActiveTableSessionNotifier::settleUnsettled(const TableSession &now) {
    for (const TableSessionItem &item : std::exchange(m_unsettledAdds, {}))
        if (holdsItem(now, item.client_item_uuid)) {
            // The add's own answer was lost: it went on the version that held everything but it.
            TableSession held = now;
            // Taking the item out again gives the order as it was just before the add, so the
            // line's quantity before and after can be worked out.
            std::erase_if(held.items, [&item](const TableSessionItem &candidate) {
                return candidate.client_item_uuid == item.client_item_uuid;
            });
            confirmAdded(held, now, item);
        }
    for (const PendingReduction &pending : std::exchange(m_unsettledReductions, {}))
        if (reductionMade(pending.reduction, pending.held, now)) {
            // The stored side holds just the product's lines, so the new side is cut down alike;
            // otherwise the other products would pass for additions of this register.
            confirmChange(pending.held, onlyProduct(now, pending.reduction.productId, pending.reduction.variationId));
            forgetOwnAddsCut(pending.reduction, pending.held, now);
        }
}

// Goes by client id, since the item itself is copied between the coroutine and the list.
void ActiveTableSessionNotifier::forgetPendingAdd(const std::optional<QString> &clientItemId) {
    std::erase_if(m_pendingAdds, [&](const TableSessionItem &item) { return item.client_item_uuid == clientItemId; });
}

// Compares addresses, not contents, so of two reductions alike in product and quantity just the
// one meant is removed.
void ActiveTableSessionNotifier::forgetPendingReduction(const PendingReduction *pending) {
    std::erase_if(m_pendingReductions,
                  [pending](const std::shared_ptr<PendingReduction> &held) { return held.get() == pending; });
}

bool ActiveTableSessionNotifier::reductionMade(const Reduction &reduction, const TableSession &held,
                                               const TableSession &now) {
    // A cut the server made shows as a newer version whose product holds that much less.
    const double had = activeQuantityOf(held, reduction.productId, reduction.variationId);
    // No more can be taken than was there: asked for 5 with 3 held, the cut is 3, and a product
    // now at 0 confirms it.
    const double cut = std::min(reduction.quantity, had);
    const double taken = had - activeQuantityOf(now, reduction.productId, reduction.variationId);
    // Held 5 and cut 3, a newer version with 2 left proves the cut. With 1 left the difference is
    // 4, and the cut does not count as made. An unchanged version, or a cut of nothing, proves
    // nothing either.
    return now.version != held.version && cut > TableSessionMapper::tolerance &&
           std::abs(taken - cut) <= TableSessionMapper::tolerance;
}

// Own adds that this register's cut took off are forgotten, so addedItemsNotHeld does not report
// them as missing.
void ActiveTableSessionNotifier::forgetOwnAddsCut(const Reduction &reduction, const TableSession &held,
                                                  const TableSession &now) {
    const auto activeIn = [&reduction](const TableSession &session, const std::optional<QString> &clientItemId) {
        return std::any_of(session.items.begin(), session.items.end(), [&](const TableSessionItem &item) {
            return clientItemId && item.client_item_uuid == clientItemId && TableSessionMapper::countsAsLine(item) &&
                   ofProduct(item, reduction.productId, reduction.variationId);
        });
    };
    // An item must have been active before and be gone or inactive now. One that was cut in part
    // stays listed, and so does one that was missing before the cut already.
    std::erase_if(m_ownAdds, [&](const TableSessionItem &own) {
        return activeIn(held, own.client_item_uuid) && !activeIn(now, own.client_item_uuid);
    });
}

// The items are off the server's order and will not be sent again from here, so the log is the
// place where the loss can still be found.
void ActiveTableSessionNotifier::dropPendingReAdds() {
    for (const TableSessionItem &item : m_pendingReAdds)
        qWarning().noquote() << "table session: an item taken off for a new price was not added back: product"
                             << item.product_id.value_or(0) << "quantity" << item.quantity;
    m_pendingReAdds.clear();
}

bool ActiveTableSessionNotifier::hasActiveSession() const {
    return state().hasSession();
}

std::optional<std::int64_t> ActiveTableSessionNotifier::sessionId() const {
    return state().session ? std::optional(state().session->id) : std::nullopt;
}

// The pointer is tested before the number, since after destruction there is no number to read. It
// belongs after a suspension and before the next use of a member.
bool ActiveTableSessionNotifier::isCurrent(const QPointer<ActiveTableSessionNotifier> &self, std::uint64_t binding) {
    return self && self->m_binding == binding;
}

void ActiveTableSessionNotifier::store(TableSession answer) {
    updateSession(std::move(answer));
}

// No connection and a timeout both count as unreachable; any other error, or a missing one, counts
// as a failure.
ActiveTableSessionNotifier::Sent ActiveTableSessionNotifier::failureOf(const ApiResult<TableSession> &result) {
    const NetworkExceptions *error = result.error();
    const bool unanswered = error && (error->is<NetworkExceptions::NoInternetConnection>() ||
                                      error->is<NetworkExceptions::RequestTimeout>());
    return unanswered ? Sent::unreachable : Sent::failed;
}

// Turns the end of a request into a signal for the cart and into the answer of the public method.
// A dropped request and one with nothing to send raise no signal. With nothingToSendCounts false,
// finding no item to change is reported to the caller as not saved.
bool ActiveTableSessionNotifier::reached(const QPointer<ActiveTableSessionNotifier> &self, Sent sent,
                                         bool nothingToSendCounts) {
    if (self) {
        if (sent == Sent::failed)
            Q_EMIT self->changeNotSaved(NotSaved::refused);
        else if (sent == Sent::unreachable)
            Q_EMIT self->changeNotSaved(NotSaved::noConnection);
        else if (sent == Sent::refused)
            Q_EMIT self->changeRefused();
        else if (sent == Sent::applied)
            Q_EMIT self->changeSaved();
        // The end of a request may be the moment the order becomes settled, so a change noticed
        // earlier may now be told.
        self->tellChangesElsewhereWhenSettled();
    }
    return sent == Sent::applied || (nothingToSendCounts && sent == Sent::nothingToSend);
}

// Called before waiting for a turn. The change then counts in settled() from the moment it is
// asked, and an earlier change that fails can find it and void it.
std::uint64_t ActiveTableSessionNotifier::enlist(std::int64_t productId, std::optional<std::int64_t> variationId,
                                                 CartUndo undo) {
    m_quantityChanges.push_back(QuantityChange{++m_lastChange, productId, variationId, std::move(undo)});
    return m_lastChange;
}

// Asked when the change's turn has come. A voided change leaves the list here and must not be
// sent, because its effect on the cart has been undone already.
bool ActiveTableSessionNotifier::voided(std::uint64_t change) {
    const auto found = std::find_if(m_quantityChanges.begin(), m_quantityChanges.end(),
                                    [change](const QuantityChange &asked) { return asked.id == change; });
    if (found == m_quantityChanges.end() || !found->voided)
        return false;
    m_quantityChanges.erase(found);
    return true;
}

// Ends a quantity change and, when the server did not take it, runs the cart's undo for it.
void ActiveTableSessionNotifier::settle(std::uint64_t change, Sent sent) {
    const auto found = std::find_if(m_quantityChanges.begin(), m_quantityChanges.end(),
                                    [change](const QuantityChange &asked) { return asked.id == change; });
    // Gone with the binding: the cart went back to the tables or left the table, and keeps what it shows.
    if (found == m_quantityChanges.end())
        return;
    // Taken out before the check below, so that settled() no longer counts the change that has
    // just ended.
    QuantityChange ended = std::move(*found);
    m_quantityChanges.erase(found);
    tellChangesElsewhereWhenSettled();
    // Applied, nothing to send and dropped keep the cart as it is; a failure, no connection or a
    // refusal goes on to the undo.
    if (sent == Sent::applied || sent == Sent::nothingToSend || sent == Sent::dropped)
        return;
    // The changes of the product still waiting were asked on top of this one, before the cashier could know it
    // failed: what they meant no longer holds, so they go too. The latest goes back first.
    std::vector<CartUndo> undos{std::move(ended.undo)};
    for (QuantityChange &waiting : m_quantityChanges)
        if (!waiting.voided && waiting.productId == ended.productId && waiting.variationId == ended.variationId) {
            // The voided change stays in the list until its own turn calls voided(), which is how
            // its coroutine learns that it must not send.
            waiting.voided = true;
            // Moved out of the entry, so the undo cannot run a second time.
            undos.push_back(std::exchange(waiting.undo, CartUndo()));
        }
    // If an add of 1 fails while an add of 2 waits, the 2 is undone first and then the 1, so each
    // undo meets the cart as its own change left it. The undos are gathered beforehand and run
    // after the list is final.
    for (auto undo = undos.rbegin(); undo != undos.rend(); ++undo)
        if (*undo)
            (*undo)();
}

void ActiveTableSessionNotifier::confirmChange(const TableSession &held, const TableSession &answer) {
    // The answer is the session of `held`'s version with this request applied and nothing else: what differs is
    // this register's change, from the server's quantities before it to those after it.
    const std::vector<KeyedQuantity> before = quantitiesByKey(held);
    const std::vector<KeyedQuantity> after = quantitiesByKey(answer);
    const auto quantityIn = [](const std::vector<KeyedQuantity> &lines, const QString &key) {
        for (const KeyedQuantity &line : lines)
            if (line.key == key)
                return line.quantity;
        return 0.0;
    };
    // Goes over lines that did not change as well; confirmLine turns those away. A line of 2 that
    // comes back as 5 is recorded as 2 before and 5 after.
    for (const KeyedQuantity &line : after)
        confirmLine(line.key, *line.item, quantityIn(before, line.key), line.quantity, lineItemIds(answer, line.key));
    // A line missing from the answer was taken off completely, so it is recorded with 0 after and
    // no items.
    for (const KeyedQuantity &line : before)
        if (std::none_of(after.begin(), after.end(), [&](const KeyedQuantity &now) { return now.key == line.key; }))
            confirmLine(line.key, *line.item, line.quantity, 0, {});
}

void ActiveTableSessionNotifier::confirmAdded(const TableSession &held, const TableSession &answer,
                                              const TableSessionItem &item) {
    // The server's copy when it has one: its line key is the one the session shows. The add went on `held`'s
    // version, whatever the answer holds beyond it.
    const TableSessionItem *added = &item;
    for (const TableSessionItem &candidate : answer.items)
        if (item.client_item_uuid && candidate.client_item_uuid == item.client_item_uuid)
            added = &candidate;
    // An item that has been taken off again since does not count as a line and leaves no trace in
    // the confirmed lines.
    if (!TableSessionMapper::countsAsLine(*added))
        return;
    if (added->client_item_uuid) {
        // Replaces an earlier copy with the same client id, so the item is listed once.
        std::erase_if(m_ownAdds,
                      [added](const TableSessionItem &own) { return own.client_item_uuid == added->client_item_uuid; });
        m_ownAdds.push_back(*added);
    }
    const QString key = TableSessionMapper::sessionLineKey(*added);
    double before = 0;
    for (const KeyedQuantity &line : quantitiesByKey(held))
        if (line.key == key)
            before = line.quantity;
    // Built from the held order and not from the answer, so items other registers put on the line
    // meanwhile are not claimed by this one.
    std::vector<QString> itemsAfter = lineItemIds(held, key);
    if (added->client_item_uuid)
        itemsAfter.push_back(*added->client_item_uuid);
    // With 2 held and 1 added this records 2 to 3, even when the answer already shows 6 because of
    // others.
    confirmLine(key, *added, before, before + added->quantity, std::move(itemsAfter));
}

// Merges a change into what is known of its line. The first quantity before stays and the last one
// after wins: 2 to 3 followed by 3 to 5 is kept as 2 to 5.
void ActiveTableSessionNotifier::confirmLine(const QString &key, const TableSessionItem &item, double before,
                                             double after, std::vector<QString> itemsAfter) {
    // A difference within the tolerance is no change, and it leaves an existing entry as it is.
    if (std::abs(after - before) <= TableSessionMapper::tolerance)
        return;
    const auto found = std::find_if(m_confirmed.begin(), m_confirmed.end(),
                                    [&](const ConfirmedLine &line) { return line.key == key; });
    if (found == m_confirmed.end()) {
        m_confirmed.push_back(ConfirmedLine{key, item, before, after, std::move(itemsAfter)});
    } else {
        found->after = after;
        found->itemsAfter = std::move(itemsAfter);
    }
}

// Rebuilds a session from the baseline with the confirmed lines at their quantities after or
// before this register's changes. Comparing the two results yields just what this register did.
TableSession ActiveTableSessionNotifier::withConfirmedLines(bool after) const {
    const ActiveTableSessionState &now = state();
    // Without a baseline the held session serves, and without either an empty one.
    TableSession session = now.baselineSession ? *now.baselineSession : now.session.value_or(TableSession{});
    // Baseline items on confirmed lines go out first, since a line is put back below as a single
    // item with its full quantity; left in, they would count twice.
    std::erase_if(session.items, [this](const TableSessionItem &item) {
        return TableSessionMapper::countsAsLine(item) &&
               std::any_of(m_confirmed.begin(), m_confirmed.end(),
                           [key = TableSessionMapper::sessionLineKey(item)](const ConfirmedLine &line) {
                               return line.key == key;
                           });
    });
    for (const ConfirmedLine &line : m_confirmed) {
        const double quantity = after ? line.after : line.before;
        // A line that was new has 0 before and is missing from the kitchen baseline; one that was
        // taken off has 0 after and is missing from the confirmed session.
        if (quantity <= TableSessionMapper::tolerance)
            continue;
        TableSessionItem item = line.item;
        item.quantity = quantity;
        // The stored copy may carry another status, yet here it stands for a live line.
        item.status = QStringLiteral("active");
        session.items.push_back(std::move(item));
    }
    return session;
}

TableSession ActiveTableSessionNotifier::confirmedSession() const {
    return withConfirmedLines(true);
}

// Differs from the baseline when others changed the same line first. With 2 at binding, raised to
// 4 elsewhere and then to 5 here, this gives 4 against 5 in confirmedSession, so 1 is this
// register's.
TableSession ActiveTableSessionNotifier::kitchenBaseline() const {
    return withConfirmedLines(false);
}

// Both parts are needed: a quantity change is listed before its turn starts, while price, note and
// header requests show just in the turns.
bool ActiveTableSessionNotifier::settled() const {
    return m_quantityChanges.empty() && !m_turns.busy();
}

// Own adds that the held session lacks or no longer counts as a line. Without a held session that
// is the whole list. Items this register cut itself are not among them, as forgetOwnAddsCut
// removed those.
std::vector<TableSessionItem> ActiveTableSessionNotifier::addedItemsNotHeld() const {
    std::vector<TableSessionItem> gone;
    const std::optional<TableSession> &held = state().session;
    for (const TableSessionItem &own : m_ownAdds) {
        const bool active =
            held && std::any_of(held->items.begin(), held->items.end(), [&own](const TableSessionItem &item) {
                return item.client_item_uuid == own.client_item_uuid && TableSessionMapper::countsAsLine(item);
            });
        if (!active)
            gone.push_back(own);
    }
    return gone;
}

// Of the given items, keeps those whose quantity is part of a confirmed line, so the caller can
// take them out of that line again.
std::vector<TableSessionItem>
ActiveTableSessionNotifier::countedInConfirmed(const std::vector<TableSessionItem> &items) const {
    std::vector<TableSessionItem> counted;
    for (const TableSessionItem &own : items) {
        // Without a client id the item cannot be looked up among those a line held.
        if (!own.client_item_uuid)
            continue;
        const QString key = TableSessionMapper::sessionLineKey(own);
        const auto counting = std::find_if(m_confirmed.begin(), m_confirmed.end(), [&](const ConfirmedLine &line) {
            // A line kept by an older process does not say which items it held: its own key counts them, as before.
            if (!line.itemsAfter)
                return line.key == key && line.after > TableSessionMapper::tolerance;
            return std::find(line.itemsAfter->begin(), line.itemsAfter->end(), *own.client_item_uuid) !=
                   line.itemsAfter->end();
        });
        if (counting == m_confirmed.end())
            continue;
        // Built from the confirmed line's item, with the id and quantity of the item asked for. It
        // then falls on the line that counted it, even if its own copy has a different key by now.
        TableSessionItem item = counting->item;
        item.client_item_uuid = own.client_item_uuid;
        item.quantity = own.quantity;
        counted.push_back(std::move(item));
    }
    return counted;
}

std::vector<TableSessionItem> ActiveTableSessionNotifier::itemsLastHeldOpen() const {
    std::vector<TableSessionItem> items;
    // Once the session has closed the last open copy is the better witness; until then the held
    // one serves.
    const std::optional<TableSession> &held = m_lastOpen ? m_lastOpen : state().session;
    if (held)
        for (const TableSessionItem &item : held->items)
            if (TableSessionMapper::countsAsLine(item))
                items.push_back(item);
    // Own adds that copy does not show are appended. One present in both is listed once, as the
    // held session has it.
    for (const TableSessionItem &own : m_ownAdds)
        if (std::none_of(items.begin(), items.end(), [&own](const TableSessionItem &item) {
                return item.client_item_uuid == own.client_item_uuid;
            }))
            items.push_back(own);
    return items;
}

// Compares the line quantities of two copies and remembers a difference that this register did not
// cause. With 5 held and an own cut of 2, a new quantity of 3 is explained, while 1 counts as a
// change elsewhere.
void ActiveTableSessionNotifier::noteChangesElsewhere(const TableSession &held, const TableSession &now,
                                                      const std::optional<Reduction> &own) {
    // This register's own reduction, whose answer was lost, explains only what it took as the server takes it.
    const TableSession expected = own ? withReduction(held, own->productId, own->variationId, own->quantity) : held;
    if (TableSessionMapper::sameLineQuantities(TableSessionMapper::lineQuantities(expected),
                                               TableSessionMapper::lineQuantities(now)))
        return;
    m_changedElsewhere = true;
    tellChangesElsewhereWhenSettled();
}

// To be called when the cart has taken over the held order; until then the change is told again
// whenever requests end.
void ActiveTableSessionNotifier::followed() {
    m_changedElsewhere = false;
}

// Many requests may end together; the flag lets one timer stand for them, so the signal goes out
// once.
void ActiveTableSessionNotifier::tellChangesElsewhereWhenSettled() {
    if (!m_changedElsewhere || m_tellScheduled)
        return;
    m_tellScheduled = true;
    // Once the request that learned of it has let its turn go. Told until the cart follows: a follow held back by
    // a checkout, or by a change of the cart, runs again when they end.
    QTimer::singleShot(0, this, [this] {
        m_tellScheduled = false;
        // Checked again, since a new change may have been asked before the timer ran. In that case
        // m_changedElsewhere stays set and the end of that change calls this method again.
        if (m_changedElsewhere && settled() && state().hasSession())
            Q_EMIT orderChangedElsewhere();
    });
}

// Waits until earlier requests are through. The caller must keep the returned turn alive for as
// long as its request lasts, and must stop if it is empty: the binding ended during the wait.
QCoro::Task<TaskTurns::Turn> ActiveTableSessionNotifier::takeTurn(std::uint64_t binding) {
    QPointer<ActiveTableSessionNotifier> self(this);
    auto waiting = m_turns.next();
    TaskTurns::Turn turn = co_await std::move(waiting);
    if (!turn || !isCurrent(self, binding))
        co_return TaskTurns::Turn();
    // Items taken off for a new price and not yet put back go ahead of the caller's request, so
    // that it works on an order that holds them again.
    while (!m_pendingReAdds.empty() && state().hasSession()) {
        auto adding = addItemNow(binding, m_pendingReAdds.front());
        const Sent sent = co_await std::move(adding);
        if (!isCurrent(self, binding))
            co_return TaskTurns::Turn();
        if (sent == Sent::refused)
            Q_EMIT changeRefused();
        // The item stays first in the list for the next turn, and the caller still gets this one:
        // a failed re-add does not block other work.
        if (sent != Sent::applied)
            break;
        // Removed after the server took it, and one at a time, so a stop between two items loses
        // neither.
        m_pendingReAdds.erase(m_pendingReAdds.begin());
    }
    co_return turn;
}

// Sends a change on the held version and works the answer into the state. It expects the caller to
// hold the turn. An attempt is a function and not a finished request, so it can be built anew from
// the session a conflict brings.
QCoro::Task<ActiveTableSessionNotifier::Sent>
ActiveTableSessionNotifier::sendChange(std::uint64_t binding, Attempt attempt, std::optional<Reduction> reduction) {
    QPointer<ActiveTableSessionNotifier> self(this);
    // The second round comes after a version conflict; the other outcomes return from within the
    // first.
    for (int round = 0; round < 2; ++round) {
        if (!state().hasSession())
            co_return Sent::failed;
        std::shared_ptr<PendingReduction> pending;
        if (reduction) {
            // On disk before it goes: a register stopped before the answer finds out from the server what it did.
            pending = std::make_shared<PendingReduction>(PendingReduction{
                *reduction, onlyProduct(*state().session, reduction->productId, reduction->variationId)});
            // Listed before the write, because keepBinding stores what is in the list. It is
            // shared, so the entry can still be updated and found after the waits.
            m_pendingReductions.push_back(pending);
            auto keeping = keepBindingOnDisk();
            co_await std::move(keeping);
            if (!isCurrent(self, binding))
                co_return Sent::dropped;
            // The write takes time, and the session may have been closed or replaced within the
            // same binding meanwhile.
            if (!state().hasSession()) {
                forgetPendingReduction(pending.get());
                keepBinding();
                co_return Sent::failed;
            }
            // Taken again for the same reason: the cut has to be judged against the session it is
            // really sent on.
            pending->held = onlyProduct(*state().session, reduction->productId, reduction->variationId);
        }
        // A copy, since the state may be replaced while the request is out and the answer must be
        // compared with exactly what was sent.
        const TableSession held = *state().session;
        std::optional<QCoro::Task<ApiResult<TableSession>>> sending = attempt(held);
        // The attempt found no item to change in this session, so no request is made.
        if (!sending)
            co_return Sent::nothingToSend;
        ApiResult<TableSession> result = co_await std::move(*sending);
        if (!isCurrent(self, binding))
            co_return Sent::dropped;
        std::optional<TableSession> answer = result.takeData();
        // Without a reduction the failure is reported as it stands, and the session is not read
        // again.
        if (!answer && !reduction)
            co_return failureOf(result);
        if (!answer) {
            // An error or a lost answer does not say the server made nothing of it: the session read again does.
            auto reading = m_repository.getSession(held.id);
            ApiResult<TableSession> reread = co_await std::move(reading);
            if (!isCurrent(self, binding))
                co_return Sent::dropped;
            std::optional<TableSession> now = reread.takeData();
            // Out of the pending list whichever way the read went; if it failed, the entry moves
            // on to the unsettled ones.
            forgetPendingReduction(pending.get());
            if (!now) {
                // Still not known: the next read of the session settles it.
                m_unsettledReductions.push_back(*pending);
                keepBinding();
                co_return failureOf(result);
            }
            const bool made = reductionMade(*reduction, held, *now);
            // Only the product's lines: other registers may have changed the rest meanwhile.
            if (made) {
                confirmChange(onlyProduct(held, reduction->productId, reduction->variationId),
                              onlyProduct(*now, reduction->productId, reduction->variationId));
                forgetOwnAddsCut(*reduction, held, *now);
            }
            // The own cut is offered as an explanation just when it was made; otherwise a lower
            // quantity must come from elsewhere.
            noteChangesElsewhere(held, *now, made ? reduction : std::nullopt);
            store(std::move(*now));
            co_return made ? Sent::applied : failureOf(result);
        }
        if (pending)
            forgetPendingReduction(pending.get());
        // Read before store() takes the answer and clears the mark.
        const bool conflict = answer->versionConflict;
        if (!conflict) {
            confirmChange(held, *answer);
            if (reduction)
                forgetOwnAddsCut(*reduction, held, *answer);
        } else {
            noteChangesElsewhere(held, *answer);
        }
        // A conflict's session is the server's now: the retry is worked out from it and carries its version.
        store(std::move(*answer));
        if (!conflict)
            co_return Sent::applied;
    }
    // Two conflicts in a row: the order moves faster than this change can follow, and the held
    // session is already the server's latest answer.
    co_return Sent::refused;
}

// Like sendChange, but for an item that can be recognised by its client id. The same id goes out
// in both rounds, so the session read after a lost answer tells whether the item has arrived.
QCoro::Task<ActiveTableSessionNotifier::Sent> ActiveTableSessionNotifier::addItemNow(std::uint64_t binding,
                                                                                     TableSessionItem item) {
    QPointer<ActiveTableSessionNotifier> self(this);
    for (int round = 0; round < 2; ++round) {
        if (!state().hasSession())
            co_return Sent::failed;
        // On disk before it goes: a register stopped before the answer finds the item by its client id.
        m_pendingAdds.push_back(item);
        auto keeping = keepBindingOnDisk();
        co_await std::move(keeping);
        if (!isCurrent(self, binding))
            co_return Sent::dropped;
        if (!state().hasSession()) {
            forgetPendingAdd(item.client_item_uuid);
            keepBinding();
            co_return Sent::failed;
        }
        const TableSession held = *state().session;
        auto adding = m_repository.addItems(held.version, {item}, held.id);
        ApiResult<TableSession> result = co_await std::move(adding);
        if (!isCurrent(self, binding))
            co_return Sent::dropped;
        std::optional<TableSession> answer = result.takeData();
        if (!answer) {
            // An add refused for a stale version is a plain failure: the session read again tells a conflict (its
            // version moved) from a refusal, and an add whose answer was lost (it holds the item) from both. A
            // connection that closed before any answer looks like no connection at all, yet the server may have
            // taken the add; offline the read is refused before it goes out, as the add was.
            auto reading = m_repository.getSession(held.id);
            ApiResult<TableSession> reread = co_await std::move(reading);
            if (!isCurrent(self, binding))
                co_return Sent::dropped;
            // From here on the answer is the session as read, not a reply to the add.
            answer = reread.takeData();
            forgetPendingAdd(item.client_item_uuid);
            if (!answer) {
                // Still not known: the next read of the session settles it.
                m_unsettledAdds.push_back(item);
                keepBinding();
                co_return failureOf(reread);
            }
            const bool made = holdsItem(*answer, item.client_item_uuid);
            const bool moved = answer->version != held.version;
            if (made)
                confirmAdded(held, *answer, item);
            // The session without the new item is what others made of the order; compared with the
            // held copy it shows just their changes.
            TableSession others = *answer;
            std::erase_if(others.items, [&item](const TableSessionItem &candidate) {
                return candidate.client_item_uuid == item.client_item_uuid;
            });
            noteChangesElsewhere(held, others);
            store(std::move(*answer));
            if (made)
                co_return Sent::applied;
            // Same version and no item: the server turned the add down, so the add's own error
            // counts, not the successful read.
            if (!moved)
                co_return failureOf(result);
            // The version moved without the item, which is a conflict. The stored session supplies
            // the version for the second round.
            continue;
        }
        forgetPendingAdd(item.client_item_uuid);
        ActiveTableSessionState next = state();
        // The first add to an order without a baseline makes the order before it the baseline.
        // Confirmed lines are measured against the baseline, so they start over, and this has to
        // come before confirmAdded records the new one.
        if (!next.baselineSession) {
            next.baselineSession = held;
            m_confirmed.clear();
        }
        confirmAdded(held, *answer, item);
        // Written together with the baseline in one state, so listeners do not see one without the
        // other.
        next.session = kept(std::move(*answer));
        setState(std::move(next));
        keepBinding();
        co_return Sent::applied;
    }
    co_return Sent::refused;
}

// Built on the session passed in and not on the state, so a retry after a conflict carries the new
// version.
ActiveTableSessionNotifier::Attempt ActiveTableSessionNotifier::removal(const Reduction &reduction) {
    return [this, reduction](const TableSession &held) {
        return std::optional(m_repository.reduceQuantity(held.version, reduction.productId, held.id,
                                                         reduction.variationId, reduction.quantity));
    };
}

ActiveTableSessionNotifier::Attempt ActiveTableSessionNotifier::itemUpdates(ItemUpdateCall call, Updates build) {
    // Runs in each round, so the items are looked up again after a conflict. An empty list gives
    // no request, which sendChange reports as nothing to send.
    return [this, call, build = std::move(build)](const TableSession &held) {
        std::optional<QCoro::Task<ApiResult<TableSession>>> request;
        std::vector<Json> updates = build(held);
        if (!updates.empty())
            request = (m_repository.*call)(held.version, held.id, std::move(updates));
        return request;
    };
}

// The binding is noted before the wait, so the change belongs to the order that was bound when it
// was asked. The turn lasts until the answer is worked in.
QCoro::Task<ActiveTableSessionNotifier::Sent> ActiveTableSessionNotifier::sendInTurn(Attempt attempt) {
    const std::uint64_t binding = m_binding;
    auto turning = takeTurn(binding);
    const TaskTurns::Turn turn = co_await std::move(turning);
    if (!turn)
        co_return Sent::dropped;
    auto sending = sendChange(binding, std::move(attempt));
    co_return co_await std::move(sending);
}

// Sends a quantity the cart has already added, with an undo in case the server does not take it. A
// call without a session or with no quantity returns false and leaves the cart alone; the undo is
// not run.
QCoro::Task<bool> ActiveTableSessionNotifier::syncAddedProduct(BagProductData line,
                                                               std::optional<std::int64_t> priceGroupId,
                                                               double quantity, CartUndo undo) {
    if (!state().hasSession() || quantity <= 0)
        co_return false;
    QPointer<ActiveTableSessionNotifier> self(this);
    const std::uint64_t binding = m_binding;
    const std::uint64_t change = enlist(line.productId.value_or(0), line.variantId, std::move(undo));
    auto turning = takeTurn(binding);
    const TaskTurns::Turn turn = co_await std::move(turning);
    // Without a turn the binding has ended and the change left the list with it. A voided one was
    // undone together with the earlier change that failed.
    if (!turn || voided(change))
        co_return false;
    // The client id is made once here and kept through the rounds of addItemNow.
    auto building = itemToAdd(std::move(line), priceGroupId, quantity, newUuid());
    std::optional<TableSessionItem> item = co_await std::move(building);
    if (!isCurrent(self, binding))
        co_return false;
    if (!item) {
        settle(change, Sent::failed);
        co_return false;
    }
    auto adding = addItemNow(binding, std::move(*item));
    const Sent sent = co_await std::move(adding);
    // Settled before reached() raises its signals, so a listener finds the list without this
    // change and the cart already put back.
    if (self)
        settle(change, sent);
    co_return reached(self, sent);
}

// The counterpart of syncAddedProduct, with the same order of steps. A line without a product id
// cannot be reduced, as the server is told the product and variation and not the item.
QCoro::Task<bool> ActiveTableSessionNotifier::syncRemovedQuantity(std::optional<std::int64_t> productId,
                                                                  std::optional<std::int64_t> variationId,
                                                                  double quantity, CartUndo undo) {
    if (!state().hasSession() || !productId || quantity <= 0)
        co_return false;
    QPointer<ActiveTableSessionNotifier> self(this);
    const std::uint64_t binding = m_binding;
    const std::uint64_t change = enlist(*productId, variationId, std::move(undo));
    auto turning = takeTurn(binding);
    const TaskTurns::Turn turn = co_await std::move(turning);
    if (!turn || voided(change))
        co_return false;
    const Reduction reduction{*productId, variationId, quantity};
    // The reduction goes in twice: once as the request to send, once as the record by which a lost
    // answer is settled.
    auto removing = sendChange(binding, removal(reduction), reduction);
    const Sent sent = co_await std::move(removing);
    if (self)
        settle(change, sent);
    co_return reached(self, sent);
}

// An empty list is a success, since nothing is left unsaved; without a session nothing can be
// saved.
QCoro::Task<bool> ActiveTableSessionNotifier::syncBagProductPrices(std::vector<BagProductData> lines,
                                                                   std::optional<std::int64_t> priceGroupId) {
    if (!state().hasSession())
        co_return false;
    if (lines.empty())
        co_return true;
    QPointer<ActiveTableSessionNotifier> self(this);
    auto sending = sendPrices(std::move(lines), priceGroupId);
    const Sent sent = co_await std::move(sending);
    co_return reached(self, sent);
}

QCoro::Task<ActiveTableSessionNotifier::Sent>
ActiveTableSessionNotifier::sendPrices(std::vector<BagProductData> lines, std::optional<std::int64_t> priceGroupId) {
    QPointer<ActiveTableSessionNotifier> self(this);
    const std::uint64_t binding = m_binding;
    auto turning = takeTurn(binding);
    const TaskTurns::Turn turn = co_await std::move(turning);
    if (!turn)
        co_return Sent::dropped;
    // Holds one entry per line, at the line's index. The prices are read once before sending, so
    // both rounds use the same ones.
    std::vector<std::optional<std::vector<Json>>> modifiers;
    modifiers.reserve(lines.size());
    try {
        for (const BagProductData &line : lines) {
            auto pricing = TableSessionMapper::modifiersFromBag(line.subGroupDetails, priceGroupId);
            modifiers.push_back(co_await std::move(pricing));
        }
    } catch (const std::exception &error) {
        qWarning().noquote() << "table session: the modifier prices of a line could not be read:" << error.what();
        co_return Sent::dropped;
    }
    if (!isCurrent(self, binding))
        co_return Sent::dropped;

    // Lives outside the lambda so it can be read after the request. The lambda refers to these
    // locals, which stay valid because the coroutine waits for the request to end.
    bool realChange = false;
    auto sending = sendChange(
        binding, itemUpdates(&TableSessionRepository::updateItemPrices, [&lines, &modifiers,
                                                                         &realChange](const TableSession &held) {
            // Set back for a second round, whose session may already carry the new price.
            realChange = false;
            std::set<std::int64_t> taken;
            std::vector<Json> updates;
            for (std::size_t index = 0; index < lines.size(); ++index) {
                const double price = lines[index].price.value_or(0);
                for (const TableSessionItem *item : takeMatching(held, lines[index], true, taken)) {
                    realChange = realChange || std::abs(item->unit_price - price) > TableSessionMapper::tolerance;
                    // An update goes for each item of the line, even if its unit price is right
                    // already; realChange looks at the unit price alone.
                    updates.push_back(TableSessionItemUpdate::price(*item->id, price, modifiers[index]));
                }
            }
            return updates;
        }));
    const Sent sent = co_await std::move(sending);
    if (sent != Sent::failed)
        co_return sent;
    // The server may refuse to re-price items; the lines' items are then replaced. A refusal that changed
    // nothing real needs no replacement.
    if (!realChange)
        co_return Sent::nothingToSend;
    // Still within the turn taken above, so no other request of this notifier gets between the
    // refusal and the replacement.
    auto replacing = replacePrices(binding, std::move(lines), priceGroupId);
    co_return co_await std::move(replacing);
}

// Takes the items of re-priced lines off and adds them back as one item with the new price. The
// caller must hold the turn. Lines are done one after the other, and those before a failure stay
// replaced.
QCoro::Task<ActiveTableSessionNotifier::Sent>
ActiveTableSessionNotifier::replacePrices(std::uint64_t binding, std::vector<BagProductData> lines,
                                          std::optional<std::int64_t> priceGroupId) {
    QPointer<ActiveTableSessionNotifier> self(this);
    for (const BagProductData &line : lines) {
        if (!isCurrent(self, binding))
            co_return Sent::dropped;
        if (!state().hasSession())
            co_return Sent::failed;
        // The pointers lead into the state's session and are used just up to the sums below; after
        // the next wait that session may have been replaced.
        const std::vector<const TableSessionItem *> items = matching(*state().session, line, true);
        double quantity = 0;
        bool repriced = false;
        for (const TableSessionItem *item : items) {
            quantity += item->quantity;
            repriced = repriced || std::abs(item->unit_price - line.price.value_or(0)) > TableSessionMapper::tolerance;
        }
        // Lines whose items have the new price already, or that are not on the order, need no
        // replacement.
        if (!repriced || quantity <= 0)
            continue;
        if (!line.productId)
            co_return Sent::failed;
        // Built before anything is taken off, so a line that cannot be added back is left as it is.
        auto building = itemToAdd(line.copyWith({.quantity = quantity}), priceGroupId, quantity, newUuid());
        // The line's quantity was set to the sum of its items, so itemToAdd keeps an amount
        // discount whole instead of taking a share.
        std::optional<TableSessionItem> item = co_await std::move(building);
        if (!isCurrent(self, binding))
            co_return Sent::dropped;
        if (!item)
            co_return Sent::failed;
        const Reduction reduction{*line.productId, line.variantId, quantity};
        auto removing = sendChange(binding, removal(reduction), reduction);
        // If the items were not taken off, adding them would double the line, so this ends here.
        if (const Sent removed = co_await std::move(removing); removed != Sent::applied)
            co_return removed;
        // Once taken off, the items must come back: the add is tried twice (with the same client id, so the server
        // adds it once), then kept for the next request of this session.
        Sent added = Sent::failed;
        for (int attempt = 0; attempt < 2 && added != Sent::applied && added != Sent::dropped; ++attempt) {
            auto adding = addItemNow(binding, *item);
            added = co_await std::move(adding);
        }
        if (added != Sent::applied) {
            // Kept just while the same order is bound; takeTurn sends the item ahead of the next
            // request.
            if (isCurrent(self, binding))
                m_pendingReAdds.push_back(std::move(*item));
            co_return added;
        }
    }
    co_return Sent::applied;
}

QCoro::Task<bool> ActiveTableSessionNotifier::syncBagProductDiscounts(std::vector<BagProductData> lines) {
    if (!state().hasSession())
        co_return false;
    if (lines.empty())
        co_return true;
    QPointer<ActiveTableSessionNotifier> self(this);
    auto sending = sendDiscounts(std::move(lines));
    const Sent sent = co_await std::move(sending);
    co_return reached(self, sent);
}

// The lambda refers to the coroutine's own parameter, which lives until the request has ended.
QCoro::Task<ActiveTableSessionNotifier::Sent>
ActiveTableSessionNotifier::sendDiscounts(std::vector<BagProductData> lines) {
    auto sending =
        sendInTurn(itemUpdates(&TableSessionRepository::updateItemDiscounts, [&lines](const TableSession &held) {
            // One set for all lines, so an item gets its discount from the first line it matches.
            std::set<std::int64_t> taken;
            std::vector<Json> updates;
            for (const BagProductData &line : lines)
                addDiscountUpdates(updates, takeMatching(held, line, true, taken), line.discountType,
                                   line.discount.value_or(0));
            return updates;
        }));
    co_return co_await std::move(sending);
}

QCoro::Task<bool> ActiveTableSessionNotifier::syncBagProductNotes(std::vector<BagProductData> lines) {
    if (!state().hasSession())
        co_return false;
    if (lines.empty())
        co_return true;
    QPointer<ActiveTableSessionNotifier> self(this);
    auto sending = sendNotes(std::move(lines));
    const Sent sent = co_await std::move(sending);
    co_return reached(self, sent);
}

// Used for a whole cart. Items are matched without their notes, because the note is the very thing
// that may differ, and items that have it already are skipped.
QCoro::Task<ActiveTableSessionNotifier::Sent> ActiveTableSessionNotifier::sendNotes(std::vector<BagProductData> lines) {
    auto sending = sendInTurn(itemUpdates(&TableSessionRepository::updateItemNotes, [&lines](const TableSession &held) {
        std::set<std::int64_t> taken;
        std::vector<Json> updates;
        for (const BagProductData &line : lines) {
            const QString note = trimmedNote(line.note);
            for (const TableSessionItem *item : takeMatching(held, line, false, taken))
                if (trimmedNote(item->note) != note)
                    updates.push_back(TableSessionItemUpdate::note(*item->id, noteOrNone(note)));
        }
        return updates;
    }));
    co_return co_await std::move(sending);
}

// Brings the order in line with the cart before it is given back. The results are not looked at
// and no signals go out, since it uses the send methods and not the sync ones: a failed step does
// not hold up the next.
QCoro::Task<void> ActiveTableSessionNotifier::resendOnHandBack(std::vector<BagProductData> lines,
                                                               std::optional<std::int64_t> priceGroupId,
                                                               TableSessionMeta meta) {
    QPointer<ActiveTableSessionNotifier> self(this);
    if (!lines.empty()) {
        if (state().hasSession()) {
            // Notes go first: discounts and prices match items with the notes compared, and would
            // miss an item whose note is still the old one.
            auto notes = sendNotes(lines);
            co_await std::move(notes);
        }
        if (self && state().hasSession()) {
            auto discounts = sendDiscounts(lines);
            co_await std::move(discounts);
        }
        if (self && state().hasSession()) {
            // Prices come last of the three, since they may replace items by new ones; this is
            // also the last use of the lines, so they are moved.
            auto prices = sendPrices(std::move(lines), priceGroupId);
            co_await std::move(prices);
        }
    }
    if (self && state().hasSession() && (meta.updateCustomer || meta.updatePriceGroup || meta.updateDiscount)) {
        auto header = sendMeta(std::move(meta));
        co_await std::move(header);
    }
}

// The line still carries the old note, by which its items are found; the new one comes separately.
// Notes that differ just in outer blanks count as saved.
QCoro::Task<bool> ActiveTableSessionNotifier::syncProductNote(BagProductData line, QString note) {
    if (!state().hasSession())
        co_return false;
    const QString wanted = note.trimmed();
    const QString old = trimmedNote(line.note);
    if (wanted == old)
        co_return true;
    QPointer<ActiveTableSessionNotifier> self(this);
    auto sending = sendInTurn(
        itemUpdates(&TableSessionRepository::updateItemNotes, [&line, &wanted, &old](const TableSession &held) {
            // First the items with exactly the line's old note. The wider search below runs when
            // there are none and the line had no note, and it skips items that already have the
            // wanted text.
            std::vector<const TableSessionItem *> targets = matching(held, line, true);
            // A line without a note may stand for items that got theirs elsewhere.
            if (targets.empty() && old.isEmpty())
                for (const TableSessionItem *item : matching(held, line, false))
                    if (trimmedNote(item->note) != wanted)
                        targets.push_back(item);
            std::vector<Json> updates;
            for (const TableSessionItem *item : targets)
                updates.push_back(TableSessionItemUpdate::note(*item->id, noteOrNone(wanted)));
            return updates;
        }));
    const Sent sent = co_await std::move(sending);
    // Finding no item counts as not saved here, since the caller asked for a change that went
    // nowhere.
    co_return reached(self, sent, false);
}

QCoro::Task<bool> ActiveTableSessionNotifier::syncProductDiscount(BagProductData line, int discountType, double value) {
    if (!state().hasSession())
        co_return false;
    QPointer<ActiveTableSessionNotifier> self(this);
    auto sending = sendInTurn(itemUpdates(
        &TableSessionRepository::updateItemDiscounts, [&line, discountType, value](const TableSession &held) {
            std::vector<Json> updates;
            // The type and value come from the call, not from the line, which serves just to find
            // the items. An amount is split over them as in a batch.
            addDiscountUpdates(updates, matching(held, line, true), discountType, value);
            return updates;
        }));
    const Sent sent = co_await std::move(sending);
    co_return reached(self, sent, false);
}

QCoro::Task<bool> ActiveTableSessionNotifier::syncSessionMeta(TableSessionMeta meta) {
    if (!state().hasSession())
        co_return false;
    if (!meta.updateCustomer && !meta.updatePriceGroup && !meta.updateDiscount)
        co_return true;
    QPointer<ActiveTableSessionNotifier> self(this);
    auto sending = sendMeta(std::move(meta));
    const Sent sent = co_await std::move(sending);
    co_return reached(self, sent);
}

// Changes the order's header. The request carries no version, so it cannot run into a conflict and
// is not repeated.
QCoro::Task<ActiveTableSessionNotifier::Sent> ActiveTableSessionNotifier::sendMeta(TableSessionMeta meta) {
    QPointer<ActiveTableSessionNotifier> self(this);
    const std::uint64_t binding = m_binding;
    auto turning = takeTurn(binding);
    const TaskTurns::Turn turn = co_await std::move(turning);
    if (!turn || !state().hasSession())
        co_return Sent::dropped;
    // The flags say which parts are meant. Customer and price list are filled just when flagged,
    // so an empty id with its flag set differs from a part that is not to change.
    TableSessionMetaChange change;
    change.customer = meta.updateCustomer;
    if (meta.updateCustomer) {
        change.customerId = meta.customerId;
        change.customerName = meta.customerName;
    }
    change.priceList = meta.updatePriceGroup;
    if (meta.updatePriceGroup)
        change.priceListId = meta.sellingPriceGroupId;
    change.discount = meta.updateDiscount;
    change.discountType = meta.discountType;
    change.discountValue = meta.discountValue;
    change.discountAmount = meta.discount;
    const TableSession held = *state().session;
    auto sending = m_repository.updateMeta(held.id, std::move(change));
    ApiResult<TableSession> result = co_await std::move(sending);
    if (!isCurrent(self, binding))
        co_return Sent::dropped;
    std::optional<TableSession> answer = result.takeData();
    if (!answer)
        co_return failureOf(result);
    // Sent without a version: the answer holds whatever the server took meanwhile.
    noteChangesElsewhere(held, *answer);
    store(std::move(*answer));
    co_return Sent::applied;
}

// Runs a call on the session as it is when the turn comes, not as it was when asked. No value
// means that nothing was sent: the binding ended or no session is held.
QCoro::Task<std::optional<ApiResult<TableSession>>> ActiveTableSessionNotifier::callInTurn(std::uint64_t binding,
                                                                                           Call call) {
    auto turning = takeTurn(binding);
    const TaskTurns::Turn turn = co_await std::move(turning);
    if (!turn || !state().session)
        co_return std::nullopt;
    auto calling = call(*state().session);
    co_return co_await std::move(calling);
}

// Reads the bound order again and returns the held session, which after a failed read is the old
// copy. No value means there was no order, or it changed during the read.
QCoro::Task<std::optional<TableSession>> ActiveTableSessionNotifier::refreshSession() {
    if (!state().session)
        co_return std::nullopt;
    QPointer<ActiveTableSessionNotifier> self(this);
    const std::uint64_t binding = m_binding;
    auto reading = callInTurn(binding, [this](const TableSession &held) { return m_repository.getSession(held.id); });
    std::optional<ApiResult<TableSession>> result = co_await std::move(reading);
    if (!result || !isCurrent(self, binding))
        co_return std::nullopt;
    // A failed read leaves the held session as it was: nothing else is sent while this turn lasts.
    if (std::optional<TableSession> answer = result->takeData()) {
        // Copied before the answer is stored. Settling and comparing both work on the old and the
        // new order side by side, so store() comes last.
        const TableSession held = *state().session;
        settleUnsettled(*answer);
        noteChangesElsewhere(held, *answer);
        store(std::move(*answer));
    }
    tellChangesElsewhereWhenSettled();
    co_return state().session;
}

namespace {

// A missing bill means there is nothing to compare, and the close may go ahead.
bool holdsTheBill(const TableSession &session, const std::optional<std::vector<BagProductData>> &billed) {
    return !billed || TableSessionMapper::sameLineQuantities(TableSessionMapper::lineQuantities(*billed),
                                                             TableSessionMapper::lineQuantities(session));
}

// Gives an order that must not be closed the same type as the answer to a close. The caller can
// tell it by the session still being open.
QCoro::Task<ApiResult<TableSession>> answeredUnclosed(TableSession session) {
    co_return ApiResult<TableSession>::success(std::move(session));
}

} // namespace

// Closes an order for a paid bill if the order still holds what was billed. A bound order is
// closed in turn on the held version; any other is read first and closed on the version just read.
// No value means that the notifier went or the bound order changed meanwhile. A success whose
// session is still open means it was not closed.
QCoro::Task<std::optional<ApiResult<TableSession>>>
ActiveTableSessionNotifier::closeForPayment(std::int64_t sessionId, QString clientCloseUuid, QString invoiceRef,
                                            std::optional<std::vector<BagProductData>> billed) {
    QPointer<ActiveTableSessionNotifier> self(this);
    if (state().session && state().session->id == sessionId) {
        const std::uint64_t binding = m_binding;
        // The lambda holds copies of its arguments, since it runs later, when the turn has come.
        auto closing = callInTurn(binding, [this, clientCloseUuid, invoiceRef, billed](const TableSession &held) {
            // Checked in turn, right before the close: the held copy is the version the close is made on.
            if (held.isOpen() && !holdsTheBill(held, billed))
                return answeredUnclosed(held);
            return m_repository.closeSession(clientCloseUuid, held.version, held.id, invoiceRef);
        });
        std::optional<ApiResult<TableSession>> result = co_await std::move(closing);
        if (!result || !isCurrent(self, binding))
            co_return std::nullopt;
        if (const TableSession *answer = result->data()) {
            // The binding ends just on a real close. A session still open, or one from a conflict,
            // is stored as the newest copy, so that a further attempt uses its version.
            if (!answer->isOpen() && !answer->versionConflict)
                clear();
            else
                store(*answer);
        }
        co_return result;
    }
    auto reading = m_repository.getSession(sessionId);
    ApiResult<TableSession> read = co_await std::move(reading);
    if (!self)
        co_return std::nullopt;
    const TableSession *now = read.data();
    // A failed read, or an open order that differs from the bill, goes back as read and no close
    // is sent. An order closed already passes on to the close request with the same client id.
    if (!now || (now->isOpen() && !holdsTheBill(*now, billed)))
        co_return read;
    auto closing =
        m_repository.closeSession(std::move(clientCloseUuid), now->version, sessionId, std::move(invoiceRef));
    ApiResult<TableSession> result = co_await std::move(closing);
    if (!self)
        co_return std::nullopt;
    co_return result;
}

} // namespace tallyra
