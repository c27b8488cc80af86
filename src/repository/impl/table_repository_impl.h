#pragma once

#include "models/data/setting.h"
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

    // The register's branch; none while it is not known yet.
    using BranchSource = std::function<std::optional<SettingsBranch>()>;

    // `deviceId` gives the stored device id, sent along when known, and `branch` the branch of the cached
    // settings. Until the branch is known nothing is pulled: a pull without it would bring every branch's halls.
    TableRepositoryImpl(const HttpService &http, const AppConnectivity &connectivity, Stores stores,
                        std::function<QString()> deviceId, BranchSource branch);

    QCoro::Task<ApiResult<std::monostate>> syncHallsAndTables() override;
    bool branchKnown() const override;

private:
    const HttpService &m_http;
    const AppConnectivity &m_connectivity;
    Stores m_stores;
    std::function<QString()> m_deviceId;
    BranchSource m_branch;
};

} // namespace tallyra
