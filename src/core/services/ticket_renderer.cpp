/*
 * Each picture is made in two passes: layOut shapes and wraps a text into a measured Paragraph,
 * then the public method sizes a white canvas from those measurements and draws the paragraphs on
 * it. The measuring has to come first, because a QImage's size is fixed when it is created.
 * Horizontal places are worked out from paragraph widths against the 567-pixel paper. The fonts by
 * size and the riyal sign stay in function statics without a lock, which is why calls must keep to
 * one thread.
 */
#include "core/services/ticket_renderer.h"

#include "core/storage/app_assets.h"
#include "core/storage/app_fonts.h"

#include <QBuffer>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

namespace tallyra {

namespace {

enum class LineAlign { left, center, right };

// A laid-out text: its lines sit in a box as wide as the longest line.
struct Paragraph {
    // A QTextLayout can be neither copied nor moved, so the pointer is what lets a Paragraph be
    // returned and kept in a vector. It is null until layOut fills it, and draw must not be called
    // before that.
    std::unique_ptr<QTextLayout> layout;
    // The natural width of the longest line, not the width allowed for wrapping, so it can be well
    // below `maxWidth`.
    qreal width = 0;
    qreal height = 0;

    void draw(QPainter &painter, qreal x, qreal y) const { layout->draw(&painter, QPointF(x, y)); }
};

// QTextLayout takes its text as one paragraph and starts a new line only at a line separator, so
// the usual line ends are turned into that character.
QString withLineBreaks(QString text) {
    if (!text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    // The pair goes first: replaced one by one, "\r\n" would give two separators and an empty line
    // between them.
    text.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    text.replace(QLatin1Char('\r'), QChar::LineSeparator);
    return text;
}

// Bold Cairo by size; a ticket asks for a handful of sizes hundreds of times.
const QFont &ticketFont(int pixelSize) {
    // References into a std::map stay valid while entries are added, so a font handed out earlier
    // survives later sizes.
    static std::map<int, QFont> fonts;
    const auto found = fonts.find(pixelSize);
    if (found != fonts.end())
        return found->second;
    return fonts.emplace(pixelSize, AppFonts::cairo(pixelSize)).first->second;
}

// Lays the text out right to left, wrapping at `maxWidth` when given, and places each line in the box by
// `align`.
Paragraph layOut(const QString &text, int fontSize, std::optional<qreal> maxWidth, LineAlign align) {
    Paragraph paragraph;
    paragraph.layout = std::make_unique<QTextLayout>(withLineBreaks(text), ticketFont(fontSize));
    QTextOption option;
    option.setTextDirection(Qt::RightToLeft);
    // Lines are positioned by hand below; inside its own box a line starts at its left edge.
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    option.setWrapMode(maxWidth ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    paragraph.layout->setTextOption(option);
    paragraph.layout->beginLayout();
    qreal y = 0;
    // A line must get its width before its height and natural width are read, since the width
    // decides how much text it takes.
    for (QTextLine line = paragraph.layout->createLine(); line.isValid(); line = paragraph.layout->createLine()) {
        // Without a limit the line gets a width no ticket text reaches, so only a line separator
        // can end it.
        line.setLineWidth(maxWidth.value_or(1e7));
        line.setPosition(QPointF(0, y));
        y += line.height();
        paragraph.width = std::max(paragraph.width, line.naturalTextWidth());
    }
    paragraph.layout->endLayout();
    paragraph.height = y;
    // A second pass, because the box width is known only once every line has been measured. With a
    // box of 300 and a line of 200, 100 is spare: the line starts at 0 for left, 50 for center and
    // 100 for right.
    for (int i = 0; i < paragraph.layout->lineCount(); ++i) {
        QTextLine line = paragraph.layout->lineAt(i);
        const qreal spare = paragraph.width - line.naturalTextWidth();
        const qreal x = align == LineAlign::center ? spare / 2 : align == LineAlign::right ? spare : 0;
        line.setPosition(QPointF(x, line.y()));
    }
    return paragraph;
}

Paragraph oneLine(const QString &text, int fontSize) {
    return layOut(text, fontSize, std::nullopt, LineAlign::left);
}

// Rounds up so that no part of a glyph row is lost, yet ignores floating-point dust: 40.2 gives
// 41, while 40.0000001 stays 40.
int pixels(qreal length) {
    return static_cast<int>(std::ceil(length - 1e-6));
}

// A QImage with a zero side is null and cannot be painted on, so each side is at least 1.
QImage whiteCanvas(int w, int h) {
    QImage image(std::max(w, 1), std::max(h, 1), QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

void startPainting(QPainter &painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(Qt::black);
}

int sizeAt(const std::vector<int> &sizes, std::size_t i) {
    return i < sizes.size() ? sizes[i] : TicketRenderer::defaultColumnFontSize;
}

// The riyal sign at 22 x 22, drawn once per asset folder; none when the asset is missing or cannot be drawn.
std::optional<QImage> riyalSymbol() {
    static QString loadedFrom;
    static std::optional<QImage> symbol;
    const QString path = AppAssets::path(QStringLiteral("images/riyal.svg"));
    if (path == loadedFrom)
        return symbol;
    // Set before the attempt, so a missing or broken file is tried once and its empty result is
    // returned from then on. A changed asset folder gives another path and a new attempt.
    loadedFrom = path;
    symbol.reset();
    QSvgRenderer renderer(path);
    if (!renderer.isValid())
        return symbol;
    QImage image(TicketRenderer::symbolSize, TicketRenderer::symbolSize, QImage::Format_ARGB32_Premultiplied);
    // The clear background lets the sign be laid over the white canvas without a box around it.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The sign is filled with currentColor, which the renderer takes as black.
    renderer.render(&painter, QRectF(0, 0, TicketRenderer::symbolSize, TicketRenderer::symbolSize));
    // The painter lets go of the image before it is copied into the cache.
    painter.end();
    symbol = image;
    return symbol;
}

} // namespace

QImage TicketRenderer::arabicTextToImage(const QString &text, int fontSize, TicketTextOptions options) {
    const QString trimmed = text.trimmed();
    bool wide = options.center || options.wrap;
    Paragraph paragraph;
    if (wide) {
        paragraph = layOut(trimmed, fontSize, width, options.center ? LineAlign::center : LineAlign::right);
    } else {
        QString line = trimmed;
        // The text is already trimmed, so a leading line break cannot leave an empty first line.
        // Unicode line and paragraph separators count as breaks too.
        const qsizetype lineBreak = line.indexOf(QRegularExpression(QStringLiteral("[\\r\\n\\x{2028}\\x{2029}]")));
        if (lineBreak >= 0)
            line = line.left(lineBreak).trimmed() + QStringLiteral("…");
        paragraph = oneLine(line, fontSize);
        if (paragraph.width > width) {
            // Wider than the paper: wrapped rather than sent as a picture the printer cannot hold.
            wide = true;
            // Wraps `line`, not `trimmed`, so the text after the first line break stays dropped
            // here as well.
            paragraph = layOut(line, fontSize, width, LineAlign::right);
        }
    }
    const int pictureWidth = wide ? width : pixels(paragraph.width);
    // Text taller than the limit is cut at the bottom.
    const int pictureHeight = std::clamp(pixels(paragraph.height), 1, maxTextHeight);
    QImage image = whiteCanvas(pictureWidth, pictureHeight);
    QPainter painter(&image);
    startPainting(painter);
    const qreal x = options.center ? std::clamp((pictureWidth - paragraph.width) / 2, 0.0, qreal(pictureWidth)) : 0.0;
    paragraph.draw(painter, x, 0);
    return image;
}

QImage TicketRenderer::arabicTextToImageRow(const std::vector<int> &fontSizes, const std::vector<QString> &texts) {
    std::vector<Paragraph> paragraphs;
    qreal totalWidth = 0;
    qreal height = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        paragraphs.push_back(oneLine(texts[i], sizeAt(fontSizes, i)));
        totalWidth += paragraphs.back().width;
        height = std::max(height, paragraphs.back().height);
    }
    // The room left over is shared among the gaps: widths 100, 150 and 117 leave 200, so two gaps
    // of 100 and starts at 0, 200 and 450, the last text ending at 567. Fewer than two texts have
    // no gap to divide by, and texts too wide together get a gap of 0.
    const qreal gap = paragraphs.size() >= 2 ? std::max<qreal>(0, (width - totalWidth) / (paragraphs.size() - 1)) : 0;
    QImage image = whiteCanvas(width, pixels(height));
    QPainter painter(&image);
    startPainting(painter);
    qreal x = 0;
    for (const Paragraph &paragraph : paragraphs) {
        paragraph.draw(painter, x, 0);
        x += paragraph.width + gap;
    }
    return image;
}

QImage TicketRenderer::arabicTextToImageRowFixedColumns(const std::vector<double> &widths,
                                                        const std::vector<int> &fontSizes,
                                                        const std::vector<QString> &texts, bool alignRight) {
    const std::size_t count = texts.size();
    std::vector<double> columns = widths;
    // One missing or surplus width discards the whole list: three texts with two widths get 189
    // each.
    if (columns.size() != count)
        columns.assign(count, count ? double(width) / double(count) : 0.0);

    std::vector<Paragraph> paragraphs;
    // Without texts the result is a blank strip 26 pixels high.
    qreal height = count ? 0 : defaultColumnFontSize;
    for (std::size_t i = 0; i < count; ++i) {
        // The wrap width is kept at 1 or more for a zero or negative column, while the placing
        // below still uses the width as given.
        paragraphs.push_back(layOut(texts[i], sizeAt(fontSizes, i), std::max(columns[i], 1.0),
                                    alignRight ? LineAlign::right : LineAlign::center));
        height = std::max(height, paragraphs.back().height);
    }
    QImage image = whiteCanvas(width, pixels(height));
    QPainter painter(&image);
    startPainting(painter);
    qreal start = 0;
    for (std::size_t i = 0; i < count; ++i) {
        paragraphs[i].draw(painter, start + (columns[i] - paragraphs[i].width) / 2, 0);
        start += columns[i];
    }
    return image;
}

QImage TicketRenderer::arabicTextToImage2Col(const QString &label, const QString &value, int labelFontSize,
                                             int valueFontSize) {
    const Paragraph valueText = oneLine(value, valueFontSize);
    const Paragraph labelText = oneLine(label, labelFontSize);
    QImage image = whiteCanvas(width, pixels(std::max(valueText.height, labelText.height)));
    QPainter painter(&image);
    startPainting(painter);
    valueText.draw(painter, 0, 0);
    labelText.draw(painter, width - labelText.width, 0);
    return image;
}

QImage TicketRenderer::arabicTextToImage2ColWithSvg(const QString &text1, const QString &text2,
                                                    SymbolRowOptions options) {
    const std::optional<QImage> symbol = riyalSymbol();
    const bool symbol1 = symbol && options.showSvgNextToText1;
    const bool symbol2 = symbol && options.showSvgNextToText2;
    // Sign and space take 28 pixels together.
    const int space = symbolSize + symbolGap;

    const Paragraph second = oneLine(text2, options.fontSize2);
    const Paragraph first = oneLine(text1, options.fontSize1);
    qreal height = std::max(second.height, first.height);
    if (symbol1 || symbol2)
        height = std::max<qreal>(height, symbolSize);
    // The row is at least as high as a sign that is drawn, so this is not negative then; a row of
    // 40 puts the sign at 9.
    const qreal symbolY = (height - symbolSize) / 2;

    QImage image = whiteCanvas(width, pixels(height));
    QPainter painter(&image);
    startPainting(painter);
    // text2 from the left edge, its sign first.
    if (symbol2)
        painter.drawImage(QPointF(0, symbolY), *symbol);
    second.draw(painter, symbol2 ? space : 0, 0);
    // text1 ending at the right edge, its sign first.
    const qreal start = width - (first.width + (symbol1 ? space : 0));
    if (symbol1)
        painter.drawImage(QPointF(start, symbolY), *symbol);
    first.draw(painter, symbol1 ? start + space : start, 0);
    return image;
}

QImage TicketRenderer::amountBoxToImage(const QString &amountText) {
    const Paragraph label = oneLine(QStringLiteral("المبلغ | Amount"), 24);
    const Paragraph amount = oneLine(amountText, 52);
    // Margins of 18 above and below and 8 between the texts; a label of 30 and an amount of 70
    // make 144. The drawing positions below repeat these numbers and must change with them.
    const qreal height = 18 + label.height + 8 + amount.height + 18;
    QImage image = whiteCanvas(width, pixels(height));
    QPainter painter(&image);
    startPainting(painter);
    QPen frame(Qt::black);
    frame.setWidthF(4);
    painter.setPen(frame);
    // A stroke is centred on its path, so a 4-pixel frame drawn 2 pixels in covers the outermost 4
    // pixels and is not cut.
    painter.drawRect(QRectF(QPointF(2, 2), QPointF(width - 2, height - 2)));
    painter.setPen(Qt::black);
    label.draw(painter, (width - label.width) / 2, 18);
    amount.draw(painter, (width - amount.width) / 2, 18 + label.height + 8);
    return image;
}

std::optional<QImage> TicketRenderer::logoFromBytes(const QByteArray &bytes) {
    if (bytes.isEmpty())
        return std::nullopt;
    const QImage decoded = QImage::fromData(bytes);
    if (decoded.isNull() || decoded.width() < 1)
        return std::nullopt;
    // Keeps the proportions: 900 x 300 becomes 450 x 150. A very flat picture such as 2000 x 2
    // would round to height 0, hence the minimum of 1.
    const int height =
        std::max(1, static_cast<int>(std::lround(double(decoded.height()) * logoWidth / decoded.width())));
    // The fast mode picks existing pixels instead of blending them, so scaling adds no new shades.
    return decoded.scaled(logoWidth, height, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

// A null image gives an empty array.
QByteArray TicketRenderer::png(const QImage &image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The two characters open and close a left-to-right isolate, so the text neither gets reordered by
// its neighbours nor disturbs their order.
QString TicketRenderer::ltr(const QString &text) {
    return QChar(0x2066) + text + QChar(0x2069);
}

bool TicketRenderer::hasText(const std::optional<QString> &text) {
    return text && !text->isEmpty();
}

// A single blank passes hasText but not this.
bool TicketRenderer::hasVisibleText(const std::optional<QString> &text) {
    return text && !text->trimmed().isEmpty();
}

} // namespace tallyra
