#pragma once

#include "models/data/permission.h"

#include <QCoroTask>

#include <optional>

class QWidget;

namespace tallyra {

class ProviderContainer;

// The rules every cart line control asks before it changes a line, shared by the touch cart and the keyboard table.

// True, with the "waiter_add_only_mode" toast over `context`, when the signed-in waiter may only add to the cart of
// the loaded table session (whatever its status). Reductions, deletes, prices and discounts ask it; notes never do.
bool refusedByAddOnly(ProviderContainer &container, QWidget *context);

// True when the user's rights are loaded and allow typing a line's price.
bool mayEditLinePrices(ProviderContainer &container);

// The user's rights; while they load, one short wait and a second look. None when they are missing or failed.
QCoro::Task<std::optional<Permission>> readLineRights(ProviderContainer &container);

} // namespace tallyra
