/*
 * Keeps stock and cost per product in product_storing and mirrors each write onto the products
 * row. For a document, movesOf sums the lines into one move per product, and writeMoves applies
 * the moves one by one through adjustIn, which reads the current stock, adds the change and writes
 * with StoringWriter. adjustIn and writeMoves open no transaction of their own, so the caller must
 * hold one. availableQuantities and adjustIn prefer the stock row and fall back to the product
 * row.
 */
#include "DB/product_storing_database.h"

#include "DB/config_db.h"
#include "DB/row_writer.h"
#include "DB/sqlite/sqlite_connection.h"
#include "DB/sqlite/sqlite_statement.h"
#include "DB/sqlite/sqlite_transaction.h"
#include "models/json_readers.h"

#include <QDebug>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace tallyra {

namespace {

// Gives none when the product has no stock row yet, which lets adjustIn tell that case from a
// stored quantity of 0.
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
    // The product update takes three parameters with the cost and two without it, so the flag that
    // picks the SQL is kept for write, whose binds must match.
    StoringWriter(SqliteConnection &db, bool mirrorCost)
        : m_insert(db.prepare("INSERT OR REPLACE INTO product_storing (productId, cost, quantity) VALUES (?, ?, ?)"))
        , m_mirror(db.prepare(mirrorCost ? "UPDATE products SET quantity = ?, costPrice = ? WHERE _id = ?"
                                         : "UPDATE products SET quantity = ? WHERE _id = ?"))
        , m_mirrorCost(mirrorCost) {}

