/*
 * Checks the marks for cart lines with a manual price, kept per session in one JSON text among the
 * preferences. lineKey turns a line into a text, mark files that text under a session id, and
 * keysFor reads a session's list back. The tests also replace the stored text directly, and the
 * same store object then answers from the new text. Whole stored texts are compared, so the order
 * of sessions and keys is fixed here too.
 */
#include "core/storage/manual_cart_price_store.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tallyra;
using tallyra::test::TempDirTest;

namespace {

// Variation 7 and unit 2 are fixed, so a key built from this line starts with the product id
// followed by "|7|2|".
CartLineIdentity line(qint64 product, QString note = {}, std::vector<CartLineIdentity::Modifier> modifiers = {}) {
    return CartLineIdentity{product, 7, 2, note, std::move(modifiers)};
}

TEST(ManualCartPriceLineKey, namesProductVariationUnitNoteAndModifiers) {
    struct Case {
        const char *name;
        CartLineIdentity line;
        QString key;
    };
    // Modifiers are sorted as text, so "10:1.0" comes before "2:1.0" although 2 is the smaller id.
    // Quantities keep a decimal, 1 becoming "1.0". A missing modifier id is written as 0, while a
    // missing product, variation or unit id is written as "null".
    const Case cases[] = {
        {"trimmed note, no modifiers", line(5, QStringLiteral(" extra cheese ")),
         QStringLiteral("5|7|2|extra cheese|")},
        {"modifiers sorted as text", line(5, {}, {{10, 1}, {2, 1}}), QStringLiteral("5|7|2||10:1.0,2:1.0")},
        {"real quantities and a modifier without id", line(5, {}, {{std::nullopt, 0.5}, {3, 2}}),
         QStringLiteral("5|7|2||0:0.5,3:2.0")},
        {"no ids and no note", CartLineIdentity{}, QStringLiteral("null|null|null||")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ManualCartPriceStore::lineKey(c.line), c.key) << c.name;
}

BagSubGroupDetailData choice(std::optional<qint64> detailId, double quantity) {
    BagSubGroupDetailData data;
    data.detail.id = detailId;
    data.quantity = quantity;
    return data;
}

TEST(ManualCartPriceLineKey, aCartLineIsKeyedByItsOwnFields) {
    BagProductData cartLine;
    cartLine.productId = 5;
    cartLine.variantId = 7;
    cartLine.unitId = 2;
    cartLine.note = QStringLiteral(" extra cheese ");
    cartLine.price = 12.5;
    cartLine.quantity = 3;
    EXPECT_EQ(ManualCartPriceStore::lineKey(cartLine), QStringLiteral("5|7|2|extra cheese|"));
    // The modifiers are given as 10, 2 and none, and the key lists them as 0, 10, 2: their order
    // in the cart does not matter.
    cartLine.subGroupDetails = std::vector{choice(10, 1), choice(2, 1), choice(std::nullopt, 0.5)};
    EXPECT_EQ(ManualCartPriceStore::lineKey(cartLine), QStringLiteral("5|7|2|extra cheese|0:0.5,10:1.0,2:1.0"));
    // A new price or quantity must leave the key alone, or a line would lose its mark as soon as
    // it is edited.
    EXPECT_EQ(ManualCartPriceStore::lineKey(cartLine.copyWith({.price = 9.0, .quantity = 1.0})),
              ManualCartPriceStore::lineKey(cartLine));
    EXPECT_EQ(ManualCartPriceStore::lineKey(BagProductData{}), QStringLiteral("null|null|null||"));
}

TEST(ManualCartPriceLineKey, aModifierQuantityThatIsNoNumberCountsAsZero) {
    for (const double quantity :
         {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        // The modifier stays in the key with quantity 0.0; it is not left out.
        EXPECT_EQ(ManualCartPriceStore::lineKey(line(5, {}, {{3, quantity}})), QStringLiteral("5|7|2||3:0.0"))
            << quantity;
    }
}

class ManualCartPriceStoreTest : public TempDirTest {
protected:
    // Declared before m_store, because members are initialised in this order and the store is
    // built from it.
    std::shared_ptr<KeyValueStore> m_prefs = std::make_shared<KeyValueStore>(tempPath());
    ManualCartPriceStore m_store{m_prefs};
};

TEST_F(ManualCartPriceStoreTest, marksEachLineOncePerSession) {
    EXPECT_EQ(m_store.keysFor(1), QStringList());
    BagProductData nanModifier;
    nanModifier.subGroupDetails = std::vector{choice(4, std::nan(""))};
    EXPECT_NO_THROW(m_store.mark(9, nanModifier));
    EXPECT_EQ(m_store.keysFor(9), QStringList{QStringLiteral("null|null|null||4:0.0")});
    m_store.mark(1, line(5));
    m_store.mark(1, line(6));
    // The repeated mark adds nothing: session 1 still lists product 5 once, in first place.
    m_store.mark(1, line(5));
    m_store.mark(2, line(5));
    EXPECT_EQ(m_store.keysFor(1), (QStringList{QStringLiteral("5|7|2||"), QStringLiteral("6|7|2||")}));
    EXPECT_EQ(m_store.keysFor(2), QStringList{QStringLiteral("5|7|2||")});
    // Sessions stand in the order of their first mark, 9 before 1, and not by number. Dropping the
    // oldest session relies on this order.
    EXPECT_EQ(m_prefs->getString(PreferenceKeys::manualCartPriceOverrides),
              R"({"9":["null|null|null||4:0.0"],"1":["5|7|2||","6|7|2||"],"2":["5|7|2||"]})");
}

TEST_F(ManualCartPriceStoreTest, theFortyFirstSessionDropsTheOneMarkedFirst) {
    // Fills the store to its limit of 40 sessions, so the next new session has to push one out.
    for (qint64 session = 1; session <= 40; ++session)
        m_store.mark(session, line(1));
    m_store.mark(1, line(2)); // marking again does not protect it
    m_store.mark(41, line(1));
    EXPECT_EQ(m_store.keysFor(1), QStringList());
    EXPECT_EQ(m_store.keysFor(2), QStringList{QStringLiteral("1|7|2||")});
    EXPECT_EQ(m_store.keysFor(41), QStringList{QStringLiteral("1|7|2||")});
    const Json stored = parseJson(*m_prefs->getString(PreferenceKeys::manualCartPriceOverrides));
    EXPECT_EQ(stored.size(), 40u);
    // With names sorted as text, "10" would come first; "2" shows that the order of marking is
    // kept and that session 1 is gone.
    EXPECT_EQ(stored.begin().key(), "2");
}

TEST_F(ManualCartPriceStoreTest, unreadableStoredValuesReadAsEmptyAndAreReplaced) {
    // -1e400 does not fit a double, which makes the whole text unreadable: session 1 is lost too,
    // although its own entry is well formed.
    m_prefs->setString(PreferenceKeys::manualCartPriceOverrides, R"({"1":["1|7|2||"],"2":-1e400})");
    EXPECT_EQ(m_store.keysFor(1), QStringList());
    m_prefs->setString(PreferenceKeys::manualCartPriceOverrides, "{not json");
    EXPECT_EQ(m_store.keysFor(1), QStringList());
    m_store.mark(3, line(1));
    EXPECT_EQ(m_prefs->getString(PreferenceKeys::manualCartPriceOverrides), R"({"3":["1|7|2||"]})");

    // Readable JSON is sorted out entry by entry instead. Session 1 holds no list and is dropped;
    // in session 2 the number 5 and null become texts and the second "a" goes. The next mark
    // writes this reduced form back.
    m_prefs->setString(PreferenceKeys::manualCartPriceOverrides, R"({"1":"x","2":[5,"a","a",null]})");
    EXPECT_EQ(m_store.keysFor(2), (QStringList{QStringLiteral("5"), QStringLiteral("a"), QStringLiteral("null")}));
    m_store.mark(4, line(1));
    EXPECT_EQ(m_prefs->getString(PreferenceKeys::manualCartPriceOverrides),
              R"({"2":["5","a","null"],"4":["1|7|2||"]})");
}

} // namespace
