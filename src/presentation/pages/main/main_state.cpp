/*
 * Makes changed copies of the main screen's state and turns a state into text or a hash. Text and
 * hash walk the fields through one visitor, and overloads chosen by each field's type do the rest:
 * lists go element by element, most records through their map form. Copying names the fields by
 * hand instead, so a new field has to be added in both places. Left out of the copy it falls back
 * to its default; left out of the visitor it is missing from text and hash.
 */
#include "presentation/pages/main/main_state.h"

#include <QStringList>

#include <functional>
#include <string>

namespace tallyra {

namespace {

// For fields where an empty change can only mean "keep". Fields that can also be cleared go
// through FieldChange::applyTo.
template <class T>
T pick(const std::optional<T> &change, const T &current) {
    return change ? *change : current;
}

QString recordText(const Json &map) {
    return QString::fromStdString(map.dump());
}

// Being a plain function, it wins over the template below, so drop-down items are written without
// toJson.
QString recordText(const DropDownItemData &item) {
    return QStringLiteral("DropDownItemData(position: %1, name: %2)").arg(item.position).arg(item.name);
}

// The map goes on to the plain Json overload above, which wins over this template, so the call
// does not come back here.
template <class T>
QString recordText(const T &record) {
    return recordText(record.toJson());
}

// An empty list gives "[]", two items give "[a, b]".
template <class List>
QString listText(const List &list) {
    QStringList items;
    items.reserve(qsizetype(list.size()));
    for (const auto &item : list)
        items.push_back(recordText(item));
    return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
}

template <class T>
QString valueText(const SharedList<T> &list) {
    return listText(list);
}

template <class T>
QString valueText(const SharedItemList<T> &list) {
    return listText(list);
}

template <class T>
QString valueText(const std::optional<T> &value) {
    return value ? recordText(*value) : QStringLiteral("null");
}

// Without this overload a bool would be promoted to int and written as 1 or 0.
QString valueText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString valueText(int value) {
    return QString::number(value);
}

QString valueText(const QString &value) {
    return value;
}

// Changes the seed in place. The running seed is shifted into each step, so the order of the calls
// matters: the same values in another order normally give another hash.
void combine(std::size_t &seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

std::size_t recordHash(const DropDownItemData &item) {
    std::size_t seed = std::hash<std::int64_t>{}(item.position);
    combine(seed, qHash(item.name));
    return seed;
}

// The map form holds every field the register keeps of a record, and equal records give equal maps.
template <class T>
std::size_t recordHash(const T &record) {
    return std::hash<std::string>{}(record.toJson().dump());
}

template <class List>
std::size_t listHash(const List &list) {
    // Starting from the length lets it count as well as the elements; an empty list gives 0.
    std::size_t seed = list.size();
    for (const auto &item : list)
        combine(seed, recordHash(item));
    return seed;
}

template <class T>
std::size_t valueHash(const SharedList<T> &list) {
    return listHash(list);
}

template <class T>
std::size_t valueHash(const SharedItemList<T> &list) {
    return listHash(list);
}

template <class T>
std::size_t valueHash(const std::optional<T> &value) {
    // The 1 added keeps a record whose own hash is 0 apart from an absent one.
    return value ? recordHash(*value) + 1 : 0;
}

std::size_t valueHash(bool value) {
    return value ? 1 : 2;
}

std::size_t valueHash(int value) {
    return std::hash<int>{}(value);
}

std::size_t valueHash(const QString &value) {
    return qHash(value);
}

// Visits the fields in record order with their names.
template <class State, class F>
void forEachField(State &s, F &&f) {
    // This order is the order of the text and, since combine depends on order, also shapes the
    // hash. The names are plain strings, so renaming a field does not change them.
    f("isProductsLoading", s.isProductsLoading);
    f("isMoreProductsLoading", s.isMoreProductsLoading);
    f("isShopsLoading", s.isShopsLoading);
    f("isBrandsLoading", s.isBrandsLoading);
    f("isCategoriesLoading", s.isCategoriesLoading);
    f("isPriceGroupsLoading", s.isPriceGroupsLoading);
    f("hasMore", s.hasMore);
    f("selectIndex", s.selectIndex);
    f("products", s.products);
    f("filteredProducts", s.filteredProducts);
    f("customers", s.customers);
    f("categories", s.categories);
    f("brands", s.brands);
    f("dropDownShops", s.dropDownShops);
    f("dropDownCategories", s.dropDownCategories);
    f("dropDownBrands", s.dropDownBrands);
    f("query", s.query);
    f("shopQuery", s.shopQuery);
    f("categoryQuery", s.categoryQuery);
    f("brandQuery", s.brandQuery);
    f("priceGroups", s.priceGroups);
    f("selectedCategory", s.selectedCategory);
    f("selectedBrand", s.selectedBrand);
    f("selectedOrder", s.selectedOrder);
    f("priceDate", s.priceDate);
    f("selectedPriceGroup", s.selectedPriceGroup);
}

} // namespace

// Starts from a default state and sets each field from the change or from this state; giving only
// selectIndex = 4 shows the tables tab and keeps the rest. Nothing is derived here: whoever
// changes the products, the query or the price list must also pass the matching filteredProducts.
MainState MainState::copyWith(Changes c) const {
    MainState next;
    next.isProductsLoading = pick(c.isProductsLoading, isProductsLoading);
    next.isMoreProductsLoading = pick(c.isMoreProductsLoading, isMoreProductsLoading);
    next.isShopsLoading = pick(c.isShopsLoading, isShopsLoading);
    next.isBrandsLoading = pick(c.isBrandsLoading, isBrandsLoading);
    next.isCategoriesLoading = pick(c.isCategoriesLoading, isCategoriesLoading);
    next.isPriceGroupsLoading = pick(c.isPriceGroupsLoading, isPriceGroupsLoading);
    next.hasMore = pick(c.hasMore, hasMore);
    next.selectIndex = pick(c.selectIndex, selectIndex);
    next.products = pick(c.products, products);
    next.filteredProducts = pick(c.filteredProducts, filteredProducts);
    next.customers = pick(c.customers, customers);
    next.categories = pick(c.categories, categories);
    next.brands = pick(c.brands, brands);
    next.dropDownShops = pick(c.dropDownShops, dropDownShops);
    next.dropDownCategories = pick(c.dropDownCategories, dropDownCategories);
    next.dropDownBrands = pick(c.dropDownBrands, dropDownBrands);
    next.query = pick(c.query, query);
    next.shopQuery = pick(c.shopQuery, shopQuery);
    next.categoryQuery = pick(c.categoryQuery, categoryQuery);
    next.brandQuery = pick(c.brandQuery, brandQuery);
    next.priceGroups = pick(c.priceGroups, priceGroups);
    next.selectedCategory = c.selectedCategory.applyTo(selectedCategory);
    // A plain optional, so std::nullopt keeps the brand here, while it clears the four FieldChange
    // fields around it.
    next.selectedBrand = c.selectedBrand ? c.selectedBrand : selectedBrand;
    next.selectedOrder = c.selectedOrder.applyTo(selectedOrder);
    next.priceDate = c.priceDate.applyTo(priceDate);
    next.selectedPriceGroup = c.selectedPriceGroup.applyTo(selectedPriceGroup);
    return next;
}

QString MainState::toString() const {
    QStringList fields;
    forEachField(*this, [&fields](const char *name, const auto &value) {
        fields.push_back(QLatin1String(name) + QStringLiteral(": ") + valueText(value));
    });
    return QStringLiteral("MainState(") + fields.join(QStringLiteral(", ")) + QLatin1Char(')');
}

std::size_t MainState::hash() const {
    // std::hash promises equal results only within one run of the program, so the hash is not for
    // storing.
    std::size_t seed = std::hash<std::string>{}("MainState");
    forEachField(*this, [&seed](const char *, const auto &value) { combine(seed, valueHash(value)); });
    return seed;
}

} // namespace tallyra
