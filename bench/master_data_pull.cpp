// The full master-data pull of 10,000 products with 30,000 variations (placeholder pictures) from the local server
// into the store, against the same answers only parsed into records and the same rows written with raw
// statements; the GUI thread is watched during the pull. Then product pictures: stored pictures per second
// against raw downloads of the same files.
#include "bench_support.h"

#include "DB/brands_database.h"
#include "DB/categories_database.h"
#include "DB/config_db.h"
#include "DB/desktop_database_factory.h"
#include "DB/halls_database.h"
#include "DB/invoice_types_database.h"
#include "DB/product_storing_database.h"
#include "DB/products_database.h"
#include "DB/sqlite/sqlite_connection.h"
#include "DB/sqlite/sqlite_statement.h"
#include "DB/sqlite/sqlite_transaction.h"
#include "DB/sub_groups_database.h"
#include "DB/tables_database.h"
#include "DB/units_database.h"
#include "core/network/app_connectivity.h"
#include "core/network/product_image_service.h"
#include "local_server/local_server.h"
#include "models/data/brand.h"
#include "models/data/category.h"
#include "models/data/hall.h"
#include "models/data/invoice_type.h"
#include "models/data/product.h"
#include "models/data/product_storing.h"
#include "models/data/sub_group.h"
#include "models/data/table.h"
#include "models/data/unit.h"
#include "repository/impl/products_repository_impl.h"
#include "repository/impl/table_repository_impl.h"

#include "support/task_runner.h"

#include <QCoroTask>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <map>
#include <string>

using namespace tallyra;

namespace {

constexpr int productCount = 10000;
constexpr int variationsPerProduct = 3;
constexpr int pictureCount = 120;

// Removed with its content when the process ends; the server's data, the database and the stored
// pictures live below it. server() asks for this folder while it is being built, and statics are
// destroyed in reverse order, so the folder outlives the server.
QTemporaryDir &workDir() {
    static QTemporaryDir dir;
    return dir;
}

localserver::LocalServer &server() {
    static localserver::LocalServer instance([] {
        localserver::LocalServerOptions options;
        options.dataFolder = (workDir().path() + QStringLiteral("/server")).toStdString();
        options.sample.products = productCount;
        options.sample.variationsPerProduct = variationsPerProduct;
        options.sample.pictureEvery = 0;
        options.requireToken = false;
        return options;
    }());
    return instance;
}

// Members are built in the order they are declared, and later ones take earlier ones as arguments:
// images and tables need http, while products needs http, images and tables. Moving a declaration
// up would pass on an object that isn't built yet.
struct Parts {
    HttpService http;
    // The callback gives the same ethernet report on every call, so the network state of the
    // machine running the benchmark doesn't enter into the pull.
    AppConnectivity connectivity{true, [] { return ConnectivityReport{{ConnectionKind::ethernet}, true}; }};
    ProductImageService images;
    TableRepositoryImpl tables;
    ProductsRepositoryImpl products;

