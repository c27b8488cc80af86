// Sequential sign-in round trips against a local test server: the cost of one server call on loopback.
#include "bench_support.h"

#include "core/network/http_service.h"
#include "repository/impl/auth_repository_impl.h"
#include "support/test_server.h"

#include <QCoroTask>

using namespace tallyra;
using tallyra::test::ScriptedResponse;
using tallyra::test::TestServer;

namespace {

// The count is also spelt out in main's lookup of "sign_in_round_trip/iterations:100", so the two
// have to change together.
constexpr int roundTrips = 100;

void signIn(benchmark::State &state) {
    TestServer server;
    server.route("POST", "/api/login",
                 ScriptedResponse::json(200, Json{{"status", "OK"},
                                                  {"message", "Welcome"},
                                                  {"data", {{"token", "token"}, {"user", {{"id", 1}}}}}}));
    DeploymentSettings settings;
    settings.setServerBaseUrl(server.baseUrl());
    HttpService http(settings, [] { return QStringLiteral("stored"); });
    AuthRepositoryImpl repository(http, [] { return QStringLiteral("device-1"); });

    for (auto _ : state) {
        bool done = false;
        bool succeeded = false;
        // The lambda captures nothing and takes what it needs as reference parameters, because a
        // coroutine's frame does not keep the closure alive. The references stay valid because the
        // loop below does not leave this scope until the coroutine has set its flag.
        auto drive = [](AuthRepositoryImpl &auth, bool &flag, bool &ok) -> QCoro::Task<void> {
            auto login = auth.login(QStringLiteral("secret"), QStringLiteral("cashier"));
            const auto result = co_await std::move(login);
            ok = result.isSuccess();
            flag = true;
        };
        auto task = drive(repository, done, succeeded);
        // Each pass sleeps until an event arrives and then delivers it, so the coroutine can
        // resume without the wait spinning.
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        // A failed call ends the run: its time would say nothing about a sign-in, and
        // SkipWithError does not leave the loop by itself.
        if (!succeeded) {
            state.SkipWithError("the sign-in failed");
            break;
        }
    }
}

} // namespace

BENCHMARK(signIn)->Name("sign_in_round_trip")->Unit(benchmark::kMillisecond)->Iterations(roundTrips);

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    tallyra::bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double perRequest = reporter.seconds("sign_in_round_trip/iterations:100");
    // The mean is in seconds: 0.0015 prints as 1.50 ms.
    if (perRequest > 0)
        std::printf("sign-in round trip: %.2f ms mean over %d sequential requests (a figure to watch; loopback "
                    "round trips should stay in the low milliseconds)\n",
                    perRequest * 1e3, roundTrips);
    benchmark::Shutdown();
    return 0;
}
