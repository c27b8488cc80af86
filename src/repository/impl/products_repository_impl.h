#pragma once

#include "repository/products_repository.h"

#include <functional>
#include <string_view>
#include <vector>

namespace tallyra {

class BrandsDatabase;
class CategoriesDatabase;
class HttpService;
class InvoiceTypesDatabase;
class ProductImageService;
class PullProgressStore;
class ProductStoringDatabase;
class ProductsDatabase;
class SubGroupsDatabase;
class TableRepository;
class UnitsDatabase;

class ProductsRepositoryImpl : public ProductsRepository {
public:
    // The stores the catalogue pull writes.
    struct Stores {
        ProductsDatabase &products;
        BrandsDatabase &brands;
        UnitsDatabase &units;
        CategoriesDatabase &categories;
        InvoiceTypesDatabase &invoiceTypes;
        SubGroupsDatabase &subGroups;
        ProductStoringDatabase &stock;
        // Which parts of the pull completed; without it every part counts as due.
        PullProgressStore *progress = nullptr;

        // The register's own stores.
        static Stores app();
    };

    // The pull also refreshes halls and tables through `tables` and stores the products' pictures through
    // `images`; `deviceId` gives the stored device id, sent with the stock pull.
    ProductsRepositoryImpl(const HttpService &http, const ProductImageService &images, TableRepository &tables,
                           Stores stores, std::function<QString()> deviceId);

    QCoro::Task<ApiResult<ProductsPaginateResponse>> getProductsPaginate(bool force) override;
    QCoro::Task<void> getProductsPaginateAPI() override;
    QCoro::Task<void> getSubGroupsFromAPI() override;
    QCoro::Task<void> getProductsStoringAPI() override;
    QCoro::Task<bool> pullUnfinishedParts() override;

    // The parts of the full pull, in their order, as PullProgressStore records them.
    struct PullPart {
        static constexpr std::string_view catalogue = "catalogue";
        static constexpr std::string_view hallsAndTables = "halls_and_tables";
        static constexpr std::string_view modifierGroups = "modifier_groups";
        static constexpr std::string_view stock = "stock";
    };
    static std::vector<std::string_view> allParts();

    // Downloads the pictures of the products just pulled, one after the other, and stores each local file as the
    // product's image. Products with a placeholder or a local picture that still exists are skipped; a failed
    // download keeps the server's reference. A failing store write is thrown.
    QCoro::Task<void> cacheProductImages(std::vector<Product> products);

private:
    // The first step of the full pull; throws what ends the pull.
    QCoro::Task<void> pullCatalogue();
    QCoro::Task<void> pullParts(std::vector<std::string_view> parts);
    // Whether the part completed; its failures are logged.
    QCoro::Task<bool> pullPart(std::string_view part);
    // Whether the part can be pulled now; one that cannot stays due.
    bool canPullNow(std::string_view part) const;
    QCoro::Task<bool> pullSubGroups();
    QCoro::Task<bool> pullStock();

    const HttpService &m_http;
    const ProductImageService &m_images;
    TableRepository &m_tables;
    Stores m_stores;
    std::function<QString()> m_deviceId;
};

} // namespace tallyra
