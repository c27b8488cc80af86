#pragma once

#include "models/data/bag_data.h"
#include "models/data/invoice.h"
#include "models/data/invoice_details.h"
#include "models/data/product.h"
#include "models/data/refund.h"

#include <QCoroTask>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace tallyra {

class LocalStorage;

// The answer of a stock check for an add or a typed quantity.
struct StockCheckResult {
    bool allowed = true;

    bool operator==(const StockCheckResult &) const = default;
};

// Keeps the register from selling more than the local stock holds, and writes the stock back after a sale or a
// refund. Everything is counted in the product's default unit: a line quantity times the line's unit size (a
// missing, zero or negative unit size counts as 1). Service products have no stock; with overselling allowed
// nothing is checked, but the stock is still written back. Holds no state: the stock is in `product_storing`
// (else the `products` row), the cart in the stored bags of `storage`, the overselling switch in its cached
// settings.
class StockQuantityService {
public:
    // A need may pass the available stock by this much, so that rounding of fractional quantities never refuses
    // an exact fit.
    static constexpr double tolerance = 1e-9;

    explicit StockQuantityService(LocalStorage &storage)
        : m_storage(&storage) {}

    // `quantity` (none counts as 0) in default units.
    static double defaultUnits(std::optional<double> quantity, std::optional<double> unitSize);

    // The cached settings' `overselling` is 1; without settings it is not.
    bool allowOverselling() const;
    // The `isService` of the product's row; none without a row or when the read fails.
    static QCoro::Task<std::optional<std::int64_t>> readProductIsService(std::int64_t productId);
    // Whether the product's stock is checked: not with overselling, not for a service (by the record, else by
    // its row); otherwise yes, also for no product at all.
    QCoro::Task<bool> shouldEnforceStock(std::optional<Product> product) const;
    // The `product_storing` quantity, else the `products` row's, else 0; a read that fails counts as 0.
    static QCoro::Task<double> availableDefaultQty(std::int64_t productId);
    // What the stored bag at `bagIndex` holds of the product in default units, leaving out the line at
    // `excludeLine`; 0 for a bag that is not stored.
    double cartReservedDefaultQty(int bagIndex, std::optional<int> excludeLine, std::int64_t productId) const;
    // Whether `quantity` more of the product, in packages of `unitSize`, may go into the bag. With
    // `absoluteLineQty` the line `excludeLineIndex` is to hold that quantity in total instead.
    QCoro::Task<StockCheckResult> canAddQuantity(int bagIndex, std::optional<Product> product, std::int64_t productId,
                                                 std::optional<double> unitSize, double quantity,
                                                 std::optional<int> excludeLineIndex = std::nullopt,
                                                 std::optional<double> absoluteLineQty = std::nullopt) const;
    // Whether the whole bag fits the stock, each product's lines together; modifiers are not counted. True for
    // a bag that is not stored or has no lines.
    QCoro::Task<bool> canCheckoutBag(int bagIndex) const;

    // Lowers the stock by a saved sale's lines, modifier lines included, in a transaction of its own; answers the
    // new stored quantity of each product written. The checkout does not use it: it saves a document and its
    // stock in one transaction (StockEffect).
    QCoro::Task<std::map<std::int64_t, double>> applySaleFromInvoice(Invoice invoice) const;
    // Raises the stock by a saved refund's lines.
    QCoro::Task<std::map<std::int64_t, double>> applyRefund(Refund refund) const;

private:
    // The coroutines keep only the storage, never this service: a caller may let the service go while they run.
    static bool oversellingAllowed(LocalStorage *storage);
    static double reservedIn(LocalStorage *storage, int bagIndex, std::optional<int> excludeLine,
                             std::int64_t productId);
    static QCoro::Task<bool> enforced(LocalStorage *storage, std::optional<Product> product);
    static QCoro::Task<StockCheckResult> check(LocalStorage *storage, int bagIndex, std::optional<Product> product,
                                               std::int64_t productId, double requested,
                                               std::optional<int> excludeLineIndex);
    static QCoro::Task<bool> checkBag(LocalStorage *storage, int bagIndex);
    static QCoro::Task<std::map<std::int64_t, double>> applyDetails(std::vector<InvoiceDetails> lines, double sign);

    LocalStorage *m_storage;
};

} // namespace tallyra
