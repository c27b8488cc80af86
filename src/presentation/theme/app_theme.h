#pragma once

namespace tallyra {

// The application's one light theme: Cairo for all text, the brand colour for active controls, the page
// background and the divider colour. The theme follows no system dark mode: the register defines none.
class AppTheme {
public:
    // Applies the style, palette and font to the running application. Call once the fonts are registered.
    static void apply();
};

} // namespace tallyra
