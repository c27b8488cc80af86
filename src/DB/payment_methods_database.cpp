/*
 * Loads the payment methods in one database job and returns that job's task directly, so the
 * caller awaits it and receives its errors.
 */
#include "DB/payment_methods_database.h"

#include "DB/config_db.h"
#include "DB/sqlite/sqlite_connection.h"

namespace tallyra {

paymentMethodsDatabase &paymentMethodsDatabase::instance() {
    static paymentMethodsDatabase database;
    return database;
}

QCoro::Task<std::vector<PaymentMethod>> paymentMethodsDatabase::readAllPayMethods() {
    return ConfigDB::run([](SqliteConnection &db) {
        std::vector<PaymentMethod> methods;
        // An empty table gives an empty vector, not an error.
        for (const Json &row : db.query("SELECT * FROM paymentMethods"))
            methods.push_back(PaymentMethod::fromJson(row));
        return methods;
    });
}

} // namespace tallyra
