/*
 * Turns ticket content into printer command bytes. The chained methods append to one buffer,
 * m_bytes, in call order, and the printer keeps alignment and text size as state, so a command
 * governs what follows it until another changes it. separator, picture and qrCode set their own
 * alignment first and leave it in force afterwards. Pictures become dots in rasterBlock, which
 * like cut is static and returns its bytes without touching a stream.
 */
#include "core/utils/esc_pos_encoder.h"

#include <algorithm>
#include <stdexcept>

namespace tallyra {

namespace {

constexpr char ESC = 0x1B;
constexpr char GS = 0x1D;
constexpr char LF = 0x0A;

// Low byte first, as the commands expect their two-byte counts: 300 rows are 0x012C and go out as
// 2C 01. Higher bits are dropped, so callers keep the value within 0 to 65535.
void appendLowHigh(QByteArray &out, int value) {
    out.append(static_cast<char>(value & 0xFF));
    out.append(static_cast<char>((value >> 8) & 0xFF));
}

// A GS ( k function of the QR symbol (cn 49) with its parameter bytes.
void appendQrFunction(QByteArray &out, char function, const QByteArray &parameters) {
    out.append(GS).append('(').append('k');
    // The length also counts cn and the function byte. Storing 100 bytes of data makes 101
    // parameter bytes with the leading '0', so 103 is sent, as 67 00.
    appendLowHigh(out, static_cast<int>(parameters.size()) + 2);
    out.append(char(49)).append(function).append(parameters);
}

// Black when the luminance 0.299 R + 0.587 G + 0.114 B is below 128, in exact integer arithmetic.
inline bool isDark(int red, int green, int blue) {
    // The weights add up to 1000, so a grey of 127 gives 127000 and prints black while 128 gives
    // 128000 and stays white, the same limit as the greyscale branch of rasterBlock.
    return 299 * red + 587 * green + 114 * blue < 128000;
}

} // namespace

EscPosEncoder &EscPosEncoder::codeTable(std::uint8_t table) {
    m_bytes.append(ESC).append('t').append(static_cast<char>(table));
    return *this;
}

EscPosEncoder &EscPosEncoder::align(Alignment alignment) {
    m_bytes.append(ESC).append('a').append(static_cast<char>(alignment));
    return *this;
}

EscPosEncoder &EscPosEncoder::feed(int lines) {
    while (lines > 0) {
        // The count is a single byte, so 600 lines go out as 255, 255 and 90. Zero or a negative
        // count sends nothing.
        const int step = std::min(lines, 255);
        m_bytes.append(ESC).append('d').append(static_cast<char>(step));
        lines -= step;
    }
    return *this;
}

EscPosEncoder &EscPosEncoder::textLine(const QString &text) {
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        // This looks at UTF-16 units, so a character stored as a surrogate pair prints as two
        // question marks. Control characters are replaced too, which keeps a line feed or ESC in
        // the text from acting as a command.
        m_bytes.append(unit >= 0x20 && unit < 0x7F ? static_cast<char>(unit) : '?');
    }
    m_bytes.append(LF);
    return *this;
}

EscPosEncoder &EscPosEncoder::normalTextSize() {
    m_bytes.append(GS).append('!').append(char(0));
    return *this;
}

EscPosEncoder &EscPosEncoder::separator(Separator kind) {
    align(Alignment::left);
    m_bytes.append(QByteArray(separatorLength, kind == Separator::underscores ? '_' : '-'));
    m_bytes.append(LF);
    return *this;
}

EscPosEncoder &EscPosEncoder::picture(const QImage &image) {
    // Build the block before touching the stream, so a picture that cannot be encoded leaves it as it was.
    QByteArray block = rasterBlock(image);
    align(Alignment::center);
    m_bytes.append(block);
    return *this;
}

