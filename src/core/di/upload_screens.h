#pragma once

#include "core/services/invoice_refund_auto_sync_service.h"

namespace tallyra {

class ProviderContainer;

// What a finished background upload refreshes on screen and where new stock goes, reached through the app-wide
// container. Each part belongs to the screen that shows it:
// - rereadLists: rereadDocumentLists (the invoices, refunds and payment-receipts lists' rows and the invoices badge);
// - reloadProducts: MainNotifier::fetchProducts(false), after the stock pull (the main screen's state);
// - patchProductQuantities: MainNotifier::patchProductQuantities (the main screen's state).
UploadScreenHooks uploadScreenHooks(ProviderContainer &container);

} // namespace tallyra
