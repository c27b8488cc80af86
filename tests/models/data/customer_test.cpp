/*
 * Checks the customer record as it moves between its JSON shapes: the server answer, the full
 * local map and the insert map. Server values are read leniently and local ones strictly, so the
 * same odd value can be dropped on one path and throw on the other. The last test covers the table
 * that turns identity codes into labels. Customer samples come from one fixture that is loaded
 * anew on each call, so the tests share no state.
 */
#include "models/data/customer.h"
#include "models/data/customer_identity_types.h"
#include "models/json_readers.h"
#include "models/model_test_support.h"
#include "models/response/users_paginate_response.h"

#include <gtest/gtest.h>

using namespace tallyra;
using tallyra::test::fieldNames;
using tallyra::test::json;
using tallyra::test::keysOf;

namespace {

std::vector<Customer> customersAnswer() {
    std::vector<Customer> customers;
    // The answer is held in a named local because the loop walks a reference into it; a temporary
    // would be gone before the first element was read.
    const Json answer = tallyra::test::loadModelFixture("customers_answer.json");
    for (const Json &item : answer.at("data"))
        customers.push_back(Customer::fromJsonAPI(item));
    return customers;
}

TEST(CustomerServerReader, readsTheAnswerLeniently) {
    const std::vector<Customer> customers = customersAnswer();
    // A fatal check, because the indexes 0 to 2 below would run past the end of a shorter list.
    ASSERT_EQ(customers.size(), 3u);

    const Customer &company = customers[0];
    EXPECT_EQ(company.id, 17);
    EXPECT_EQ(company.name, QStringLiteral("مؤسسة النخيل"));
    EXPECT_EQ(company.CR, QStringLiteral("1010101010"));
    EXPECT_EQ(company.address, QStringLiteral("King Road - 12"));
    EXPECT_EQ(company.nationalAddress, QStringLiteral("Riyadh, 12345"));
    EXPECT_EQ(company.deuLimit, 1500.5);
    EXPECT_EQ(company.isDisable, 0);
    EXPECT_EQ(company.groupId, 3);
    ASSERT_TRUE(company.group.has_value());
    EXPECT_EQ(*company.group, (CustomerGroup{3, QStringLiteral("الجملة"), QStringLiteral("Wholesale"), 2, 0}));

    const Customer &person = customers[1];
    EXPECT_EQ(person.id, 18);
    EXPECT_EQ(person.name, QStringLiteral("Ali"));
    EXPECT_EQ(person.CR, QStringLiteral("CO0018"));
    EXPECT_EQ(person.phone, QStringLiteral("114000000"));
    EXPECT_EQ(person.address, QStringLiteral("  ")); // a blank whole line still counts
    EXPECT_EQ(person.nationalAddress, QStringLiteral("Olaya, Riyadh"));
    EXPECT_EQ(person.deuLimit, 0.0);
    EXPECT_EQ(person.isDisable, 0);
    EXPECT_EQ(person.groupId, std::nullopt);
    EXPECT_FALSE(person.group.has_value());

    const Customer &hidden = customers[2];
    EXPECT_EQ(hidden.id, std::nullopt); // 17.0 is no whole-number text
    EXPECT_EQ(hidden.name, QString());
    EXPECT_EQ(hidden.address, std::nullopt);
    EXPECT_EQ(hidden.deuLimit, 0.0);
    EXPECT_EQ(hidden.taxNumber, std::nullopt);
}

TEST(CustomerServerReader, onlyTheNestedGroupIsStrict) {
    // Leniency ends inside a group object: the text "3" as its id throws. A group that is no
    // object at all, like "none" below, just counts as absent.
    EXPECT_THROW(Customer::fromJsonAPI(json(R"({"group":{"id":"3"}})")), RecordReadError);
    EXPECT_THROW(Customer::fromJsonAPI(json(R"({"group":{"name":5}})")), RecordReadError);
    const Customer odd = Customer::fromJsonAPI(json(
        R"({"id":"0x11","is_disable":"1e0","credit_limit":"Infinity","customer_group_id":99999999999999999999,
            "name":true,"tax_number":12.5,"group":"none"})"));
    // Only plain decimal digits make an id, so "0x11" gives no value rather than 17. The 20-digit
    // group id does not fit 64 bits and is dropped too, while "1e0" and "Infinity" fall back to
    // zero. Text fields keep the scalar's own text, as with true and 12.5.
    EXPECT_EQ(odd.id, std::nullopt);
    EXPECT_EQ(odd.isDisable, 0);
    EXPECT_EQ(odd.deuLimit, 0.0);
    EXPECT_EQ(odd.groupId, std::nullopt);
    EXPECT_EQ(odd.name, QStringLiteral("true"));
    EXPECT_EQ(odd.taxNumber, QStringLiteral("12.5"));
    EXPECT_FALSE(odd.group.has_value());
    EXPECT_THROW(Customer::fromJsonAPI(json("[]")), RecordReadError);
}

TEST(CustomerLocalForms, roundTripWithAndWithoutGroup) {
    for (const Customer &customer : customersAnswer()) {
        EXPECT_EQ(Customer::fromJson(customer.toJson()), customer);
        // The insert map leaves out the nested group, so even the first customer, which has one,
        // comes back without it.
        EXPECT_EQ(Customer::fromJson(customer.toJsonInsert()).group, std::nullopt);
    }
    const Customer first = customersAnswer()[0];
    EXPECT_EQ(keysOf(first.toJson()),
              (std::vector<std::string>{"_id", "name", "taxNumber", "CR", "phone", "address", "deuLimit",
                                        "nationalAddress", "isDisable", "groupId", "group"}));
    std::vector<std::string> row = keysOf(first.toJsonInsert());
    EXPECT_EQ(row, fieldNames<CustomerFields>());
    EXPECT_EQ(keysOf(first.group->toJson()),
              (std::vector<std::string>{"_id", "name", "nameEn", "priceGroupId", "isDisable"}));
    EXPECT_TRUE(Customer{}.toJson().at("group").is_null());

    // The local reader converts nothing: the integer 100 is refused where a double is kept, and so
    // is an id written as text.
    EXPECT_THROW(Customer::fromJson(json(R"({"deuLimit":100})")), RecordReadError);
    EXPECT_THROW(Customer::fromJson(json(R"({"group":[1]})")), RecordReadError);
    EXPECT_THROW(Customer::fromJson(json(R"({"_id":"1"})")), RecordReadError);

    // An unset customer list writes no "data" key at all, not a null.
    EXPECT_EQ(UsersPaginateResponse{}.toJson(), Json::object());
    EXPECT_EQ(UsersPaginateResponse{customersAnswer()}.toJson().at("data").size(), 3u);
}

TEST(CustomerIdentityTypesTable, labelsByCode) {
    EXPECT_EQ(CustomerIdentityTypes::values().size(), 11u);
    EXPECT_EQ(CustomerIdentityTypes::values().front().code, QStringLiteral("TIN"));
    EXPECT_EQ(CustomerIdentityTypes::values().back().code, QStringLiteral("OTH"));
    EXPECT_EQ(CustomerIdentityTypes::labelFor(QStringLiteral("IQA"), true), QStringLiteral("رقم الإقامة"));
    EXPECT_EQ(CustomerIdentityTypes::labelFor(QStringLiteral("IQA"), false), QStringLiteral("Iqama Number"));
    // An unknown code is returned as its own label, so there is still text to show.
    EXPECT_EQ(CustomerIdentityTypes::labelFor(QStringLiteral("XYZ"), true), QStringLiteral("XYZ"));
    // Index 4 relies on the table's order; a code inserted before it would break this check.
    EXPECT_EQ(CustomerIdentityTypes::optionText(CustomerIdentityTypes::values()[4], false),
              QStringLiteral("700 — 700 Number"));
}

} // namespace
