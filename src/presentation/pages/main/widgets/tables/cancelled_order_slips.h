#pragma once

#include "core/services/kitchen_print_outcome.h"
#include "models/data/table_session.h"

#include <QCoroTask>
#include <QString>

namespace tallyra {

class ActiveTableSessionNotifier;
class ProviderContainer;

// What the kitchen hears when a table order is cancelled from the floor: the cancel slip of each line it was told
// of, on the kitchen printer of the line's main category, as when those lines are cleared at the register.
class CancelledOrderSlips {
public:
    CancelledOrderSlips() = delete;

    // The order as the kitchen knows it: the server's copy `held`, but where the cart of this register is bound to
    // that order, without what the cart changed on it and has not handed back to the kitchen yet. Lines others
    // changed were printed where they were changed, and count as told.
    static TableSession toldToKitchen(const TableSession &held, const ActiveTableSessionNotifier &bound);
    // What the cart of this register took off the order it is bound to and has not told the kitchen yet, per line:
    // the cancel slip of another register, which knows only the server's order, leaves it in the kitchen.
    static TableSession untoldCuts(const ActiveTableSessionNotifier &bound);
    // Prints the cancel slips of the lines of `told` (what the kitchen was told of the cancelled order, above), under
    // `tableLabel`, when the kitchen split is on and the user's changes of an order print. Never throws; the outcome
    // says what did not print.
    static QCoro::Task<KitchenPrintOutcome> print(ProviderContainer &container, TableSession told, QString tableLabel);
};

} // namespace tallyra
