#pragma once

#include <QColor>
#include <QRect>
#include <QSize>
#include <QString>

class QWidget;

namespace tallyra {

enum class PosToastType { success, error, info };

// The short messages of the register's screens. A toast replaces the one shown at once and stays until the
// cashier presses "cancel_button", swipes it away sideways or the next toast comes. In a window of the register's
// size it floats 320 px wide just under the app bar, 120 px from the window's left edge in both reading
// directions; in a window too small for that it is a bar across the bottom edge.
class PosToast {
public:
    struct Colors {
        QColor background;
        QColor foreground;
    };

    static constexpr int floatingWidth = 320;
    static constexpr int floatingLeft = 120;
    static constexpr int appBarHeight = 56;
    static constexpr int appBarGap = 12;
    static constexpr int belowAppBar = 44;
    // A refusal states its rule and its amounts: four lines hold the longest of them whole in both languages.
    static constexpr int maxLines = 4;

    // Shows `message` in the window of `context`; without one, writes a console line instead.
    static void show(QWidget *context, const QString &message, PosToastType type);
    // Takes away every toast shown in the window of `context` (a page that leaves takes its messages along).
    static void dismissAll(QWidget *context);
    // Takes away the toast showing `message` in the window of `context`, when one still does.
    static void dismiss(QWidget *context, const QString &message);
    // The same in every window.
    static void dismissEverywhere(const QString &message);

    static Colors colorsFor(PosToastType type);
    static char32_t glyphFor(PosToastType type);
    // Where a toast of `height` goes in a window of `window` size with `topInset` free at the top: the floating
    // box when the margins it leaves are not negative, else a bar as wide as the window at its bottom edge.
    static QRect placement(QSize window, int height, int topInset = 0);
    // The message cut to `maxLines` lines of `width` pixels in the toast's font, the last ending in an ellipsis when
    // more would follow.
    static QString clampedText(const QString &message, int width);
};

} // namespace tallyra
