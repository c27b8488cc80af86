#pragma once

class QObject;

namespace tallyra {

class ActiveTableSessionNotifier;
class TablesFloorNotifier;

// While `context` lives, every poll the floor has answered that no longer lists the order bound to the cart as
// open, or lists a newer version of it, has the cart's holder read that order again, so that an order closed or
// cancelled at another register is known in the cart (ActiveTableSessionState::orderClosedElsewhere), and one another
// register changed is shown as the server holds it (ActiveTableSessionNotifier::orderChangedElsewhere), without
// waiting for the cart's next change. A poll alone never unbinds: it may have been answered before the order was
// opened.
void watchBoundOrder(TablesFloorNotifier &floor, ActiveTableSessionNotifier &table, QObject *context);

} // namespace tallyra
