#pragma once

namespace tallyra {

class ProviderContainer;

// The main screen's services from the registrations, and its page on the main route.
class MainScreenWiring {
public:
    // Puts the services into the container and makes the main screen the main route's page.
    static void provide(ProviderContainer &container);
};

} // namespace tallyra
