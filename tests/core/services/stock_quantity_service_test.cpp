/*
 * Checks how stock is compared with what a bag needs and how it is written back after a sale or a
 * refund. The tests store products, stock rows and bags through SaleTest, then ask the service
 * whether a quantity may be added or a bag checked out. All amounts are compared in default units,
 * quantity times unit size. The last test applies a sale and then a refund, and each step starts
 * from the stock the one before it left.
 */
#include "core/services/stock_quantity_service.h"

#include "support/sale_test.h"
#include "support/task_values.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;

namespace {

class StockQuantityServiceTest : public SaleTest {
protected:
    // Asks about bag 0. Without a record the stored product is used; excludeLine leaves one line's
    // own quantity out of the count, and absolute stands in for quantity.
    bool canAdd(std::int64_t productId, double unitSize, double quantity, std::optional<int> excludeLine = std::nullopt,
                std::optional<double> absolute = std::nullopt, std::optional<Product> record = std::nullopt) {
        return valueOf(stock.canAddQuantity(0, record ? record : product(productId), productId, unitSize, quantity,
                                            excludeLine, absolute))
            .allowed;
    }

    static InvoiceDetails sold(std::int64_t productId, double quantity, double unitSize,
                               std::optional<std::int64_t> parentId = std::nullopt) {
        InvoiceDetails line;
        line.productId = productId;
        line.quantity = quantity;
        line.unitSize = unitSize;
        line.parentId = parentId;
        return line;
    }

