// Line quantities and notes of the selected bag.
#include "core/services/stock_quantity_service.h"
#include "core/services/table_session_mapper.h"
#include "core/storage/manual_cart_price_store.h"
#include "core/utils/async.h"
#include "presentation/components/app_alerts.h"
#include "presentation/pages/main/widgets/right_side/state/right_side_notifier.h"
#include "presentation/pages/main/widgets/tables/active_table_session_bridge.h"

#include <QDebug>
#include <QPointer>
#include <QWidget>

#include <cmath>

namespace tallyra {

namespace {

// Whether the line at a position is still the one a screen addressed, whatever its quantity, price or note.
bool sameLine(const BagProductData &a, const BagProductData &b) {
    return a.productId == b.productId && a.variantId == b.variantId && a.unitId == b.unitId && a.package == b.package &&
           a.subGroupDetails == b.subGroupDetails;
}

// The sign is tested before the cast to size_t, as -1 would otherwise turn into a huge index. On
// an empty list every index is refused.
template <class T>
bool isLineOf(const std::vector<T> &lines, int index) {
    return index >= 0 && size_t(index) < lines.size();
}

bool isLine(const std::vector<BagProductData> &lines, int index) {
    return isLineOf(lines, index);
}

} // namespace

// The sync runs beside the cart and its result is awaited by no one here, so the callers go on at
// once. What would put the cart back travels separately, as the tableUndo callback given to the
// session call.
void RightSideNotifier::startTableSessionSync(QCoro::Task<bool> sync) {
    spawn(std::move(sync), QStringLiteral("updating the table session"));
}

// Packs one cart change so that it can be reversed later. The amount is signed: positive for a
// quantity that was put on, negative for one that was taken off. The line is captured by value and
// the notifier through a QPointer, because the callback may run after the line has left the bag or
// the notifier is gone.
std::function<void()> RightSideNotifier::tableUndo(int bagIndex, BagProductData line, int position, double added) {
    return [self = QPointer<RightSideNotifier>(this), bagIndex, line = std::move(line), position, added] {
        if (self)
            self->takeBackTableChange(bagIndex, line, position, added);
    };
}

// Reverses by the amount that was changed, not by restoring an old quantity, so other edits made
// to the line meanwhile survive. Example: a line lowered from 3 to 2 has an added of -1, and 2 -
// (-1) gives 3 again. A raise from 2 to 3 has an added of 1, and 3 - 1 gives 2.
void RightSideNotifier::takeBackTableChange(int bagIndex, const BagProductData &line, int position, double added) {
    // A missing note and a blank one count as equal, as do notes that differ only in the spaces
    // around them.
    const QString note = line.note.value_or(QString()).trimmed();
    const auto sameNote = [&](const BagProductData &candidate) {
        return sameLine(candidate, line) && candidate.note.value_or(QString()).trimmed() == note;
    };
    const bool changed = changeStoredLines(bagIndex, [&](std::vector<BagProductData> &lines) {
        // The line the change went to: where it was, else by its note, and for an add (which goes to the first
        // line of the same product and modifiers) by those alone.
        std::optional<std::size_t> at;
        // The position is tried first because two lines can match in product and note, and then
        // only the place tells which one was changed.
        if (isLine(lines, position) && sameNote(lines[size_t(position)]))
            at = size_t(position);
        for (std::size_t index = 0; !at && index < lines.size(); ++index)
            if (sameNote(lines[index]))
                at = index;
        for (std::size_t index = 0; !at && added > 0 && index < lines.size(); ++index)
            if (sameLine(lines[index], line))
                at = index;
        if (at) {
            // Subtracting a negative amount puts the quantity back. What is left is compared with
            // a tolerance, as sums of doubles can end slightly above 0 and would keep an empty
            // line in the bag. Example: a raise of 1 taken back from a line that now holds 1
            // leaves 0, and the line goes.
            const double left = lines[*at].quantity.value_or(0) - added;
            if (left <= TableSessionMapper::tolerance)
                lines.erase(lines.begin() + std::ptrdiff_t(*at));
            else
                lines[*at] = lines[*at].copyWith({.quantity = left});
            return true;
        }
        // An addition whose line has gone from the bag has nothing more to take back. Only a
        // removal goes on from here, to put its line in again.
        if (added >= 0)
            return false;
        // The bag may have become shorter since the removal, so the place is held within it:
        // position 4 in a bag of 2 lines becomes 2, the end. The line returns with the amount
        // taken off, not with the quantity stored in the copy.
        const std::size_t place = std::min(std::size_t(std::max(position, 0)), lines.size());
        lines.insert(lines.begin() + std::ptrdiff_t(place), line.copyWith({.quantity = -added}));
        return true;
    });
    if (!changed)
        return;
    fetchBags();
    spawn(fetchCarts({.isNotLoading = true}), QStringLiteral("recomputing the cart totals"));
}

// Callers ask in two ways. A raise passes the extra quantity and no line index; a typed quantity
// passes 0 together with the line index and the absolute quantity wanted. False means refused, and
// is returned only after the alert, if one could be shown, has been awaited.
QCoro::Task<bool> RightSideNotifier::stockAllows(QWidget *context, int bagIndex, BagProductData line, double quantity,
                                                 std::optional<int> lineIndex, std::optional<double> absoluteQuantity) {
    // Without a product id there is no stock to look up, so the line passes unchecked.
    if (!line.productId)
        co_return true;
    QPointer<QWidget> screen(context);
    auto checking = StockQuantityService(m_storage).canAddQuantity(bagIndex, line.product, *line.productId,
                                                                   line.package, quantity, lineIndex, absoluteQuantity);
    const StockCheckResult result = co_await std::move(checking);
    if (result.allowed)
        co_return true;
    // The widget may have been destroyed during the check. The refusal still stands then, just
    // without its alert.
    if (screen) {
        auto alerting = AppAlerts::showInsufficientStockAlert(screen);
        co_await std::move(alerting);
    }
    co_return false;
}

// True means the addition is refused and the cashier has been told why, so a caller only has to
// stop.
bool RightSideNotifier::refusesAddition(QWidget *context, int bagIndex) const {
    const std::optional<QString> refusal = lineAddRefusal(bagIndex);
    if (refusal)
        AppAlerts::showSnackBar(context, *refusal, true);
    return refusal.has_value();
}

// Works out, after a wait, which bag an action begun at the given start belongs to now. The index
// is rewritten only when nothing is refused, so callers must read the lines through it afterwards
// and not through an index kept from before the wait.
bool RightSideNotifier::refusesMovedBag(QWidget *context, const AddStart &start, int &bagIndex) const {
    const AddPlace place = addPlace(start);
    if (place.refusal) {
        AppAlerts::showSnackBar(context, *place.refusal, true);
        return true;
    }
    bagIndex = place.bagIndex;
    return false;
}

// Tries the quantity on a copy of the bag's lines, so nothing is stored whatever the answer. The
// whole list goes to the refund rule, not just the one line. An index outside the bag counts as
// not refused; the callers have looked the line up before.
bool RightSideNotifier::refusesRefundQuantity(QWidget *context, int bagIndex, int lineIndex, double quantity) {
    std::vector<BagProductData> lines = storedLines(bagIndex);
    if (!isLine(lines, lineIndex))
        return false;
    lines[size_t(lineIndex)].quantity = quantity;
    const std::optional<QString> refusal = refundRefusal(lines);
    if (refusal)
        AppAlerts::showSnackBar(context, *refusal, true);
    return refusal.has_value();
}

// Raises a line by 1 in two passes: the refusals are asked before the stock check and, where the
// bag or line may have changed, again after it. Storage is written only after the last wait, so a
// refused raise leaves the cart as it was.
QCoro::Task<void> RightSideNotifier::increaseProductCount(QWidget *context, int lineIndex) {
    QPointer<RightSideNotifier> self(this);
    // The cart's page pressed goes with its bag, which may leave during the stock check: a refusal then is said in
    // its window.
    QPointer<QWidget> screen(context ? context->window() : nullptr);
    // Taken before the first wait, because refusesMovedBag needs to know where the raise began.
    const AddStart start = addStart(state().selectedBagIndex);
    int bagIndex = start.bagIndex;
    const std::optional<BagProductData> stored = storedLine(bagIndex, lineIndex);
    if (!stored)
        co_return;
    const BagProductData line = *stored;
    // The refund rule is given the total the line would reach, while the stock check below is
    // given just the step: for a line of 2 that is 3 here and 1 there.
    if (refusesAddition(context, bagIndex) ||
        refusesRefundQuantity(context, bagIndex, lineIndex, line.quantity.value_or(0) + 1))
        co_return;
    auto checking = stockAllows(context, bagIndex, line, 1, std::nullopt, std::nullopt);
    // The notifier must be tested right after the wait, before any member is used, since it may
    // have been destroyed meanwhile.
    if (!co_await std::move(checking) || !self)
        co_return;
    // The lines may have changed during the check: the raise goes to them as they are now, and only when the
    // position still holds the line that was checked, in the table's bag it began on.
    if (refusesMovedBag(screen, start, bagIndex))
        co_return;
    const std::optional<BagProductData> now = storedLine(bagIndex, lineIndex);
    if (!now || !sameLine(*now, line) || refusesAddition(screen, bagIndex))
        co_return;
    const Batch batch(*this);
    // The summary stocks run parallel to the lines by index but may be shorter, so the position is
    // checked here as well.
    changeSummaryStocks([lineIndex](std::vector<Product> &stocks) {
        if (isLineOf(stocks, lineIndex))
            stocks[size_t(lineIndex)] =
                stocks[size_t(lineIndex)].copyWith({.quantity = stocks[size_t(lineIndex)].quantity.value_or(0) + 1});
    });
    BagProductData changed;
    changeStoredLines(bagIndex, [&](std::vector<BagProductData> &current) {
        // The index needs no new check: storedLine found a line there just above, and no wait lies
        // between.
        BagProductData &target = current[size_t(lineIndex)];
        target = target.copyWith({.quantity = target.quantity.value_or(0) + 1});
        // The raised line is kept for the session call and for the undo, which finds its line
        // again by product, modifiers and note.
        changed = target;
        return true;
    });
    fetchBags();
    if (auto *session = tableSessionOf(bagIndex))
        startTableSessionSync(session->syncAddedProduct(changed, state().selectedPriceGroupId, 1,
                                                        tableUndo(bagIndex, changed, lineIndex, 1)));
    scheduleRecompute(raiseRecomputeDelay);
}

// Lowering a line asks neither the stock nor the refusals and has no wait, so the position stays
// valid throughout.
void RightSideNotifier::decreaseProductCount(int lineIndex) {
    const int bagIndex = state().selectedBagIndex;
    const std::optional<BagProductData> stored = storedLine(bagIndex, lineIndex);
    if (!stored)
        return;
    // A recomputation still pending would work for the quantity before this change; a new one is
    // scheduled at the end.
    cancelRecompute();
    const BagProductData line = *stored;
    const Batch batch(*this);
    // A line without a quantity counts as 1, so it is removed and 1 is taken off the session.
    const double quantity = line.quantity.value_or(1);
    // A line of 1 or less (a weighed 0.5) goes rather than drop to 0 or below.
    const bool removes = quantity <= 1;
    changeSummaryStocks([lineIndex, removes](std::vector<Product> &stocks) {
        if (!isLineOf(stocks, lineIndex))
            return;
        // Both lists must drop the same position. Otherwise every later stock would stand beside
        // the wrong line.
        if (removes)
            stocks.erase(stocks.begin() + lineIndex);
        else
            stocks[size_t(lineIndex)] =
                stocks[size_t(lineIndex)].copyWith({.quantity = stocks[size_t(lineIndex)].quantity.value_or(0) - 1});
    });
    changeStoredLines(bagIndex, [&](std::vector<BagProductData> &current) {
        if (removes)
            current.erase(current.begin() + lineIndex);
        else
            current[size_t(lineIndex)] = current[size_t(lineIndex)].copyWith({.quantity = quantity - 1});
        return true;
    });
    if (auto *session = tableSessionOf(bagIndex)) {
        // The session gives up what the cart really lost: 0.5 for a removed line of 0.5, but 1 for
        // a line lowered from 3 to 2. The undo gets the same amount negated.
        const double taken = removes ? quantity : 1;
        startTableSessionSync(session->syncRemovedQuantity(line.productId, line.variantId, taken,
                                                           tableUndo(bagIndex, line, lineIndex, -taken)));
    }
    fetchBags();
    scheduleRecompute(lowerRecomputeDelay);
}

// Removes the line whatever its quantity; a typed quantity of 0 or less ends here too.
void RightSideNotifier::deleteProductCount(int lineIndex) {
    const int bagIndex = state().selectedBagIndex;
    const std::optional<BagProductData> stored = storedLine(bagIndex, lineIndex);
    if (!stored)
        return;
    // A copy, because the line is erased from storage before the session call and its undo need
    // it.
    const BagProductData line = *stored;
    {
        // The recomputation below starts after the screens have the line gone, as its own change.
        const Batch batch(*this);
        changeSummaryStocks([lineIndex](std::vector<Product> &stocks) {
            if (isLineOf(stocks, lineIndex))
                stocks.erase(stocks.begin() + lineIndex);
        });
        changeStoredLines(bagIndex, [&](std::vector<BagProductData> &current) {
            current.erase(current.begin() + lineIndex);
            return true;
        });
        fetchBags();
    }
    spawn(fetchCarts({.isNotLoading = true}), QStringLiteral("recomputing the cart totals"));
    // A line without a quantity has nothing to take off the session.
    if (auto *session = tableSessionOf(bagIndex); session && line.quantity.value_or(0) > 0)
        startTableSessionSync(session->syncRemovedQuantity(line.productId, line.variantId, *line.quantity,
                                                           tableUndo(bagIndex, line, lineIndex, -*line.quantity)));
}

// Sets a line to an absolute quantity. NaN and infinity are ignored, and 0 or less deletes the
// line. The rest follows the two passes of increaseProductCount, with a wait for the stock check
// in between.
QCoro::Task<void> RightSideNotifier::setProductQuantity(QWidget *context, int lineIndex, double quantity) {
    if (!std::isfinite(quantity))
        co_return;
    if (quantity <= 0) {
        deleteProductCount(lineIndex);
        co_return;
    }
    QPointer<RightSideNotifier> self(this);
    // The page typed into may be built again (the language button) during the stock check: a refusal then is said
    // in its window.
    QPointer<QWidget> screen(context ? context->window() : nullptr);
    const AddStart start = addStart(state().selectedBagIndex);
    int bagIndex = start.bagIndex;
    const std::optional<BagProductData> stored = storedLine(bagIndex, lineIndex);
    if (!stored)
        co_return;
    const BagProductData line = *stored;
    // Lowering a line is allowed even where additions are refused, so that refusal is asked only
    // for a raise. The refund rule is asked in both directions.
    const bool raises = quantity > line.quantity.value_or(0);
    if ((raises && refusesAddition(context, bagIndex)) || refusesRefundQuantity(context, bagIndex, lineIndex, quantity))
        co_return;
    // The line's index goes along with the full new quantity and a step of 0, since the typed
    // number replaces what the line holds and is not added to it.
    auto checking = stockAllows(context, bagIndex, line, 0, lineIndex, quantity);
    if (!co_await std::move(checking) || !self || refusesMovedBag(screen, start, bagIndex))
        co_return;
    const std::optional<BagProductData> now = storedLine(bagIndex, lineIndex);
    if (!now || !sameLine(*now, line) || (raises && refusesAddition(screen, bagIndex)))
        co_return;
    const Batch batch(*this);
    changeSummaryStocks([lineIndex, quantity](std::vector<Product> &stocks) {
        if (isLineOf(stocks, lineIndex))
            stocks[size_t(lineIndex)] = stocks[size_t(lineIndex)].copyWith({.quantity = quantity});
    });
    // The old quantity is read from the line as it is at the change, not from the copy made before
    // the stock check. If the line went from 2 to 3 during the check and 5 was typed, the session
    // must get 2 more, not 3.
    double old = 0;
    BagProductData changed;
    changeStoredLines(bagIndex, [&](std::vector<BagProductData> &current) {
        BagProductData &target = current[size_t(lineIndex)];
        old = target.quantity.value_or(0);
        target = target.copyWith({.quantity = quantity});
        changed = target;
        return true;
    });
    fetchBags();
    if (auto *session = tableSessionOf(bagIndex)) {
        // The session is told of differences, not totals. From 3 to 5 it adds 2; from 3 to 1 it
        // removes 2, and the undo gets -2, so 1 - (-2) brings back 3. An unchanged quantity sends
        // nothing.
        const double difference = quantity - old;
        if (difference > 0)
            startTableSessionSync(session->syncAddedProduct(changed, state().selectedPriceGroupId, difference,
                                                            tableUndo(bagIndex, changed, lineIndex, difference)));
        else if (difference < 0)
            startTableSessionSync(session->syncRemovedQuantity(line.productId, line.variantId, -difference,
                                                               tableUndo(bagIndex, changed, lineIndex, difference)));
    }
    scheduleRecompute(raiseRecomputeDelay);
}

// The text goes only into the state; no stored bag is written here.
void RightSideNotifier::setNote(QString text) {
    update([&](RightSideState &next) { next.comment = std::move(text); });
}

void RightSideNotifier::setProductNote(int lineIndex, QString note) {
    // The session call needs the line with its old note as well as the new text. The second copy
    // is filled only when the line existed, and so also tells below whether anything changed.
    std::optional<BagProductData> before;
    std::optional<BagProductData> after;
    const int bagIndex = state().selectedBagIndex;
    changeStoredLines(bagIndex, [&](std::vector<BagProductData> &lines) {
        if (!isLine(lines, lineIndex))
            return false;
        before = lines[size_t(lineIndex)];
        lines[size_t(lineIndex)] = before->copyWith({.note = note});
        after = lines[size_t(lineIndex)];
        return true;
    });
    if (!after)
        return;
    ActiveTableSession *session = tableSessionOf(bagIndex);
    // The key of a hand-priced line holds its note, so the session's mark must follow the new note.
    if (session && after->priceOverridden && m_storage.preferences()) {
        if (const auto sessionId = session->sessionId()) {
            try {
                // A failed write is only logged: the note is already stored in the bag and stays
                // there.
                ManualCartPriceStore(m_storage.preferences()).mark(*sessionId, *after);
            } catch (const KeyValueStoreError &e) {
                qWarning().noquote() << "The hand-typed price of the line could not be remembered:" << e.what();
            }
        }
    }
    const auto bags = m_storage.bagList();
    update([&](RightSideState &next) { next.bags = SharedList<BagData>(bags); });
    if (session)
        startTableSessionSync(session->syncProductNote(*before, note));
}

} // namespace tallyra
