/*
 * Checks that pulled invoice types are merged into the stored ones and that a failed pull leaves
 * no rows. createAll keeps stored types that a pull does not name; readAll gives the active types,
 * while readById also finds an inactive one.
 */
#include "DB/invoice_types_database.h"

#include "DB/store_test_support.h"

#include "support/database_test.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;

namespace {

InvoiceType invoiceType(std::optional<std::int64_t> id, const QString &name, std::optional<std::int64_t> active) {
    return InvoiceType{id, name, name + QStringLiteral(" en"), active};
}

class InvoiceTypesDatabaseTest : public DatabaseTest {
protected:
    InvoiceTypesDatabase &store = InvoiceTypesDatabase::instance();
};

TEST_F(InvoiceTypesDatabaseTest, PullOnlyAddsOrOverwrites) {
    valueOf(store.createAll(
        {invoiceType(1, QStringLiteral("Dine in"), 1), invoiceType(2, QStringLiteral("Take away"), 1)}));
    // Type 2 is already stored and is overwritten, name and active state alike; the type without
    // an id becomes a row of its own.
    valueOf(store.createAll({invoiceType(2, QStringLiteral("Takeaway"), 0),
                             invoiceType(3, QStringLiteral("Car"), std::nullopt),
                             invoiceType(std::nullopt, QStringLiteral("Loose"), 1)}));

    // Type 1 was not delivered again and stays active; inactive and null-active types are left out.
    std::vector<QString> active;
    for (const InvoiceType &type : valueOf(store.readAll()))
        active.push_back(*type.name);
    EXPECT_EQ(active, (std::vector<QString>{QStringLiteral("Dine in"), QStringLiteral("Loose")}));
    EXPECT_EQ(valueOf(store.readById(2)), invoiceType(2, QStringLiteral("Takeaway"), 0));
    EXPECT_FALSE(valueOf(store.readById(9)));
}

TEST_F(InvoiceTypesDatabaseTest, FailedPullWritesNothing) {
    // Type 2 has no name and is refused. Type 1 is valid and comes first, so the empty table shows
    // that it was taken back too.
    EXPECT_FALSE(
        errorOf(store.createAll({invoiceType(1, QStringLiteral("Dine in"), 1), InvoiceType{2, {}, {}, 1}})).empty());
    EXPECT_EQ(countRows("invoiceTypes"), 0);
}

} // namespace
