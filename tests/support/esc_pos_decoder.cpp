/*
 * Turns a byte stream for a receipt printer into a picture of the paper and the data printed on
 * it. decodeEscPos works in two passes: the first walks the bytes through Reader, keeps the
 * printer's state (alignment, open text line, QR settings, paper position y) and collects Blocks;
 * the second paints them, once the paper's height is known. The helpers at the end search a
 * decoded ticket for a picture or unpack its QR code, and pictureIndex runs the decoder again on a
 * ticket of its own.
 */
#include "support/esc_pos_decoder.h"

#include "core/utils/esc_pos_encoder.h"

#include <QFont>
#include <QPainter>

#include <qrencode.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

namespace tallyra::test {

namespace {

constexpr int paperWidth = 576;
constexpr int lineHeight = 30; // the printer's default line spacing, in dots
// Paper given to each cut so that the dashed line does not cover what is printed before or after
// it.
constexpr int cutMarkHeight = 12;

// One thing to paint later, with the alignment and paper row that held when it was decoded,
// because the state has moved on by the time of painting.
struct Block {
    enum class Kind { image, text, cut } kind = Kind::image;
    QImage image;
    QByteArray text;
    int alignment = 0;
    int top = 0;
};

// A cursor over the stream that throws instead of reading past the end. It keeps a reference, so
// the bytes must outlive it.
class Reader {
public:
    explicit Reader(const QByteArray &stream)
        : m_bytes(stream) {}

    bool atEnd() const { return m_at >= m_bytes.size(); }
    int offset() const { return static_cast<int>(m_at); }
    unsigned char next() {
        if (atEnd())
            fail("the stream ends inside a command");
        return static_cast<unsigned char>(m_bytes[m_at++]);
    }
    QByteArray take(qsizetype count) {
        // Checked here because mid() would return fewer bytes without a word, and rasterImage
        // indexes the data relying on its full size.
        if (m_at + count > m_bytes.size())
            fail("the stream ends inside a command's data");
        QByteArray out = m_bytes.mid(m_at, count);
        m_at += count;
        return out;
    }
    [[noreturn]] void fail(const std::string &what) const {
        throw std::runtime_error("ESC/POS at byte " + std::to_string(m_at) + ": " + what);
    }

private:
    const QByteArray &m_bytes;
    qsizetype m_at = 0;
};

// Unpacks one bit per dot, the highest bit leftmost and a set bit black. With rowBytes 2, dot x =
// 10 is in byte 1 under the mask 0x80 >> 2 = 0x20. The data must hold rowBytes * rows bytes.
QImage rasterImage(const QByteArray &data, int rowBytes, int rows) {
    QImage image(rowBytes * 8, rows, QImage::Format_Grayscale8);
    image.fill(255);
    for (int y = 0; y < rows; ++y) {
        uchar *line = image.scanLine(y);
        for (int x = 0; x < rowBytes * 8; ++x)
            if (static_cast<unsigned char>(data[y * rowBytes + x / 8]) & (0x80 >> (x % 8)))
                line[x] = 0;
    }
    return image;
}

// Version 0 lets libqrencode choose the smallest symbol that holds the data. No quiet zone is
// added: 21 modules at size 3 give an image 63 dots wide.
QImage qrImage(const QByteArray &data, int moduleSize, QRecLevel level) {
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(static_cast<int>(data.size()), reinterpret_cast<const unsigned char *>(data.constData()), 0,
                          level),
        &QRcode_free);
    if (!code)
        throw std::runtime_error("the QR code's data cannot be encoded");
    const int side = code->width * moduleSize;
    QImage image(side, side, QImage::Format_Grayscale8);
    image.fill(255);
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            if (code->data[y * code->width + x] & 1)
                for (int dy = 0; dy < moduleSize; ++dy)
                    for (int dx = 0; dx < moduleSize; ++dx)
                        image.scanLine(y * moduleSize + dy)[x * moduleSize + dx] = 0;
    return image;
}

// For a width of 376, centred starts at (576 - 376) / 2 = 100 and right-aligned at 200. Something
// wider than the paper gets a negative start and loses its left edge.
int leftFor(int alignment, int width) {
    switch (alignment) {
    case 1:
        return (paperWidth - width) / 2;
    case 2:
        return paperWidth - width;
    default:
        return 0;
    }
}

} // namespace

