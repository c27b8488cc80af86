#include "core/di/upload_screens.h"

#include "presentation/pages/main/main_notifier.h"
#include "presentation/providers/provider_container.h"

#include <QPointer>

namespace tallyra {

namespace {

QCoro::Task<void> nothingToRefresh() {
    co_return;
}

} // namespace

UploadScreenHooks uploadScreenHooks(ProviderContainer &container) {
    // Each screen joins here with its notifier read from the container; the ones not built yet stay empty.
    UploadScreenHooks hooks;
    const QPointer<ProviderContainer> screens(&container);
    hooks.reloadProducts = [screens]() -> QCoro::Task<void> {
        if (!screens)
            return nothingToRefresh();
        return screens->read(mainProvider).fetchProducts(false);
    };
    hooks.patchProductQuantities = [screens](const ProductQuantities &quantities) {
        if (screens)
            screens->read(mainProvider).patchProductQuantities(quantities);
    };
    return hooks;
}

} // namespace tallyra
