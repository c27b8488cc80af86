#pragma once

#include "models/data/brand.h"
#include "models/data/category.h"
#include "models/data/customer.h"
#include "models/data/drop_down_item_data.h"
#include "models/data/invoice.h"
#include "models/data/price_date.h"
#include "models/data/price_group.h"
#include "models/data/product.h"
#include "models/shared_item_list.h"
#include "models/shared_list.h"

#include <QString>

#include <cstddef>
#include <optional>
#include <utility>

namespace tallyra {

// A change of a field that may hold nothing: left out, it keeps the field; `std::nullopt` clears it; a value
// sets it.
template <class T>
class FieldChange {
public:
    FieldChange() = default;
    FieldChange(std::nullopt_t)
        : m_given(true) {}
    FieldChange(T value)
        : m_given(true)
        , m_value(std::move(value)) {}
    FieldChange(std::optional<T> value)
        : m_given(true)
        , m_value(std::move(value)) {}

    std::optional<T> applyTo(const std::optional<T> &current) const { return m_given ? m_value : current; }

private:
    bool m_given = false;
    std::optional<T> m_value;
};

// The main screen's state: the tab shown, the catalogue of the sale grid and its filtered, price-listed view,
// the search texts, the categories, customers and price lists, the document opened in the order detail view and
// the sale under checkout. The products share their records between states and views. Some fields are kept for the
// screens' shared shape and never change (the shops and brands ones, the extra loading flags).
struct MainState {
    bool isProductsLoading = false;
    bool isMoreProductsLoading = false;
    bool isShopsLoading = false;
    bool isBrandsLoading = false;
    bool isCategoriesLoading = false;
    bool isPriceGroupsLoading = false;
    bool hasMore = true;
    // 0 sale, 1 invoices, 2 refunds, 3 payment receipts, 4 tables, 5 printers and settings.
    int selectIndex = 0;
    SharedItemList<Product> products;
    // `products` after the category and search filters, with the prices of `selectedPriceGroup`.
    SharedItemList<Product> filteredProducts;
    SharedList<Customer> customers;
    SharedList<Category> categories;
    SharedList<Brand> brands;
    SharedList<DropDownItemData> dropDownShops;
    SharedList<DropDownItemData> dropDownCategories;
    SharedList<DropDownItemData> dropDownBrands;
    QString query; // trimmed
    QString shopQuery;
    QString categoryQuery;
    QString brandQuery;
    SharedList<PriceGroup> priceGroups;
    // A category whose id is favoritesCategoryId stands for the favourites.
    std::optional<Category> selectedCategory;
    std::optional<Brand> selectedBrand;
    std::optional<Invoice> selectedOrder;
    // Set while the sale tab shows the checkout screen for these totals.
    std::optional<PriceDate> priceDate;
    std::optional<PriceGroup> selectedPriceGroup;

    static constexpr std::int64_t favoritesCategoryId = -100;

    // Fields left out keep their values. The four that can hold nothing are cleared with std::nullopt.
    struct Changes {
        std::optional<bool> isProductsLoading{};
        std::optional<bool> isMoreProductsLoading{};
        std::optional<bool> isShopsLoading{};
        std::optional<bool> isBrandsLoading{};
        std::optional<bool> isCategoriesLoading{};
        std::optional<bool> isPriceGroupsLoading{};
        std::optional<bool> hasMore{};
        std::optional<int> selectIndex{};
        std::optional<SharedItemList<Product>> products{};
        std::optional<SharedItemList<Product>> filteredProducts{};
        std::optional<SharedList<Customer>> customers{};
        std::optional<SharedList<Category>> categories{};
        std::optional<SharedList<Brand>> brands{};
        std::optional<SharedList<DropDownItemData>> dropDownShops{};
        std::optional<SharedList<DropDownItemData>> dropDownCategories{};
        std::optional<SharedList<DropDownItemData>> dropDownBrands{};
        std::optional<QString> query{};
        std::optional<QString> shopQuery{};
        std::optional<QString> categoryQuery{};
        std::optional<QString> brandQuery{};
        std::optional<SharedList<PriceGroup>> priceGroups{};
        FieldChange<Category> selectedCategory{};
        std::optional<Brand> selectedBrand{};
        FieldChange<Invoice> selectedOrder{};
        FieldChange<PriceDate> priceDate{};
        FieldChange<PriceGroup> selectedPriceGroup{};
    };

    MainState copyWith(Changes changes) const;

    // "MainState(isProductsLoading: false, …, selectedPriceGroup: null)": the 26 fields in order; records are
    // written as their compact map form.
    QString toString() const;
    // Combines all fields in order, lists by their elements in order; equal states give equal hashes.
    std::size_t hash() const;

    bool operator==(const MainState &) const = default;
};

} // namespace tallyra