DecodedTicket decodeEscPos(const QByteArray &stream) {
    DecodedTicket ticket;
    std::vector<Block> blocks;
    Reader in(stream);
    int alignment = 0;
    int y = 0;
    QByteArray line;
    bool lineOpen = false;
    // The module size and error correction level used when the stream prints a QR code without
    // setting them.
    int qrModule = 3;
    QRecLevel qrLevel = QR_ECLEVEL_L;
    QByteArray qrData;

    // An empty line moves the paper on but is not reported in textLines. The alignment is the one
    // in force when the line ends, not when its first character came.
    const auto endLine = [&] {
        if (!line.isEmpty())
            ticket.textLines.push_back(line);
        blocks.push_back(Block{Block::Kind::text, {}, line, alignment, y});
        y += lineHeight;
        line.clear();
        lineOpen = false;
    };
    // Finishes an open text line first, so that the picture lands below it and not on top of it.
    // The row is recorded before y moves past the picture.
    const auto place = [&](QImage image) {
        if (lineOpen)
            endLine();
        ticket.rasters.push_back({image, y});
        blocks.push_back(Block{Block::Kind::image, image, {}, alignment, y});
        y += image.height();
    };

    while (!in.atEnd()) {
        const unsigned char byte = in.next();
        if (byte == 0x0A) {
            endLine();
        } else if (byte >= 0x20 && byte < 0x7F) {
            line.append(static_cast<char>(byte));
            lineOpen = true;
        } else if (byte == 0x1B) {
            const unsigned char command = in.next();
            switch (command) {
            case 't':
                ticket.codeTable = in.next();
                break;
            case 'a':
                // Takes the number and its digit alike: 1 and '1' (49) both give 1, while '3' (51)
                // gives 3 and is refused.
                alignment = in.next() % 48;
                if (alignment > 2)
                    in.fail("unknown alignment");
                break;
            case 'd': {
                // Ends the open line before feeding: with text waiting, a feed of 3 moves y by 30
                // + 3 * 30 = 120 dots.
                if (lineOpen)
                    endLine();
                y += lineHeight * in.next();
                break;
            }
            case '@':
                alignment = 0;
                break;
            // The style byte is read only to stay in step with the stream; the painted text does
            // not show the style.
            case '!':
            case 'E':
                in.next();
                break;
            default:
                in.fail("unknown ESC command " + std::to_string(command));
            }
        } else if (byte == 0x1D) {
            const unsigned char command = in.next();
            if (command == 'v') {
                if (in.next() != '0')
                    in.fail("unknown GS v command");
                in.next(); // mode
                const int rowBytes = in.next() | (in.next() << 8);
                const int rows = in.next() | (in.next() << 8);
                place(rasterImage(in.take(qsizetype(rowBytes) * rows), rowBytes, rows));
            } else if (command == '(') {
                if (in.next() != 'k')
                    in.fail("unknown GS ( command");
                const int length = in.next() | (in.next() << 8);
                const QByteArray parameters = in.take(length);
                // The length is tested first, as the two bytes read here and below would not exist
                // in a shorter block.
                if (length < 2 || parameters[0] != '1')
                    in.fail("a GS ( k block that is not a QR code");
                const char function = parameters[1];
                // Size, level and data are only stored; nothing appears on the paper until 'Q'.
                // The level comes as a digit, so '1' (49) becomes 1, QR_ECLEVEL_M, and values
                // outside '0' to '3' are clamped. The data starts after three leading bytes.
                if (function == 'C')
                    qrModule = parameters.at(2);
                else if (function == 'E')
                    qrLevel = QRecLevel(std::clamp(parameters.at(2) - 48, 0, 3));
                else if (function == 'P')
                    qrData = parameters.mid(3);
                else if (function == 'Q') {
                    // The stored data is kept after printing, so another 'Q' prints the same code
                    // again and adds a second entry.
                    ticket.qrCodes.push_back(qrData);
                    place(qrImage(qrData, qrModule, qrLevel));
                } else if (function != 'R')
                    in.fail("unknown QR function");
            } else if (command == 'V') {
                const unsigned char mode = in.next();
                // These two modes carry one more byte, which must be consumed or it would be taken
                // for the next command. It does not move y.
                if (mode == 65 || mode == 66)
                    in.next();
                if (lineOpen)
                    endLine();
                // The row is taken before the mark's height is added: a cut at 60 is reported as
                // 60, and what follows starts at 72.
                ticket.cutRows.push_back(y);
                blocks.push_back(Block{Block::Kind::cut, {}, {}, 0, y});
                y += cutMarkHeight;
            } else if (command == '!') {
                in.next();
            } else {
                in.fail("unknown GS command " + std::to_string(command));
            }
        } else {
            in.fail("unexpected byte " + std::to_string(byte));
        }
    }
    // Text at the end of the stream without a line feed is still printed.
    if (lineOpen)
        endLine();

    // At least one row, because an empty stream would otherwise give a null image, which cannot be
    // painted on.
    ticket.paper = QImage(paperWidth, std::max(y, 1), QImage::Format_RGB32);
    ticket.paper.fill(Qt::white);
    QPainter painter(&ticket.paper);
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(22);
    painter.setFont(font);
    for (const Block &block : blocks) {
        switch (block.kind) {
        case Block::Kind::image:
            painter.drawImage(leftFor(block.alignment, block.image.width()), block.top, block.image);
            break;
        case Block::Kind::text: {
            const int width = painter.fontMetrics().horizontalAdvance(QString::fromLatin1(block.text));
            painter.setPen(Qt::black);
            // drawText takes the baseline, so the text sits 24 dots down in its 30-dot line,
            // leaving room for descenders.
            painter.drawText(leftFor(block.alignment, width), block.top + 24, QString::fromLatin1(block.text));
            break;
        }
        case Block::Kind::cut: {
            QPen pen(Qt::red, 2, Qt::DashLine);
            painter.setPen(pen);
            painter.drawLine(0, block.top + cutMarkHeight / 2, paperWidth, block.top + cutMarkHeight / 2);
            break;
        }
        }
    }
    return ticket;
}

