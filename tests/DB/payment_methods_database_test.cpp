/*
 * Reads the pay methods through the store and checks that the rows already present after the
 * fixture's set-up come back in id order, with no filter on the active column.
 */
#include "DB/payment_methods_database.h"

#include "DB/store_test_support.h"

#include "support/database_test.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;

namespace {

class PaymentMethodsDatabaseTest : public DatabaseTest {};

TEST_F(PaymentMethodsDatabaseTest, SeededMethodsComeInIdOrderWhateverTheirActiveFlag) {
    // A read that filtered on active would now return just 1 and 2.
    execSql("UPDATE paymentMethods SET active = 0 WHERE _id = 3");
    std::vector<std::int64_t> ids;
    std::vector<QString> codes;
    for (const PaymentMethod &method : valueOf(paymentMethodsDatabase::instance().readAllPayMethods())) {
        ids.push_back(method.id.value_or(0));
        codes.push_back(method.en_name.value_or(QString()));
    }
    EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(codes, (std::vector<QString>{QStringLiteral("CASH"), QStringLiteral("SPAN"), QStringLiteral("DUE")}));
}

} // namespace
