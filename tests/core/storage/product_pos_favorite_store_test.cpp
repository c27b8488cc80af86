/*
 * Checks the favourite product ids, stored as a JSON array and held in memory as a set that
 * remembers its order. A change loads the stored ids first if need be, then alters the set and
 * rewrites the whole array.
 */
#include "core/storage/product_pos_favorite_store.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace tallyra;
using tallyra::test::TempDirTest;

namespace {

class ProductPosFavoriteStoreTest : public TempDirTest {
protected:
    std::shared_ptr<KeyValueStore> m_prefs = std::make_shared<KeyValueStore>(tempPath());
    std::optional<std::string> stored(std::string_view key) const { return m_prefs->getString(key); }
};

TEST_F(ProductPosFavoriteStoreTest, favouritesKeepFirstSeenOrderWithoutRepeats) {
    m_prefs->setString(PreferenceKeys::productPosFavorites, R"([4,"9",4,"x",2.5,7])");
    ProductPosFavoriteStore store(m_prefs);
    // The second 4 is a repeat, "x" and 2.5 are no ids, and the text "9" counts as the number 9.
    EXPECT_EQ(store.load(), (ProductPosFavoriteStore::IdSet{4, 9, 7}));

    // A snapshot must not follow later changes, which the comparison after the three calls shows.
    const auto before = store.snapshot();
    store.setFavorite(3, true);
    store.setFavorite(4, true); // already there: keeps its place
    store.setFavorite(9, false);
    EXPECT_EQ(before, (ProductPosFavoriteStore::IdSet{4, 9, 7}));
    EXPECT_EQ(store.snapshot(), (ProductPosFavoriteStore::IdSet{4, 7, 3}));
    EXPECT_EQ(stored(PreferenceKeys::productPosFavorites), "[4,7,3]");
    EXPECT_TRUE(store.contains(7));

    // A numeric text with anything around it, a tab or line break included, is no id.
    m_prefs->setString(PreferenceKeys::productPosFavorites, R"([" 1","\t2","3\n","+5"])");
    EXPECT_EQ(ProductPosFavoriteStore(m_prefs).load(), (ProductPosFavoriteStore::IdSet{5}));

    // None of these gives an id. In the last text 1e400 does not fit a double, so the valid 4 is
    // lost as well.
    for (const char *text : {"", "{}", "[", "\"4\"", "[4,1e400]"}) {
        m_prefs->setString(PreferenceKeys::productPosFavorites, text);
        EXPECT_EQ(ProductPosFavoriteStore(m_prefs).load(), ProductPosFavoriteStore::IdSet{}) << text;
    }
    ProductPosFavoriteStore fresh(m_prefs);
    fresh.setFavorite(8, false); // loads the unreadable text as empty and rewrites it
    EXPECT_EQ(stored(PreferenceKeys::productPosFavorites), "[]");
}

} // namespace
