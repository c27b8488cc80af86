#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

namespace tallyra {

class ProviderContainer;

// Hands the cart back to its table: sends the selected bag's notes, discounts and prices and the sale's customer,
// price list and invoice discount to the session one after another; starts the kitchen print of what changed
// since the session was bound; takes the table's bag out of the cart (closing an emptied session that has no
// active item left); unbinds the session and opens the tables floor. After the sends it stops when `screen` is
// gone. The touch footer and the keyboard page's continue both use it.
QCoro::Task<void> backToTables(ProviderContainer &container, QPointer<QWidget> screen);

} // namespace tallyra
