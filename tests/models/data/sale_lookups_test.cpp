/*
 * Checks the small records a sale refers to: payment methods, card types, invoice types, templates
 * and coupons. Each is read back from its own local map, whose key order is fixed, and most are
 * also read from server JSON, where some keys are strict and others fall back to a default. The
 * rest covers the choice of the Arabic or English name and the helper that takes the first element
 * of a list.
 */
#include "models/data/coupon.h"
#include "models/data/invoice_type.h"
#include "models/data/payment_method.h"
#include "models/data/pos_template.h"
#include "models/data/visa_type.h"
#include "models/first_or_null.h"
#include "models/json_readers.h"
#include "models/model_test_support.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tallyra;
using tallyra::test::fieldNames;
using tallyra::test::json;
using tallyra::test::keysOf;

namespace {

TEST(SaleLookupLocalForms, roundTripInTheirColumnOrder) {
    const PaymentMethod card{2, QStringLiteral("شبكة"), QStringLiteral("SPAN"), 1};
    // Payment methods and invoice types store the English name as en_name, while templates use
    // nameEn. The order of the keys is checked too.
    EXPECT_EQ(keysOf(card.toJson()), (std::vector<std::string>{"_id", "name", "en_name", "active"}));
    EXPECT_EQ(PaymentMethod::fromJson(card.toJson()), card);

    const VisaType mada{1, QStringLiteral("مدى"), QStringLiteral("Mada")};
    // Takes the expected keys from the record's own field list, so a field added there is expected
    // here without an edit.
    EXPECT_EQ(keysOf(mada.toJson()), fieldNames<VisaTypeFields>());
    EXPECT_EQ(VisaType::fromJson(mada.toJson()), mada);

    const InvoiceType dineIn{1, QStringLiteral("محلي"), QStringLiteral("Dine in"), 1};
    EXPECT_EQ(keysOf(dineIn.toJson()), (std::vector<std::string>{"_id", "name", "en_name", "active"}));
    EXPECT_EQ(InvoiceType::fromJson(dineIn.toJson()), dineIn);

    // Template ids may arrive as text, even with spaces around them: "5" gives 5, "12" gives 12
    // and " 3 " gives 3.
    const PosTemplate preset = PosTemplate::fromJsonAPI(json(
        R"({"id":"5","templates_name_ar":"توصيل","templates_name_en":"Delivery","selling_price_group_id":2,
            "customer":"12","pay_type":" 3 ","invoice_type":1.0})"));
    EXPECT_EQ(preset, (PosTemplate{5, QStringLiteral("توصيل"), QStringLiteral("Delivery"), 2, 12, 3, std::nullopt, 1}));
    EXPECT_EQ(keysOf(preset.toJson()), (std::vector<std::string>{"_id", "name", "nameEn", "priceGroupId", "customerId",
                                                                 "paymentMethodId", "invoiceTypeId", "status"}));
    EXPECT_EQ(PosTemplate::fromJson(preset.toJson()), preset);
    // A customer that is no number does not fail the template, and a missing id is read as none.
    EXPECT_EQ(PosTemplate::fromJsonAPI(json(R"({"customer":"x"})")).id, std::nullopt);

    const Coupon coupon = Coupon::fromJsonAPI(json(
        R"({"id":9,"cupon_name":"Eid","cupon_id":"EID25","startdate":"2025-03-01","enddate":"2025-04-01",
            "is_active":1,"disc_value":"10","calc_type":2,"use_counts":100,"dailyusecount":0,"used_counter":4})"));
    // The discount arrives as the text "10" and is converted. The coupon's code comes from
    // cupon_id, not from id.
    EXPECT_EQ(coupon.discValue, 10.0);
    EXPECT_EQ(coupon.couponCode, QStringLiteral("EID25"));
    EXPECT_EQ(keysOf(coupon.toJson()), fieldNames<CouponFields>());
    EXPECT_EQ(Coupon::fromJson(coupon.toJson()), coupon);
}

TEST(SaleLookupServerReaders, strictKeysFailAndLenientOnesDefault) {
    // Without is_active the invoice type counts as active.
    EXPECT_EQ(InvoiceType::fromJsonApi(json(R"({"id":2,"name":"سفري","description":"Take away"})")).active, 1);
    EXPECT_EQ(VisaType::fromJsonAPI(json(R"({"id":1,"en_name":"Visa"})")).nameEn, QStringLiteral("Visa"));
    // The English name is looked for under several keys. A null nameEn is passed over, and the
    // number 5 under name_en becomes the text "5". The plain name is strict, as the table below
    // shows.
    EXPECT_EQ(VisaType::fromJsonAPI(json(R"({"id":1,"nameEn":null,"name_en":5})")).nameEn, QStringLiteral("5"));
    EXPECT_EQ(VisaType::fromJsonAPI(json(R"({"id":1})")).nameEn, QString());
    // A missing discount value and an unreadable one both become none, so neither can pass for a
    // discount of 0.
    EXPECT_EQ(Coupon::fromJsonAPI(json(R"({"id":1})")).discValue, std::nullopt);
    EXPECT_EQ(Coupon::fromJsonAPI(json(R"({"disc_value":"ten"})")).discValue, std::nullopt);

    struct Case {
        const char *what;
        // A callable, because the cases go through readers of different record types and just the
        // exception matters.
        std::function<void()> read;
    };
    // Flags must be numbers: true is not taken as 1, and neither is the text "1". Codes and names
    // must be text, so a coupon code of 25 is refused rather than converted.
    const Case failing[] = {
        {"coupon code as number", [] { Coupon::fromJsonAPI(json(R"({"cupon_id":25})")); }},
        {"coupon active as boolean", [] { Coupon::fromJsonAPI(json(R"({"is_active":true})")); }},
        {"invoice type active as boolean", [] { InvoiceType::fromJsonApi(json(R"({"is_active":true})")); }},
        {"invoice type id as text", [] { InvoiceType::fromJsonApi(json(R"({"id":"1"})")); }},
        {"card type name as number", [] { VisaType::fromJsonAPI(json(R"({"name":1})")); }},
        {"template name as number", [] { PosTemplate::fromJsonAPI(json(R"({"templates_name_en":1})")); }},
        {"payment method active as text", [] { PaymentMethod::fromJson(json(R"({"active":"1"})")); }},
    };
    for (const Case &c : failing) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(c.read(), RecordReadError);
    }
}

