/*
 * Pulls the catalogue, halls and tables, modifier groups and stock from the server into the local
 * stores, and answers product reads from there. The full pull and the resumed one both run through
 * pullParts, which records the start and completion of a part around pullPart; pullUnfinishedParts
 * later picks up what did not complete. The catalogue comes first, and its failure stops the parts
 * after it. Failed requests and writes of the catalogue, modifier groups and stock are logged and
 * turned into false, so getProductsPaginate can still answer with the stored products.
 */
#include "repository/impl/products_repository_impl.h"

#include "DB/brands_database.h"
#include "DB/categories_database.h"
#include "DB/invoice_types_database.h"
#include "DB/product_storing_database.h"
#include "DB/products_database.h"
#include "DB/sub_groups_database.h"
#include "DB/units_database.h"
#include "core/network/http_service.h"
#include "core/network/product_image_service.h"
#include "core/storage/pull_progress_store.h"
#include "core/utils/async.h"
#include "repository/impl/nameless_records.h"
#include "repository/impl/server_answers.h"
#include "repository/table_repository.h"

#include <QDebug>

#include <exception>
#include <utility>

namespace tallyra {

// Filled by position, so the order here must match the members of Stores. The result holds
// references and one pointer, so copying it copies no store.
ProductsRepositoryImpl::Stores ProductsRepositoryImpl::Stores::app() {
    return {ProductsDatabase::instance(),       BrandsDatabase::instance(),       UnitsDatabase::instance(),
            CategoriesDatabase::instance(),     InvoiceTypesDatabase::instance(), SubGroupsDatabase::instance(),
            ProductStoringDatabase::instance(), &PullProgressStore::shared()};
}

using namespace server_answers;

namespace {

// The value under a key of the catalogue answer, taken out of it: none when absent or null, else it must be a
// list of objects.
std::optional<Json> takeList(Json &answer, const char *key) {
    const auto it = answer.find(key);
    if (it == answer.end() || it->is_null())
        return std::nullopt;
    requireList(*it, std::string("\"") + key + "\"");
    // The list is moved, not copied, so a key can be taken only once per answer.
    return std::move(*it);
}

// Turns a catalogue list into records off the application's thread; large catalogues take a while.
template <class Read>
auto recordsOffThread(Json list, Read read, std::string what)
    -> QCoro::Task<std::vector<std::decay_t<decltype(read(std::declval<const Json &>()))>>> {
    // The lambda owns the list, the reader and the message text, so the work on the other thread
    // refers to nothing in this coroutine's frame.
    auto reading =
        runOffThread([list = std::move(list), read, what = std::move(what)] { return recordsOf(list, read, what); });
    co_return co_await std::move(reading);
}

const QString catalogueEndpoint = QStringLiteral("/api/products");
const QString modifierGroupsEndpoint = QStringLiteral("/api/modifier-group");

} // namespace

// The services and the stores behind `stores` are referenced, not owned, and must outlive the
// repository. `deviceId` may be an empty function; pullStock then sends no device id.
ProductsRepositoryImpl::ProductsRepositoryImpl(const HttpService &http, const ProductImageService &images,
                                               TableRepository &tables, Stores stores,
                                               std::function<QString()> deviceId)
    : m_http(http)
    , m_images(images)
    , m_tables(tables)
    , m_stores(stores)
    , m_deviceId(std::move(deviceId)) {}

// Pulls when the store is empty or `force` is set, then reads the store again. The pull reports no
// outcome here: if the catalogue request fails with 500 products stored, the answer is still a
// success with those 500. An exception that escapes, such as one from a store read, becomes a
// failure result.
QCoro::Task<ApiResult<ProductsPaginateResponse>> ProductsRepositoryImpl::getProductsPaginate(bool force) {
    try {
        auto reading = m_stores.products.getAllProducts();
        std::vector<Product> products = co_await std::move(reading);
        if (products.empty() || force) {
            auto pull = getProductsPaginateAPI();
            co_await std::move(pull);
            auto again = m_stores.products.getAllProducts();
            products = co_await std::move(again);
        }
        co_return Success{ProductsPaginateResponse{std::move(products)}};
    } catch (...) {
        co_return loggedFailure("Products", "reading", std::current_exception());
    }
}

// Runs the full list of parts whatever the progress store says, so parts already completed are
// pulled again.
QCoro::Task<void> ProductsRepositoryImpl::getProductsPaginateAPI() {
    auto pulling = pullParts(allParts());
    co_await std::move(pulling);
}

// The order matters: a failed catalogue stops only the parts listed after it, and
// pullUnfinishedParts keeps this order when it picks the due ones.
std::vector<std::string_view> ProductsRepositoryImpl::allParts() {
    return {PullPart::catalogue, PullPart::hallsAndTables, PullPart::modifierGroups, PullPart::stock};
}

// Asked in two places: pullUnfinishedParts leaves out what cannot be pulled yet, and pullPart
// checks again because the full pull does not filter its parts.
bool ProductsRepositoryImpl::canPullNow(std::string_view part) const {
    // Halls and tables come for the register's branch, which a first start learns from the settings it reads
    // after the catalogue.
    return part != PullPart::hallsAndTables || m_tables.branchKnown();
}

// Tells whether a pull was run, not whether it succeeded. For example, with catalogue and stock
// completed and the branch still unknown, only the modifier groups are due; halls and tables are
// left out without being marked as started, and a later call can take them.
QCoro::Task<bool> ProductsRepositoryImpl::pullUnfinishedParts() {
    std::vector<std::string_view> due;
    for (std::string_view part : allParts())
        if ((!m_stores.progress || !m_stores.progress->isCompleted(part)) && canPullNow(part))
            due.push_back(part);
    if (due.empty())
        co_return false;
    auto pulling = pullParts(std::move(due));
    co_await std::move(pulling);
    co_return true;
}

// The names are views of the PullPart literals, so they stay valid while the coroutine is
// suspended.
QCoro::Task<void> ProductsRepositoryImpl::pullParts(std::vector<std::string_view> parts) {
    // Each part is due from its start until it has completed, so a pull cut short at any moment is completed by
    // the next load; running a part again only writes what it wrote before.
    for (std::string_view part : parts) {
        if (m_stores.progress)
            m_stores.progress->started(part);
        auto pulling = pullPart(part);
        const bool done = co_await std::move(pulling);
        // A false result writes no completion, so the part stays due. The loop still goes on
        // unless it was the catalogue: after failed modifier groups the stock is pulled all the
        // same.
        if (done && m_stores.progress)
            m_stores.progress->completed(part);
        // The later parts need a sound catalogue; what was written so far stays.
        if (!done && part == PullPart::catalogue)
            co_return;
    }
}

QCoro::Task<bool> ProductsRepositoryImpl::pullPart(std::string_view part) {
    if (part == PullPart::catalogue) {
        try {
            // pullCatalogue reports failure by throwing; this turns it into the false that makes
            // pullParts stop.
            auto catalogue = pullCatalogue();
            co_await std::move(catalogue);
            co_return true;
        } catch (...) {
            logFailure(QStringLiteral("Catalogue pull (getProductsPaginateAPI)"), std::current_exception());
            co_return false;
        }
    }
    if (part == PullPart::hallsAndTables) {
        // Not a failure: the part stays due, and the main screen pulls them once the settings name the branch.
        if (!canPullNow(part))
            co_return false;
        // This sync reports its failure in the result, so the error is logged from there and
        // isSuccess decides whether the part completed.
        auto halls = m_tables.syncHallsAndTables();
        const ApiResult<std::monostate> synced = co_await std::move(halls);
        if (const NetworkExceptions *error = synced.error())
            qWarning().noquote() << "syncHallsAndTables after products failed:" << error->toString();
        co_return synced.isSuccess();
    }
    if (part == PullPart::modifierGroups) {
        auto groups = pullSubGroups();
        co_return co_await std::move(groups);
    }
    // The last branch has no check of its own: a new part needs its own branch above, or its name
    // would run the stock pull.
    auto stock = pullStock();
    co_return co_await std::move(stock);
}

// Takes the lists one by one and awaits each write before the next list is read. If "units" is not
// a list, the throw comes after products and brands are written, and they stay. A list that is
// absent or null leaves its store untouched, while an empty one is still handed to the store.
QCoro::Task<void> ProductsRepositoryImpl::pullCatalogue() {
    auto request = m_http.client(true).get(catalogueEndpoint);
    HttpResponse response = co_await std::move(request);
    // Not const, because takeList moves the lists out of it.
    Json &answer = response.body;
    if (!answer.is_object())
        throw AnswerShapeError("the catalogue answer is not an object");

    if (auto list = takeList(answer, "products")) {
        // Only the products are read on another thread; the other lists are read in place.
        auto reading = recordsOffThread(std::move(*list), Product::fromJsonAPI, "\"products\"");
        std::vector<Product> read = co_await std::move(reading);
        // A nameless record is stored with an empty name (the tables keep names NOT NULL), and the pull goes on.
        NamelessRecords nameless(QStringLiteral("product"), catalogueEndpoint);
        std::vector<Product> products = nameless.named(std::move(read));
        // The pictures need only ids and references; the store takes the list itself.
        std::vector<Product> pictures;
        pictures.reserve(products.size());
        for (const Product &product : products) {
            Product picture;
            picture.id = product.id;
            picture.image = product.image;
            pictures.push_back(std::move(picture));
        }
        auto writing = m_stores.products.createAllProducts(std::move(products));
        co_await std::move(writing);
        auto logging = nameless.log();
        co_await std::move(logging);
        // Must follow the product write, since each picture is stored on a product by its id. The
        // lists below wait until the downloads are through, and a failing image write ends the
        // catalogue pull before them.
        auto caching = cacheProductImages(std::move(pictures));
        co_await std::move(caching);
    }
    // The remaining lists follow the same steps as the products, without pictures. The nameless
    // records are logged after the write, so a write that throws skips their log.
    if (auto list = takeList(answer, "brands")) {
        NamelessRecords nameless(QStringLiteral("brand"), catalogueEndpoint);
        auto writing = m_stores.brands.createAll(nameless.named(recordsOf(*list, Brand::fromJsonAPI, "\"brands\"")));
        co_await std::move(writing);
        auto logging = nameless.log();
        co_await std::move(logging);
    }
    if (auto list = takeList(answer, "units")) {
        NamelessRecords nameless(QStringLiteral("unit"), catalogueEndpoint);
        auto writing = m_stores.units.createAll(nameless.named(recordsOf(*list, Unit::fromJsonAPI, "\"units\"")));
        co_await std::move(writing);
        auto logging = nameless.log();
        co_await std::move(logging);
    }
    if (auto list = takeList(answer, "category")) {
        NamelessRecords nameless(QStringLiteral("category"), catalogueEndpoint);
        auto writing = m_stores.categories.createOrUpdateAll(
            nameless.named(recordsOf(*list, Category::fromJsonAPI, "\"category\"")));
        co_await std::move(writing);
        auto logging = nameless.log();
        co_await std::move(logging);
    }
    // After this last list pullPart reports the catalogue as completed, also when the answer had
    // only some of the keys.
    if (auto list = takeList(answer, "typesOfService")) {
        NamelessRecords nameless(QStringLiteral("service type"), catalogueEndpoint);
        auto writing = m_stores.invoiceTypes.createAll(
            nameless.named(recordsOf(*list, InvoiceType::fromJsonApi, "\"typesOfService\"")));
        co_await std::move(writing);
        auto logging = nameless.log();
        co_await std::move(logging);
    }
}

QCoro::Task<void> ProductsRepositoryImpl::cacheProductImages(std::vector<Product> products) {
    for (const Product &product : products) {
        // The id is needed both for saving the file and for updating the product, so a product
        // without one is skipped.
        if (!product.id || !product.image)
            continue;
        const QString reference = product.image->trimmed();
        if (reference.isEmpty() || ProductImageService::isPlaceholderImageRef(reference))
            continue;
        if (reference.startsWith(QLatin1String("file://")) && ProductImageService::getFilePath(reference))
            continue;
        auto downloading = m_images.downloadAndSave(*product.id, reference);
        const std::optional<QString> stored = co_await std::move(downloading);
        if (!stored)
            continue;
        auto writing = m_stores.products.updateProductImage(*product.id, *stored);
        co_await std::move(writing);
    }
}

// Drops the result, as pullSubGroups has already logged a failure. No progress is recorded on this
// path, so a due part stays due even after a successful run.
QCoro::Task<void> ProductsRepositoryImpl::getSubGroupsFromAPI() {
    auto pulling = pullSubGroups();
    co_await std::move(pulling);
}

// True means that the part need not be repeated, not that groups were written: an answer of the
// wrong shape and an empty list give true as well. An exception from the request or a store write
// gives false and leaves the part due.
QCoro::Task<bool> ProductsRepositoryImpl::pullSubGroups() {
    try {
        auto request = m_http.client(true).get(modifierGroupsEndpoint);
        const HttpResponse response = co_await std::move(request);
        // Only a bare list is a modifier-group answer; a "data" wrapper is not accepted.
        if (!response.body.is_array()) {
            // The stored groups stay as they are here, whereas an empty list disables them below.
            qWarning().noquote() << "SubGroups API response is null or not a list";
            co_return true;
        }
        std::vector<SubGroup> groups;
        for (const Json &entry : response.body) {
            // Each entry has its own try, so with one unreadable entry among three the other two
            // are still stored.
            try {
                if (!entry.is_object())
                    throw AnswerShapeError("the entry is not an object");
                groups.push_back(SubGroup::fromJsonAPI(entry));
            } catch (...) {
                qWarning().noquote() << "Error parsing SubGroup:"
                                     << thrownText(std::current_exception(), QStringLiteral("unknown error"));
            }
        }
        if (groups.empty()) {
            // An empty list, or one without a readable group: the server has no modifier groups.
            auto disabling = m_stores.subGroups.disableAllSubGroups();
            co_await std::move(disabling);
            co_return true;
        }
        NamelessRecords nameless(QStringLiteral("modifier group"), modifierGroupsEndpoint);
        auto writing = m_stores.subGroups.createAllSubGroups(nameless.named(std::move(groups)));
        co_await std::move(writing);
        auto logging = nameless.log();
        co_await std::move(logging);
    } catch (...) {
        logFailure(QStringLiteral("Modifier-group pull (getSubGroupsFromAPI)"), std::current_exception());
        co_return false;
    }
    co_return true;
}

// Runs the stock pull by itself; a failure shows only in the log, and the progress record is left
// alone.
QCoro::Task<void> ProductsRepositoryImpl::getProductsStoringAPI() {
    auto pulling = pullStock();
    co_await std::move(pulling);
}

// Takes a bare list or an object whose "data" is a list. As in pullSubGroups, true also covers
// answers that wrote nothing, and only an exception that reaches the outer catch gives false.
QCoro::Task<bool> ProductsRepositoryImpl::pullStock() {
    try {
        QueryParameters query;
        // Asked for at each pull, so an id stored after construction is still picked up. An empty
        // id leaves the parameter out of the request.
        const QString deviceId = m_deviceId ? m_deviceId() : QString();
        if (!deviceId.isEmpty())
            query.append({QStringLiteral("device_id"), deviceId});
        auto request = m_http.client(true).get(QStringLiteral("/api/products-storing"), query);
        const HttpResponse response = co_await std::move(request);
        const Json &answer = response.body;
        // Points into `response`, which stays alive until the coroutine ends, so the rows are read
        // without copying the list.
        const Json *list = nullptr;
        if (answer.is_array())
            list = &answer;
        else if (answer.is_object() && answer.contains("data") && answer.at("data").is_array())
            list = &answer.at("data");
        if (!list) {
            qWarning().noquote() << "products-storing: unexpected response shape";
            co_return true;
        }
        std::vector<ProductStoring> rows;
        for (const Json &entry : *list) {
            // Entries that are not objects are dropped without a log line; objects that cannot be
            // read are logged below.
            if (!entry.is_object())
                continue;
            try {
                rows.push_back(ProductStoring::fromJsonAPI(entry));
            } catch (...) {
                qWarning().noquote() << "products-storing parse error:"
                                     << thrownText(std::current_exception(), QStringLiteral("unknown error"));
            }
        }
        // Without a readable row the store is not touched: an empty list leaves the stock pulled
        // earlier in place, unlike an empty modifier-group list.
        if (rows.empty())
            co_return true;
        auto writing = m_stores.stock.upsertAll(std::move(rows));
        co_await std::move(writing);
    } catch (...) {
        logFailure(QStringLiteral("Stock pull (getProductsStoringAPI)"), std::current_exception());
        co_return false;
    }
    co_return true;
}

} // namespace tallyra