    // Static because it runs in the initialiser list, before any member exists. Asking for
    // baseUrl() also builds the server if nothing has used it yet.
    static DeploymentSettings deployment() {
        DeploymentSettings settings;
        settings.setServerBaseUrl(QString::fromStdString(server().baseUrl()));
        return settings;
    }
    Parts()
        : http(deployment(), {})
        , images(http, workDir().path() + QStringLiteral("/product_images"))
        , tables(
              http, connectivity, TableRepositoryImpl::Stores::app(), [] { return QStringLiteral("bench"); },
              [] { return SettingsBranch{1}; })
        , products(http, images, tables, ProductsRepositoryImpl::Stores::app(),
                   [] { return QStringLiteral("bench"); }) {}
};

Parts &parts() {
    static Parts instance;
    return instance;
}

// Opens the store once and gives every later caller the same worker. The support folder is set
// before anything is opened, which keeps this database under workDir(). A failure ends the
// process, since there would be nothing to write into.
DatabaseWorker *database() {
    static DatabaseWorker *worker = [] {
        ConfigDB::setApplicationSupportFolder(workDir().path());
        test::runTask(initDesktopDatabaseFactory());
        auto opened = test::runTask(ConfigDB::initDB());
        if (!opened.ok()) {
            std::fprintf(stderr, "cannot open the database: %s\n", opened.error.value_or("timed out").c_str());
            std::exit(1);
        }
        return *opened.value;
    }();
    return worker;
}

// The answers of the pull, as the server sends them.
const std::map<std::string, QByteArray> &answers() {
    // Fetched once and kept for the life of the process, so parseAnswers() works from memory. A
    // failed fetch ends the process, because a missing answer would leave the comparison with
    // fewer rows than the pull.
    static const std::map<std::string, QByteArray> texts = [] {
        std::map<std::string, QByteArray> fetched;
        for (const char *path :
             {"api/products", "api/modifier-group", "api/products-storing", "api/table-halls", "api/tables"}) {
            auto download = test::runTask(parts().http.downloadBytes(
                QString::fromStdString(server().baseUrl()) + QLatin1String(path), {std::chrono::minutes(1), 1 << 30}));
            if (!download.ok()) {
                std::fprintf(stderr, "cannot fetch %s: %s\n", path, download.error.value_or("timed out").c_str());
                std::exit(1);
            }
            fetched[path] = download.value->bytes;
        }
        return fetched;
    }();
    return texts;
}

// What parsing alone makes of the answers.
struct Records {
    std::vector<Product> products;
    std::vector<Brand> brands;
    std::vector<Unit> units;
    std::vector<Category> categories;
    std::vector<InvoiceType> types;
    std::vector<SubGroup> groups;
    std::vector<ProductStoring> stock;
    std::vector<Hall> halls;
    std::vector<Table> tables;
};

Json parsed(const QByteArray &bytes) {
    return parseJson(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

// Calls read once per entry and keeps the order of the list. The caller names Record, while Read
// is deduced from the function passed in. Reserving list.size() places means one allocation for
// 10,000 products; an empty list gives an empty vector.
template <class Record, class Read>
std::vector<Record> each(const Json &list, Read read) {
    std::vector<Record> records;
    records.reserve(list.size());
    for (const Json &entry : list)
        records.push_back(read(entry));
    return records;
}

// Every call parses the texts again, which is what parseOnly() times. Five of the nine lists come
// out of the single products answer, so that one is parsed once and kept. The modifier groups
// arrive as a bare list, while stock, halls and tables are wrapped in a data field.
Records parseAnswers() {
    Records records;
    const Json catalogue = parsed(answers().at("api/products"));
    records.products = each<Product>(catalogue.at("products"), Product::fromJsonAPI);
    records.brands = each<Brand>(catalogue.at("brands"), Brand::fromJsonAPI);
    records.units = each<Unit>(catalogue.at("units"), Unit::fromJsonAPI);
    records.categories = each<Category>(catalogue.at("category"), Category::fromJsonAPI);
    records.types = each<InvoiceType>(catalogue.at("typesOfService"), InvoiceType::fromJsonApi);
    records.groups = each<SubGroup>(parsed(answers().at("api/modifier-group")), SubGroup::fromJsonAPI);
    records.stock =
        each<ProductStoring>(parsed(answers().at("api/products-storing")).at("data"), ProductStoring::fromJsonAPI);
    records.halls = each<Hall>(parsed(answers().at("api/table-halls")).at("data"), Hall::fromJsonApi);
    records.tables = each<Table>(parsed(answers().at("api/tables")).at("data"), Table::fromJsonApi);
    return records;
}

// An empty optional becomes SQL NULL, and the overload is picked by the contained type. Text turns
// into UTF-8 here, ahead of the timed write.
SqlValue sql(const std::optional<QString> &v) {
    return v ? SqlValue(v->toStdString()) : SqlValue(nullptr);
}
// The test asks whether a value is present, not whether it is non-zero: 0 is bound as 0, and only
// an empty optional as NULL. The overload for double works the same way.
SqlValue sql(const std::optional<std::int64_t> &v) {
    return v ? SqlValue(*v) : SqlValue(nullptr);
}
SqlValue sql(const std::optional<double> &v) {
    return v ? SqlValue(*v) : SqlValue(nullptr);
}

// The rows of the pull as plain bound values, one list per statement, so the raw figure pays for no conversion.
using RawRows = std::vector<std::pair<std::string, std::vector<std::vector<SqlValue>>>>;

// Parsing and conversion happen on the first call, which rawWrite() makes before its loop, so
// neither is in its figure. Later calls return the finished lists, and the reference stays valid
// until the process ends.
const RawRows &rawRows() {
    static const RawRows rows = [] {
        const Records r = parseAnswers();
        std::vector<std::vector<SqlValue>> products, variations, links, brands, units, categories, types, groups,
            details, stock, stockProducts, halls, tables;
        for (const Product &p : r.products) {
            // Values are bound by position, so their order has to match the column list of the
            // products INSERT below, 21 values for 21 columns. Swapping two of them could still
            // run and would fill the wrong columns. The other lists follow the same rule.
            products.push_back({sql(p.id),
                                sql(p.name),
                                sql(p.nameEn),
                                sql(p.barcode),
                                sql(p.costPrice),
                                sql(p.quantity),
                                sql(p.isTax),
                                sql(p.categoryId),
                                sql(p.brandId),
                                sql(p.isDisable),
                                sql(p.image),
                                sql(p.createdAt),
                                sql(p.updatedAt),
                                sql(p.isOpenPrice),
                                sql(p.isInsurance),
                                sql(p.alertQuantity),
                                sql(p.isService),
                                sql(p.isTobacoTax),
                                sql(p.tobacoTaxPercent),
                                sql(p.minTobacoTaxAmount),
                                sql(p.description)});
            // Both nested lists are dereferenced without a check, so a parsed product must have
            // them set, even when empty. They are flattened into lists of their own, which lets
            // one prepared statement write the variations of all products.
            for (const Variation &v : *p.variations)
                variations.push_back({sql(v.id), sql(v.price), sql(v.productId), sql(v.unitId), sql(v.barcode),
                                      sql(v.isDefault), sql(v.isDisable), sql(v.unitSize),
                                      sql(Variation::encodeDiscounts(v.discounts))});
            for (const ProductSubGroup &l : *p.productSubGroups)
                links.push_back({sql(l.id), sql(l.productId), sql(l.subGroupId), sql(l.variaionId), sql(l.isDisable)});
        }
        for (const Brand &b : r.brands)
            brands.push_back({sql(b.id), sql(b.name), sql(b.nameEn)});
        for (const Unit &u : r.units)
            units.push_back({sql(u.id), sql(u.name), sql(u.nameEn)});
        for (const Category &c : r.categories)
            categories.push_back({sql(c.id), sql(c.name), sql(c.nameEn), sql(c.parentId), sql(c.isDisable)});
        for (const InvoiceType &t : r.types)
            types.push_back({sql(t.id), sql(t.name), sql(t.en_name), sql(t.active)});
        for (const SubGroup &g : r.groups) {
            groups.push_back({sql(g.id), sql(g.name), sql(g.nameEn), sql(g.isDisable)});
            for (const SubGroupDetail &d : *g.details)
                details.push_back({sql(d.id), sql(d.subGroupId), sql(d.price), sql(d.variationId), sql(d.productId),
                                   sql(d.unitId), sql(d.quantity), sql(d.unitSize), sql(d.isDisable)});
        }
        for (const ProductStoring &s : r.stock) {
            // One stock record feeds two statements with different orders; the UPDATE needs the id
            // last, for its WHERE. Product 7 with quantity 5 and cost 2.5 gives (7, 2.5, 5) for
            // product_storing and (5, 2.5, 7) for the UPDATE.
            stock.push_back({SqlValue(s.productId), SqlValue(s.cost), SqlValue(s.quantity)});
            stockProducts.push_back({SqlValue(s.quantity), SqlValue(s.cost), SqlValue(s.productId)});
        }
        for (const Hall &h : r.halls)
            halls.push_back({sql(h.id), sql(h.name), sql(h.nameEn), sql(h.active)});
        for (const Table &t : r.tables)
            tables.push_back({sql(t.id), sql(t.name), SqlValue(t.peopleCount), SqlValue(t.hallId), sql(t.active)});
        // rawWrite() executes the entries in this order. The UPDATE has to follow the products
        // INSERT, because replacing a product row writes the product's own quantity and costPrice
        // and would undo the stock figures. OR REPLACE lets each iteration write over rows with
        // the same unique keys instead of failing on them.
        return RawRows{
            {"INSERT OR REPLACE INTO products (_id, name, nameEn, barcode, costPrice, quantity, isTax, categoryId, "
             "brandId, isDisable, image, createdAt, updatedAt, isOpenPrice, isInsurance, alertQuantity, isService, "
             "isTobacoTax, tobacoTaxPercent, minTobacoTaxAmount, description) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, "
             "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
             products},
            {"INSERT OR REPLACE INTO variations (_id, price, productId, unitId, barcode, isDefault, isDisable, "
             "unitSize, discounts) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
             variations},
            {"INSERT OR REPLACE INTO productSubGroups (_id, productId, subGroupId, variaionId, isDisable) VALUES "
             "(?, ?, ?, ?, ?)",
             links},
            {"INSERT OR REPLACE INTO brands (_id, name, nameEn) VALUES (?, ?, ?)", brands},
            {"INSERT OR REPLACE INTO units (_id, name, nameEn) VALUES (?, ?, ?)", units},
            {"INSERT OR REPLACE INTO categories (_id, name, nameEn, parentId, isDisable) VALUES (?, ?, ?, ?, ?)",
             categories},
            {"INSERT OR REPLACE INTO invoiceTypes (_id, name, en_name, active) VALUES (?, ?, ?, ?)", types},
            {"INSERT OR REPLACE INTO subGroups (_id, name, nameEn, isDisable) VALUES (?, ?, ?, ?)", groups},
            {"INSERT OR REPLACE INTO subGroupDetails (_id, subGroupId, price, variationId, productId, unitId, "
             "quantity, unitSize, isDisable) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
             details},
            {"INSERT OR REPLACE INTO product_storing (productId, cost, quantity) VALUES (?, ?, ?)", stock},
            {"UPDATE products SET quantity = ?, costPrice = ? WHERE _id = ?", stockProducts},
            {"INSERT OR REPLACE INTO halls (_id, name, nameEn, active) VALUES (?, ?, ?, ?)", halls},
            {"INSERT OR REPLACE INTO tables (_id, name, peopleCount, hallId, active) VALUES (?, ?, ?, ?, ?)", tables},
        };
    }();
    return rows;
}

double longestStallMs = 0;
double idleStallMs = 0;
// Built on first use, after main() has created the application, and kept so that main() can ask it
// for slowTicksPerSecond() once the pulls are over. The idle loop has its own watch, so the two
// sets of ticks don't mix.
bench::GuiStallWatch &pullWatch() {
    static bench::GuiStallWatch watch;
    return watch;
}
bench::GuiStallWatch &idleWatch() {
    static bench::GuiStallWatch watch;
    return watch;
}

void fullPull(benchmark::State &state) {
    // What is built on first use is built ahead of the loop. Otherwise the first of the five pulls
    // would also pay for opening the database and starting the server.
    database();
    parts();
    answers(); // the server serialises its answers once; that is not the register's cost
    // The same watch on an idle loop: what the machine itself adds to every gap.
    idleWatch().start();
    test::processEventsFor(std::chrono::seconds(2));
    idleStallMs = idleWatch().stop();
    for (auto _ : state) {
        // Started and stopped around each pull, so time between iterations doesn't count. The stop
        // comes before the outcome is checked, so a pull that fails still adds its stall to the
        // maximum.
        pullWatch().start();
        auto outcome = test::runTask(parts().products.getProductsPaginateAPI(), std::chrono::minutes(5));
        longestStallMs = std::max(longestStallMs, pullWatch().stop());
        if (!outcome.ok())
            state.SkipWithError(outcome.error.value_or("timed out").c_str());
    }
    const auto count = database()->runBlocking([](SqliteConnection &db) {
        return db.query("SELECT COUNT(*) AS c FROM variations WHERE isDisable = 0").at(0).at("c").get<std::int64_t>();
    });
    state.counters["variations"] = double(count);
    state.counters["gui_stall_ms"] = longestStallMs;
}

void parseOnly(benchmark::State &state) {
    // Loads the texts before the timer starts; without this call the first iteration could include
    // five downloads.
    answers();
    for (auto _ : state) {
        Records records = parseAnswers();
        benchmark::DoNotOptimize(records.products.data());
        state.PauseTiming();
        records = {}; // freed outside the measured parse
        state.ResumeTiming();
    }
}

void rawWrite(benchmark::State &state) {
    DatabaseWorker *db = database();
    const RawRows &rows = rawRows();
    for (auto _ : state) {
        db->runBlocking([&rows](SqliteConnection &connection) {
            // One transaction spans all 13 statements. Without it SQLite would commit after every
            // row, and the figure would show the cost of tens of thousands of commits instead of
            // the writes.
            SqliteTransaction transaction(connection);
            for (const auto &[text, values] : rows) {
                // Prepared once per list and reused for each of its rows, so 30,000 variations
                // cost a single compilation of the SQL.
                auto statement = connection.prepare(text);
                for (const auto &row : values) {
                    statement.bindAll(row);
                    statement.execute();
                    // SQLite refuses new bindings on a statement that has been stepped but not
                    // reset, so the next row depends on this.
                    statement.reset();
                }
            }
            transaction.commit();
        });
    }
}

// Products with real pictures on the server, of three sizes (one larger than the register keeps) in both formats.
std::vector<Product> picturedProducts() {
    std::vector<Product> products;
    for (int id = 1; id <= pictureCount; ++id) {
        Product product;
        product.id = id;
        // Odd ids are jpg and even ids png: 1 gives storage/products/1.jpg and 2 gives
        // storage/products/2.png, 60 of each. rawDownloads() puts the base address directly in
        // front, so that address has to end in a slash.
        product.image = QStringLiteral("storage/products/%1.%2")
                            .arg(id)
                            .arg(id % 2 ? QStringLiteral("jpg") : QStringLiteral("png"));
        products.push_back(product);
    }
    return products;
}

void rawDownloads(benchmark::State &state) {
    const std::vector<Product> products = picturedProducts();
    const QString base = QString::fromStdString(server().baseUrl());
    for (auto _ : state) {
        for (const Product &product : products) {
            auto download = test::runTask(parts().http.downloadBytes(base + *product.image));
            // An empty body counts as a failure too, as it would make the raw side look faster
            // than it is. SkipWithError() only marks the run, so the return is needed to leave
            // both loops.
            if (!download.ok() || download.value->bytes.isEmpty()) {
                state.SkipWithError("a raw download failed");
                return;
            }
        }
    }
}

void storedPictures(benchmark::State &state) {
    database();
    const std::vector<Product> products = picturedProducts();
    for (auto _ : state) {
        auto outcome = test::runTask(parts().products.cacheProductImages(products), std::chrono::minutes(5));
        if (!outcome.ok())
            state.SkipWithError(outcome.error.value_or("timed out").c_str());
    }
    // Counts every file in the folder and expects exactly one per picture, 120 in all. The pull
    // works with the same image service, so the check also relies on earlier benchmarks leaving no
    // files there.
    const auto stored = QDir(parts().images.imageFolder()).entryList(QDir::Files).size();
    if (stored != int(products.size()))
        state.SkipWithError("not every picture was stored");
}

} // namespace

// The iteration count becomes part of the reported name, as in raw_write_pulled_rows/iterations:5.
// main() looks results up by that full name, so a count changed here has to be changed there as
// well.
BENCHMARK(rawWrite)->Name("raw_write_pulled_rows")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(parseOnly)->Name("parse_pulled_answers")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(fullPull)->Name("full_pull")->Unit(benchmark::kMillisecond)->Iterations(5);
// Raw downloads run first: the server draws each picture once, on its first request.
BENCHMARK(rawDownloads)->Name("raw_picture_downloads")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(storedPictures)->Name("stored_pictures")->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    tallyra::bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double pull = reporter.seconds("full_pull/iterations:5");
    const double parse = reporter.seconds("parse_pulled_answers/iterations:5");
    const double write = reporter.seconds("raw_write_pulled_rows/iterations:5");
    // Needs a time from all three benchmarks, which also keeps the divisor above zero; a filter on
    // the command line can leave some out. A pull of 3.0 s against 0.5 s of parsing and 1.2 s of
    // writing gives 3.0 / 1.7 = 1.76x, MET. Exactly 2.0 still meets the goal.
    if (pull > 0 && parse > 0 && write > 0) {
        const double ratio = pull / (parse + write);
        std::printf("full pull %.0f ms / (parse %.0f ms + raw write %.0f ms) = %.2fx (goal: within 2.00x) %s\n",
                    pull * 1e3, parse * 1e3, write * 1e3, ratio, ratio <= 2.0 ? "MET" : "MISSED");
        std::printf("longest GUI-thread stall during the pull: %.1f ms (a figure to watch; %.1f ms on an idle loop); "
                    "ticks later than 5 ms: %.1f a second during the pull, %.1f idle\n",
                    longestStallMs, idleStallMs, pullWatch().slowTicksPerSecond(), idleWatch().slowTicksPerSecond());
    }
    const double stored = reporter.seconds("stored_pictures/iterations:3");
    const double raw = reporter.seconds("raw_picture_downloads/iterations:3");
    // The time is that of one iteration, which handles all 120 pictures, so 2.4 s would mean 50
    // pictures a second.
    if (stored > 0 && raw > 0)
        std::printf(
            "pictures: %.0f stored a second against %.0f raw downloads a second (%d pictures, up to 1200x800)\n",
            pictureCount / stored, pictureCount / raw, pictureCount);
    benchmark::Shutdown();
    // The server sits in a function static that is destroyed only after main() returns, when app
    // is already gone, so it is stopped explicitly while the application still exists.
    server().stop();
    ConfigDB::resetForTests();
    return 0;
}