    // Built on the storage of SaleTest, so it sees the bags and settings that the tests store
    // there.
    StockQuantityService stock{storage};
};

TEST_F(StockQuantityServiceTest, anAddMustFitBesideWhatTheBagHoldsInDefaultUnits) {
    storeProduct(1);
    storeStock(1, 10);
    storeBags({{line(1, 16, 1, 50, 6)}}); // one carton of 6 already in the bag
    EXPECT_FALSE(canAdd(1, 6, 1)) << "6 more against 10 - 6 = 4";
    EXPECT_TRUE(canAdd(1, 1, 4)) << "4 pieces fit exactly";
    EXPECT_FALSE(canAdd(1, 2, 2.5)) << "5 pieces do not";

    // A typed quantity replaces the line's own.
    EXPECT_FALSE(canAdd(1, 6, 0, 0, 2.0)) << "12 against 10";
    EXPECT_TRUE(canAdd(1, 6, 0, 0, 1.0)) << "6 against 10";

    cacheSettings(15, true, true);
    EXPECT_TRUE(canAdd(1, 6, 1)) << "overselling allows anything";
    EXPECT_TRUE(valueOf(stock.canCheckoutBag(0)));
}

TEST_F(StockQuantityServiceTest, toleranceServicesAndWhereTheStockIsRead) {
    storeProduct(1);
    storeStock(1, 3);
    struct Case {
        double need;
        bool allowed;
    };
    // The stock is 3. An excess of 0.0000000005 passes and one of 0.000000002 does not, so
    // rounding noise in a quantity blocks nobody.
    for (const Case c : {Case{3.0000000005, true}, Case{3.000000002, false}, Case{3.0, true}}) {
        SCOPED_TRACE(c.need);
        EXPECT_EQ(canAdd(1, 1, c.need), c.allowed);
        storeBags({{line(1, 10, c.need, 5)}});
        EXPECT_EQ(valueOf(stock.canCheckoutBag(0)), c.allowed);
        // Empties the bag, or its 3 would count against the next case's canAdd.
        storeBags({{}});
    }

    storeProduct(2, 7.0); // no stock row: the product row's quantity counts
    EXPECT_EQ(valueOf(StockQuantityService::availableDefaultQty(2)), 7.0);
    EXPECT_TRUE(canAdd(2, 1, 7));
    EXPECT_FALSE(canAdd(2, 1, 8));
    EXPECT_EQ(valueOf(StockQuantityService::availableDefaultQty(99)), 0.0) << "no rows at all";
    EXPECT_FALSE(canAdd(99, 1, 1)) << "an unknown product has no stock";

    storeProduct(3, 0.0, 1);
    Product service = product(3);
    EXPECT_TRUE(canAdd(3, 1, 50, std::nullopt, std::nullopt, service)) << "by its row";
    service.isService = 1;
    // Product 42 was never stored, so only the mark on the record can allow this.
    EXPECT_TRUE(canAdd(42, 1, 50, std::nullopt, std::nullopt, service)) << "by the record";
    // At the checkout too, read in one go with the stock of the other lines, wherever each is kept.
    struct Bag {
        std::vector<BagProductData> lines;
        bool allowed;
        const char *why;
    };
    // Product 1 has 3 in its stock row, product 2 has 7 in its product row and product 3 is a
    // service. One line that falls short refuses the whole bag.
    const Bag bags[] = {
        {{line(3, 30, 50, 5), line(1, 10, 3, 5), line(2, 20, 7, 5)}, true, "a service by its row, stock that suffices"},
        {{line(3, 30, 50, 5), line(1, 10, 4, 5)}, false, "a stock row short"},
        {{line(1, 10, 3, 5), line(2, 20, 8, 5)}, false, "a product row's quantity short"},
        {{line(1, 10, 1, 5), line(99, 90, 1, 5)}, false, "a product with no rows"},
    };
    for (const Bag &bag : bags) {
        SCOPED_TRACE(bag.why);
        storeBags({bag.lines});
        EXPECT_EQ(valueOf(stock.canCheckoutBag(0)), bag.allowed);
    }
}

TEST_F(StockQuantityServiceTest, aCheckoutCountsEveryLineOfAProductTogether) {
    storeProduct(1);
    storeStock(1, 20);
    // One carton of 12, so it weighs 12 against the stock and not 1.
    BagProductData carton = line(1, 12, 1, 60, 12);
    carton.subGroupDetails = std::vector<BagSubGroupDetailData>{modifier(7, 70, 1.0, 50)}; // not counted
    storeBags({{line(1, 11, 8, 5, 1), carton}, {line(1, 11, 100, 5, 1)}});
    EXPECT_TRUE(valueOf(stock.canCheckoutBag(0))) << "8 + 12 = 20";
    // Bag 1 needs 100 of the 20. Its lines do not weigh on bag 0, which passed above.
    EXPECT_FALSE(valueOf(stock.canCheckoutBag(1)));
    storeBags({{line(1, 11, 9, 5, 1), carton}});
    EXPECT_FALSE(valueOf(stock.canCheckoutBag(0))) << "9 + 12 = 21";
    EXPECT_TRUE(valueOf(stock.canCheckoutBag(5))) << "a bag that is not stored";
    EXPECT_EQ(stock.cartReservedDefaultQty(0, 1, 1), 9.0);
    EXPECT_EQ(stock.cartReservedDefaultQty(3, std::nullopt, 1), 0.0);
}

TEST_F(StockQuantityServiceTest, saleAndRefundWriteTheStockBack) {
    storeProduct(1);
    storeStock(1, 10);
    storeProduct(2, 5.0);    // no stock row yet
    storeProduct(3, 0.0, 1); // a service
    Invoice invoice;
    // The second line has unit size 0, which counts as 1: 5 - 4 = 1. The last line has quantity 0
    // and takes nothing.
    invoice.invoiceDetails =
        std::vector<InvoiceDetails>{sold(1, 3, 2), sold(2, 4, 0, -1), sold(3, 2, 1), sold(1, 0, 1)};
    const auto afterSale = valueOf(stock.applySaleFromInvoice(invoice));
    // The answer maps each changed product to its new stock; the service does not appear in it.
    EXPECT_EQ(afterSale, (std::map<std::int64_t, double>{{1, 4.0}, {2, 1.0}}))
        << "3 x 2 off product 1, the modifier line off its own product, the service untouched";
    EXPECT_EQ(storedStock(1), 4.0);
    EXPECT_EQ(storedStock(3), -1.0) << "no stock row was made for the service";

    Refund refund;
    RefundDetails back;
    back.productId = 1;
    back.quantity = 3;
    back.unitSize = 2;
    refund.refundDetails = std::vector<RefundDetails>{back};
    // 3 x 2 = 6 goes back on the 4 that were left.
    EXPECT_EQ(valueOf(stock.applyRefund(refund)), (std::map<std::int64_t, double>{{1, 10.0}}));

    // Overselling is still written back, below 0 if need be.
    cacheSettings(15, true, true);
    invoice.invoiceDetails = std::vector<InvoiceDetails>{sold(1, 12, 1)};
    // The refund had brought the stock to 10 again, so 10 - 12 = -2.
    EXPECT_EQ(valueOf(stock.applySaleFromInvoice(invoice)), (std::map<std::int64_t, double>{{1, -2.0}}));
}

} // namespace
