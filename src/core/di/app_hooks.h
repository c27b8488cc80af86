#pragma once

#include "presentation/app_widget.h"

#include <functional>

namespace tallyra {

// The places where later parts of the register join the start-up. Each is empty (nothing happens) until the part
// that owns it sets it, before main() runs; setUpDependencies sets the kitchen print queue's start.
class AppHooks {
public:
    // Start-up step: the kitchen print queue's periodic flush (not awaited).
    static std::function<void()> &startKitchenPrintQueue();
    // After the root view's first frame: the background upload and the background pull keep the container to
    // refresh open screens after their work.
    static AppWidget::ContainerReceiver &backgroundUploadReceivesContainer();
    static AppWidget::ContainerReceiver &backgroundPullReceivesContainer();
    // Runs on the app-wide container before the root view is built: screens put in their services here.
    static std::function<void(ProviderContainer &container)> &configureContainer();
};

} // namespace tallyra
