#pragma once

#include "repository/table_repository.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace tallyra {

class AppConnectivity;
class HallsDatabase;
class HttpService;
class TablesDatabase;

class TableRepositoryImpl : public TableRepository {
public:
    struct Stores {
        HallsDatabase &halls;
        TablesDatabase &tables;

        // The register's own stores.
        static Stores app();
    };

    // `deviceId` gives the stored device id and `branchId` the branch of the cached settings, both sent along
    // when known.
    TableRepositoryImpl(const HttpService &http, const AppConnectivity &connectivity, Stores stores,
                        std::function<QString()> deviceId, std::function<std::optional<std::int64_t>()> branchId);

    QCoro::Task<ApiResult<std::monostate>> syncHallsAndTables() override;

private:
    const HttpService &m_http;
    const AppConnectivity &m_connectivity;
    Stores m_stores;
    std::function<QString()> m_deviceId;
    std::function<std::optional<std::int64_t>()> m_branchId;
};

} // namespace tallyra
