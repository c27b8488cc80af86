/*
 * Checks the locator on a throwaway Counter first, then through the application's real wiring. The
 * first two tests pin down when an instance is built, that it is kept, and how misuse is reported.
 * The last one runs setUpDependencies against a local locator and looks the services up through
 * the free functions.
 */
#include "core/di/service_locator.h"

#include "core/di/dependencies.h"
#include "core/network/http_service.h"
#include "repository/auth_repository.h"

#include <gtest/gtest.h>

using namespace tallyra;

namespace {

struct Counter {
    // Shared by the tests in this process, so a test that checks it must reset it first.
    static inline int built = 0;
    Counter() { ++built; }
};

} // namespace

TEST(ServiceLocator, lazySingletonIsBuiltAtItsFirstLookupAndKept) {
    ServiceLocator locator;
    Counter::built = 0;
    locator.registerLazySingleton<Counter>([] { return std::make_unique<Counter>(); });
    EXPECT_EQ(Counter::built, 0);
    Counter &first = locator.get<Counter>();
    Counter &second = locator.get<Counter>();
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(Counter::built, 1);
}

TEST(ServiceLocator, unregisteredLookupAndSecondRegistrationFailLoudly) {
    ServiceLocator locator;
    EXPECT_THROW(locator.get<Counter>(), ServiceLocatorError);
    // EXPECT_THROW discards the exception, so the lookup is repeated to check that its message
    // names the missing type.
    try {
        locator.get<Counter>();
    } catch (const ServiceLocatorError &e) {
        EXPECT_NE(std::string(e.what()).find("Counter"), std::string::npos) << e.what();
    }
    locator.registerSingleton(std::make_unique<Counter>());
    EXPECT_THROW(locator.registerSingleton(std::make_unique<Counter>()), ServiceLocatorError);
}

TEST(ServiceLocator, setUpDependenciesRegistersTheHttpServiceLazilyAndTheRepositories) {
    ServiceLocator locator;
    // Makes the local locator the one that setUpDependencies and inject use, as neither is handed
    // it.
    ScopedServiceLocator scope(locator);
    DependencySources sources;
    sources.deployment.setServerBaseUrl(QStringLiteral("https://pos.example.com"));
    sources.token = [] { return QStringLiteral("t"); };
    setUpDependencies(std::move(sources));

    const auto &order = locator.registrationOrder();
    ASSERT_GE(order.size(), 2u);
    EXPECT_NE(order[0].find("HttpService"), std::string::npos);

    HttpService &http = inject<HttpService>();
    EXPECT_EQ(&http, &inject<HttpService>());
    // The configured address had no trailing slash; the settings add one.
    EXPECT_EQ(http.settings().serverBaseUrl, "https://pos.example.com/");

    EXPECT_EQ(&authRepository(), &inject<AuthRepository>());
    EXPECT_EQ(&authRepository(), &authRepository());
    EXPECT_TRUE(locator.isRegistered<AppConnectivity>());
}
