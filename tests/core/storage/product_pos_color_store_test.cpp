/*
 * Checks the tile colours kept per product id, stored as one JSON object with ids as names and
 * 32-bit colours as decimal numbers. After loading, a store works from its map in memory: a setter
 * changes the map and writes all of it out, whatever the stored text has become meanwhile. Entries
 * keep the order in which they were first added, also across a reload. The choice of a text colour
 * for a tile needs no stored data.
 */
#include "core/storage/product_pos_color_store.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QDir>

using namespace tallyra;
using tallyra::test::TempDirTest;

namespace {

using ColorMap = ProductPosColorStore::ColorMap;

class ProductPosColorStoreTest : public TempDirTest {
protected:
    std::shared_ptr<KeyValueStore> m_prefs = std::make_shared<KeyValueStore>(tempPath());
    std::optional<std::string> stored(std::string_view key) const { return m_prefs->getString(key); }
};

TEST_F(ProductPosColorStoreTest, loadingColoursKeepsTheReadableEntriesInStoredOrder) {
    struct Case {
        const char *name;
        std::optional<std::string> text;
        ColorMap expected;
    };
    // A text that is no JSON object, or holds a number beyond a double, gives an empty map; in a
    // readable object a bad entry costs only itself. So 1e400 takes entry 7 with it, while "red"
    // and 1.5 are dropped alone. Cutting 8589934591 to 32 bits would give 4294967295, which looks
    // like a valid colour, so range is checked first. A leading plus sign is part of a number,
    // hence "+7" reads as 7; white space is not.
    const Case cases[] = {
        {"no key", std::nullopt, {}},
        {"empty text", "", {}},
        {"not JSON", "{oops", {}},
        {"a number beyond a double", R"({"7":4294901760,"8":1e400})", {}},
        {"not an object", "[1,2]", {}},
        {"names and values as numbers or numeric texts",
         R"({"7":4294901760,"x":1,"3":"4278190080","4":"red","5":1.5,"2":4278255360})",
         {{7, 4294901760u}, {3, 4278190080u}, {2, 4278255360u}}},
        {"colours beyond 32 bits are dropped, not cut",
         R"({"1":4294967296,"2":-1,"3":"8589934591","4":0,"5":4294967295,"6":18446744073709551615})",
         {{4, 0u}, {5, 0xFFFFFFFFu}}},
        {"numeric texts with anything around them are dropped",
         R"({" 1":1,"\t2":2,"3\n":3,"4":" 4","5":"\t5","6":"6\r","+7":"+7"})",
         {{7, 7u}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.text)
            m_prefs->setString(PreferenceKeys::productPosColors, *c.text);
        else
            m_prefs->remove(PreferenceKeys::productPosColors);
        // Each case needs a new store, since isLoaded() must start out false.
        ProductPosColorStore store(m_prefs);
        EXPECT_FALSE(store.isLoaded());
        EXPECT_EQ(store.load(), c.expected);
        EXPECT_TRUE(store.isLoaded());
    }
}

TEST_F(ProductPosColorStoreTest, settingColoursRewritesTheWholeCompactMap) {
    m_prefs->setString(PreferenceKeys::productPosColors, R"({"9":4278190080,"bad":1})");
    ProductPosColorStore store(m_prefs);
    // Without loading first, the write would lose product 9. The unreadable entry "bad" does
    // disappear with this rewrite. 0xFFFF0000 is stored as 4294901760.
    store.setColor(5, 0xFFFF0000u); // loads first
    EXPECT_EQ(stored(PreferenceKeys::productPosColors), R"({"9":4278190080,"5":4294901760})");
    store.setColor(9, 0xFF00FF00u); // keeps its place
    EXPECT_EQ(stored(PreferenceKeys::productPosColors), R"({"9":4278255360,"5":4294901760})");

    m_prefs->setString(PreferenceKeys::productPosColors, "changed elsewhere");
    // The foreign text is overwritten from memory, not read again.
    store.setColor(42, std::nullopt); // nothing to remove, still written
    EXPECT_EQ(stored(PreferenceKeys::productPosColors), R"({"9":4278255360,"5":4294901760})");

    m_prefs->setString(PreferenceKeys::productPosColors, "untouched");
    // An empty id list writes nothing, unlike the removal of an unknown id above.
    store.setColors({}, 0xFF000000u);
    EXPECT_EQ(stored(PreferenceKeys::productPosColors), "untouched");
    // Product 5 is listed twice but stored once, in its old place, and 7 is added at the end.
    store.setColors({5, 7, 5}, 0xFF0000FFu);
    EXPECT_EQ(stored(PreferenceKeys::productPosColors), R"({"9":4278255360,"5":4278190335,"7":4278190335})");
    store.setColors({9, 7}, std::nullopt);
    EXPECT_EQ(stored(PreferenceKeys::productPosColors), R"({"5":4278190335})");
    EXPECT_EQ(store.colorOf(5), 0xFF0000FFu);
    EXPECT_EQ(store.colorOf(9), std::nullopt);
}

TEST_F(ProductPosColorStoreTest, aFailedWriteIsReportedAndTheChangeStaysInMemory) {
    ProductPosColorStore store(m_prefs);
    store.load();
    // A directory at the path of the preferences file makes writing that file fail. setColor does
    // not throw; the error comes out of flush().
    ASSERT_TRUE(QDir().mkpath(m_prefs->filePath()));
    store.setColor(1, 0xFF112233u);
    EXPECT_THROW(m_prefs->flush(), KeyValueStoreError);
    EXPECT_EQ(store.snapshot(), (ColorMap{{1, 0xFF112233u}}));
}

TEST_F(ProductPosColorStoreTest, readableTextColourOnATile) {
    const quint32 white = 0xFFFFFFFFu;
    const quint32 black = 0xFF000000u;
    struct Case {
        const char *name;
        quint32 tile;
        quint32 text;
    };
    // The channels do not weigh the same: full green counts as bright and gets black text, full
    // red gets white. Grey 128 is still dark enough for white.
    const Case cases[] = {
        {"opaque white", white, black},       {"opaque black", black, white},
        {"opaque red", 0xFFFF0000u, white},   {"grey 128", 0xFF808080u, white},
        {"bright green", 0xFF00FF00u, black}, {"transparent white ignores alpha", 0x00FFFFFFu, black},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ProductPosColorStore::textOn(c.tile), c.text) << c.name;
}

} // namespace

namespace {

TEST_F(ProductPosColorStoreTest, aColourForEveryProductOfALargeCatalogueIsReadBackInItsOrder) {
    // More products than a general JSON object may hold keys.
    std::vector<qint64> ids;
    // Ids run downwards, so a read that sorted them by number would be noticed.
    for (qint64 id = 50000; id >= 1; --id)
        ids.push_back(id);
    ProductPosColorStore store(m_prefs);
    store.setColors(ids, 0xFF1E88E5u);
    store.setColor(7, 0xFFFDD835u);
    store.setColors({3, 4}, std::nullopt);

    // A second store on the same preferences has no map of its own yet, so it must read back the
    // written text. Of 50000 products two were removed, which leaves 49998, and recolouring 7
    // added none.
    ProductPosColorStore restarted(m_prefs);
    const ColorMap colors = restarted.load();
    ASSERT_EQ(colors.size(), 49998u);
    EXPECT_EQ(colors.front(), (std::pair<qint64, quint32>{50000, 0xFF1E88E5u}));
    EXPECT_EQ(colors.back(), (std::pair<qint64, quint32>{1, 0xFF1E88E5u}));
    EXPECT_EQ(restarted.colorOf(7), 0xFFFDD835u);
    EXPECT_EQ(restarted.colorOf(3), std::nullopt);
}

} // namespace
