/*
 * Holds each start-up hook in a function-local static handed out by reference, so it is built on
 * first use and can be set before main() whatever order other globals are initialised in.
 */
#include "core/di/app_hooks.h"

namespace tallyra {

std::function<void()> &AppHooks::startKitchenPrintQueue() {
    static std::function<void()> hook;
    return hook;
}

AppWidget::ContainerReceiver &AppHooks::backgroundUploadReceivesContainer() {
    static AppWidget::ContainerReceiver hook;
    return hook;
}

AppWidget::ContainerReceiver &AppHooks::backgroundPullReceivesContainer() {
    static AppWidget::ContainerReceiver hook;
    return hook;
}

std::function<void(ProviderContainer &)> &AppHooks::configureContainer() {
    static std::function<void(ProviderContainer &)> hook;
    return hook;
}

} // namespace tallyra
