/*
 * Follows a refund from the checkout invoice it is made from, through its insert map and upload
 * item, to the stored row and the invoice built back for display. Most tests start from one sample
 * invoice with a card payment and two lines, and convert it with fromCheckoutInvoice. That call
 * also takes the row id of the refunded sale, which becomes InvoiceRefId. Written maps are
 * compared as text, so a change in key order or defaults shows up here.
 */
#include "models/data/refund.h"
#include "models/json_readers.h"
#include "models/model_test_support.h"

#include <gtest/gtest.h>

using namespace tallyra;
using tallyra::test::json;
using tallyra::test::keysOf;

namespace {

// The checkout invoice the sale engine builds for a refund of two coffees with one modifier.
Invoice checkoutInvoice() {
    // Fills in table, template and session values as well, although the upload item has no keys
    // for them. isSynced is left unset so that the conversion's default can be checked.
    Invoice invoice;
    invoice.invoiceId = QStringLiteral("REF-1-3-00002");
    invoice.dailyInvoiceId = 2;
    invoice.customerId = 1;
    invoice.paymentMethodId = 2;
    invoice.userId = 3;
    invoice.currencyId = 1;
    invoice.invoiceDateTime = QStringLiteral("2026-03-02 09:00:00");
    // The tax is contained in the total: 21.74 + 3.26 = 25.00, and 15 percent of 21.74 is 3.261,
    // rounded to 3.26.
    invoice.taxAmount = 3.26;
    invoice.taxPercent = 15.0;
    invoice.taxIncluded = 1;
    invoice.PriceNoTax = 21.74;
    invoice.total = 25.0;
    invoice.invoiceDiscount = 1.0;
    invoice.invoiceDiscountType = 0;
    invoice.invoiceDiscountPercent = 4.0;
    invoice.spanAmount = 25.0;
    invoice.cashAmount = 0.0;
    invoice.invoiceNote = QStringLiteral("damaged");
    invoice.tableId = 9;
    invoice.templateId = 4;
    invoice.table_session_id = 31;
    invoice.status = 1;
    invoice.visa_id = 5;
    invoice.visaType = VisaType{5, QStringLiteral("مدى"), QStringLiteral("Mada")};
    invoice.paymentMethod = PaymentMethod{2, QStringLiteral("شبكة"), QStringLiteral("Card"), 1};
    // This line alone makes up the total, 12.5 * 2 = 25.0; the modifier below is priced at 0.
    InvoiceDetails coffee;
    coffee.id = 40;
    coffee.invoiceId = 12;
    coffee.productId = 101;
    coffee.variationId = 1001;
    coffee.unitId = 1;
    coffee.unitSize = 1.0;
    coffee.price = 12.5;
    coffee.quantity = 2.0;
    coffee.discountType = 1;
    coffee.discountPercent = 10.0;
    coffee.note = QStringLiteral("");
    coffee.unit = Unit{1, QStringLiteral("حبة"), QStringLiteral("Piece")};
    InvoiceDetails sugar;
    sugar.invoiceId = 12;
    sugar.productId = 150;
    sugar.price = 0.0;
    sugar.quantity = 2.0;
    // No row id yet. The conversion carries -1 over unchanged, and the upload test puts the coffee
    // line's id in its place.
    sugar.parentId = -1;
    sugar.subGroupId = 4;
    invoice.invoiceDetails = std::vector<InvoiceDetails>{coffee, sugar};
    return invoice;
}

TEST(Refund, keepsTheCardTypeOnlyForACardPayment) {
    const Refund card = Refund::fromCheckoutInvoice(checkoutInvoice(), 12);
    EXPECT_EQ(card.visa_id, 5);
    ASSERT_TRUE(card.visaType.has_value());
    EXPECT_EQ(card.visaType->nameEn, QStringLiteral("Mada"));
    for (std::int64_t method : {1, 3}) {
        SCOPED_TRACE(method);
        // A new invoice in each pass, still holding visa_id 5 and its record, so a missing card
        // type can only come from the payment method.
        Invoice invoice = checkoutInvoice();
        invoice.paymentMethodId = method;
        const Refund refund = Refund::fromCheckoutInvoice(invoice, 12);
        EXPECT_EQ(refund.visa_id, std::nullopt);
        EXPECT_EQ(refund.visaType, std::nullopt);
        // The key is left out altogether, not sent as null.
        EXPECT_FALSE(refund.toJsonAPI().contains("visa_id"));
    }
}

TEST(Refund, fromCheckoutInvoiceCarriesTheSaleFieldsAndLinks) {
    const Invoice invoice = checkoutInvoice();
    const Refund refund = Refund::fromCheckoutInvoice(invoice, 12);
    // The refund takes its own number from the invoice's invoiceId. The sale being refunded is
    // linked separately, through the second argument.
    EXPECT_EQ(refund.refundId, invoice.invoiceId);
    EXPECT_EQ(refund.dailyRefundId, 2);
    EXPECT_EQ(refund.refundDateTime, invoice.invoiceDateTime);
    EXPECT_EQ(refund.refundDiscount, 1.0);
    EXPECT_EQ(refund.refundDiscountPercent, 4.0);
    EXPECT_EQ(refund.refundNote, QStringLiteral("damaged"));
    EXPECT_EQ(refund.InvoiceRefId, 12);
    EXPECT_EQ(refund.isSynced, 0); // absent on the checkout invoice
    // The conversion knows the sale by row id alone. Its number is filled in when a stored row
    // that contains it is read.
    EXPECT_EQ(refund.originalSaleRef, std::nullopt);
    EXPECT_EQ(refund.paymentMethod, invoice.paymentMethod);
    ASSERT_TRUE(refund.refundDetails.has_value());
    ASSERT_EQ(refund.refundDetails->size(), 2u);
    EXPECT_EQ(refund.refundDetails->at(0).refundId, 12);
    EXPECT_EQ(refund.refundDetails->at(0).discountPercent, 10.0);
    EXPECT_EQ(refund.refundDetails->at(1).parentId, -1);
    // Turning a refund line back into an invoice line restores everything except invoiceId, so the
    // expected value is the original line with that one link cleared.
    EXPECT_EQ(refund.refundDetails->at(0).toInvoiceDetail(), [&] {
        InvoiceDetails line = invoice.invoiceDetails->at(0);
        line.invoiceId.reset();
        return line;
    }());

    // An isSynced value already on the invoice is kept; 0 is just the fallback for an unset one.
    Invoice synced = invoice;
    synced.isSynced = 1;
    EXPECT_EQ(Refund::fromCheckoutInvoice(synced, 12).isSynced, 1);
    // An invoice without a line list gives a refund without one, not an empty list.
    Invoice headerOnly = invoice;
    headerOnly.invoiceDetails.reset();
    EXPECT_FALSE(Refund::fromCheckoutInvoice(headerOnly, 12).refundDetails.has_value());
}

TEST(Refund, uploadItemIsTheSaleItemWithoutTemplateAndTable) {
    Refund refund = Refund::fromCheckoutInvoice(checkoutInvoice(), 12);
    // Ids are set by hand because the upload takes row_index and line_id from them. With the
    // coffee at 70 and the modifier's parentId also 70, modifier_parent_index points at the
    // coffee's row_index.
    refund.refundDetails->at(0).id = 70;
    refund.refundDetails->at(1).id = 71;
    refund.refundDetails->at(1).parentId = 70;
    // The coffee's 10 percent discount does not appear: "discount" is written from its own field,
    // which is unset, and the upload line has no key for the percentage.
    EXPECT_EQ(dumpJson(refund.toJsonAPI()),
              R"({"ref_no":"REF-1-3-00002","contact_id":1,"payType":2,"visa_id":5,)"
              R"("transaction_date":"2026-03-02 09:00:00","taxIncluded":1,"invoice_discount":1.0,"cash_amount":0.0,)"
              R"("span_amount":25.0,"additional_notes":"damaged","selling_price_group_id":null,"isPos":1,)"
              R"("types_of_service_id":null,"contact_name":null,"contact_phone":null,"contact_tax":null,)"
              R"("cupon_id":null,"cupon_calc_type":null,"cupon_disccalc_value":null,"cupon_note":null,"products":[)"
              R"({"row_index":70,"line_id":70,"product_id":101,"variation_id":1001,"unit_id":1,"unit_size":1.0,)"
              R"("unit_price":12.5,"quantity":2.0,"discount":null,"sell_line_note":"","modifier_parent_index":null,)"
              R"("modifier_group_id":null},)"
              R"({"row_index":71,"line_id":71,"product_id":150,"variation_id":null,"unit_id":null,"unit_size":null,)"
              R"("unit_price":0.0,"quantity":2.0,"discount":null,"sell_line_note":null,"modifier_parent_index":70,)"
              R"("modifier_group_id":4}]})");

    refund.refundNote.reset();
    refund.visa_id.reset();
    refund.refundDetails.reset();
    const Json item = refund.toJsonAPI();
    // The item above has 21 keys. Without a card type visa_id disappears, which leaves 20, whereas
    // a missing note and missing lines keep their keys with null.
    EXPECT_EQ(keysOf(item).size(), 20u);
    EXPECT_EQ(item.at("additional_notes"), Json(nullptr));
    EXPECT_EQ(item.at("products"), Json(nullptr));
}

TEST(Refund, insertMapDefaultsAndTheSourceLink) {
    Refund refund;
    refund.InvoiceRefId = 12;
    // Set to show that the insert map leaves it out: the stored link is InvoiceRefId alone.
    refund.originalSaleRef = QStringLiteral("1-3-00017");
    // Unset ids for customer, payment method, user and currency become 1, and the main amounts
    // become 0. isSynced stays null here, so the 0 on a new refund comes from fromCheckoutInvoice
    // and not from this map.
    EXPECT_EQ(dumpJson(refund.toJsonInsert()),
              R"({"refundId":null,"dailyRefundId":0,"customerId":1,"paymentMethodId":1,"userId":1,"currencyId":1,)"
              R"("refundDateTime":null,"taxAmount":0,"taxPercent":0,"taxId":null,"taxIncluded":0,"PriceNoTax":0,)"
              R"("total":0,"refundDiscount":null,"refundDiscountType":null,"refundDiscountPercent":null,)"
              R"("productsDiscount":null,"paidAmount":null,"remainAmount":null,"cashAmount":null,"spanAmount":null,)"
              R"("printCount":null,"editCount":null,"refundNote":null,"isSynced":null,"typeOfServiceId":null,)"
              R"("tableId":null,"priceGroupId":null,"customerName":null,"customerTax":null,"customerPhone":null,)"
              R"("status":0,"isCall":0,"couponCode":null,"couponCalcType":null,"couponValue":null,)"
              R"("couponNote":null,"InvoiceRefId":12,"visa_id":null})");
}

TEST(RefundDetails, rowMapDefaultsTheLineAmounts) {
    // unitSize and quantity default to 1, the ids and prices to 0, and the optional links stay
    // null.
    EXPECT_EQ(dumpJson(RefundDetails{}.toJsonInsert()),
              R"({"refundId":null,"productId":0,"variationId":0,"unitId":0,"unitSize":1,"price":0,"quantity":1,)"
              R"("costPrice":0,"discount":null,"discountType":null,"discountPercent":null,"taxId":null,"note":null,)"
              R"("parentId":null,"subGroupId":null})");
    const RefundDetails sugar = Refund::fromCheckoutInvoice(checkoutInvoice(), 12).refundDetails->at(1);
    const Json row = sugar.toJsonInsert();
    // Values that are set pass through untouched, including the -1 parent. The modifier's missing
    // variation is stored as 0, while the upload item sends null for it.
    EXPECT_EQ(row.at("parentId"), Json(-1));
    EXPECT_EQ(row.at("quantity"), Json(2.0));
    EXPECT_EQ(row.at("variationId"), Json(0));
}

TEST(Refund, storedRowReadsBackWithTheSourceNumber) {
    // Mimics a stored row with joined data: the nested customer, the sale's number, and a line
    // whose product and unit were not found and are null.
    const Json row = json(R"({
        "_id": 7, "refundId": "REF-1-3-00002", "dailyRefundId": 2, "customerId": 1, "paymentMethodId": 1,
        "refundDateTime": "2026-03-02 09:00:00", "total": 25.0, "couponValue": 5, "status": 1, "isSynced": 0,
        "InvoiceRefId": 12, "syncError": "HTTP 500", "originalSaleRef": "1-3-00017",
        "refundDetails": [{"_id": 70, "refundId": 7, "productId": 101, "quantity": 2.0, "price": 12.5,
                           "product": null, "unit": null}],
        "customer": {"_id": 1, "name": "Cash customer"}
    })");
    const Refund refund = Refund::fromJson(row);
    EXPECT_EQ(refund.originalSaleRef, QStringLiteral("1-3-00017"));
    // The integer 5 is widened to 5.0; the text "five" is refused in the last test.
    EXPECT_EQ(refund.couponValue, 5.0);
    EXPECT_EQ(refund.refundDetails->at(0).refundId, 7);
    EXPECT_EQ(refund.customer->name, QStringLiteral("Cash customer"));
    // The sale's number can be read from a row but is not written back.
    EXPECT_FALSE(refund.toJsonInsert().contains("originalSaleRef"));

