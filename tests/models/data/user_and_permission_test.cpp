/*
 * Checks the readers for the signed-in user, the login answer and the user's permissions. They
 * differ in how they treat bad input: the login reader does not throw on damaged data but leaves
 * parts empty, the user reader is lenient with counters and strict with other fields, and the
 * permission reader is lenient for the server form and strict for the stored row. The round trips
 * show that what one form writes the matching reader accepts. Missing permissions get defaults
 * that differ from right to right.
 */
#include "models/data/permission.h"
#include "models/data/user_data.h"
#include "models/json_readers.h"
#include "models/model_test_support.h"
#include "models/response/login_response.h"

#include <gtest/gtest.h>

using namespace tallyra;
using tallyra::test::fieldNames;
using tallyra::test::json;
using tallyra::test::keysOf;

namespace {

TEST(UserDataReaders, countersAreReadAsWholeNumbers) {
    struct Case {
        const char *value;
        std::int64_t count;
    };
    // A JSON number is cut towards zero, so 12.9 gives 12 and -3.7 gives -3. A text must be a
    // whole number, so "12.9" gives 0, as does 1e300, which does not fit into 64 bits.
    const Case cases[] = {{"12", 12},  {"\"12\"", 12},  {"12.9", 12}, {"-3.7", -3}, {"\"abc\"", 0},
                          {"null", 0}, {"\"12.9\"", 0}, {"true", 0},  {"1e300", 0}, {"[]", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        Json map = Json::object();
        map["invoicesCount"] = json(c.value);
        EXPECT_EQ(UserData::fromJson(map).invoicesCount, c.count);
    }
    EXPECT_EQ(UserData::fromJson(json("{}")).refundCount, 0);
    // The leniency ends with the counters: a text id or a numeric language is an error.
    EXPECT_THROW(UserData::fromJson(json(R"({"_id":"1"})")), RecordReadError);
    EXPECT_THROW(UserData::fromJson(json(R"({"language":0})")), RecordReadError);

    const UserData empty;
    // A counter without a value is written as 0 and not as null.
    EXPECT_EQ(empty.toJson().at("invoicesCount"), 0);
    EXPECT_EQ(keysOf(empty.toJson()), fieldNames<UserFields>());
}

TEST(UserDataReaders, signInUserRoundTripsThroughTheCacheAndCopies) {
    // The server's names differ from the cached ones, for example invoice_count and invoicesCount,
    // so this text goes through fromApiJson and the cached form through fromJson.
    const UserData user = UserData::fromApiJson(json(
        R"({"id":8,"first_name":"Sara","last_name":"Ali","username":"sara","image":null,"language":"ar",
            "invoice_count":"41","refund_count":2,"sell_payment":3.0,"products_lang":1,
            "access_default_selling_price":0})"));
    EXPECT_EQ(user.invoicesCount, 41);
    EXPECT_EQ(user.sellPayment, 3);
    EXPECT_EQ(UserData::fromJson(user.toJson()), user);

    const UserData english = user.copyWith({.language = QStringLiteral("1")});
    EXPECT_EQ(english.language, QStringLiteral("1"));
    // The expected user is the original with one field changed, so the comparison also shows that
    // copyWith leaves the other fields alone.
    UserData expected = user;
    expected.language = QStringLiteral("1");
    EXPECT_EQ(english, expected);
    EXPECT_EQ(user.copyWith({.id = 9, .invoicesCount = 50}).invoicesCount, 50);
    EXPECT_EQ(user.copyWith({.id = 9}).id, 9);
}

TEST(LoginResponseReader, neverFailsAndReadsStatusWords) {
    struct Case {
        const char *body;
        std::optional<bool> status;
    };
    // Words are compared without outer spaces or case, and 1.0 counts as 1. Values such as 2 or
    // "no" mean false, but a missing status or a list gives no status at all, which callers must
    // tell apart from a refusal.
    const Case cases[] = {
        {R"({"status":" OK "})", true}, {R"({"status":"success"})", true}, {R"({"status":1})", true},
        {R"({"status":1.0})", true},    {R"({"status":2})", false},        {R"({"status":"no"})", false},
        {R"({"status":false})", false}, {R"({})", std::nullopt},           {R"({"status":[true]})", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(LoginResponse::fromJson(json(c.body)).status, c.status);
    }

    const LoginResponse ok = LoginResponse::fromJson(json(
        R"({"timestamp":1718000000,"status":true,"message":"تم","data":{"token":"abc","user":{"id":8,"username":"sara"}}})"));
    // The timestamp arrives as a number and is kept as text.
    EXPECT_EQ(ok.timestamp, QStringLiteral("1718000000"));
    ASSERT_TRUE(ok.data.has_value());
    EXPECT_EQ(ok.data->token, QStringLiteral("abc"));
    EXPECT_EQ(ok.data->user->username, QStringLiteral("sara"));
    EXPECT_EQ(keysOf(ok.toJson()), (std::vector<std::string>{"timestamp", "status", "message", "data"}));
    EXPECT_EQ(keysOf(ok.toJson().at("data")), (std::vector<std::string>{"token", "user"}));

    // One bad part empties the whole data field. In the second body the token "t" is readable, but
    // the user is a list, so the token is dropped as well, while status and message remain.
    for (const char *body : {R"({"status":true,"message":"m","data":"oops"})",
                             R"({"status":true,"message":"m","data":{"token":"t","user":[1]}})",
                             R"({"status":true,"message":"m","data":{"token":5}})",
                             R"({"status":true,"message":"m","data":{"user":{"id":"8"}}})"}) {
        SCOPED_TRACE(body);
        const LoginResponse partial = LoginResponse::fromJson(json(body));
        EXPECT_EQ(partial.status, true);
        EXPECT_EQ(partial.message, QStringLiteral("m"));
        EXPECT_FALSE(partial.data.has_value());
    }
    // A body that is not an object reads like an empty answer.
    EXPECT_EQ(LoginResponse::fromJson(json(R"("text")")), LoginResponse{});
    EXPECT_EQ(LoginResponse::fromJson(json("[1,2]")), LoginResponse{});
    // Without a user the key is left out instead of being written as null.
    EXPECT_EQ(keysOf(User{QStringLiteral("t"), std::nullopt}.toJson()), std::vector<std::string>{"token"});
}

TEST(PermissionReaders, serverRightsUseTheLenientFlags) {
    const Json answer = tallyra::test::loadModelFixture("business_details_answer.json");
    const Permission p = Permission::fromJsonAPI(answer.at("data").at("user_permissions"));
    // The server's rights carry neither id, so the user must be added afterwards through copyWith.
    EXPECT_EQ(p.id, std::nullopt);
    EXPECT_EQ(p.userID, std::nullopt);
    EXPECT_EQ(p.canEditInvoice, 1);
    EXPECT_EQ(p.canDeleteInvoice, 0);
    EXPECT_EQ(p.canEditProductPrice, 1);
    EXPECT_EQ(p.canDiscountProduct, 0); // "on" is not on
    EXPECT_EQ(p.canDiscountInvoice, 1);
    EXPECT_EQ(p.allowedDiscountPercent, 25.5);
    EXPECT_EQ(p.canSellWithCredit, 0);
    EXPECT_EQ(p.canAddCustomer, 0); // 2 is not on
    EXPECT_EQ(p.waiterUserOnly, 1);
    EXPECT_EQ(p.waiterCancelOrder, 0);
    EXPECT_EQ(p.waiterEditOrder, 1);
    EXPECT_EQ(p.waiterAddOnly, 0); // present and null
    EXPECT_EQ(p.waiterTransferOrdersBetweenTables, 0);

    const Permission none = Permission::fromJsonAPI(json("{}"));
    EXPECT_EQ(none.allowedDiscountPercent, 0.0);
    // Selling on credit is allowed unless the server says otherwise; the waiter rights below split
    // into those on and those off by default.
    EXPECT_EQ(none.canSellWithCredit, 1);
    for (std::int64_t on :
         {none.waiterCancelOrder, none.waiterEditOrder, none.waiterPrintInvoice, none.waiterCloseOrder,
          none.waiterEditAfterCheckPrint, none.waiterAutoPrintOnModify, none.waiterManageOthersOrders})
        EXPECT_EQ(on, 1);
    for (std::int64_t off :
         {none.waiterTransferOrdersBetweenTables, none.waiterTransferItemsBetweenOrders, none.waiterAddOnly})
        EXPECT_EQ(off, 0);
    // An unreadable limit stays empty, whereas a missing or null one is 0.0.
    EXPECT_EQ(Permission::fromJsonAPI(json(R"({"max_sales_discount_percent":"lots"})")).allowedDiscountPercent,
              std::nullopt);
    EXPECT_EQ(Permission::fromJsonAPI(json(R"({"max_sales_discount_percent":null})")).allowedDiscountPercent, 0.0);
}

TEST(PermissionReaders, rowFormRoundTripsWithoutIdAndDefaultsMissingColumns) {
    const Permission fromServer =
        Permission::fromJsonAPI(
            tallyra::test::loadModelFixture("business_details_answer.json").at("data").at("user_permissions"))
            .copyWith(8);
    EXPECT_EQ(fromServer.userID, 8);
    const Json row = fromServer.toJson();
    EXPECT_FALSE(row.contains("_id"));
    // The expected names start at offset 1 because the row has no _id.
    EXPECT_EQ(keysOf(row), fieldNames<PermissionFields>(1));
    EXPECT_EQ(Permission::fromJson(row), fromServer);

    Json stored = row;
    stored["_id"] = 3;
    // Passing nullopt to copyWith keeps the row's own id.
    EXPECT_EQ(Permission::fromJson(stored).copyWith(std::nullopt).id, 3);

    // A row with few columns gets the same defaults as the server form for the later rights, but
    // canDeleteInvoice has none and stays empty.
    const Permission old = Permission::fromJson(json(R"({"_id":1,"userID":8,"canEditInvoice":1})"));
    EXPECT_EQ(old.canSellWithCredit, 1);
    EXPECT_EQ(old.canAddCustomer, 0);
    EXPECT_EQ(old.waiterCancelOrder, 1);
    EXPECT_EQ(old.waiterAddOnly, 0);
    EXPECT_EQ(old.waiterManageOthersOrders, 1);
    EXPECT_EQ(old.canDeleteInvoice, std::nullopt);
    // The stored percent must be a real number, so 10 is refused where 10.0 is expected. A flag
    // must be an integer, not true.
    EXPECT_THROW(Permission::fromJson(json(R"({"allowedDiscountPercent":10})")), RecordReadError);
    EXPECT_THROW(Permission::fromJson(json(R"({"waiterAddOnly":true})")), RecordReadError);
}

} // namespace
