// Replacing the pulled customers in the store: 20,000 customers in 50 groups, over a table that already holds
// them, through the database worker as the pull does it.
#include "bench_support.h"

#include "DB/config_db.h"
#include "DB/customers_database.h"
#include "DB/desktop_database_factory.h"
#include "support/task_runner.h"

#include <QCoroTask>
#include <QTemporaryDir>

#include <cstdio>
#include <exception>
#include <vector>

using namespace tallyra;

namespace {

// The benchmark names and the printed goal spell this number out, so they change with it.
constexpr int customerCount = 20000;

QTemporaryDir &workDir() {
    static QTemporaryDir dir;
    return dir;
}

// `round` goes into the name alone. Ids repeat from round to round while each name differs, so a
// replacement really changes each row: the first customer is id 2, "Customer 0 / 0" and then
// "Customer 0 / 1".
std::vector<Customer> pulledCustomers(int round) {
    std::vector<Customer> customers;
    customers.reserve(customerCount);
    for (int i = 0; i < customerCount; ++i) {
        Customer c;
        c.id = i + 2; // 1 is the walk-in customer
        c.name = QStringLiteral("Customer %1 / %2").arg(i).arg(round);
        // Padded to 11 digits after the prefix, 15 characters in all: i = 42 gives
        // 300000000000042.
        c.taxNumber = QStringLiteral("3000%1").arg(i, 11, 10, QLatin1Char('0'));
        c.CR = QStringLiteral("CR-%1").arg(i);
        c.phone = QStringLiteral("05%1").arg(i, 8, 10, QLatin1Char('0'));
        c.address = QStringLiteral("King Fahd Road %1 - Riyadh").arg(i);
        c.deuLimit = 1000.0 + i;
        c.nationalAddress = QStringLiteral("Riyadh, Riyadh Region, SA, 12345");
        c.isDisable = 0;
        // Groups 1 to 50 in turn, 400 customers each.
        c.groupId = i % 50 + 1;
        CustomerGroup group;
        group.id = c.groupId;
        group.name = QStringLiteral("Group %1").arg(*c.groupId);
        group.priceGroupId = 1;
        group.isDisable = 0;
        c.group = group;
        customers.push_back(std::move(c));
    }
    return customers;
}

// Runs a task to its end on this thread's event loop; false when it failed.
template <typename T>
bool finish(QCoro::Task<T> task) {
    // A task that runs out of time carries no error text, hence the "timed out" fallback.
    auto outcome = test::runTask(std::move(task), std::chrono::minutes(5));
    if (!outcome.ok())
        std::fprintf(stderr, "failed: %s\n", outcome.error.value_or("timed out").c_str());
    return outcome.ok();
}

void replaceCustomers(benchmark::State &state) {
    int round = 0;
    // Untimed first fill, so the first measured round already replaces a full table.
    if (!finish(CustomersDatabase::instance().createAll(pulledCustomers(round++)))) {
        state.SkipWithError("the first fill failed");
        return;
    }
    for (auto _ : state) {
        // Building the 20,000 customers is kept out of the time; the list is then moved into the
        // call.
        state.PauseTiming();
        std::vector<Customer> customers = pulledCustomers(round++);
        state.ResumeTiming();
        if (!finish(CustomersDatabase::instance().createAll(std::move(customers))))
            state.SkipWithError("the replacement failed");
    }
}

// Reads what replaceCustomers left, so it has to be registered after it. Run alone through a
// filter, it reads a store without those customers.
void readCustomers(benchmark::State &state) {
    for (auto _ : state) {
        if (!finish(CustomersDatabase::instance().readAllCustomer()))
            state.SkipWithError("the read failed");
    }
}

} // namespace

BENCHMARK(replaceCustomers)->Name("replace_20k_customers")->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(readCustomers)->Name("read_20k_customers")->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // Both folders are set before the factory is initialised and the database first used. They lie
    // in the temporary directory, and nothing here creates the legacy one.
    ConfigDB::setApplicationSupportFolder(workDir().filePath(QStringLiteral("support")));
    ConfigDB::setLegacyFolder(workDir().filePath(QStringLiteral("no-legacy")));
    if (!finish(initDesktopDatabaseFactory()))
        return 1;
    benchmark::Initialize(&argc, argv);
    tallyra::bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The lookup name includes the iteration count from the registration. The verdict is printed
    // for a positive time, which a filtered run may not have.
    const double replace = reporter.seconds("replace_20k_customers/iterations:10");
    if (replace > 0)
        std::printf("replace of 20,000 customers: %.0f ms (goal: under 1 s) %s\n", replace * 1e3,
                    replace < 1.0 ? "MET" : "MISSED");
    // Done while the temporary directory still exists; its static object is destroyed after main
    // returns.
    ConfigDB::resetForTests();
    benchmark::Shutdown();
    return 0;
}
