#include "core/di/dependencies.h"

#include "core/di/service_locator.h"
#include "core/services/device_id_service.h"
#include "core/services/http_service.h"
#include "core/services/invoice_collision_repair_service.h"
#include "core/utils/local_storage.h"
#include "core/utils/memory_secret_store.h"
#include "repository/auth_repository.h"
#include "repository/impl/categories_repository_impl.h"
#include "repository/impl/coupons_repository_impl.h"
#include "repository/impl/payments_repository_impl.h"
#include "repository/impl/users_repository_impl.h"
#include "support/task_runner.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QNetworkAccessManager>

using namespace tallyra;
using tallyra::test::runTask;
using tallyra::test::ScriptedResponse;
using tallyra::test::TestServer;

namespace {

class DependenciesTest : public tallyra::test::TempDirTest {
protected:
    void SetUp() override { DeviceIdService::forgetResolvedId(); }
    void TearDown() override { DeviceIdService::forgetResolvedId(); }
};

std::string authorizationOf(const TestServer &server) {
    const auto requests = server.requests();
    return requests.empty() ? std::string("<no request>") : requests.back().header("Authorization");
}

} // namespace

TEST_F(DependenciesTest, httpServiceIsBuiltAtItsFirstLookup) {
    ServiceLocator locator;
    ScopedServiceLocator scope(locator);
    const auto managers = [] { return QCoreApplication::instance()->findChildren<QNetworkAccessManager *>().size(); };
    const auto before = managers();
    DependencySources sources;
    sources.deployment.setServerBaseUrl(QStringLiteral("https://pos.example.com/"));
    setUpDependencies(std::move(sources));
    EXPECT_EQ(managers(), before);

    const HttpService &http = inject<HttpService>();
    EXPECT_GT(managers(), before);
    const auto built = managers();
    EXPECT_EQ(&inject<HttpService>(), &http);
    EXPECT_EQ(managers(), built);
}

// The registered services read the token and the device id of the process-wide storage when each request
// starts, so a sign-in or sign-out takes effect for the next request.
TEST_F(DependenciesTest, requestsCarryTheTokenAndDeviceIdOfTheProcessWideStorage) {
    auto prefs = std::make_shared<KeyValueStore>(tempPath());
    prefs->setText(PreferenceKeys::uniqueDeviceId, QStringLiteral("{dev-7}"));
    LocalStorage &storage = LocalStorage::instance();
    ASSERT_TRUE(runTask(storage.open(prefs, std::make_shared<MemorySecretStore>())).ok());

    TestServer server;
    server.route("GET", "/api/ping", ScriptedResponse::json(200, Json::object()));
    server.route("POST", "/api/login", ScriptedResponse::json(200, Json{{"data", {{"token", "fresh"}}}}));

    ServiceLocator locator;
    ScopedServiceLocator scope(locator);
    DependencySources sources;
    sources.deployment.setServerBaseUrl(server.baseUrl());
    setUpDependencies(std::move(sources));
    const HttpService &http = inject<HttpService>();

    ASSERT_TRUE(runTask(http.client(true).get(QStringLiteral("/api/ping"))).ok());
    EXPECT_FALSE(server.requests().back().hasHeader("Authorization"));

    ASSERT_TRUE(runTask(storage.setToken(QStringLiteral("tok-1"))).ok());
    ASSERT_TRUE(runTask(http.client(true).get(QStringLiteral("/api/ping"))).ok());
    EXPECT_EQ(authorizationOf(server), "Bearer tok-1");

    const auto login = runTask(authRepository().login(QStringLiteral("pw"), QStringLiteral("sara")));
    ASSERT_TRUE(login.ok());
    EXPECT_TRUE(login.value->isSuccess());
    const auto signIn = server.requests().back();
    EXPECT_FALSE(signIn.hasHeader("Authorization"));
    ASSERT_EQ(signIn.query.size(), 3u);
    EXPECT_EQ(signIn.query[2], (std::pair<std::string, std::string>{"device_id", "dev-7"}));

    ASSERT_TRUE(runTask(storage.clearStore()).ok());
    ASSERT_TRUE(runTask(http.client(true).get(QStringLiteral("/api/ping"))).ok());
    EXPECT_FALSE(server.requests().back().hasHeader("Authorization"));
}

// The deployment's repair password guards the invoice-number repair from start-up on.
TEST_F(DependenciesTest, theDeploymentsRepairPasswordGuardsTheRepair) {
    {
        ServiceLocator locator;
        ScopedServiceLocator scope(locator);
        DependencySources sources;
        sources.deployment.repairPasswordHash =
            PasswordHash::derive(QStringLiteral("s3cret"), PasswordHash::minimumIterations);
        setUpDependencies(std::move(sources));
        EXPECT_TRUE(InvoiceCollisionRepairService::verifyRepairPassword(QStringLiteral(" s3cret ")));
        EXPECT_FALSE(InvoiceCollisionRepairService::verifyRepairPassword(QStringLiteral("other")));
    }
    ServiceLocator unconfigured;
    ScopedServiceLocator scope(unconfigured);
    setUpDependencies(DependencySources{});
    EXPECT_FALSE(InvoiceCollisionRepairService::verifyRepairPassword(QStringLiteral("s3cret")));
}

TEST_F(DependenciesTest, localRepositoryAccessorsGiveTheRegisteredInstances) {
    ServiceLocator locator;
    ScopedServiceLocator scope(locator);
    setUpDependencies(DependencySources{});
    EXPECT_EQ(&categoriesRepository(), &inject<CategoriesRepository>());
    EXPECT_EQ(&usersRepository(), &inject<UsersRepository>());
    EXPECT_EQ(&ordersRepository(), &inject<OrdersRepository>());
    EXPECT_EQ(&paymentsRepository(), &inject<PaymentsRepository>());
    EXPECT_EQ(&couponsRepository(), &inject<CouponsRepository>());
    EXPECT_EQ(&ordersRepository(), &ordersRepository());
    EXPECT_NE(dynamic_cast<OrdersRepositoryImpl *>(&ordersRepository()), nullptr);
    EXPECT_NE(dynamic_cast<CouponsRepositoryImpl *>(&couponsRepository()), nullptr);
}
