/*
 * Builds the link with its functions unset, so its helpers fall back to nothing.
 */
#include "presentation/pages/main/main_screen_link.h"

namespace tallyra {

const Provider<MainScreenLink> mainScreenLinkProvider{
    "mainScreenLinkProvider", [](ProviderContainer &) { return std::make_shared<MainScreenLink>(); }};

} // namespace tallyra
