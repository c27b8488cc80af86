#pragma once

#include <functional>

namespace tallyra {

class LocalStorage;

// The click when a product lands in the cart, only in keyboard mode (the cached settings' `isTouchScreen` is 0;
// no settings or no value mean touch mode). The system beep stands in for the click sound.
class PosCartFeedback {
public:
    static bool isKeyboardPosMode();
    static bool isKeyboardPosMode(LocalStorage &storage);
    // Started by the sale engine after each add, not awaited; a sound that fails is ignored.
    static void playAddBeep();
    static void playAddBeep(LocalStorage &storage);

    // What plays the click; tests put their own in through AddBeepScope.
    using Sound = std::function<void()>;
    static void setSound(Sound sound);
    static void resetSound();
};

} // namespace tallyra
