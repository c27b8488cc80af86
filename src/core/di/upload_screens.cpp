/*
 * Builds the hooks through which a finished background upload reaches the screens. Each hook that
 * needs the container holds a guarded pointer to it, so a hook called after the container is gone
 * has no screen to touch. Refusals are reloaded one table after another by a coroutine that guards
 * its notifier in the same way.
 */
#include "core/di/upload_screens.h"

#include "presentation/pages/main/main_notifier.h"
#include "presentation/pages/main/widgets/orders_table/document_list_controls.h"
#include "presentation/pages/main/widgets/orders_table/new_orders_notifier.h"
#include "presentation/pages/main/widgets/orders_table/upload_refusals_notifier.h"
#include "presentation/providers/provider_container.h"

#include <QPointer>

namespace tallyra {

namespace {

// An already finished task, for hooks that must return one when the container is gone.
QCoro::Task<void> nothingToRefresh() {
    co_return;
}

// The notifier can be destroyed while a reload is awaited, so the pointer is checked again before
// each table.
QCoro::Task<void> reloadEveryRefusal(QPointer<UploadRefusalsNotifier> refusals) {
    for (const UploadDocumentTable table :
         {UploadDocumentTable::invoices, UploadDocumentTable::refunds, UploadDocumentTable::receipts}) {
        if (!refusals)
            co_return;
        auto reloading = refusals->reload(table);
        co_await std::move(reloading);
    }
}

} // namespace

UploadScreenHooks uploadScreenHooks(ProviderContainer &container) {
    // Each screen joins here with its notifier read from the container.
    UploadScreenHooks hooks;
    const QPointer<ProviderContainer> screens(&container);
    hooks.rereadLists = [screens] { return rereadDocumentLists(screens); };
    // The lambda is a plain function that returns a task, not a coroutine, so its capture is read
    // before anything suspends.
    hooks.reloadProducts = [screens]() -> QCoro::Task<void> {
        if (!screens)
            return nothingToRefresh();
        return screens->read(mainProvider).fetchProducts(false);
    };
    hooks.patchProductQuantities = [screens](const ProductQuantities &quantities) {
        if (screens)
            screens->read(mainProvider).patchProductQuantities(quantities);
    };
    // Needs no container, so it captures nothing.
    hooks.endPastHoldRefusals = [] { return endPastHoldRefusals(); };
    hooks.reloadRefusals = [screens]() -> QCoro::Task<void> {
        if (!screens)
            return nothingToRefresh();
        return reloadEveryRefusal(QPointer<UploadRefusalsNotifier>(&screens->read(uploadRefusalsProvider)));
    };
    return hooks;
}

} // namespace tallyra