    // Writes the stock row first and then its mirror; an id without a products row makes the
    // second statement change nothing. Each statement is reset before its binds rather than after
    // its run, which readies the writer for the next entry of a batch.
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
            // The inner block destroys the writer, and with it both prepared statements, before
            // the commit. If a product is listed twice, the later entry decides the mirrored
            // quantity and cost.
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

QCoro::Task<std::vector<std::optional<double>>>
ProductStoringDatabase::availableQuantities(std::vector<std::int64_t> productIds) {
    return ConfigDB::run([productIds = std::move(productIds)](SqliteConnection &db) {
        // Two reads of the whole list (per chunk of ids) rather than two a product: a long bag is checked in one go.
        constexpr std::size_t chunk = 500;
        std::unordered_map<std::int64_t, Json> products;
        std::unordered_map<std::int64_t, ProductStoring> stored;
        // With 1200 ids the passes cover positions 0 to 499, 500 to 999 and 1000 to 1199. SQLite
        // limits how many parameters one statement may have, and the chunk keeps the count bounded
        // however long the list is.
        for (std::size_t start = 0; start < productIds.size(); start += chunk) {
            const std::size_t end = std::min(productIds.size(), start + chunk);
            std::string marks;
            std::vector<SqlValue> binds;
            for (std::size_t i = start; i < end; ++i) {
                // Three ids give "?,?,?", one mark for each value bound.
                marks += marks.empty() ? "?" : ",?";
                binds.emplace_back(productIds[i]);
            }
            for (Json &row :
                 db.query("SELECT _id, quantity, isService FROM products WHERE _id IN (" + marks + ")", binds))
                if (const std::optional<std::int64_t> id = jsonInteger(row.value("_id", Json())))
                    products.try_emplace(*id, std::move(row));
            for (const Json &row : db.query("SELECT " + columnList(ProductStoringFields::values) +
                                                " FROM product_storing WHERE productId IN (" + marks + ")",
                                            binds)) {
                const ProductStoring entry = ProductStoring::fromJson(row);
                stored.try_emplace(entry.productId, entry);
            }
        }
        std::vector<std::optional<double>> quantities;
        quantities.reserve(productIds.size());
        // Answers in the order asked with one element per id, so a product listed twice gets its
        // answer twice and callers can match by position.
        for (const std::int64_t productId : productIds) {
            const auto product = products.find(productId);
            // A missing product or a flag other than 1 goes on to the stock lookup; only a service
            // is answered with none.
            if (product != products.end() && jsonInteger(product->second.value("isService", Json())) == 1) {
                quantities.push_back(std::nullopt);
            } else if (const auto entry = stored.find(productId); entry != stored.end()) {
                quantities.push_back(entry->second.quantity);
            } else {
                quantities.push_back(product == products.end() ? 0.0 : realOrZero(product->second, "quantity"));
            }
        }
        return quantities;
    });
}

namespace {

// Computes and writes the new stock of one product. With 12 stored at cost 3.5, a change of -2
// without a cost writes 10 at 3.5 and leaves the product's costPrice alone; with a cost of 4 it
// writes 10 at 4 and mirrors both values. No lower bound is applied, so the quantity can go below
// 0. The read and the writes are separate statements and belong in one transaction.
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

QCoro::Task<StockLevels> ProductStoringDatabase::applyMoves(std::vector<StockAdjustment> moves) {
    return ConfigDB::run([moves = std::move(moves)](SqliteConnection &db) {
        if (moves.empty())
            return StockLevels{};
        // One commit for the document: a sale of many products waits for the disk once.
        SqliteTransaction transaction(db);
        StockLevels levels = writeMoves(db, moves);
        transaction.commit();
        return levels;
    });
}

double ProductStoringDatabase::defaultUnits(std::optional<double> quantity, std::optional<double> unitSize) {
    // A quantity of 3 with unit size 12 gives 36, and with size 0 or none it gives 3.
    const double size = unitSize && *unitSize > 0 ? *unitSize : 1.0;
    return quantity.value_or(0.0) * size;
}

std::vector<StockAdjustment> ProductStoringDatabase::movesOf(const std::vector<InvoiceDetails> &lines, double sign) {
    std::vector<StockAdjustment> moves;
    std::unordered_map<std::int64_t, size_t> positions;
    std::unordered_set<std::int64_t> seenProduct;
    std::unordered_set<std::int64_t> seenCost;
    for (const InvoiceDetails &line : lines) {
        if (!line.productId)
            continue;
        const std::int64_t productId = *line.productId;
        // Until the push_back below, moves.size() is the index the new move will get, so the map
        // can record the position first.
        const auto [at, added] = positions.try_emplace(productId, moves.size());
        if (added)
            moves.push_back({productId, 0.0, std::nullopt, std::nullopt});
        // Taken only after the push_back, which may reallocate the vector and invalidate
        // references into it.
        StockAdjustment &move = moves[at->second];
        move.change += defaultUnits(line.quantity, line.unitSize) * sign;
        // The first product record decides, even when it does not say; then the row does.
        if (line.product && seenProduct.insert(productId).second)
            move.isService = line.product->isService;
        if (line.costPrice && seenCost.insert(productId).second)
            move.cost = line.costPrice;
    }
    return moves;
}

namespace {

// Asked only when the move itself carries no service flag. A missing row, NULL or a value other
// than the integer 1 counts as stocked.
bool isServiceRow(SqliteConnection &db, std::int64_t productId) {
    try {
        const auto rows = db.query("SELECT isService FROM products WHERE _id = ? LIMIT 1", {SqlValue(productId)});
        return !rows.empty() && rows.front().at("isService").is_number_integer() &&
               rows.front().at("isService").get<std::int64_t>() == 1;
    } catch (const std::exception &e) {
        // A product that cannot be read counts as stocked.
        qWarning().noquote() << "stock: the product" << productId << "could not be read:" << e.what();
        return false;
    }
}

} // namespace

StockLevels ProductStoringDatabase::writeMoves(SqliteConnection &db, const std::vector<StockAdjustment> &moves) {
    StockLevels levels;
    for (const StockAdjustment &move : moves) {
        const bool service = move.isService ? *move.isService == 1 : isServiceRow(db, move.productId);
        if (service || move.change == 0)
            continue;
        // A savepoint per product, so that a failed write leaves neither half of it (stock row or mirror).
        db.exec("SAVEPOINT stock_move");
        try {
            // The right side is evaluated before the map entry is created, so an adjustIn that
            // throws leaves no level for its product.
            levels[move.productId] = adjustIn(db, move.productId, move.change, move.cost).quantity;
            db.exec("RELEASE stock_move");
        } catch (const std::exception &e) {
            // Fails in turn, and so ends the save, when the error ended the whole transaction.
            db.exec("ROLLBACK TO stock_move");
            // ROLLBACK TO undoes the writes but keeps the savepoint open, so it must still be
            // released before the next product opens one of the same name.
            db.exec("RELEASE stock_move");
            qWarning().noquote() << "stock adjust failed for" << move.productId << ":" << e.what();
        }
    }
    return levels;
}

} // namespace tallyra
