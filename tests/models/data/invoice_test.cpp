/*
 * Checks how a sale invoice is read from a stored map and written as a full map, an insert row and
 * an upload item. Tests start from the same stored sale or from an empty invoice and change their
 * own copy. Comparing whole dumps fixes key order, nulls and number form as well as values. The
 * remaining tests cover refused values and copying with replacements.
 */
#include "models/data/invoice.h"
#include "models/json_readers.h"
#include "models/model_test_support.h"

#include <gtest/gtest.h>

using namespace tallyra;
using tallyra::test::fieldNames;
using tallyra::test::json;
using tallyra::test::keysOf;

namespace {

// A stored sale of one coffee with one modifier line, as the store reads it back.
Json storedSaleRow() {
    return json(R"({
        "_id": 12, "invoiceId": "1-3-00017", "dailyInvoiceId": 17, "customerId": 1, "paymentMethodId": 1,
        "userId": 3, "currencyId": 1, "invoiceDateTime": "2026-03-01 13:45:10", "taxAmount": 3.26,
        "taxPercent": 15.0, "taxId": 1, "taxIncluded": 1, "PriceNoTax": 21.74, "total": 25.0,
        "invoiceDiscount": null, "invoiceDiscountType": 0, "invoiceDiscountPercent": 0.0, "productsDiscount": 0.0,
        "paidAmount": 50.0, "remainAmount": -25.0, "cashAmount": 25.0, "spanAmount": 0.0, "printCount": 0,
        "editCount": 0, "invoiceNote": "no sugar", "isSynced": 0, "typeOfServiceId": 2, "tableId": null,
        "priceGroupId": null, "customerName": null, "customerTax": null, "customerPhone": null, "status": 1,
        "isCall": 0, "couponCode": null, "couponCalcType": null, "couponValue": null, "couponNote": null,
        "templateId": 4, "syncError": "timeout", "visa_id": null,
        "invoiceDetails": [
            {"_id": 40, "invoiceId": 12, "productId": 101, "variationId": 1001, "unitId": 1, "unitSize": 1.0,
             "price": 12.5, "quantity": 2.0, "costPrice": 4.25, "discount": 0.0, "discountType": 0,
             "discountPercent": 0.0, "taxId": 1, "note": "", "parentId": null, "subGroupId": null,
             "unit": {"_id": 1, "name": "حبة", "nameEn": "Piece"}},
            {"_id": 41, "invoiceId": 12, "productId": 150, "variationId": 1500, "unitId": 1, "unitSize": 1.0,
             "price": 0.0, "quantity": 2.0, "costPrice": 0.0, "discount": 0.0, "discountType": 0,
             "discountPercent": 0.0, "taxId": 1, "note": null, "parentId": 40, "subGroupId": 4}
        ],
        "paymentMethod": {"_id": 1, "name": "نقدي", "en_name": "Cash", "active": 1}
    })");
}

TEST(Invoice, cashSaleUploadItemHasItsTwentyOneKeys) {
    const Invoice sale = Invoice::fromJson(storedSaleRow());
    // The line's "_id" serves as both "row_index" and "line_id", so the modifier's parent index 40
    // leads to the coffee's row within the same upload. An empty note stays "" and an absent one
    // stays null. The unset card type and table add no keys here, unlike other absent values,
    // which are sent as null.
    EXPECT_EQ(dumpJson(sale.toJsonAPI()),
              R"({"ref_no":"1-3-00017","contact_id":1,"payType":1,"transaction_date":"2026-03-01 13:45:10",)"
              R"("taxIncluded":1,"invoice_discount":null,"cash_amount":25.0,"span_amount":0.0,)"
              R"("additional_notes":"no sugar","selling_price_group_id":null,"isPos":1,"types_of_service_id":2,)"
              R"("contact_name":null,"contact_phone":null,"contact_tax":null,"cupon_id":null,)"
              R"("cupon_calc_type":null,"cupon_disccalc_value":null,"cupon_note":null,"products":[)"
              R"({"row_index":40,"line_id":40,"product_id":101,"variation_id":1001,"unit_id":1,"unit_size":1.0,)"
              R"("unit_price":12.5,"quantity":2.0,"discount":0.0,"sell_line_note":"","modifier_parent_index":null,)"
              R"("modifier_group_id":null},)"
              R"({"row_index":41,"line_id":41,"product_id":150,"variation_id":1500,"unit_id":1,"unit_size":1.0,)"
              R"("unit_price":0.0,"quantity":2.0,"discount":0.0,"sell_line_note":null,"modifier_parent_index":40,)"
              R"("modifier_group_id":4}],"template_id":4})");
}

