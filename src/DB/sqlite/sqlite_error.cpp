/*
 * Builds the error text, appending the failed SQL where there is some.
 */
#include "DB/sqlite/sqlite_error.h"

#include <sqlite3.h>

namespace tallyra {

namespace {
std::string describe(const std::string &message, const std::string &sql) {
    if (sql.empty())
        return message;
    // Limits only the message; sql() still returns the whole statement.
    constexpr std::size_t maxShown = 300;
    return message + " [in: " + (sql.size() > maxShown ? sql.substr(0, maxShown) + "..." : sql) + "]";
}
} // namespace

SqliteError::SqliteError(int code, const std::string &message, std::string sql)
    : std::runtime_error(describe(message, sql))
    , m_code(code)
    , m_sql(std::move(sql)) {}

bool SqliteError::isConstraintViolation() const {
    // A unique violation has extended code 2067; its low byte, 19, is SQLITE_CONSTRAINT.
    return primaryCode() == SQLITE_CONSTRAINT;
}

} // namespace tallyra
