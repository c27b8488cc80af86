#pragma once

#include "models/data/invoice.h"

#include <vector>

namespace tallyra {

// A page of the invoices list or a search result, in the order the invoices store returned them.
struct OrdersPaginateResponse {
    std::vector<Invoice> data;

    bool operator==(const OrdersPaginateResponse &) const = default;
};

} // namespace tallyra