    const Invoice shown = refund.toInvoiceForDisplay();
    EXPECT_EQ(shown.invoiceId, QStringLiteral("REF-1-3-00002"));
    EXPECT_EQ(shown.dailyInvoiceId, 2);
    EXPECT_EQ(shown.id, 7);
    EXPECT_EQ(shown.total, 25.0);
    EXPECT_EQ(shown.customer, refund.customer);
    EXPECT_EQ(shown.templateId, std::nullopt);
    ASSERT_TRUE(shown.invoiceDetails.has_value());
    // The line's refundId of 7 is a refund row, so it must not turn up as an invoice id. The
    // line's own id, 70, is kept.
    EXPECT_EQ(shown.invoiceDetails->at(0).invoiceId, std::nullopt);
    EXPECT_EQ(shown.invoiceDetails->at(0).id, 70);
    // It names the sale it refunds, by number, else by the sale's row; nothing of that is stored or sent.
    EXPECT_EQ(shown.refundOf, QStringLiteral("1-3-00017"));
    Refund unnamed = refund;
    unnamed.originalSaleRef.reset();
    // Without the sale's number, the text falls back to InvoiceRefId, 12.
    EXPECT_EQ(unnamed.toInvoiceForDisplay().refundOf, QStringLiteral("12"));
    EXPECT_EQ(unnamed.toJsonAPI(), refund.toJsonAPI());
    EXPECT_FALSE(shown.toJson().contains("refundOf"));
}

TEST(Refund, rowsThatBreakTheRulesFailToRead) {
    // The first row fails because InvoiceRefId is required: a refund must name its sale. The
    // others hold text where a number belongs, or a line that cannot be read, which fails the
    // whole refund.
    for (const char *text : {R"({"_id": 7})", R"({"InvoiceRefId": "12"})", R"({"InvoiceRefId": 12, "total": "25"})",
                             R"({"InvoiceRefId": 12, "couponValue": "five"})",
                             R"({"InvoiceRefId": 12, "refundDetails": [{"price": 1}]})"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(Refund::fromJson(json(text)), RecordReadError);
    }
}

} // namespace