EscPosEncoder &EscPosEncoder::qrCode(const QByteArray &data) {
    // Checked before anything is appended, so a refused text leaves the stream unchanged.
    if (data.isEmpty() || data.size() > maxQrDataLength)
        throw std::invalid_argument("a QR code holds 1 to 7089 bytes, not " + std::to_string(data.size()));
    align(Alignment::center);
    // The settings and the data come before 'Q', which prints the symbol from what the printer has
    // stored by then.
    appendQrFunction(m_bytes, 'C', QByteArray(1, char(6)));    // module size 6 (function 167)
    appendQrFunction(m_bytes, 'E', QByteArray(1, char(49)));   // error correction M (function 169)
    appendQrFunction(m_bytes, 'P', QByteArray(1, '0') + data); // store the data (function 180)
    appendQrFunction(m_bytes, 'R', QByteArray(1, '0'));        // size information (function 182)
    appendQrFunction(m_bytes, 'Q', QByteArray(1, '0'));        // print (function 181)
    return *this;
}

EscPosEncoder &EscPosEncoder::raw(const QByteArray &bytes) {
    m_bytes.append(bytes);
    return *this;
}

QByteArray EscPosEncoder::cut() {
    QByteArray out(5, LF);
    out.append(GS).append('V').append('0');
    return out;
}

QByteArray EscPosEncoder::rasterBlock(const QImage &image) {
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        throw std::invalid_argument("an empty picture cannot be printed");
    const int width = image.width();
    const int height = image.height();
    // Adding 7 rounds up: 567 dots take 71 bytes, or 568 bits, and the spare bit stays white.
    const int rowBytes = (width + 7) / 8;
    if (height > 0xFFFF || rowBytes > 0xFFFF)
        throw std::invalid_argument("a picture of " + std::to_string(width) + " x " + std::to_string(height) +
                                    " dots is beyond the raster command's limits");

    QByteArray out;
    // Multiplied as qsizetype because 65535 rows of 65535 bytes would overflow an int.
    out.reserve(8 + qsizetype(rowBytes) * height);
    out.append(GS).append('v').append('0').append(char(0));
    appendLowHigh(out, rowBytes);
    appendLowHigh(out, height);
    const qsizetype dataStart = out.size();
    // A zero bit prints white, so this fill already provides the padding and the loops below only
    // set black dots.
    out.resize(dataStart + qsizetype(rowBytes) * height, char(0));
    auto *dots = reinterpret_cast<unsigned char *>(out.data() + dataStart);

    // The upper bits of x pick the byte and the lowest three the bit, counted from the left: x =
    // 10 sets 0x20 in byte 1.
    const auto setDot = [](unsigned char *row, int x) { row[x >> 3] |= static_cast<unsigned char>(0x80u >> (x & 7)); };

    // Greyscale pixels have no alpha and their byte is already the luminance, so they need neither
    // conversion nor blending.
    if (image.format() == QImage::Format_Grayscale8) {
        for (int y = 0; y < height; ++y) {
            const uchar *line = image.constScanLine(y);
            unsigned char *row = dots + qsizetype(y) * rowBytes;
            for (int x = 0; x < width; ++x)
                if (line[x] < 128)
                    setDot(row, x);
        }
        return out;
    }

    // Premultiplied pixels laid over white: each channel plus the part of white the pixel lets through.
    const QImage source =
        (image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32_Premultiplied)
            ? image
            : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(source.constScanLine(y));
        unsigned char *row = dots + qsizetype(y) * rowBytes;
        for (int x = 0; x < width; ++x) {
            const QRgb pixel = line[x];
            // Premultiplied colours are already scaled by alpha, so adding the rest of 255
            // completes the blend: black at alpha 100 becomes 155 and prints white, at alpha 200
            // it becomes 55 and prints black.
            const int clear = 255 - qAlpha(pixel);
            if (isDark(qRed(pixel) + clear, qGreen(pixel) + clear, qBlue(pixel) + clear))
                setDot(row, x);
        }
    }
    return out;
}

} // namespace tallyra
