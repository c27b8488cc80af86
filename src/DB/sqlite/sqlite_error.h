#pragma once

#include <stdexcept>
#include <string>

namespace tallyra {

// A failed SQLite call: SQLite's own message, its extended result code and the statement that failed.
class SqliteError : public std::runtime_error {
public:
    SqliteError(int code, const std::string &message, std::string sql = {});

    int code() const { return m_code; }
    int primaryCode() const { return m_code & 0xff; }
    const std::string &sql() const { return m_sql; }
    bool isConstraintViolation() const;

private:
    int m_code;
    std::string m_sql;
};

} // namespace tallyra
