#pragma once

#include "DB/products_database.h"
#include "support/printing_test.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace tallyra::test {

// A restaurant's catalogue for kitchen printing: main categories "المطبخ" (kitchen, printer 1) and "البار"
// (bar, printer 2) with their sub-categories, a main category without printer and products that sit directly
// in a main category.
class KitchenCatalogueTest : public PrintingTest {
protected:
    static constexpr std::int64_t burger = 100; // sandwiches, under the kitchen
    static constexpr std::int64_t fries = 101;  // sides, under the kitchen
    static constexpr std::int64_t cola = 200;   // drinks, under the bar
    static constexpr std::int64_t water = 300;  // directly in a main category
    static constexpr std::int64_t cake = 310;   // desserts, under a main category without printer
    static constexpr std::int64_t cheese = 900; // a modifier's product
    static constexpr std::int64_t kitchenId = 1;
    static constexpr std::int64_t barId = 2;

    // Printer 1 at `kitchen`, printer 2 at `bar` (both network printers; a bar address may be left empty).
    static void storeCatalogue(const QString &kitchen, const QString &bar) {
        sql("INSERT INTO printers (_id, deviceName, address, printerType, status, isDefault) VALUES "
            "(1, 'Kitchen', ?, 'network', 1, 0), (2, 'Bar', ?, 'network', 1, 0)",
            {kitchen.toStdString(), bar.toStdString()});
        sql("INSERT INTO units (_id, name, nameEn) VALUES (1, 'حبة', 'Piece'), (2, 'كوب', 'Cup')");
        sql("INSERT INTO categories (_id, name, nameEn, parentId, printerId, isDisable) VALUES "
            "(1, 'المطبخ', 'Kitchen', 0, 1, 0), (2, 'البار', 'Bar', 0, 2, 0), (3, 'الحلويات', 'Desserts', 0, NULL, 0),"
            "(10, 'سندويشات', 'Sandwiches', 1, NULL, 0), (11, 'مقبلات', 'Sides', 1, NULL, 0),"
            "(20, 'مشروبات', 'Drinks', 2, NULL, 0), (30, 'متفرقات', 'Misc', 0, NULL, 0),"
            "(31, 'كيك', 'Cakes', 3, NULL, 0)");
        sql("INSERT INTO products (_id, name, nameEn, categoryId, isDisable) VALUES "
            "(100, 'برجر لحم', 'Beef burger', 10, 0), (101, 'بطاطس', 'Fries', 11, 0),"
            "(200, 'كولا', 'Cola', 20, 0), (300, 'ماء', 'Water', 30, 0), (310, 'كيك شوكولاتة', 'Chocolate cake', 31, "
            "0),"
            "(900, 'جبنة إضافية', 'Extra cheese', 11, 0)");
        sql("INSERT INTO variations (_id, productId, unitId, isDefault, isDisable, price) VALUES "
            "(1000, 100, 1, 1, 0, 25.0), (1010, 101, 1, 1, 0, 9.0), (2000, 200, 2, 1, 0, 6.0),"
            "(3000, 300, 1, 1, 0, 2.0), (3100, 310, 1, 1, 0, 18.0)");
    }

    // The product as the product list loads it: with its default variation, category, parent and printer.
    static Product listed(std::int64_t id) {
        for (const Product &product : valueOf(ProductsDatabase::instance().getAllProducts()))
            if (product.id == id)
                return product;
        ADD_FAILURE() << "product " << id << " is not listed";
        return {};
    }

    static Unit unit(std::int64_t id, const QString &name) {
        Unit u;
        u.id = id;
        u.name = name;
        return u;
    }

    // A sold line of a listed product.
    static InvoiceDetails mainLine(std::int64_t lineId, std::int64_t productId, double quantity,
                                   std::optional<Unit> lineUnit = std::nullopt) {
        InvoiceDetails line;
        line.id = lineId;
        line.productId = productId;
        line.product = listed(productId);
        line.quantity = quantity;
        line.price = 10.0;
        line.unit = std::move(lineUnit);
        return line;
    }

    // A modifier line: "جبنة إضافية" under the line `parent` names (-1: the main line before it).
    static InvoiceDetails modifierLine(std::int64_t lineId, std::int64_t parent, double quantity) {
        InvoiceDetails line;
        line.id = lineId;
        line.productId = cheese;
        line.product = Product();
        line.product->id = cheese;
        line.product->name = QStringLiteral("جبنة إضافية");
        line.quantity = quantity;
        line.parentId = parent;
        return line;
    }
};

} // namespace tallyra::test
