#pragma once

#include "repository/products_repository.h"

#include <functional>
#include <vector>

namespace tallyra {

class BrandsDatabase;
class CategoriesDatabase;
class HttpService;
class InvoiceTypesDatabase;
class ProductImageService;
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

    // Downloads the pictures of the products just pulled, one after the other, and stores each local file as the
    // product's image. Products with a placeholder or a local picture that still exists are skipped; a failed
    // download keeps the server's reference. A failing store write is thrown.
    QCoro::Task<void> cacheProductImages(std::vector<Product> products);

private:
    // The first step of the full pull; throws what ends the pull.
    QCoro::Task<void> pullCatalogue();

    const HttpService &m_http;
    const ProductImageService &m_images;
    TableRepository &m_tables;
    Stores m_stores;
    std::function<QString()> m_deviceId;
};

} // namespace tallyra