TEST(LocalizedNames, invoiceTypesTrimAndTemplatesDoNot) {
    const auto type = [](std::optional<QString> ar, std::optional<QString> en) {
        return InvoiceType{1, std::move(ar), std::move(en), 1};
    };
    // A name made of spaces counts as missing once trimmed, so the Arabic request falls back to
    // the English name, which is trimmed too.
    EXPECT_EQ(type(QStringLiteral("   "), QStringLiteral("  Take away ")).localizedName(QStringLiteral("ar")),
              QStringLiteral("Take away"));
    EXPECT_EQ(type(QStringLiteral(" سفري "), QStringLiteral("Take away")).localizedName(QStringLiteral("ar")),
              QStringLiteral("سفري"));
    // The fallback works in the other direction as well: an empty English name gives the Arabic
    // one.
    EXPECT_EQ(type(QStringLiteral("سفري"), QString()).localizedName(QStringLiteral("en")), QStringLiteral("سفري"));
    EXPECT_EQ(type(std::nullopt, std::nullopt).localizedName(QStringLiteral("ar")), QString());

    const auto preset = [](std::optional<QString> ar, std::optional<QString> en) {
        // Sets the two names one by one, so the template's other fields keep their defaults.
        PosTemplate t;
        t.name = std::move(ar);
        t.nameEn = std::move(en);
        return t;
    };
    EXPECT_EQ(preset(QStringLiteral("توصيل"), QString()).localizedName(QStringLiteral("en")), QStringLiteral("توصيل"));
    EXPECT_EQ(preset(QString(), QString()).localizedName(QStringLiteral("ar")), QString());
    // The spaces around the name survive, which is the difference from invoice types.
    EXPECT_EQ(preset(QStringLiteral(" توصيل "), std::nullopt).localizedName(QStringLiteral("ar")),
              QStringLiteral(" توصيل "));
    EXPECT_EQ(preset(std::nullopt, std::nullopt).localizedName(QStringLiteral("en")), QString());
}

TEST(FirstOrNull, givesTheFirstOrNone) {
    // An empty list gives none instead of touching an element that does not exist.
    EXPECT_EQ(firstOrNull(std::vector<int>{}), std::nullopt);
    EXPECT_EQ(firstOrNull(std::vector<int>{4}), 4);
    EXPECT_EQ(firstOrNull(std::vector<int>{4, 5}), 4);
}

} // namespace
