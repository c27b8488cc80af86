/*
 * Kills a helper process at chosen moments of its first catalogue pull and checks that one more
 * start completes the catalogue. An uninterrupted run in its own folder first gives the reference
 * rows and the number of requests a pull makes. That number places the kill points; each point
 * then gets a new folder, a round that is killed, and a full round in the same folder. The server
 * runs in the test process, so its request count tells how far the helper has come.
 */
#include "DB/sqlite/sqlite_connection.h"
#include "local_server/local_server.h"

#include "support/forking_helper.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <chrono>
#include <map>
#include <random>
#include <set>
#include <thread>

using namespace tallyra;
using namespace tallyra::test;

namespace {

// What the catalogue pull writes.
constexpr const char *catalogueTables[] = {"products",         "variations",      "units",     "brands",
                                           "categories",       "invoiceTypes",    "subGroups", "subGroupDetails",
                                           "productSubGroups", "product_storing", "halls",     "tables"};

class CataloguePullKillTest : public TempDirTest {
protected:
    localserver::LocalServerOptions serverOptions() {
        localserver::LocalServerOptions options;
        options.dataFolder = tempFsPath(QStringLiteral("server"));
        options.sample.products = 60;
        options.sample.variationsPerProduct = 2;
        options.sample.customers = 2;
        options.sample.tables = 6;
        options.sample.pictureEvery = 6;
        options.seed = 20250701;
        return options;
    }

    // Every row of the catalogue's tables, with the register's folder taken out of the stored picture paths.
    std::map<std::string, std::vector<std::string>> catalogueOf(const QString &folder) {
        SqliteConnection db(tempFsPath(folder + QStringLiteral("/databases/Tallyra.db")));
        // A kill in the middle of a write must not leave a damaged file, which comparing rows
        // alone might not reveal.
        EXPECT_EQ(db.query("PRAGMA integrity_check").front().at("integrity_check"), "ok");
        // Each round has its own folder, so without this replacement equal catalogues would differ
        // in their picture paths.
        const std::string path = tempPath(folder).toStdString();
        std::map<std::string, std::vector<std::string>> tables;
        for (const char *table : catalogueTables) {
            // Sorting by the first column keeps the order in which rows were written out of the
            // comparison.
            for (const Json &row : db.query(std::string("SELECT * FROM ") + table + " ORDER BY 1")) {
                std::string text = dumpJson(row);
                for (std::size_t at; (at = text.find(path)) != std::string::npos;)
                    text.replace(at, path.size(), "<folder>");
                tables[table].push_back(std::move(text));
            }
        }
        // A table without rows gets no entry, so it differs from a filled one, and at() on it
        // throws.
        return tables;
    }

    std::size_t requestCount() const { return server.requests().size(); }

    // Declared before the token, which this server has to issue.
    localserver::LocalServer server{serverOptions()};
    std::string token = server.issueToken();
};

} // namespace

// The register is killed at several moments of the first sign-in's catalogue pull: while the products are
// written, while their pictures download (the products are stored, the categories not yet), during halls and
// tables, modifier groups and stock. One start after it, while online, leaves the same local catalogue as a
// pull that was never cut short.
TEST_F(CataloguePullKillTest, aFirstPullKilledAtAnyMomentIsCompletedByTheNextStart) {
    const QString folderFile = tempPath(QStringLiteral("folder"));
    // Must be called before a round starts, as the helper reads the file then. Truncating matters
    // because a shorter name may follow a longer one, and leaving the lambda closes the file, so
    // the name is written out by that time.
    const auto useFolder = [&](const QString &folder) {
        QFile file(folderFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(tempPath(folder).toUtf8());
    };
    ForkingHelper register_(QStringLiteral(TALLYRA_CATALOGUE_PULL_HELPER),
                            {folderFile, QString::fromStdString(server.baseUrl()), QString::fromStdString(token)});
    // Serves both for the reference and for the start after a kill. The round is ended only once
    // it has reported done.
    const auto runWhole = [&] {
        const bool done = register_.startRound("done\n");
        const QByteArray output = register_.killRound();
        EXPECT_TRUE(done) << output.toStdString();
        EXPECT_FALSE(output.contains("failed:")) << output.toStdString();
    };

    useFolder(QStringLiteral("reference"));
    const std::size_t before = requestCount();
    runWhole();
    const std::size_t pullRequests = requestCount() - before;
    const auto reference = catalogueOf(QStringLiteral("reference"));
    ASSERT_FALSE(reference.at("categories").empty());
    ASSERT_FALSE(reference.at("product_storing").empty());
    // It also keeps the unsigned subtractions below from wrapping. With 30 requests the points are
    // 0, 1, 10, 20, 27, 28 and 29; with few requests some coincide and the set merges them.
    ASSERT_GT(pullRequests, 8u) << "the pull downloads pictures between the products and the categories";

    // Kill points spread over the pull's requests, the first and the last ones included.
    const std::set<std::size_t> points{
        0, 1, pullRequests / 3, pullRequests * 2 / 3, pullRequests - 3, pullRequests - 2, pullRequests - 1};
    std::mt19937 random(20250701);
    // A few milliseconds of delay let the kill fall between requests too, for example while an
    // answer is being stored.
    std::uniform_int_distribution<int> pause(0, 10);
    int cutShort = 0;
    for (const std::size_t point : points) {
        SCOPED_TRACE("killed after request " + std::to_string(point + 1) + " of " + std::to_string(pullRequests));
        const QString folder = QStringLiteral("kill-%1").arg(point);
        useFolder(folder);
        const std::size_t start = requestCount();
        // The helper says ready just before it starts loading. The count was taken earlier, so no
        // request of this round is missed.
        ASSERT_TRUE(register_.startRound("ready\n"));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Point 0 waits for the first request to arrive. After 30 seconds the wait simply ends,
        // and the kill goes ahead wherever the helper is.
        while (requestCount() < start + point + 1 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
        const QByteArray output = register_.killRound();
        ASSERT_FALSE(output.contains("failed:")) << output.toStdString();
        if (!output.contains("done"))
            ++cutShort;

        runWhole();
        EXPECT_EQ(catalogueOf(folder), reference);
    }
    RecordProperty("killsInsideThePull", cutShort);
    // After the last requests little work is left, so up to two rounds may finish before their
    // kill. With seven points at least five must be cut short.
    EXPECT_GE(cutShort, int(points.size()) - 2) << "the kills must land inside the pull to prove anything";
}
