#pragma once

#include <QCoroTask>

class QObject;

namespace tallyra {

class ProviderContainer;

// The cart's table order holds what another register changed, or moved to another order: the table's bag shows the
// order as the server now holds it. The cart's own lines keep their prices, discounts and notes where the order
// still holds their line; lines the cart lacks come as the server has them, lines the order lost go. Nothing is done
// while a change of the cart is on its way or the order's checkout is open: the holder tells again when the change
// ends, and followTableOrder runs it again when the checkout closes.
QCoro::Task<void> showTableOrderAsHeld(ProviderContainer &container);

// While `context` lives: shows the cart's table order as held each time the holder tells that it changed elsewhere,
// and once a checkout that held such a follow back closes.
void followTableOrder(ProviderContainer &container, QObject *context);

// At the save of a table's bill, on the order just read again: true when the table's bag held other line quantities
// than the server's copy and now shows that copy, its totals recomputed (the save stops there, for the cashier to
// look again); false when it held the same, or holds no table order.
QCoro::Task<bool> bringTableBillToOrder(ProviderContainer &container);

} // namespace tallyra
