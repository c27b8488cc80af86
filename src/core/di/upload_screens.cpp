#include "core/di/upload_screens.h"

#include "presentation/providers/provider_container.h"

namespace tallyra {

UploadScreenHooks uploadScreenHooks(ProviderContainer &) {
    // No screen that an upload refreshes exists yet; each joins here with its notifier read from the container.
    return {};
}

} // namespace tallyra
