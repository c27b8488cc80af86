/*
 * Plays a sound for an added product, but only when the cached settings select keyboard mode. The
 * overloads without a storage use the shared LocalStorage.
 */
#include "presentation/components/pos_cart_feedback.h"

#include "core/storage/local_storage.h"

#include <QApplication>

namespace tallyra {

namespace {

PosCartFeedback::Sound &sound() {
    static PosCartFeedback::Sound current;
    return current;
}

} // namespace

bool PosCartFeedback::isKeyboardPosMode() {
    return isKeyboardPosMode(LocalStorage::instance());
}

bool PosCartFeedback::isKeyboardPosMode(LocalStorage &storage) {
    const Setting *settings = storage.cachedSettings();
    // Only a stored 0 selects keyboard mode; missing settings or a missing value give false.
    return settings && settings->isTouchScreen.value_or(1) == 0;
}

void PosCartFeedback::playAddBeep() {
    playAddBeep(LocalStorage::instance());
}

void PosCartFeedback::playAddBeep(LocalStorage &storage) {
    try {
        if (!isKeyboardPosMode(storage))
            return;
        if (sound())
            sound()();
        else
            QApplication::beep();
    } catch (...) {
        // A click that cannot play never holds up the sale.
    }
}

void PosCartFeedback::setSound(Sound next) {
    sound() = std::move(next);
}

void PosCartFeedback::resetSound() {
    // An empty function sends playAddBeep back to the system beep.
    sound() = nullptr;
}

} // namespace tallyra