TEST(Invoice, cardSaleAtATableCarriesCardTypeTableAndSession) {
    Invoice sale = Invoice::fromJson(storedSaleRow());
    sale.paymentMethodId = 2;
    sale.visa_id = 5;
    sale.tableId = 9;
    // The stored row holds no session id, so it has to be set on the object before the upload item
    // is built.
    sale.table_session_id = 31;
    // Lines that were never loaded are sent as null, which is distinct from an empty list.
    sale.invoiceDetails.reset();
    sale.cashAmount = 0.0;
    sale.spanAmount = 25.0;
    sale.couponCode = QStringLiteral("SUMMER");
    sale.couponCalcType = 1;
    sale.couponValue = 10.0;
    // Three keys join the 21 of the cash sale: "visa_id" right after "payType", and the table and
    // session ids at the very end.
    EXPECT_EQ(dumpJson(sale.toJsonAPI()),
              R"({"ref_no":"1-3-00017","contact_id":1,"payType":2,"visa_id":5,)"
              R"("transaction_date":"2026-03-01 13:45:10","taxIncluded":1,"invoice_discount":null,)"
              R"("cash_amount":0.0,"span_amount":25.0,"additional_notes":"no sugar","selling_price_group_id":null,)"
              R"("isPos":1,"types_of_service_id":2,"contact_name":null,"contact_phone":null,"contact_tax":null,)"
              R"("cupon_id":"SUMMER","cupon_calc_type":1,"cupon_disccalc_value":10.0,"cupon_note":null,)"
              R"("products":null,"template_id":4,"table_id":9,"table_session_id":31})");
}

TEST(Invoice, isPosIsOneWhateverTheInvoiceHolds) {
    EXPECT_EQ(Invoice{}.toJsonAPI().at("isPos"), Json(1));
    // Even an empty invoice keeps the full key set, with the three optional keys left out.
    EXPECT_EQ(keysOf(Invoice{}.toJsonAPI()).size(), 21u);
}

TEST(Invoice, insertMapWritesDefaultsOnlyWhereTheTableWantsThem) {
    const Json row = Invoice{}.toJsonInsert();
    // Customer, payment method, user and currency default to 1; the daily number, the tax and
    // total amounts, the tax flag, status and isCall default to 0. Everything else that is unset
    // is written as null. The default amounts appear as integer 0, so writing 0.0 would change
    // this text.
    EXPECT_EQ(dumpJson(row),
              R"({"invoiceId":null,"dailyInvoiceId":0,"customerId":1,"paymentMethodId":1,"userId":1,)"
              R"("currencyId":1,"invoiceDateTime":null,"taxAmount":0,"taxPercent":0,"taxId":null,"taxIncluded":0,)"
              R"("PriceNoTax":0,"total":0,"invoiceDiscount":null,"invoiceDiscountType":null,)"
              R"("productsDiscount":null,"invoiceDiscountPercent":null,"paidAmount":null,"remainAmount":null,)"
              R"("cashAmount":null,"spanAmount":null,"printCount":null,"editCount":null,"invoiceNote":null,)"
              R"("isSynced":null,"typeOfServiceId":null,"tableId":null,"priceGroupId":null,"customerName":null,)"
              R"("customerTax":null,"customerPhone":null,"status":0,"isCall":0,"couponCode":null,)"
              R"("couponCalcType":null,"couponValue":null,"couponNote":null,"templateId":null,"visa_id":null})");
    const Json stored = Invoice::fromJson(storedSaleRow()).toJsonInsert();
    // A filled invoice has the same 39 keys as an empty one. The nested lines are not among them,
    // so this map alone does not store them.
    EXPECT_EQ(stored.size(), 39u);
    EXPECT_EQ(stored.at("taxAmount"), Json(3.26));
    // A stored 0 is a real value and must not turn into null.
    EXPECT_EQ(stored.at("isSynced"), Json(0));
    // Without an id in the map, inserting it cannot claim an existing row's key.
    EXPECT_FALSE(stored.contains("_id"));
    EXPECT_FALSE(stored.contains("syncError"));
}

TEST(Invoice, fullMapReadsBackEveryField) {
    Invoice sale = Invoice::fromJson(storedSaleRow());
    ASSERT_TRUE(sale.invoiceDetails.has_value());
    EXPECT_EQ(sale.invoiceDetails->at(1).parentId, 40);
    EXPECT_EQ(sale.invoiceDetails->at(0).unit->nameEn, QStringLiteral("Piece"));
    EXPECT_EQ(sale.paymentMethod->en_name, QStringLiteral("Cash"));
    // The stored sale has only lines and a payment method, so the other nested records are added
    // here to bring each of them into the round trip.
    sale.currency = Currency{1, QStringLiteral("ريال"), QStringLiteral("Riyal"), QStringLiteral("SAR"), std::nullopt};
    sale.tax = Tax{1, QStringLiteral("VAT"), 15.0};
    sale.visaType = VisaType{5, QStringLiteral("مدى"), QStringLiteral("Mada")};
    sale.customer = Customer::fromJson(json(R"({"_id": 1, "name": "Cash customer"})"));
    sale.user = UserData::fromJson(json(R"({"_id": 3, "username": "cashier"})"));

    const Json map = sale.toJson();
    std::vector<std::string> expectedKeys = fieldNames<InvoiceFields>();
    // The full map leaves out the sync error. The indexes in the swap below count from "_id" at 0
    // after this removal, so a field added before position 16 means adjusting them.
    std::erase(expectedKeys, "syncError");
    std::swap(expectedKeys[16], expectedKeys[17]); // "productsDiscount" goes before "invoiceDiscountPercent"
    // Nested records follow the plain columns, in exactly this order.
    for (const char *nested : {"invoiceDetails", "currency", "user", "tax", "paymentMethod", "visaType", "customer"})
        expectedKeys.push_back(nested);
    EXPECT_EQ(keysOf(map), expectedKeys);
    EXPECT_EQ(keysOf(map.at("invoiceDetails").at(0)),
              (std::vector<std::string>{"_id", "productId", "variationId", "unitId", "unitSize", "price", "quantity",
                                        "costPrice", "discount", "discountType", "discountPercent", "taxId", "note",
                                        "product", "unit", "parentId", "subGroupId"}));

    Invoice back = Invoice::fromJson(map);
    // Lines lose their owner's id in the full map; nothing else is lost.
    for (InvoiceDetails &line : *back.invoiceDetails)
        line.invoiceId = 12;
    EXPECT_EQ(back, sale);

    sale.table_session_id = 31;
    // The session id is lost in the full local map, so it must be set again on an invoice read
    // back from there.
    EXPECT_EQ(Invoice::fromJson(sale.toJson()).table_session_id, std::nullopt);
}

