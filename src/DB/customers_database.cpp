/*
 * Stores customers with their groups and reads them back, as jobs on the database thread. Both
 * write paths use the same pair of row writers inside an immediate transaction, so a customer and
 * its group are committed together. The full read joins the two tables in memory, while the single
 * read leaves the group out.
 */
#include "DB/customers_database.h"

#include "DB/config_db.h"
#include "DB/row_not_found_error.h"
#include "DB/row_writer.h"
#include "DB/sqlite/sqlite_connection.h"
#include "DB/sqlite/sqlite_transaction.h"

#include <stdexcept>
#include <unordered_map>

namespace tallyra {

namespace {

const std::vector<std::string> groupColumns{"_id", "name", "nameEn", "priceGroupId", "isDisable"};

// One writer per table, built once per transaction and shared by the customers written in it.
struct CustomerWriters {
    explicit CustomerWriters(SqliteConnection &db)
        : groups(db, "customerGroups", groupColumns)
        , customers(db, "customers", columnNames(CustomerFields::values)) {}

    // A customer without a group writes only its own row. A group shared by several customers is
    // written once for each of them.
    void write(const Customer &customer) {
        if (customer.group)
            groups.write(customer.group->toJson());
        customers.write(customer.toJsonInsert());
    }

    RowWriter groups;
    RowWriter customers;
};

} // namespace

CustomersDatabase &CustomersDatabase::instance() {
    static CustomersDatabase database;
    return database;
}

QCoro::Task<void> CustomersDatabase::createAll(std::vector<Customer> customers) {
    return ConfigDB::run([customers = std::move(customers)](SqliteConnection &db) {
        SqliteTransaction transaction(db, SqliteTransaction::Mode::Immediate);
        // Must come before the writes, or it would disable the customers just delivered. The
        // walk-in customer is left out here because the loop below never writes it and so could
        // not enable it again.
        db.execute("UPDATE customers SET isDisable = 1 WHERE _id != ?", {walkInCustomerId});
        CustomerWriters writers(db);
        for (const Customer &customer : customers) {
            // Skips the group of a delivered walk-in customer too. An empty id compares unequal to
            // any number, so a customer without id goes on to be written.
            if (customer.id == walkInCustomerId)
                continue;
            writers.write(customer);
        }
        transaction.commit();
    });
}

QCoro::Task<void> CustomersDatabase::upsertServerCustomer(Customer customer) {
    // This function is a coroutine, so the exception is kept in the task and reaches the caller at
    // its await, not at the call.
    if (!customer.id)
        throw std::invalid_argument("Server customer id is required");
    auto task = ConfigDB::run([customer = std::move(customer)](SqliteConnection &db) {
        SqliteTransaction transaction(db, SqliteTransaction::Mode::Immediate);
        CustomerWriters(db).write(customer);
        transaction.commit();
    });
    co_await std::move(task);
}

QCoro::Task<std::vector<Customer>> CustomersDatabase::readAllCustomer() {
    return ConfigDB::run([](SqliteConnection &db) {
        // Both tables once, joined here: the same result as one group query per customer.
        std::unordered_map<std::int64_t, Json> groups;
        for (Json &group : db.query("SELECT * FROM customerGroups"))
            if (group["_id"].is_number_integer())
                groups.emplace(group["_id"].get<std::int64_t>(), std::move(group));
        std::vector<Customer> customers;
        // A row whose flag is NULL is left out as well, since NULL = 0 is not true in SQL.
        for (Json &row : db.query("SELECT * FROM customers WHERE isDisable = ?", {std::int64_t(0)})) {
            Json group = nullptr;
            const Json &groupId = row["groupId"];
            if (groupId.is_number_integer()) {
                auto it = groups.find(groupId.get<std::int64_t>());
                // Copied, not moved, because several customers can belong to the same group.
                if (it != groups.end())
                    group = it->second;
            }
            row["group"] = std::move(group);
            customers.push_back(Customer::fromJson(row));
        }
        return customers;
    });
}

QCoro::Task<Customer> CustomersDatabase::readCustomer(std::int64_t id) {
    return ConfigDB::run([id](SqliteConnection &db) {
        const auto rows =
            db.query("SELECT " + columnList(CustomerFields::values) + " FROM customers WHERE _id = ?", {id});
        if (rows.empty())
            throw RowNotFoundError(id);
        return Customer::fromJson(rows.front());
    });
}

} // namespace tallyra
