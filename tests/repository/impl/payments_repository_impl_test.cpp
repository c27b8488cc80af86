/*
 * Checks that the repository hands on the payment methods a fresh database is seeded with, and
 * that a store error reaches the caller.
 */
#include "repository/impl/payments_repository_impl.h"

#include "DB/payment_methods_database.h"
#include "repository/impl/local_repository_test.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;

using PaymentsRepositoryImplTest = DatabaseTest;

TEST_F(PaymentsRepositoryImplTest, theSeededMethodsAndErrorsPassThrough) {
    PaymentsRepositoryImpl repository{paymentMethodsDatabase::instance()};
    std::vector<std::int64_t> ids;
    // A method without an id would show up as -1 and break the comparison.
    for (const PaymentMethod &method : valueOf(repository.getPayments()))
        ids.push_back(method.id.value_or(-1));
    EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 2, 3}));

    execSql("DROP TABLE paymentMethods");
    EXPECT_NE(errorOf(repository.getPayments()), "");
}
