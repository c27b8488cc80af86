/*
 * Translates a user's rights between three forms: the local row, the record in memory and the
 * server's permission object. The server reader turns flags of differing names and senses into the
 * 0/1 integers that the row uses, so toJson can write a record from either source. The server
 * reader sets neither row id nor user id, so the user has to be added, for instance with copyWith,
 * before the result is stored as that user's row.
 */
#include "models/data/permission.h"

#include "models/json_readers.h"

namespace tallyra {

namespace {

// Gives the integer form of a right, so that values read from the server match those kept in the
// row.
std::int64_t flag(bool on) {
    return on ? 1 : 0;
}

} // namespace

Permission Permission::fromJson(const Json &row) {
    const JsonFields in(row, "Permission");
    Permission p;
    p.id = in.strictInt("_id");
    p.userID = in.strictInt("userID");
    // These rights and the discount percent get no default here: one missing from the row stays
    // empty, which is distinct from a stored 0.
    p.canEditInvoice = in.strictInt("canEditInvoice");
    p.canDeleteInvoice = in.strictInt("canDeleteInvoice");
    p.canEditProductPrice = in.strictInt("canEditProductPrice");
    p.canDiscountProduct = in.strictInt("canDiscountProduct");
    p.canDiscountInvoice = in.strictInt("canDiscountInvoice");
    p.allowedDiscountPercent = in.strictReal("allowedDiscountPercent");
    // From here on the fields are plain integers, so each read needs a fallback. The literals
    // repeat the initializers in the struct; changing a default means changing it in both places,
    // and for the waiter rights in fromJsonAPI too.
    p.canSellWithCredit = in.strictInt("canSellWithCredit").value_or(1);
    p.canAddCustomer = in.strictInt("canAddCustomer").value_or(0);
    p.waiterUserOnly = in.strictInt("waiterUserOnly").value_or(0);
    p.waiterCancelOrder = in.strictInt("waiterCancelOrder").value_or(1);
    p.waiterEditOrder = in.strictInt("waiterEditOrder").value_or(1);
    p.waiterPrintInvoice = in.strictInt("waiterPrintInvoice").value_or(1);
    p.waiterCloseOrder = in.strictInt("waiterCloseOrder").value_or(1);
    p.waiterTransferOrdersBetweenTables = in.strictInt("waiterTransferOrdersBetweenTables").value_or(0);
    p.waiterTransferItemsBetweenOrders = in.strictInt("waiterTransferItemsBetweenOrders").value_or(0);
    p.waiterAddOnly = in.strictInt("waiterAddOnly").value_or(0);
    p.waiterEditAfterCheckPrint = in.strictInt("waiterEditAfterCheckPrint").value_or(1);
    p.waiterAutoPrintOnModify = in.strictInt("waiterAutoPrintOnModify").value_or(1);
    p.waiterManageOthersOrders = in.strictInt("waiterManageOthersOrders").value_or(1);
    return p;
}

Json Permission::toJson() const {
    Json map = Json::object();
    // Fields up to the discount percent are optional and go through jsonOf; the later ones are
    // plain integers that can be assigned directly. A right added to the struct must be added here
    // as well, or it is lost when the record is written.
    map["userID"] = jsonOf(userID);
    map["canEditInvoice"] = jsonOf(canEditInvoice);
    map["canDeleteInvoice"] = jsonOf(canDeleteInvoice);
    map["canEditProductPrice"] = jsonOf(canEditProductPrice);
    map["canDiscountProduct"] = jsonOf(canDiscountProduct);
    map["canDiscountInvoice"] = jsonOf(canDiscountInvoice);
    map["allowedDiscountPercent"] = jsonOf(allowedDiscountPercent);
    map["canSellWithCredit"] = canSellWithCredit;
    map["canAddCustomer"] = canAddCustomer;
    map["waiterUserOnly"] = waiterUserOnly;
    map["waiterCancelOrder"] = waiterCancelOrder;
    map["waiterEditOrder"] = waiterEditOrder;
    map["waiterPrintInvoice"] = waiterPrintInvoice;
    map["waiterCloseOrder"] = waiterCloseOrder;
    map["waiterTransferOrdersBetweenTables"] = waiterTransferOrdersBetweenTables;
    map["waiterTransferItemsBetweenOrders"] = waiterTransferItemsBetweenOrders;
    map["waiterAddOnly"] = waiterAddOnly;
    map["waiterEditAfterCheckPrint"] = waiterEditAfterCheckPrint;
    map["waiterAutoPrintOnModify"] = waiterAutoPrintOnModify;
    map["waiterManageOthersOrders"] = waiterManageOthersOrders;
    return map;
}

Permission Permission::fromJsonAPI(const Json &map) {
    const JsonFields in(map, "Permission");
    Permission p;
    // Unlike fromJson, this path leaves no right empty: each of these five becomes exactly 0 or 1.
    p.canEditInvoice = flag(in.flagOn("update_invoice"));
    p.canDeleteInvoice = flag(in.flagOn("delete_invoice"));
    p.canEditProductPrice = flag(in.flagOn("edit_product_price_from_pos_screen"));
    p.canDiscountProduct = flag(in.flagOn("edit_product_discount_from_pos_screen"));
    p.canDiscountInvoice = flag(in.flagOn("update_invoice_discount"));
    const Json *percent = in.find("max_sales_discount_percent");
    // With no percent to read, the cap becomes 0.0 here, while fromJson leaves a missing one
    // empty.
    p.allowedDiscountPercent = percent ? decimalReal(*percent) : std::optional<double>(0.0);
    // The server states this right as a prohibition, so it is inverted: "disable_credit_sale" on
    // gives 0, off gives 1.
    p.canSellWithCredit = flag(!in.flagOn("disable_credit_sale"));
    p.canAddCustomer = flag(in.flagOn("can_create_customer"));
    p.waiterUserOnly = flag(in.flagOn("waiter_user_only"));
    // The waiter rights from here on name their own default, the same as the struct's: true for 1
    // and false for 0. Swapping one for plain flagOn would drop that stated default.
    p.waiterCancelOrder = flag(in.flagOnOrDefault("waiter_cancel_order", true));
    p.waiterEditOrder = flag(in.flagOnOrDefault("waiter_edit_order", true));
    p.waiterPrintInvoice = flag(in.flagOnOrDefault("waiter_print_invoice", true));
    p.waiterCloseOrder = flag(in.flagOnOrDefault("waiter_close_order", true));
    p.waiterTransferOrdersBetweenTables = flag(in.flagOnOrDefault("waiter_transfer_orders_between_tables", false));
    p.waiterTransferItemsBetweenOrders = flag(in.flagOnOrDefault("waiter_transfer_items_between_orders", false));
    p.waiterAddOnly = flag(in.flagOnOrDefault("waiter_add_only", false));
    p.waiterEditAfterCheckPrint = flag(in.flagOnOrDefault("waiter_edit_after_check_print", true));
    p.waiterAutoPrintOnModify = flag(in.flagOnOrDefault("waiter_auto_print_on_modify", true));
    p.waiterManageOthersOrders = flag(in.flagOnOrDefault("waiter_manage_others_orders", true));
    return p;
}

Permission Permission::copyWith(std::optional<std::int64_t> newUserID) const {
    Permission copy = *this;
    // An empty argument keeps the current user, so this cannot clear it. The row id is copied too
    // and still names the original's row.
    if (newUserID)
        copy.userID = newUserID;
    return copy;
}

} // namespace tallyra
