#pragma once

#include "core/storage/key_value_store.h"
#include "models/data/bag_product_data.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace tallyra {

// What makes two cart lines "the same line" for a remembered hand-typed price: product, variation, unit, note
// and modifier choices, never price, quantity or discount.
struct CartLineIdentity {
    struct Modifier {
        std::optional<qint64> detailId;
        double quantity = 0;
    };
    std::optional<qint64> productId;
    std::optional<qint64> variantId;
    std::optional<qint64> unitId;
    std::optional<QString> note;
    std::vector<Modifier> modifiers;

    // The identity of a cart line: each modifier choice by its option's id and its quantity.
    static CartLineIdentity of(const BagProductData &line);
};

// Remembers, per table session, which lines had their price typed by hand, because a session rebuilt from the
// server carries no such mark. At most 40 sessions are kept: marking a 41st drops the session that was first
// marked earliest, however recently it was marked again. Device-local; never sent anywhere.
class ManualCartPriceStore {
public:
    static constexpr int maxSessions = 40;

    explicit ManualCartPriceStore(std::shared_ptr<KeyValueStore> preferences);

    // The store of the process, on the shared preferences file.
    static ManualCartPriceStore &shared();

    // productId|variantId|unitId|trimmed note|sorted "detailId:quantity" entries. A quantity that is no finite
    // number is written as 0.
    static QString lineKey(const CartLineIdentity &line);
    static QString lineKey(const BagProductData &line) { return lineKey(CartLineIdentity::of(line)); }

    // The line keys marked for the session, in the order they were marked; none when the stored text is
    // unreadable.
    QStringList keysFor(qint64 sessionId) const;
    // Adds the line's key to the session and stores the whole value again. Errors of the preferences file reach
    // the caller.
    void mark(qint64 sessionId, const CartLineIdentity &line);
    void mark(qint64 sessionId, const BagProductData &line) { mark(sessionId, CartLineIdentity::of(line)); }

private:
    std::vector<std::pair<QString, QStringList>> read() const;

    std::shared_ptr<KeyValueStore> m_preferences;
};

} // namespace tallyra
