#pragma once

#include <functional>

class QWidget;

namespace tallyra {

class ProviderContainer;

// The main screen's services from the registrations, and its page on the main route.
class MainScreenWiring {
public:
    // The background master-data pull the 300 s timer starts (not awaited); empty until its service is wired.
    static std::function<void()> &backgroundPull();
    // The category bar's load, started with the delayed loads; empty until it is wired.
    static std::function<void(QWidget &page, ProviderContainer &container)> &fetchCategories();

    // Puts the services into the container and makes the main screen the main route's page.
    static void provide(ProviderContainer &container);
};

} // namespace tallyra