TEST(Invoice, headerRowWithoutLinesKeepsThemAbsent) {
    Json row = storedSaleRow();
    row.erase("invoiceDetails");
    const Invoice header = Invoice::fromJson(row);
    // A missing key leaves the lines absent instead of empty, so a header read alone can be told
    // from a sale without lines.
    EXPECT_FALSE(header.invoiceDetails.has_value());
    EXPECT_EQ(header.toJson().at("invoiceDetails"), Json(nullptr));
    EXPECT_EQ(header.toJsonAPI().at("products"), Json(nullptr));
}

TEST(Invoice, couponValueIsTheOneConvertedValue) {
    struct Case {
        const char *value;
        std::optional<double> expected;
    };
    // Unlike the other amounts, this one also takes an integer or numeric text: 3 becomes 3.0 and
    // "2.5" becomes 2.5.
    const Case cases[] = {{"3", 3.0}, {"\"2.5\"", 2.5}, {"2.5", 2.5}, {"null", std::nullopt}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        Json row = storedSaleRow();
        row["couponValue"] = json(c.value);
        EXPECT_EQ(Invoice::fromJson(row).couponValue, c.expected);
    }
    Json row = storedSaleRow();
    // Text that is no number fails instead of being read as no coupon value.
    row["couponValue"] = "ten";
    EXPECT_THROW(Invoice::fromJson(row), RecordReadError);
}

TEST(Invoice, aValueOfAnotherTypeFailsTheWholeInvoice) {
    struct Case {
        const char *key;
        const char *value;
    };
    // Nothing is converted here: 12.0 is refused as an id, and the integer 3 is refused as a tax
    // amount. An object cannot stand in for the list of lines.
    const Case cases[] = {{"total", "\"25\""},      {"_id", "12.0"},        {"invoiceNote", "5"},
                          {"invoiceDetails", "{}"}, {"paymentMethod", "1"}, {"taxAmount", "3"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        Json row = storedSaleRow();
        row[c.key] = json(c.value);
        try {
            Invoice::fromJson(row);
            // A non-fatal failure lets the remaining cases run.
            ADD_FAILURE() << "read a bad " << c.key;
        } catch (const RecordReadError &error) {
            // The error names both record and key, which is what lets a caller tell which column
            // was bad.
            EXPECT_EQ(error.record(), "Invoice");
            EXPECT_EQ(error.field(), c.key);
        }
    }
    Json row = storedSaleRow();
    // A single bad line fails the whole invoice; the reader does not skip it and return the rest.
    row["invoiceDetails"][1]["quantity"] = "2";
    EXPECT_THROW(Invoice::fromJson(row), RecordReadError);
}

TEST(Invoice, copyWithReplacesOnlyGivenValues) {
    // Values not named here are kept from the source. Zero counts as given, so the status really
    // changes from 1 to 0.
    const Invoice waiting = Invoice::fromJson(storedSaleRow()).copyWith({.status = 0, .isCall = 1});
    EXPECT_EQ(waiting.copyWith({}).status, 0);
    const Invoice cancelled = waiting.copyWith({.status = 2, .isCall = 1});
    EXPECT_EQ(cancelled.status, 2);
    EXPECT_EQ(cancelled.isCall, 1);
    EXPECT_EQ(cancelled.invoiceId, QStringLiteral("1-3-00017"));
    EXPECT_EQ(cancelled.templateId, 4);

    // An empty list is also a given value: it replaces the two stored lines instead of leaving
    // them in place.
    const Invoice edited = cancelled.copyWith({.total = 30.0, .invoiceDetails = std::vector<InvoiceDetails>{}});
    EXPECT_EQ(edited.total, 30.0);
    EXPECT_TRUE(edited.invoiceDetails->empty());
    EXPECT_EQ(edited.invoiceNote, QStringLiteral("no sugar"));
}

} // namespace
