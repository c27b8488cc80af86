/*
 * Writes a delivered catalogue of products, variations and sub-group links, and reads it back as
 * joined records. writeCatalogue hides all rows and writes the delivered ones in one transaction.
 * readCatalogue scans each table once, groups variations and links by product in memory, and lets
 * CatalogueJoins supply categories, printers and units, so the number of queries does not grow
 * with the number of products. Read errors of variations and links are held in Parsed and thrown
 * only when a product uses the record. Single products go through readOneProduct instead.
 */
#include "DB/products_database.h"

#include "DB/config_db.h"
#include "DB/document_rows.h"
#include "DB/sqlite/sqlite_connection.h"
#include "DB/sqlite/sqlite_statement.h"
#include "DB/sqlite/sqlite_transaction.h"
#include "models/json_readers.h"

#include <exception>
#include <optional>
#include <unordered_map>
#include <utility>

namespace tallyra {

namespace {

// The 21 columns must stay in step with the positions in bindProduct. OR REPLACE deletes the old
// row when the id exists, so a products column not named here falls back to its default on each
// write.
constexpr const char *insertProductSql =
    "INSERT OR REPLACE INTO products (_id, name, nameEn, barcode, costPrice, quantity, isTax, categoryId, brandId, "
    "isDisable, image, createdAt, updatedAt, isOpenPrice, isInsurance, alertQuantity, isService, isTobacoTax, "
    "tobacoTaxPercent, minTobacoTaxAmount, description) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
    "?, ?, ?, ?)";
constexpr const char *insertVariationSql =
    "INSERT OR REPLACE INTO variations (_id, price, productId, unitId, barcode, isDefault, isDisable, unitSize, "
    "discounts) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr const char *insertLinkSql = "INSERT OR REPLACE INTO productSubGroups (_id, productId, subGroupId, "
                                      "variaionId, isDisable) VALUES (?, ?, ?, ?, ?)";

// Binds every position on each call, so nothing of the previous product survives in the reused
// statement.
void bindProduct(SqliteStatement &statement, const Product &product) {
    statement.bind(1, product.id)
        .bind(2, product.name)
        .bind(3, product.nameEn)
        .bind(4, product.barcode)
        .bind(5, product.costPrice)
        .bind(6, product.quantity)
        .bind(7, product.isTax)
        .bind(8, product.categoryId)
        .bind(9, product.brandId)
        .bind(10, product.isDisable)
        .bind(11, product.image)
        .bind(12, product.createdAt)
        .bind(13, product.updatedAt)
        .bind(14, product.isOpenPrice)
        .bind(15, product.isInsurance)
        .bind(16, product.alertQuantity)
        .bind(17, product.isService)
        .bind(18, product.isTobacoTax)
        .bind(19, product.tobacoTaxPercent)
        .bind(20, product.minTobacoTaxAmount)
        .bind(21, product.description);
}

void bindVariation(SqliteStatement &statement, const Variation &variation) {
    statement.bind(1, variation.id)
        .bind(2, variation.price)
        .bind(3, variation.productId)
        .bind(4, variation.unitId)
        .bind(5, variation.barcode)
        .bind(6, variation.isDefault)
        .bind(7, variation.isDisable)
        .bind(8, variation.unitSize)
        .bind(9, Variation::encodeDiscounts(variation.discounts));
}

void bindLink(SqliteStatement &statement, const ProductSubGroup &link) {
    statement.bind(1, link.id)
        .bind(2, link.productId)
        .bind(3, link.subGroupId)
        .bind(4, link.variaionId)
        .bind(5, link.isDisable);
}

// The reset readies the statement for the next row's binds. If execute throws, the reset is
// skipped, but the exception also leaves writeCatalogue and ends the batch.
void run(SqliteStatement &statement) {
    statement.execute();
    statement.reset();
}

// What SQL's "column = n" finds in a stored value: numbers by value; texts, blobs and NULL never.
bool storedEquals(const Json &value, std::int64_t n) {
    if (value.is_number_integer())
        return value.get<std::int64_t>() == n;
    // A stored 1.0 equals 1 here, while 1.5 does not.
    if (value.is_number_float())
        return value.get<double>() == double(n);
    return false;
}

// Returns a reference into the row, or to a shared null when the key is absent, since operator[]
// on a const Json requires the key to exist. The row must outlive the reference.
const Json &field(const Json &row, const char *key) {
    static const Json null;
    const auto it = row.find(key);
    return it == row.end() ? null : *it;
}

// The rows of a table by their integer primary key, which is what a lookup by "_id = ?" finds.
std::unordered_map<std::int64_t, Json> rowsById(SqliteConnection &db, const char *sql) {
    std::unordered_map<std::int64_t, Json> rows;
    SqliteStatement statement = db.prepare(sql);
    while (statement.step()) {
        Json row = statement.rowJson();
        if (const auto id = jsonInteger(field(row, "_id")))
            rows.emplace(*id, std::move(row));
    }
    return rows;
}

// A record read from a row, or the error its reading gave; the error counts only where the record is used.
template <class T>
struct Parsed {
    // After of() exactly one of the two members is set. A default-made Parsed has neither, and
    // take() must not be called on it; readCatalogue makes those only for variations it never
    // uses.
    std::optional<T> value;
    std::exception_ptr error;

    template <class Read>
    static Parsed of(Read read, const Json &row) {
        Parsed parsed;
        try {
            parsed.value = read(row);
        } catch (...) {
            parsed.error = std::current_exception();
        }
        return parsed;
    }
    // Moves the value out, so a record is to be taken once. A held error is thrown again here with
    // its original type.
    T take() {
        if (error)
            std::rethrow_exception(error);
        return std::move(*value);
    }
};

// Decides where a variation goes in its product: into defaultVariation, into the variations list,
// or nowhere.
enum class VariationRole { Default, Other, Neither };

struct VariationRow {
    VariationRole role;
    std::optional<std::int64_t> unitId;
    Parsed<Variation> variation;
};

// Each row of the scan read into its record at once, grouped by an integer link column in the table's order.
template <class Entry, class Make>
std::unordered_map<std::int64_t, std::vector<Entry>> groupRows(SqliteStatement statement, const char *link, Make make) {
    std::unordered_map<std::int64_t, std::vector<Entry>> groups;
    // One Json is reused for all rows, so make must build its entry at once and keep no reference
    // into the row.
    Json row;
    while (statement.step()) {
        statement.readRowInto(row);
        if (const auto owner = jsonInteger(field(row, link)))
            groups[*owner].push_back(make(row));
    }
    return groups;
}

// The joins of one read, each looked-up row read into its record once however many products share it.
class CatalogueJoins {
public:
    // Loads the three tables whole, so the lookups that follow touch only memory.
    explicit CatalogueJoins(SqliteConnection &db)
        : m_categories(rowsById(db, "SELECT * FROM categories"))
        , m_printers(rowsById(db, "SELECT * FROM printers"))
        , m_units(rowsById(db, "SELECT * FROM units")) {}

    // Never absent: a missing category (or parent) reads as one whose fields are all absent.
    const Category &category(const Json &categoryId) {
        const auto id = jsonInteger(categoryId);
        if (!id)
            return noCategory();
        // The first product of a category builds the record and later ones reuse it. References to
        // elements of an unordered_map stay valid when others are added, so the returned one holds
        // as long as this object lives.
        auto cached = m_categoryById.find(*id);
        if (cached == m_categoryById.end())
            cached = m_categoryById.emplace(*id, readCategory(*id)).first;
        return cached->second;
    }

    std::optional<Unit> unit(std::optional<std::int64_t> id) {
        if (!id)
            return std::nullopt;
        auto cached = m_unitById.find(*id);
        if (cached == m_unitById.end()) {
            const Json *row = find(m_units, *id);
            // A missing unit is cached too, as an empty optional. A unit row that cannot be read
            // throws from here, when a used variation first asks for it.
            cached = m_unitById.emplace(*id, row ? std::optional<Unit>(Unit::fromJson(*row)) : std::nullopt).first;
        }
        return cached->second;
    }

private:
    // An id that is no integer finds nothing, so link columns can be passed in as they are read.
    static const Json *find(const std::unordered_map<std::int64_t, Json> &rows, const Json &id) {
        const auto key = jsonInteger(id);
        return key ? find(rows, *key) : nullptr;
    }
    static const Json *find(const std::unordered_map<std::int64_t, Json> &rows, std::int64_t id) {
        const auto it = rows.find(id);
        return it == rows.end() ? nullptr : &it->second;
    }

    const Category &noCategory() {
        if (!m_noCategory)
            m_noCategory = Category::fromJson(Json{{"parent", Json{{"printer", nullptr}}}});
        return *m_noCategory;
    }

    // Only the parent carries its printer; the category itself never does.
    Category readCategory(std::int64_t id) const {
        // Follows category to parent to printer. If category 12 has parentId 3 and row 3 has
        // printerId 5, the result is row 12 with row 3 as "parent", and row 5 as that parent's
        // "printer". A broken step leaves the rest empty: without a parent row, "parent" is an
        // object holding only a null printer. The rows are copied because several categories can
        // share one parent.
        const Json *row = find(m_categories, id);
        const Json *parentRow = row ? find(m_categories, field(*row, "parentId")) : nullptr;
        const Json *printerRow = parentRow ? find(m_printers, field(*parentRow, "printerId")) : nullptr;
        Json parent = parentRow ? *parentRow : Json::object();
        parent["printer"] = printerRow ? *printerRow : Json(nullptr);
        Json category = row ? *row : Json::object();
        category["parent"] = std::move(parent);
        return Category::fromJson(category);
    }

    std::unordered_map<std::int64_t, Json> m_categories;
    std::unordered_map<std::int64_t, Json> m_printers;
    std::unordered_map<std::int64_t, Json> m_units;
    std::unordered_map<std::int64_t, Category> m_categoryById;
    std::unordered_map<std::int64_t, std::optional<Unit>> m_unitById;
    std::optional<Category> m_noCategory;
};

// Replaces the visible catalogue with the delivered one. Rows that are not delivered stay in their
// tables as disabled, so an empty delivery leaves everything hidden, and a written row takes the
// isDisable value it came with. The statements are prepared once and reused for all rows.
void writeCatalogue(SqliteConnection &db, const std::vector<Product> &products) {
    // Hiding and writing commit together: a failed pull leaves the previous catalogue visible.
    SqliteTransaction transaction(db);
    db.exec("update products set isDisable = 1;");
    db.exec("update variations set isDisable = 1;");
    db.exec("update productSubGroups set isDisable = 1;");
    SqliteStatement insertProduct = db.prepare(insertProductSql);
    SqliteStatement insertVariation = db.prepare(insertVariationSql);
    SqliteStatement insertLink = db.prepare(insertLinkSql);
    for (const Product &product : products) {
        // A product without a variations list is not written and so stays hidden, while one with
        // an empty list is written.
        if (!product.variations)
            continue;
        bindProduct(insertProduct, product);
        run(insertProduct);
        for (const Variation &variation : *product.variations) {
            bindVariation(insertVariation, variation);
            run(insertVariation);
        }
        if (product.productSubGroups) {
            for (const ProductSubGroup &link : *product.productSubGroups) {
                bindLink(insertLink, link);
                run(insertLink);
            }
        }
    }
    transaction.commit();
}

// Builds the sellable catalogue in three steps: load the joins, group the enabled variations and
// links by product id, then walk the enabled products and attach what belongs to each. Variations
// and links of a product that is not returned are never taken, so their read errors do not
// surface.
std::vector<Product> readCatalogue(SqliteConnection &db) {
    // Each table is read once and joined here; per product the result equals its own lookups by id.
    CatalogueJoins joins(db);
    auto variations = groupRows<VariationRow>(
        db.prepare("SELECT * FROM variations WHERE isDisable = 0"), "productId", [](const Json &row) {
            const Json &isDefault = field(row, "isDefault");
            // A value other than 0, 1 or NULL makes a variation neither the default nor one of the others.
            const VariationRole role = storedEquals(isDefault, 1)                          ? VariationRole::Default
                                       : isDefault.is_null() || storedEquals(isDefault, 0) ? VariationRole::Other
                                                                                           : VariationRole::Neither;
            // A Neither row is not read into a record at all, so a bad value in it cannot fail the
            // catalogue.
            return VariationRow{role, jsonInteger(field(row, "unitId")),
                                role == VariationRole::Neither ? Parsed<Variation>{}
                                                               : Parsed<Variation>::of(Variation::fromJson, row)};
        });
    SqliteStatement linkQuery = db.prepare("SELECT * FROM productSubGroups WHERE isDisable = ?");
    linkQuery.bind(1, std::int64_t(0));
    auto links = groupRows<Parsed<ProductSubGroup>>(std::move(linkQuery), "productId", [](const Json &row) {
        return Parsed<ProductSubGroup>::of(ProductSubGroup::fromJson, row);
    });

    const auto readVariation = [&joins](VariationRow &entry) {
        Variation variation = entry.variation.take();
        variation.unit = joins.unit(entry.unitId);
        return variation;
    };
    std::vector<Product> products;
    SqliteStatement productQuery = db.prepare("SELECT * FROM products WHERE isDisable = ?");
    productQuery.bind(1, std::int64_t(0));
    Json row;
    while (productQuery.step()) {
        productQuery.readRowInto(row);
        const auto id = jsonInteger(field(row, "_id"));
        if (!id)
            throw RecordReadError("Product", "_id",
                                  "expected an integer, found " + JsonFields::describe(field(row, "_id")));

        // The first enabled default; a second one is in neither place.
        VariationRow *defaultEntry = nullptr;
        std::vector<VariationRow *> otherEntries;
        if (auto own = variations.find(*id); own != variations.end()) {
            // Goes in scan order. Roles Default, Other, Default, Neither, Other make the first row
            // the default, put the second and fifth in the list and drop the third and fourth.
            for (VariationRow &entry : own->second) {
                if (entry.role == VariationRole::Default && !defaultEntry)
                    defaultEntry = &entry;
                else if (entry.role == VariationRole::Other)
                    otherEntries.push_back(&entry);
            }
        }
        // A product without an enabled default variation cannot be sold from the grid.
        if (!defaultEntry)
            continue;

        // The record is read only once a default variation is known, so an unreadable product
        // without one does not stop the whole read.
        Product product = Product::fromJson(row);
        product.category = joins.category(field(row, "categoryId"));
        product.defaultVariation = readVariation(*defaultEntry);
        std::vector<Variation> others;
        others.reserve(otherEntries.size());
        for (VariationRow *entry : otherEntries)
            others.push_back(readVariation(*entry));
        product.variations = std::move(others);
        std::vector<ProductSubGroup> productLinks;
        if (auto own = links.find(*id); own != links.end()) {
            productLinks.reserve(own->second.size());
            // Held errors come out here, so one unreadable link of a listed product fails the
            // whole catalogue read.
            for (Parsed<ProductSubGroup> &entry : own->second)
                productLinks.push_back(entry.take());
        }
        product.productSubGroups = std::move(productLinks);
        products.push_back(std::move(product));
    }
    return products;
}

// Reads one product by id through DocumentRows rather than the joins above, which would load whole
// tables for a single row. The category chain is added to the row before the record is read from
// it, and an unknown id gives none.
std::optional<Product> readOneProduct(SqliteConnection &db, std::int64_t id, bool withCategory) {
    DocumentRows rows(db, DocumentRows::Access::Snapshot);
    std::optional<Json> row = rows.rowById("products", id);
    if (!row)
        return std::nullopt;
    if (withCategory)
        rows.addCategoryChain(*row, false);
    return Product::fromJson(*row);
}

} // namespace

ProductsDatabase &ProductsDatabase::instance() {
    static ProductsDatabase database;
    return database;
}

QCoro::Task<void> ProductsDatabase::createAllProducts(std::vector<Product> products) {
    return ConfigDB::run([products = std::move(products)](SqliteConnection &db) { writeCatalogue(db, products); });
}

QCoro::Task<std::vector<Product>> ProductsDatabase::getAllProducts() {
    return ConfigDB::run([](SqliteConnection &db) { return readCatalogue(db); });
}

QCoro::Task<void> ProductsDatabase::updateProductImage(std::int64_t productId, QString image) {
    // An id without a row changes nothing. A later createAllProducts that delivers this product
    // writes its own image over this one.
    return ConfigDB::run([productId, image = std::move(image)](SqliteConnection &db) {
        SqliteStatement update = db.prepare("UPDATE products SET image = ? WHERE _id = ?");
        update.bind(1, image).bind(2, productId);
        update.execute();
    });
}

QCoro::Task<std::optional<Product>> ProductsDatabase::readProduct(std::int64_t id) {
    return ConfigDB::run([id](SqliteConnection &db) { return readOneProduct(db, id, false); });
}

QCoro::Task<std::optional<Product>> ProductsDatabase::readProductWithCategory(std::int64_t id) {
    return ConfigDB::run([id](SqliteConnection &db) { return readOneProduct(db, id, true); });
}

} // namespace tallyra
