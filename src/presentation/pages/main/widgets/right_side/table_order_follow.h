#pragma once

#include <QCoroTask>

namespace tallyra {

class ProviderContainer;

// The cart's table order holds what another register changed, or moved to another order: the table's bag shows the
// order as the server now holds it. The cart's own lines keep their prices, discounts and notes where the order
// still holds their line; lines the cart lacks come as the server has them, lines the order lost go. Nothing is done
// while a change of the cart is on its way or the order's checkout is open (the change, once answered, tells again).
QCoro::Task<void> showTableOrderAsHeld(ProviderContainer &container);

} // namespace tallyra
