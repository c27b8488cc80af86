#pragma once

#include <QByteArray>
#include <QImage>

#include <cstdint>

namespace tallyra {

// Builds the ESC/POS command stream of a ticket for an 80 mm receipt printer. Text is sent only for the
// separator lines and the test line; everything else is a raster picture, so the stream does not depend on the
// printer's fonts.
class EscPosEncoder {
public:
    // Code table 37 is PC864 (Arabic) in the ESC t table of Epson-compatible printers. Only the separator lines
    // and the test line, plain ASCII, are printed as text, so the choice never changes what comes out.
    static constexpr std::uint8_t cp864CodeTable = 37;
    // Ticket pictures are at most 567 dots wide; an 80 mm head prints 576.
    static constexpr int paperDots = 576;
    static constexpr int separatorLength = 47;
    // The largest QR code text the printer stores (model 2, numeric-free data).
    static constexpr int maxQrDataLength = 7089;

    enum class Alignment : std::uint8_t { left = 0, center = 1, right = 2 };
    enum class Separator { underscores, hyphens };

    // ESC t n.
    EscPosEncoder &codeTable(std::uint8_t table = cp864CodeTable);
    // ESC a n.
    EscPosEncoder &align(Alignment alignment);
    // ESC d n; more than 255 lines go as several commands.
    EscPosEncoder &feed(int lines);
    // A line of printer text: ASCII as it is, other characters as "?", then a line feed.
    EscPosEncoder &textLine(const QString &text);
    // GS ! 0: text in normal width and height.
    EscPosEncoder &normalTextSize();
    // Left alignment, 47 underscores or hyphens and a line feed.
    EscPosEncoder &separator(Separator kind);
    // Centre alignment, then the picture as one GS v 0 raster (see rasterBlock).
    EscPosEncoder &picture(const QImage &image);
    // Centre alignment, then the QR code of the text's Latin-1 bytes: module size 6, error correction M, store,
    // size information, print. Throws std::invalid_argument for an empty text or one longer than
    // maxQrDataLength.
    EscPosEncoder &qrCode(const QByteArray &data);
    // Appends bytes made elsewhere.
    EscPosEncoder &raw(const QByteArray &bytes);

    const QByteArray &bytes() const { return m_bytes; }
    QByteArray take() { return std::move(m_bytes); }

    // Five line feeds and GS V 0 (full cut): added to every stream when it is sent.
    static QByteArray cut();
    // GS v 0 in normal mode: the width rounded up to whole bytes, rows padded with white, most significant bit
    // leftmost. The picture is laid over white first, so transparent pixels print white; a pixel prints black
    // when its luminance (0.299 R + 0.587 G + 0.114 B) is below 128. Throws std::invalid_argument for an empty
    // picture or one beyond the command's limits (65535 rows, 65535 bytes a row).
    static QByteArray rasterBlock(const QImage &image);

private:
    QByteArray m_bytes;
};

} // namespace tallyra
