#include "DB/product_storing_database.h"

#include "DB/config_db.h"
#include "DB/row_writer.h"
#include "DB/sqlite/sqlite_connection.h"
#include "DB/sqlite/sqlite_statement.h"
#include "DB/sqlite/sqlite_transaction.h"
#include "models/json_readers.h"

#include <string>

namespace tallyra {

namespace {

std::optional<ProductStoring> readStoring(SqliteConnection &db, std::int64_t productId) {
    const auto rows = db.query("SELECT " + columnList(ProductStoringFields::values) +
                                   " FROM product_storing WHERE productId = ? LIMIT 1",
                               {SqlValue(productId)});
    if (rows.empty())
        return std::nullopt;
    return ProductStoring::fromJson(rows.front());
}

// A product column read as a real; NULL (and anything that is no number) counts as 0.
double realOrZero(const Json &row, const char *key) {
    const auto it = row.find(key);
    if (it == row.end() || it->is_null())
        return 0.0;
    return decimalReal(*it).value_or(0.0);
}

// Writes stock rows and mirrors each onto its product (the quantity, and the cost when `mirrorCost`), each
// statement prepared once for a whole batch.
class StoringWriter {
public:
    StoringWriter(SqliteConnection &db, bool mirrorCost)
        : m_insert(db.prepare("INSERT OR REPLACE INTO product_storing (productId, cost, quantity) VALUES (?, ?, ?)"))
        , m_mirror(db.prepare(mirrorCost ? "UPDATE products SET quantity = ?, costPrice = ? WHERE _id = ?"
                                         : "UPDATE products SET quantity = ? WHERE _id = ?"))
        , m_mirrorCost(mirrorCost) {}

    void write(const ProductStoring &entry) {
        m_insert.reset();
        m_insert.bind(1, entry.productId).bind(2, entry.cost).bind(3, entry.quantity);
        m_insert.execute();
        m_mirror.reset();
        m_mirror.bind(1, entry.quantity);
        if (m_mirrorCost)
            m_mirror.bind(2, entry.cost).bind(3, entry.productId);
        else
            m_mirror.bind(2, entry.productId);
        m_mirror.execute();
    }

private:
    SqliteStatement m_insert;
    SqliteStatement m_mirror;
    bool m_mirrorCost;
};

} // namespace

ProductStoringDatabase &ProductStoringDatabase::instance() {
    static ProductStoringDatabase database;
    return database;
}

QCoro::Task<void> ProductStoringDatabase::upsertAll(std::vector<ProductStoring> entries) {
    if (entries.empty())
        co_return;
    auto task = ConfigDB::run([entries = std::move(entries)](SqliteConnection &db) {
        SqliteTransaction transaction(db);
        {
            StoringWriter writer(db, true);
            for (const ProductStoring &entry : entries)
                writer.write(entry);
        }
        transaction.commit();
    });
    co_await std::move(task);
}

QCoro::Task<std::optional<ProductStoring>> ProductStoringDatabase::readByProductId(std::int64_t productId) {
    return ConfigDB::run([productId](SqliteConnection &db) { return readStoring(db, productId); });
}

QCoro::Task<std::vector<double>> ProductStoringDatabase::availableQuantities(std::vector<std::int64_t> productIds) {
    return ConfigDB::run([productIds = std::move(productIds)](SqliteConnection &db) {
        std::vector<double> quantities;
        quantities.reserve(productIds.size());
        for (const std::int64_t productId : productIds) {
            if (const auto stored = readStoring(db, productId)) {
                quantities.push_back(stored->quantity);
                continue;
            }
            const auto rows = db.query("SELECT quantity FROM products WHERE _id = ? LIMIT 1", {SqlValue(productId)});
            quantities.push_back(rows.empty() ? 0.0 : realOrZero(rows.front(), "quantity"));
        }
        return quantities;
    });
}

namespace {

ProductStoring adjustIn(SqliteConnection &db, std::int64_t productId, double change, std::optional<double> cost) {
    double base = 0.0;
    double storedCost = 0.0;
    if (const auto stored = readStoring(db, productId)) {
        base = stored->quantity;
        storedCost = stored->cost;
    } else {
        const auto rows =
            db.query("SELECT quantity, costPrice FROM products WHERE _id = ? LIMIT 1", {SqlValue(productId)});
        if (!rows.empty()) {
            base = realOrZero(rows.front(), "quantity");
            storedCost = realOrZero(rows.front(), "costPrice");
        }
    }
    const ProductStoring entry{productId, cost.value_or(storedCost), base + change};
    StoringWriter(db, cost.has_value()).write(entry);
    return entry;
}

} // namespace

QCoro::Task<ProductStoring> ProductStoringDatabase::adjustQuantity(std::int64_t productId, double change,
                                                                   std::optional<double> cost) {
    return ConfigDB::run([productId, change, cost](SqliteConnection &db) {
        SqliteTransaction transaction(db);
        const ProductStoring entry = adjustIn(db, productId, change, cost);
        transaction.commit();
        return entry;
    });
}

QCoro::Task<std::vector<AdjustedStock>>
ProductStoringDatabase::adjustQuantities(std::vector<StockAdjustment> adjustments) {
    return ConfigDB::run([adjustments = std::move(adjustments)](SqliteConnection &db) {
        std::vector<AdjustedStock> answers;
        answers.reserve(adjustments.size());
        if (adjustments.empty())
            return answers;
        // One commit for the document: a sale of many products waits for the disk once.
        SqliteTransaction transaction(db);
        for (const StockAdjustment &move : adjustments) {
            try {
                answers.push_back({adjustIn(db, move.productId, move.change, move.cost), {}});
            } catch (const std::exception &e) {
                answers.push_back({std::nullopt, e.what()});
            }
        }
        transaction.commit();
        return answers;
    });
}

} // namespace tallyra
