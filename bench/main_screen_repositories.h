/*
 * Feeds a notifier from one real source, the products table, and answers its other requests at
 * once with empty results, so a measured load is mostly the product read. openDatabase has to
 * succeed before StoredCatalogue is asked for products, because both work on the same register
 * database. The empty repositories hold no state and touch neither disk nor network.
 */
#pragma once

// The main screen's repositories for the benchmarks of its catalogue: the products read from the local table on
// every load, and the other lists empty (they are not measured).
#include "DB/config_db.h"
#include "DB/desktop_database_factory.h"
#include "DB/products_database.h"
#include "core/network/network_exceptions.h"
#include "repository/categories_repository.h"
#include "repository/customers_repository.h"
#include "repository/pos_templates_repository.h"
#include "repository/price_groups_repository.h"
#include "repository/products_repository.h"
#include "repository/settings_repository.h"

#include "support/task_runner.h"

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace tallyra::bench {

// The register's database in `folder`; a benchmark without it cannot run, so a failure ends the program.
inline DatabaseWorker *openDatabase(const QString &folder) {
    // The folder must be set first, since the steps after it open the database there.
    ConfigDB::setApplicationSupportFolder(folder);
    test::runTask(initDesktopDatabaseFactory());
    auto opened = test::runTask(ConfigDB::initDB());
    if (!opened.ok()) {
        std::fprintf(stderr, "cannot open the database: %s\n", opened.error.value_or("timed out").c_str());
        std::exit(1);
    }
    return *opened.value;
}

class StoredCatalogue final : public ProductsRepository {
public:
    // Ignores its argument, so a refresh and a normal request both read the table again and
    // nothing is cached between loads. The vector is moved into the response, which avoids a
    // second copy of the whole catalogue within the measured time.
    QCoro::Task<ApiResult<ProductsPaginateResponse>> getProductsPaginate(bool) override {
        auto reading = ProductsDatabase::instance().getAllProducts();
        std::vector<Product> products = co_await std::move(reading);
        co_return Success{ProductsPaginateResponse{std::move(products)}};
    }
    // This and the next two finish at once without downloading anything, so the table keeps the
    // rows the benchmark stored.
    QCoro::Task<void> getProductsPaginateAPI() override { co_return; }
    QCoro::Task<void> getSubGroupsFromAPI() override { co_return; }
    QCoro::Task<void> getProductsStoringAPI() override { co_return; }
};

class NoSettings final : public SettingsRepository {
public:
    QCoro::Task<std::optional<Setting>> getGlobalSettings() override { co_return std::nullopt; }
    QCoro::Task<Pull> pullGlobalSettings() override { co_return Pull{}; }
    QCoro::Task<std::optional<Setting>> getGlobalSettingsLocal() override { co_return std::nullopt; }
};

class NoCustomers final : public CustomersRepository {
public:
    QCoro::Task<std::optional<std::vector<Customer>>> getCustomers() override { co_return std::nullopt; }
    QCoro::Task<std::optional<std::vector<Customer>>> getCustomersLocal() override { co_return std::nullopt; }
    // There is no customer to hand back, so this reports a failure and not an empty success.
    QCoro::Task<ApiResult<Customer>> createCustomer(tallyra::Json) override {
        co_return ApiResult<Customer>::failure(NetworkExceptions::defaultError(QString()));
    }
};

class NoPriceGroups final : public PriceGroupsRepository {
public:
    QCoro::Task<std::vector<PriceGroup>> getPriceGroups(bool) override { co_return std::vector<PriceGroup>{}; }
};

class NoTemplates final : public PosTemplatesRepository {
public:
    QCoro::Task<std::vector<PosTemplate>> getPosTemplates(bool) override { co_return std::vector<PosTemplate>{}; }
};

} // namespace tallyra::bench
