#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace tallyra {

// A read by id found no row: "ID <id> not found".
class RowNotFoundError : public std::runtime_error {
public:
    explicit RowNotFoundError(std::int64_t id)
        : std::runtime_error("ID " + std::to_string(id) + " not found")
        , m_id(id) {}

    std::int64_t id() const { return m_id; }

private:
    std::int64_t m_id;
};

} // namespace tallyra
