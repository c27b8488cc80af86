// The sample data of a new store: a shop-and-restaurant catalogue in Arabic and English, with everything the
// register pulls. Deterministic, so tests can name what they expect, except the one fiscal year: the calendar year
// the store is made in.
#include "local_server/local_server.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <string>

namespace tallyra::localserver {

namespace {

// One label in both languages. `ar` fills the "name" fields; `en` goes to "l_name", "f_name",
// "name_en" or "short_name", depending on the list.
struct Named {
    const char *ar;
    const char *en;
};

// The position matters: index p becomes category id p + 1 and is also built into the subcategory
// ids. product() picks an entry by index and compares the English text "Meals", so reordering or
// renaming entries changes the products too.
constexpr std::array<Named, 8> parentCategories{{
    {"مشروبات", "Drinks"},
    {"مخبوزات", "Bakery"},
    {"ألبان وأجبان", "Dairy"},
    {"بقالة", "Grocery"},
    {"حلويات", "Sweets"},
    {"وجبات", "Meals"},
    {"منظفات", "Cleaning"},
    {"إضافات", "Extras"},
}};

constexpr std::array<Named, 5> subCategoryKinds{{
    {"محلي", "Local"},
    {"مستورد", "Imported"},
    {"عضوي", "Organic"},
    {"اقتصادي", "Value"},
    {"مميز", "Premium"},
}};

// product() takes the entry at id % 20, so id 1 is Tea and id 20 wraps to Coffee. Three neighbours
// share a parent category, so moving an entry can also move its products to another category.
constexpr std::array<Named, 20> productKinds{{
    {"قهوة", "Coffee"},       {"شاي", "Tea"},     {"عصير", "Juice"}, {"ماء", "Water"},          {"خبز", "Bread"},
    {"كرواسون", "Croissant"}, {"حليب", "Milk"},   {"جبن", "Cheese"}, {"أرز", "Rice"},           {"سكر", "Sugar"},
    {"زيت", "Oil"},           {"تمر", "Dates"},   {"كعك", "Cake"},   {"شوكولاتة", "Chocolate"}, {"برجر", "Burger"},
    {"شاورما", "Shawarma"},   {"بيتزا", "Pizza"}, {"صابون", "Soap"}, {"منظف", "Detergent"},     {"إضافة", "Extra"},
}};

// The unit id is the index plus one. `variationUnits` refers to these ids by number, so new units
// belong at the end.
constexpr std::array<Named, 6> units{{
    {"حبة", "Pc"},
    {"علبة", "Pack"},
    {"كرتون", "Box"},
    {"كيلو", "Kg"},
    {"لتر", "L"},
    {"درزن", "Dozen"},
}};

// Unit id and size of the n-th variation of a product.
struct VariationUnit {
    int unitId;
    int size;
};
// The first entry has to stay the single piece (unit 1, size 1): modifier options name a product's
// first variation and state unit 1 and size 1 for it.
constexpr std::array<VariationUnit, 6> variationUnits{{{1, 1}, {2, 6}, {3, 24}, {6, 12}, {4, 1}, {5, 1}}};

std::string number(long long value) {
    return std::to_string(value);
}

// `value` after `prefix`, zero-padded to `digits` digits.
std::string padded(const char *prefix, long long value, std::size_t digits) {
    // The prefix does not count towards `digits`, and a longer number is kept whole rather than
    // cut: padded("628", 10, 9) gives "628000000010".
    std::string text = number(value);
    if (text.size() < digits)
        text.insert(0, digits - text.size(), '0');
    return prefix + text;
}

// A price with two decimals, as the server writes it: a text.
std::string priceText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// Takes zero-based indexes, not ids: parent 5 and kind 2 give 152. The results start at 100, clear
// of the parent ids 1 to 8, and stay distinct as long as there are at most ten kinds.
int subCategoryId(int parent, int kind) {
    return 100 + parent * 10 + kind;
}

Json categories() {
    Json list = Json::array();
    for (int p = 0; p < int(parentCategories.size()); ++p) {
        // A parent_id of 0 marks a top-level category. Each parent is added before its children,
        // so a reader going through the list in order meets it first.
        list.push_back(
            {{"id", p + 1}, {"name", parentCategories[p].ar}, {"l_name", parentCategories[p].en}, {"parent_id", 0}});
        // The two names are joined in opposite order because the Arabic adjective follows its
        // noun: the English text is "Local Drinks", while the Arabic one starts with the drinks.
        for (int k = 0; k < int(subCategoryKinds.size()); ++k)
            list.push_back({{"id", subCategoryId(p, k)},
                            {"name", std::string(parentCategories[p].ar) + " " + subCategoryKinds[k].ar},
                            {"l_name", std::string(subCategoryKinds[k].en) + " " + parentCategories[p].en},
                            {"parent_id", p + 1}});
    }
    return list;
}

std::string pictureOf(int id, const SampleSize &size) {
    // The test for a positive interval comes first, as it keeps 0 (no pictures) from reaching the
    // modulo, where it would divide by zero.
    if (size.pictureEvery > 0 && id % size.pictureEvery == 0) {
        // Both ways a server writes a path, and the formats servers send.
        static constexpr const char *extensions[] = {".jpg", ".png", ".webp"};
        // Dividing by the interval first makes the format change from one picture to the next.
        // With an interval of 10, id 10 gives "storage/products/10.png" and id 30 gives
        // "/storage/products/30.jpg".
        const char *extension = extensions[(id / size.pictureEvery) % 3];
        return std::string(id % 3 == 0 ? "/" : "") + "storage/products/" + number(id) + extension;
    }
    return "";
}

// Every field is computed from the id and the sizes, with no random numbers or shared state, so a
// product looks the same whatever order products are built in. Ids are expected to start at 1.
Json product(int id, const SampleSize &size) {
    const Named kind = productKinds[std::size_t(id) % productKinds.size()];
    // Integer division puts three kinds in each parent: id 16 is kind 16 (Pizza), and 16 / 3 = 5
    // is Meals. Kind indexes end at 19, so the result ends at 6 and the last parent, Extras, gets
    // no products this way.
    const int parent = int(std::size_t(id) % productKinds.size() / 3) % int(parentCategories.size());
    // Uses the same id % 5 as the product name below, so the word in the name agrees with the
    // subcategory. For id 16 that is 1, giving subcategory 151.
    const int sub = subCategoryId(parent, id % int(subCategoryKinds.size()));
    // Runs from 2.50 to 51.25 in steps of 1.25 and repeats after 40 ids. priceGroups() repeats
    // this formula to derive its prices, so change both together.
    const double base = 2.5 + double(id % 40) * 1.25;
    // Converting one side to std::string compares the text; two const char pointers would compare
    // addresses. Services get enable_stock 0 below: id 19 by its kind, id 97 by the second rule.
    const bool service = kind.en == std::string("Extra") || id % 97 == 0;

    Json variations = Json::array();
    // At least one variation is made even for a count of 0 or less, because modifier options,
    // price groups and links all refer to the variation id * 10.
    const int count = std::max(1, size.variationsPerProduct);
    for (int n = 0; n < count; ++n) {
        const VariationUnit unit = variationUnits[std::size_t(n) % variationUnits.size()];
        // The variation number is the last digit: product 12 has 120, 121, 122. That keeps ids
        // unique for up to ten variations per product. The cast comes before the multiplication,
        // so the product is computed in 64 bits.
        const long long variationId = (long long)id * 10 + n;
        Json discounts = Json::array();
        // Only the default variation can carry a discount: id 15 gets 10.00 as a percentage and id
        // 30 a fixed 1.00. The dates are constants so that the data does not depend on the day it
        // is made.
        if (n == 0 && id % 15 == 0)
            discounts.push_back({{"id", id},
                                 {"name", "خصم الموسم"},
                                 {"discount_type", id % 30 == 0 ? "fixed" : "percentage"},
                                 {"discount_amount", id % 30 == 0 ? "1.00" : "10.00"},
                                 {"starts_at", "2024-01-01 00:00:00"},
                                 {"ends_at", "2030-12-31 23:59:59"},
                                 {"is_active", 1},
                                 {"priority", 1}});
        // Larger units cost 5% less than the same number of single pieces. For id 4 the base is
        // 7.50, so the pack of 6 costs 7.50 * 6 * 0.95 = 42.75. The first variation is the
        // default, and the first three are sale units.
        variations.push_back({{"id", variationId},
                              {"product_id", id},
                              {"unit_id", unit.unitId},
                              {"unit_barcode", padded("628", variationId, 9)},
                              {"default_sell_price", priceText(base * unit.size * (n == 0 ? 1.0 : 0.95))},
                              {"is_default", n == 0 ? 1 : 0},
                              {"is_sale_unit", n < 3 ? 1 : 0},
                              {"unit_size", unit.size},
                              {"discount", std::move(discounts)}});
    }
    Json links = Json::array();
    // The group id runs from 1 to 12 and has to match the twelve groups of modifierGroups(): id 16
    // is linked to group 5. Other categories keep an empty list rather than a missing field.
    if (std::string(parentCategories[std::size_t(parent)].en) == "Meals")
        links.push_back(
            {{"id", id}, {"modifier_group_id", 1 + id % 12}, {"product_id", id}, {"variation_id", id * 10}});

    const std::string picture = pictureOf(id, size);
    // Ends in one of three forms, so a client meets them all: a picture of its own, the shared
    // default picture for ids such as 1, 5 and 9, or null. An own picture wins over the default,
    // as for id 25 with an interval of 5.
    Json image = nullptr;
    if (!picture.empty())
        image = picture;
    else if (id % 4 == 1)
        image = "uploads/img/default.png";
    return {{"id", id},
            {"name", std::string(kind.ar) + " " + subCategoryKinds[std::size_t(id) % subCategoryKinds.size()].ar + " " +
                         number(id)},
            {"l_name", std::string(kind.en) + " " + number(id)},
            {"sku", "SKU-" + number(id)},
            {"cost", priceText(base * 0.6)},
            {"quantity", (id * 7) % 120},
            {"tax", 1},
            {"sub_category_id", sub},
            {"brand_id", 1 + id % 25},
            {"product_image_url", std::move(image)},
            {"created_at", "2025-01-05T08:00:00.000000Z"},
            {"updated_at", "2025-03-01T09:30:00.000000Z"},
            {"is_open_price", id % 101 == 0 ? 1 : 0},
            {"is_insur_item", 0},
            {"alert_quantity", "5.0000"},
            {"enable_stock", service ? 0 : 1},
            {"is_tobacco_tax", 0},
            {"tobacco_tax_percent", nullptr},
            {"description", nullptr},
            {"variations", std::move(variations)},
            {"modifier_groups", std::move(links)}};
}

// Builds twelve groups whatever the catalogue size; `productCount` only limits which product ids
// the options may name.
Json modifierGroups(int productCount) {
    static constexpr std::array<Named, 12> groups{{
        {"إضافات البرجر", "Burger extras"},
        {"الصوصات", "Sauces"},
        {"الخبز", "Bread choice"},
        {"المشروب", "Drink choice"},
        {"الحجم", "Size"},
        {"السكر", "Sugar level"},
        {"الحليب", "Milk choice"},
        {"الجبن", "Cheese"},
        {"الخضار", "Vegetables"},
        {"الحرارة", "Spice level"},
        {"التغليف", "Packing"},
        {"الحلى", "Dessert"},
    }};
    Json list = Json::array();
    for (int g = 0; g < int(groups.size()); ++g) {
        Json details = Json::array();
        // Groups have three to six options, so the sizes vary: the first has three and the fourth
        // has six.
        for (int d = 0; d < 3 + g % 4; ++d) {
            // Options are products of their own (extras); fall back to the first products of a small catalogue.
            const int productId = 1 + (19 + 20 * (g * 7 + d)) % std::max(1, productCount);
            // Option ids keep the group in the hundreds: the second option of group 3 is 301. The
            // price rises by 0.50 per option and is independent of the price of the product it
            // names.
            details.push_back({{"id", (g + 1) * 100 + d},
                               {"modifier_groupe_id", g + 1},
                               {"price", priceText(0.5 * (d + 1))},
                               {"product_id", productId},
                               {"unit_id", 1},
                               {"unit_size", 1},
                               {"variation_id", productId * 10},
                               {"quantity", 1}});
        }
        list.push_back({{"id", g + 1},
                        {"name", groups[std::size_t(g)].ar},
                        {"f_name", groups[std::size_t(g)].en},
                        {"modifier_groupe_detail", std::move(details)}});
    }
    return list;
}

Json priceGroups(int productCount) {
    static constexpr std::array<Named, 3> groups{
        {{"الجملة", "Wholesale"}, {"كبار العملاء", "VIP"}, {"الموظفين", "Staff"}}};
    Json list = Json::array();
    for (int g = 0; g < int(groups.size()); ++g) {
        Json prices = Json::array();
        // Each group starts one id later and takes every fourth product: Wholesale has 1, 5, 9 and
        // VIP has 2, 6, 10. No product is in two groups, and ids divisible by 4 are in none, so
        // the case without a group price occurs too.
        for (int id = 1 + g; id <= productCount; id += 4) {
            const double base = 2.5 + double(id % 40) * 1.25;
            // The factor falls from 0.90 through 0.85 to 0.80. VIP's price for id 2 is 5.00 * 0.85
            // = 4.25, under price id 200002. Only the first variation gets a group price.
            prices.push_back({{"id", (g + 1) * 100000 + id},
                              {"price_group_id", g + 1},
                              {"price_inc_tax", priceText(base * (0.9 - 0.05 * g))},
                              {"variation_id", id * 10}});
        }
        list.push_back({{"id", g + 1},
                        {"name", groups[std::size_t(g)].ar},
                        {"name_en", groups[std::size_t(g)].en},
                        {"is_active", 1},
                        {"description", nullptr},
                        {"variation_group_price", std::move(prices)}});
    }
    return list;
}

Json customers(int count) {
    static constexpr std::array<const char *, 10> names{
        "محمد العتيبي", "سارة القحطاني", "أحمد الشهري", "نورة الدوسري",   "خالد الغامدي",
        "ريم الزهراني", "فهد المطيري",   "هند السبيعي", "عبدالله الحربي", "لمى العنزي"};
    static constexpr std::array<const char *, 4> cities{"الرياض", "جدة", "الدمام", "مكة"};
    Json list = Json::array();
    // The cash customer comes on top of `count` and exists even when that is 0. The cash sale
    // template in sampleStore() refers to it by id 1, so it has to stay first with that id.
    list.push_back({{"id", 1},
                    {"supplier_business_name", nullptr},
                    {"name", "عميل نقدي"},
                    {"mobile", nullptr},
                    {"tax_number", nullptr},
                    {"is_disable", 0},
                    {"customer_group_id", nullptr},
                    {"group", nullptr}});
    // Starts at 2 because id 1 is taken, and ends at count + 1 to add exactly `count` customers:
    // 300 gives ids 2 to 301.
    for (int n = 2; n <= count + 1; ++n) {
        const bool company = n % 7 == 0;
        Json group = nullptr;
        // The order decides when both rules match: 55 is divisible by 5 and 11 and gets group 1.
        // The selling_price_group_id values are ids from priceGroups().
        if (n % 5 == 0)
            group = {{"id", 1}, {"name", "الجملة"}, {"name_en", "Wholesale"}, {"selling_price_group_id", 1}};
        else if (n % 11 == 0)
            group = {{"id", 2}, {"name", "كبار العملاء"}, {"name_en", "VIP"}, {"selling_price_group_id", 2}};
        // "group" has to stay the last entry: a braced list is evaluated from left to right, and
        // customer_group_id still reads `group` before it is moved away. Companies get a tax
        // number of 15 digits, so 7 becomes "300000000000073"; mobiles have 10 digits.
        list.push_back({{"id", n},
                        {"supplier_business_name", company ? Json("مؤسسة " + std::string(names[n % 10])) : Json()},
                        {"name", std::string(names[std::size_t(n) % names.size()]) + " " + number(n)},
                        {"tax_number", company ? Json(padded("3", n, 13) + "3") : Json()},
                        {"mobile", padded("05", n, 8)},
                        {"street_name", "طريق الملك فهد"},
                        {"building_number", 1000 + n},
                        {"city", cities[std::size_t(n) % cities.size()]},
                        {"country", "السعودية"},
                        {"zip_code", "12345"},
                        {"credit_limit", n % 3 == 0 ? Json("1500.00") : Json()},
                        {"is_disable", 0},
                        {"customer_group_id", group.is_null() ? Json() : group.at("id")},
                        {"group", std::move(group)}});
    }
    return list;
}

// Two flags give the three roles used below: manager, waiter, and cashier when both are false.
// Values are 1 and 0 rather than booleans, and disable_credit_sale is inverted, so a manager gets
// 0.
Json permissions(bool manager, bool waiter) {
    return {{"update_invoice", manager ? 1 : 0},
            {"delete_invoice", manager ? 1 : 0},
            {"edit_product_price_from_pos_screen", manager ? 1 : 0},
            {"edit_product_discount_from_pos_screen", 1},
            {"update_invoice_discount", 1},
            {"max_sales_discount_percent", manager ? "100.00" : "15.00"},
            {"disable_credit_sale", manager ? 0 : 1},
            {"can_create_customer", 1},
            {"waiter_user_only", waiter ? 1 : 0},
            {"waiter_cancel_order", manager ? 1 : 0},
            {"waiter_edit_order", 1},
            {"waiter_print_invoice", 1},
            {"waiter_close_order", manager ? 1 : 0},
            {"waiter_transfer_orders_between_tables", 1},
            {"waiter_transfer_items_between_orders", 1},
            {"waiter_add_only", waiter ? 1 : 0},
            {"waiter_edit_after_check_print", manager ? 1 : 0},
            {"waiter_auto_print_on_modify", 1},
            {"waiter_manage_others_orders", manager ? 1 : 0}};
}

} // namespace

// Builds the whole store in memory and returns it without writing anything. The lists refer to
// each other by plain id numbers that nothing here checks, so an id changed in one list has to be
// changed wherever else it appears.
Json LocalServer::sampleStore(const SampleSize &size) {
    Json store = Json::object();
    store["users"] = Json::array({
        {{"id", 1},
         {"username", "admin"},
         {"password", "123456"},
         {"first_name", "مدير"},
         {"last_name", "المتجر"},
         {"language", "0"},
         {"products_lang", 0},
         {"invoice_count", 0},
         {"refund_count", 0},
         {"sell_payment", 0}},
        {{"id", 2},
         {"username", "cashier"},
         {"password", "1234"},
         {"first_name", "Sara"},
         {"last_name", "Ali"},
         {"language", "1"},
         {"products_lang", 1},
         {"invoice_count", 0},
         {"refund_count", 0},
         {"sell_payment", 0}},
        {{"id", 3},
         {"username", "waiter"},
         {"password", "1111"},
         {"first_name", "Omar"},
         {"last_name", "Saleh"},
         {"language", "0"},
         {"products_lang", 0},
         {"invoice_count", 0},
         {"refund_count", 0},
         {"sell_payment", 0}},
    });
    // JSON object keys are texts, so user id 1 becomes "1". The keys repeat the ids in "users"; a
    // user added there needs an entry here as well.
    store["permissions"] = {
        {"1", permissions(true, false)}, {"2", permissions(false, false)}, {"3", permissions(false, true)}};
    store["tokens"] = Json::object();
    // Flags come partly as numbers and partly as texts, such as "auto_print" 1 beside "auto_sync"
    // "1", so a reader of this object has to accept both. Tax id 1 is the one each product
    // carries, and location 1 is that of the first three halls.
    store["business"] = {
        {"name", "مطعم ومتجر الواحة"},
        {"l_name", "Oasis Market & Grill"},
        {"address", "طريق الملك فهد، الرياض"},
        {"phone", "0112345678"},
        {"tax_label_1", "الرقم الضريبي"},
        {"tax_label_2", nullptr},
        {"tax_number_1", "310123456700003"},
        {"tax_number_2", nullptr},
        {"currency_id", 1},
        {"taxIncluded", 1},
        {"default_sales_tax", 1},
        {"logo", nullptr},
        {"allow_overselling", "0"},
        {"currency",
         {{"id", 1}, {"country", "ريال سعودي"}, {"f_country", "Saudi Riyal"}, {"symbol", "ر.س"}, {"l_broken", "هللة"}}},
        {"tax", {{"id", 1}, {"name", "ضريبة القيمة المضافة 15%"}, {"amount", "15.00"}}},
        {"invoice_split", 1},
        {"is_touch_screen", "1"},
        {"auto_print", 1},
        {"location_id", 1},
        {"location_name", "العليا"},
        {"store_id", 1},
        {"company_device_id", 1},
        {"print_lang", 3},
        {"auto_sync", "1"},
        {"autoPull", 0},
        {"call_invoice", "1"},
        {"order_number_required", 0},
        {"reset_daily_id_24h", 1},
        {"is_contact_phone_required", 0},
        {"zatca_status", "1"}};

    Json units_ = Json::array();
    // Numbering from 1 in table order is what makes the unit ids in `variationUnits` point at the
    // right unit.
    for (int u = 0; u < int(units.size()); ++u)
        units_.push_back(
            {{"id", u + 1}, {"actual_name", units[std::size_t(u)].ar}, {"short_name", units[std::size_t(u)].en}});
    store["units"] = std::move(units_);

    Json brands = Json::array();
    // The count of 25 matches 1 + id % 25 in product(); with fewer brands, some products would
    // name one that does not exist.
    for (int b = 1; b <= 25; ++b)
        brands.push_back({{"id", b}, {"name", "علامة " + number(b)}, {"l_name", "Brand " + number(b)}});
    store["brands"] = std::move(brands);
    store["categories"] = categories();
    store["types_of_service"] = Json::array({
        {{"id", 1}, {"name", "محلي"}, {"description", "Dine in"}, {"is_active", 1}},
        {{"id", 2}, {"name", "سفري"}, {"description", "Take away"}, {"is_active", 1}},
        {{"id", 3}, {"name", "توصيل"}, {"description", "Delivery"}, {"is_active", 1}},
    });

    Json products = Json::array();
    Json stock = Json::array();
    for (int id = 1; id <= size.products; ++id) {
        Json p = product(id, size);
        // The cost is copied out of `p` before the next line moves it into the list, so these two
        // steps cannot be swapped. The stock quantity has its own formula: product 10 shows 70 in
        // the catalogue and 130 here.
        stock.push_back({{"id", id}, {"cost", p.at("cost")}, {"quantity", (id * 13) % 250}});
        products.push_back(std::move(p));
    }
    store["products"] = std::move(products);
    store["stock"] = std::move(stock);
    // Both calls take the same count as the loop above, so that their product ids stay within the
    // catalogue.
    store["modifier_groups"] = modifierGroups(size.products);
    store["price_groups"] = priceGroups(size.products);
    store["pos_templates"] = Json::array({
        {{"id", 1},
         {"templates_name_ar", "بيع نقدي"},
         {"templates_name_en", "Cash sale"},
         {"selling_price_group_id", nullptr},
         {"customer", 1},
         {"pay_type", 1},
         {"invoice_type", 1}},
        {{"id", 2},
         {"templates_name_ar", "بيع جملة"},
         {"templates_name_en", "Wholesale"},
         {"selling_price_group_id", 1},
         {"customer", nullptr},
         {"pay_type", 3},
         {"invoice_type", 2}},
        {{"id", 3},
         {"templates_name_ar", "توصيل"},
         {"templates_name_en", "Delivery"},
         {"selling_price_group_id", nullptr},
         {"customer", nullptr},
         {"pay_type", 2},
         {"invoice_type", 3}},
    });
    store["customers"] = customers(size.customers);
    store["coupons"] = Json::array();
    // The code and the value come from the same number: coupon 3 is "SAVE15" with "15.00". Two are
    // special cases: coupon 3 has a daily limit of 2, and coupon 8 is inactive.
    for (int c = 1; c <= 8; ++c)
        store["coupons"].push_back({{"id", c},
                                    {"cupon_name", "كوبون " + number(c)},
                                    {"cupon_id", "SAVE" + number(c * 5)},
                                    {"startdate", "2024-01-01"},
                                    {"enddate", "2030-12-31"},
                                    {"is_active", c == 8 ? 0 : 1},
                                    {"disc_value", priceText(c * 5.0)},
                                    {"calc_type", c % 2 == 0 ? 1 : 2},
                                    {"use_counts", 100},
                                    {"dailyusecount", c == 3 ? Json(2) : Json()},
                                    {"used_counter", 0}});
    store["visa_types"] = Json::array({
        {{"id", 1}, {"name", "مدى"}, {"name_en", "mada"}},
        {{"id", 2}, {"name", "فيزا"}, {"name_en", "Visa"}},
        {{"id", 3}, {"name", "ماستركارد"}, {"name_en", "Mastercard"}},
        {{"id", 4}, {"name", "أمريكان إكسبريس"}, {"name_en", "American Express"}},
    });
    store["halls"] = Json::array({
        {{"id", 1}, {"name", "الصالة الرئيسية"}, {"f_name", "Main hall"}, {"status", 1}, {"location_id", 1}},
        {{"id", 2}, {"name", "العائلات"}, {"f_name", "Family hall"}, {"status", 1}, {"location_id", 1}},
        {{"id", 3}, {"name", "التراس"}, {"f_name", "Terrace"}, {"status", 1}, {"location_id", 1}},
        {{"id", 4}, {"name", "فرع الملز"}, {"f_name", "Malaz branch"}, {"status", 1}, {"location_id", 2}},
    });
    Json tables = Json::array();
    for (int t = 1; t <= size.tables; ++t) {
        // Deals the tables out over the four halls in turn: 1 to 4 go to halls 1 to 4, and 5
        // starts again at hall 1. Hall 4 is in location 2, so its tables have to carry that
        // location as well.
        const int hall = 1 + (t - 1) % 4;
        tables.push_back({{"id", t},
                          {"name", "طاولة " + number(t)},
                          {"people_count", 2 + (t % 4) * 2},
                          {"tables_halls_id", hall},
                          {"location_id", hall == 4 ? 2 : 1},
                          {"is_active", 1},
                          {"deleted_at", nullptr}});
    }
    store["tables"] = std::move(tables);
    store["table_sessions"] = Json::array();
    // Three separate, empty maps, made as objects because they are looked up by key, unlike the
    // list of sessions above.
    store["table_session_keys"] = {{"open", Json::object()}, {"batch", Json::object()}, {"close", Json::object()}};
    store["next_ids"] = {{"session", 1}, {"item", 1}};
    // One fiscal year, the current calendar year, whose database receives the uploads.
    const std::time_t now = std::time(nullptr);
    std::tm today{};
    // Uses the machine's time zone, so around New Year the local date decides the year. The _r
    // form fills our own struct instead of a buffer shared between threads. tm_year counts from
    // 1900, so 125 means 2025.
    localtime_r(&now, &today);
    const std::string year = std::to_string(today.tm_year + 1900);
    store["tenant_databases"] = Json::array({{{"database_name", "tallyra_fy" + year},
                                              {"fiscal_year_label", year},
                                              {"start_date", year + "-01-01"},
                                              {"end_date", year + "-12-31"},
                                              {"transfer_inventory", 0},
                                              {"is_current", 1}}});
    // Each kind of upload starts with its own empty list, so the keys are present before the first
    // upload arrives.
    store["uploads"] = {{"sell", Json::array()}, {"sell-return", Json::array()}, {"sell-payment", Json::array()}};
    return store;
}

} // namespace tallyra::localserver
