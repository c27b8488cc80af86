/*
 * Compares what a bag asks of a product with the stock on record, and moves that stock after a
 * sale or a refund. The members that need the cart or the settings hand over to static
 * counterparts taking the storage pointer, so the storage must outlive a running check. A single
 * add goes through `enforced`, then the stock read, then the cart's reservation; a whole bag is
 * totalled by product first and compared in one pass. Sales and refunds meet in `applyDetails` and
 * differ there by sign. Failed database calls are logged and turned into a fallback answer.
 */
#include "core/services/stock_quantity_service.h"

#include "DB/product_storing_database.h"
#include "DB/products_database.h"
#include "core/storage/local_storage.h"
#include "core/utils/crash_logger.h"

#include <QDebug>

#include <unordered_map>

namespace tallyra {

namespace {

// Product ids in the order their first line appears, each with what its lines add up to.
template <class Entry>
struct ByProduct {
    // Kept beside the map because an unordered_map promises no iteration order.
    std::vector<std::int64_t> order;
    std::unordered_map<std::int64_t, Entry> entries;

    // The id is recorded only when its entry is new, so `order` holds each id once however many
    // lines name it. The reference stays good when later ids are added, since unordered_map does
    // not move its elements.
    Entry &at(std::int64_t productId) {
        auto [it, added] = entries.try_emplace(productId);
        if (added)
            order.push_back(productId);
        return it->second;
    }
};

} // namespace

// The requested quantity, the cart's reservation and the bag totals all pass through this one
// conversion, so both sides of a comparison are in the same unit.
double StockQuantityService::defaultUnits(std::optional<double> quantity, std::optional<double> unitSize) {
    return ProductStoringDatabase::defaultUnits(quantity, unitSize);
}

bool StockQuantityService::oversellingAllowed(LocalStorage *storage) {
    const Setting *settings = storage->cachedSettings();
    return settings && settings->overselling == 1;
}

bool StockQuantityService::allowOverselling() const {
    return oversellingAllowed(m_storage);
}

// Callers compare the answer with 1, so a missing row, an empty mark and a failed read all leave
// the product treated as one that keeps stock.
QCoro::Task<std::optional<std::int64_t>> StockQuantityService::readProductIsService(std::int64_t productId) {
    try {
        auto reading = ProductsDatabase::instance().readProduct(productId);
        const std::optional<Product> product = co_await std::move(reading);
        co_return product ? product->isService : std::nullopt;
    } catch (const std::exception &e) {
        qDebug().noquote() << "stock: the product" << productId << "could not be read:" << e.what();
        co_return std::nullopt;
    }
}

QCoro::Task<bool> StockQuantityService::shouldEnforceStock(std::optional<Product> product) const {
    return enforced(m_storage, std::move(product));
}

// Runs from the cheapest test to the dearest: cached settings, the record in hand, then the
// database.
QCoro::Task<bool> StockQuantityService::enforced(LocalStorage *storage, std::optional<Product> product) {
    if (oversellingAllowed(storage))
        co_return false;
    if (product && product->isService == 1)
        co_return false;
    // A record not marked as a service is still looked up by its id, and the row's mark of 1 is
    // enough to lift the check. Without an id there is nothing to look up and the stock is
    // enforced.
    if (product && product->id) {
        auto reading = readProductIsService(*product->id);
        if (co_await std::move(reading) == 1)
            co_return false;
    }
    co_return true;
}

QCoro::Task<double> StockQuantityService::availableDefaultQty(std::int64_t productId) {
    try {
        auto reading = ProductStoringDatabase::instance().readByProductId(productId);
        const std::optional<ProductStoring> stored = co_await std::move(reading);
        // A stored row decides even when its quantity is 0; only a missing row or a failed read
        // goes on to the product's own quantity.
        if (stored)
            co_return stored->quantity;
    } catch (const std::exception &e) {
        qDebug().noquote() << "stock: the stock row of" << productId << "could not be read:" << e.what();
    }
    try {
        auto reading = ProductsDatabase::instance().readProduct(productId);
        const std::optional<Product> product = co_await std::move(reading);
        co_return product ? product->quantity.value_or(0.0) : 0.0;
    } catch (const std::exception &e) {
        qDebug().noquote() << "stock: the product" << productId << "could not be read:" << e.what();
        co_return 0.0;
    }
}

double StockQuantityService::cartReservedDefaultQty(int bagIndex, std::optional<int> excludeLine,
                                                    std::int64_t productId) const {
    return reservedIn(m_storage, bagIndex, excludeLine, productId);
}

double StockQuantityService::reservedIn(LocalStorage *storage, int bagIndex, std::optional<int> excludeLine,
                                        std::int64_t productId) {
    const auto bags = storage->bagList();
    if (bagIndex < 0 || size_t(bagIndex) >= bags->size())
        return 0.0;
    const auto &lines = (*bags)[size_t(bagIndex)].bag_products;
    if (!lines)
        return 0.0;
    double held = 0.0;
    for (size_t i = 0; i < lines->size(); ++i) {
        const BagProductData &line = (*lines)[i];
        // A negative index becomes a huge value in the cast and so matches no line.
        if (excludeLine && size_t(*excludeLine) == i)
            continue;
        // A line without a product id never equals the id asked for. A line of 2 in packages of 6
        // adds 12.
        if (line.productId == productId)
            held += defaultUnits(line.quantity, line.package);
    }
    return held;
}

QCoro::Task<StockCheckResult> StockQuantityService::canAddQuantity(int bagIndex, std::optional<Product> product,
                                                                   std::int64_t productId,
                                                                   std::optional<double> unitSize, double quantity,
                                                                   std::optional<int> excludeLineIndex,
                                                                   std::optional<double> absoluteLineQty) const {
    // An absolute quantity replaces `quantity` and needs the line's index with it, or the line's
    // old amount counts twice. With 10 in stock and a line going from 4 to 9, leaving the line out
    // compares 9 with 10 and passes; counting it would compare 9 with 6.
    return check(m_storage, bagIndex, std::move(product), productId,
                 defaultUnits(absoluteLineQty.value_or(quantity), unitSize), excludeLineIndex);
}

QCoro::Task<StockCheckResult> StockQuantityService::check(LocalStorage *storage, int bagIndex,
                                                          std::optional<Product> product, std::int64_t productId,
                                                          double requested, std::optional<int> excludeLineIndex) {
    auto enforcing = enforced(storage, std::move(product));
    if (!co_await std::move(enforcing))
        co_return StockCheckResult{true};
    auto reading = availableDefaultQty(productId);
    const double available = co_await std::move(reading);
    // The cart is read after the wait, so a line added meanwhile counts.
    const double held = reservedIn(storage, bagIndex, excludeLineIndex, productId);
    // With 10 available and 7 held, a request for 3 passes and one for 4 does not. A stock read
    // that failed arrives here as 0, so a positive request is refused.
    co_return StockCheckResult{requested <= available - held + tolerance};
}

QCoro::Task<bool> StockQuantityService::canCheckoutBag(int bagIndex) const {
    return checkBag(m_storage, bagIndex);
}

// Checks the bag as it stood at the call: the needs are copied out before the one wait, so lines
// added during the read are not seen.
QCoro::Task<bool> StockQuantityService::checkBag(LocalStorage *storage, int bagIndex) {
    if (oversellingAllowed(storage))
        co_return true;
    const auto bags = storage->bagList();
    if (bagIndex < 0 || size_t(bagIndex) >= bags->size())
        co_return true;
    const auto &lines = (*bags)[size_t(bagIndex)].bag_products;
    if (!lines || lines->empty())
        co_return true;
    struct Need {
        double units = 0;
        std::optional<Product> product;
    };
    ByProduct<Need> needs;
    for (const BagProductData &line : *lines) {
        if (!line.productId)
            continue;
        // Lines of one product are added up before comparing, since each could fit alone while
        // together they do not: 4 single units and one package of 6 need 10, which 9 in stock
        // cannot cover.
        Need &need = needs.at(*line.productId);
        need.units += defaultUnits(line.quantity, line.package);
        // The first line that carries a product record supplies it for the product; records on
        // later lines are not consulted.
        if (!need.product)
            need.product = line.product;
    }
    // A service by its line keeps no stock; the store's word on the others comes with their stock.
    std::vector<std::int64_t> checked;
    for (const std::int64_t productId : needs.order) {
        const std::optional<Product> &product = needs.entries.at(productId).product;
        if (!(product && product->isService == 1))
            checked.push_back(productId);
    }
    // A bag of nothing but services, or of lines without a product id, passes without a database
    // read.
    if (checked.empty())
        co_return true;
    // The whole bag's stock and service marks in one read, so a long bag costs one trip to the database.
    std::vector<std::optional<double>> available;
    try {
        auto reading = ProductStoringDatabase::instance().availableQuantities(checked);
        available = co_await std::move(reading);
    } catch (const std::exception &e) {
        qDebug().noquote() << "stock: the stock of the bag could not be read:" << e.what();
        // Unknown stock refuses the checkout, in line with single adds, where a failed read counts
        // as 0.
        co_return false;
    }
    // Answers pair with `checked` by position, so that list must keep its order between the read
    // and this loop. A product with an empty answer is not limited.
    for (size_t i = 0; i < checked.size() && i < available.size(); ++i)
        if (available[i] && needs.entries.at(checked[i]).units > *available[i] + tolerance)
            co_return false;
    co_return true;
}

QCoro::Task<std::map<std::int64_t, double>> StockQuantityService::applySaleFromInvoice(Invoice invoice) const {
    return applyDetails(invoice.invoiceDetails.value_or(std::vector<InvoiceDetails>{}), -1.0);
}

// Refund lines are turned into invoice lines so that both directions share one path; a refund
// without lines gives an empty list.
QCoro::Task<std::map<std::int64_t, double>> StockQuantityService::applyRefund(Refund refund) const {
    std::vector<InvoiceDetails> lines;
    if (refund.refundDetails)
        for (const RefundDetails &line : *refund.refundDetails)
            lines.push_back(line.toInvoiceDetail());
    return applyDetails(std::move(lines), 1.0);
}

// Takes the lines by value because the coroutine may outlive the caller's copy. `sign` is -1 to
// take stock out and 1 to put it back.
QCoro::Task<std::map<std::int64_t, double>> StockQuantityService::applyDetails(std::vector<InvoiceDetails> lines,
                                                                               double sign) {
    try {
        auto adjusting = ProductStoringDatabase::instance().applyMoves(ProductStoringDatabase::movesOf(lines, sign));
        co_return co_await std::move(adjusting);
    } catch (const std::exception &e) {
        // The sale or refund stays saved; the stock is left as it was.
        qDebug().noquote() << QStringLiteral("stock adjust failed: %1\n%2")
                                  .arg(QString::fromUtf8(e.what()), currentStackTrace().value_or(QString()));
        // Failure is answered with an empty map instead of an exception, so a caller cannot tell
        // from the map alone that the write failed.
        co_return std::map<std::int64_t, double>{};
    }
}

} // namespace tallyra
