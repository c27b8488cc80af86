#pragma once

#include "models/data/bag_data.h"
#include "models/data/bag_product_data.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tallyra {

// The header values of a session that a change of the cart sends; only the groups whose flag is set are sent.
struct TableSessionMeta {
    bool updateCustomer = false;
    std::optional<std::int64_t> customerId; // none with updateCustomer clears the session's customer
    std::optional<QString> customerName;
    bool updatePriceGroup = false;
    std::optional<std::int64_t> sellingPriceGroupId;
    bool updateDiscount = false;
    int discountType = 0; // 0 amount, 1 percent
    double discountValue = 0;
    std::optional<double> discount; // the amount of an amount discount, none for a percent
};

// Takes a change of a line's quantity back out of the cart.
using CartUndo = std::function<void()>;

// The table session bound to the cart, as the sale engine reaches it: what the holder of the active table
// session does for it. Every sync sends nothing and answers false while no session is open; the sale engine
// starts them without waiting and never uses their answers. A quantity change the server does not take comes
// back through its undo, which the holder calls while the session is still bound, so that the cart never shows
// what the server does not hold.
class ActiveTableSession {
public:
    virtual ~ActiveTableSession() = default;

    // A session is held and its status is "open".
    virtual bool hasActiveSession() const = 0;
    // The id of the held session, or none.
    virtual std::optional<std::int64_t> sessionId() const = 0;
    // The held session is being handed back to the tables: its bag is on its way out of the cart.
    virtual bool handingBack() const { return false; }
    // Order `sessionId` is on its way back to the tables from this cart, or went back since it was last bound.
    virtual bool handedBack(std::int64_t sessionId) const {
        (void)sessionId;
        return false;
    }
    // A message a screen shows because of the hand-back (a refusal it brings): taken off every screen once the
    // hand-back ends; one told after it ended, of an order that went back, once an order is bound again.
    virtual void rememberHandBackMessage(const QString &message) const { (void)message; }
    // `quantity` of the line was added.
    virtual QCoro::Task<bool> syncAddedProduct(BagProductData line, std::optional<std::int64_t> priceGroupId,
                                               double quantity, CartUndo undo) = 0;
    virtual QCoro::Task<bool> syncRemovedQuantity(std::optional<std::int64_t> productId,
                                                  std::optional<std::int64_t> variationId, double quantity,
                                                  CartUndo undo) = 0;
    // The unit prices of the session's items that match these lines.
    virtual QCoro::Task<bool> syncBagProductPrices(std::vector<BagProductData> lines,
                                                   std::optional<std::int64_t> priceGroupId) = 0;
    // `line` as it was before the note changed.
    virtual QCoro::Task<bool> syncProductNote(BagProductData line, QString note) = 0;
    // The discount of the session's items that match `line` (as it was before the change).
    virtual QCoro::Task<bool> syncProductDiscount(BagProductData line, int discountType, double value) = 0;
    // The session's header: customer, price list, invoice discount, as flagged.
    virtual QCoro::Task<bool> syncSessionMeta(TableSessionMeta meta) = 0;
};

// Where the holder of the active table session makes itself reachable without a screen: it attaches itself
// when its provider makes it and detaches when it goes. While none is attached no table-session call is made.
class ActiveTableSessionBridge {
public:
    ActiveTableSessionBridge() = delete;

    static void attach(ActiveTableSession *holder);
    // Detaches `holder` when it is the one attached.
    static void detach(ActiveTableSession *holder);
    static ActiveTableSession *holder();
    // A holder is attached and holds an open session.
    static bool hasActiveSession();
    // The attached holder while it holds an open session, else null.
    static ActiveTableSession *activeSession();
    // The attached holder while it holds the open session whose lines `bag` holds (the bag is marked with it), else
    // null: a walk-in sale kept in another bag while a table order is bound is nothing of that order's.
    static ActiveTableSession *sessionOf(const BagData *bag);
};

} // namespace tallyra
