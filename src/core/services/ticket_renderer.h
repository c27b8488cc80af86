#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>
#include <vector>

namespace tallyra {

struct TicketTextOptions {
    bool center = false; // centre the lines on a full-width picture
    bool wrap = false;   // wrap at 567 on a full-width picture
};

struct SymbolRowOptions {
    int fontSize1 = 30;
    int fontSize2 = 30;
    bool showSvgNextToText1 = false;
    bool showSvgNextToText2 = true;
};

// Paints ticket texts into pictures, because receipt printers cannot shape Arabic. Every picture is black bold
// Cairo on opaque white, right to left, one pixel per printer dot, and at most 567 pixels wide. Nothing is kept
// between calls except the riyal sign's picture; call on the GUI thread.
class TicketRenderer {
public:
    static constexpr int width = 567;
    static constexpr int maxTextHeight = 2000;
    static constexpr int defaultColumnFontSize = 26;
    static constexpr int symbolSize = 22;
    static constexpr int symbolGap = 6;
    static constexpr int logoWidth = 450;

    // One text, trimmed. With `center` or `wrap` the picture is 567 wide and the text wraps (centred, or aligned
    // right). With neither, the picture is as wide as the text and only its first line is kept, ending in "…"
    // when more followed; a line wider than the paper wraps like `wrap` instead of running off the paper. The
    // height is kept between 1 and 2000.
    static QImage arabicTextToImage(const QString &text, int fontSize, TicketTextOptions options = {});
    // Texts on one line, spread from the left edge to the right edge in list order (the first flush left, the
    // last flush right); font size 26 where `fontSizes` is short.
    static QImage arabicTextToImageRow(const std::vector<int> &fontSizes, const std::vector<QString> &texts);
    // One column per text, counted from the left: the given widths when there is one per text, else equal
    // widths. Texts wrap inside their column (inside a word when it must) and sit centred in it; `alignRight`
    // aligns the wrapped lines right. A column beyond 567 is cut at the edge.
    static QImage arabicTextToImageRowFixedColumns(const std::vector<double> &widths, const std::vector<int> &fontSizes,
                                                   const std::vector<QString> &texts, bool alignRight = false);
    // The value flush left, the label flush right.
    static QImage arabicTextToImage2Col(const QString &label, const QString &value, int labelFontSize,
                                        int valueFontSize);

    // text1 flush right and text2 flush left, each with the riyal sign at its left when asked for (22 x 22 and
    // 6 pixels of space). Without the sign's asset the texts print alone.
    static QImage arabicTextToImage2ColWithSvg(const QString &text1, const QString &text2,
                                               SymbolRowOptions options = {});
    // The framed amount of a payment receipt: the label "المبلغ | Amount" over the amount, both centred.
    static QImage amountBoxToImage(const QString &amountText);

    // A logo's bytes (PNG, JPEG, ...) scaled to 450 pixels wide; none when they are not a picture.
    static std::optional<QImage> logoFromBytes(const QByteArray &bytes);
    // The PNG form of a picture, for previews and tests.
    static QByteArray png(const QImage &image);
    // Wraps a number, date or Latin text so that it keeps its own left-to-right order inside an Arabic line.
    static QString ltr(const QString &text);
    // Whether a ticket field has a text; hasVisibleText: one that is not only blanks.
    static bool hasText(const std::optional<QString> &text);
    static bool hasVisibleText(const std::optional<QString> &text);
};

} // namespace tallyra