// Tag and length take one byte each, so a value has at most 255 bytes. 01 03 41 42 43 gives tag 1
// with "ABC" and moves on by 5. Order and repeated tags are kept, and empty input gives no fields.
std::vector<std::pair<int, QByteArray>> readTlvFields(const QByteArray &bytes) {
    std::vector<std::pair<int, QByteArray>> fields;
    qsizetype at = 0;
    while (at < bytes.size()) {
        if (at + 2 > bytes.size())
            throw std::runtime_error("a TLV field is cut short");
        const int tag = static_cast<unsigned char>(bytes[at]);
        const int length = static_cast<unsigned char>(bytes[at + 1]);
        if (at + 2 + length > bytes.size())
            throw std::runtime_error("a TLV value is cut short");
        fields.emplace_back(tag, bytes.mid(at + 2, length));
        at += 2 + length;
    }
    return fields;
}

std::optional<std::size_t> pictureIndex(const DecodedTicket &ticket, const QImage &picture) {
    // Sends the picture through the encoder and this decoder, so that both sides are compared as
    // printed dots, not as the original colours. A picture that does not come back as exactly one
    // raster counts as not found.
    const DecodedTicket alone = decodeEscPos(EscPosEncoder::rasterBlock(picture));
    if (alone.rasters.size() != 1)
        return std::nullopt;
    const QImage &expected = alone.rasters.front().image;
    const auto found = std::find_if(ticket.rasters.begin(), ticket.rasters.end(),
                                    [&](const DecodedTicket::Raster &raster) { return raster.image == expected; });
    if (found == ticket.rasters.end())
        return std::nullopt;
    return std::size_t(found - ticket.rasters.begin());
}

bool printsPicture(const DecodedTicket &ticket, const QImage &picture) {
    return pictureIndex(ticket, picture).has_value();
}

std::map<int, QByteArray> qrCodeFields(const DecodedTicket &ticket) {
    if (ticket.qrCodes.size() != 1)
        throw std::runtime_error("the ticket does not hold exactly one QR code");
    std::map<int, QByteArray> fields;
    // Where a tag is repeated, the last value wins.
    for (const auto &[tag, value] : readTlvFields(QByteArray::fromBase64(ticket.qrCodes.front())))
        fields[tag] = value;
    return fields;
}

} // namespace tallyra::test
