/*
 * Checks the exact bytes EscPosEncoder emits for a receipt printer: pictures packed into one-bit
 * rasters, layout commands, text lines and QR codes. Chained calls append to one encoder and
 * bytes() returns the stream, so the order of commands is tested along with their values. Input
 * that cannot be encoded must throw std::invalid_argument.
 */
#include "core/utils/esc_pos_encoder.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace tallyra;

namespace {

// Takes ints so that values above 127 can stand in the braces without a narrowing error where char
// is signed.
QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int value : values)
        out.append(static_cast<char>(value));
    return out;
}

TEST(EscPosEncoderTest, aBlackPictureIsCentredAndPackedRowByRow) {
    QImage black(567, 10, QImage::Format_RGB32);
    black.fill(Qt::black);
    const QByteArray stream = EscPosEncoder().picture(black).bytes();
    // Width in bytes and height in dots follow the raster opcode, low byte first: 567 dots need 71
    // bytes (0x47), and 10 rows (0x0A) of them make the 710 data bytes.
    const QByteArray head = bytes({0x1B, 0x61, 0x01, 0x1D, 0x76, 0x30, 0x00, 0x47, 0x00, 0x0A, 0x00});
    ASSERT_EQ(stream.size(), head.size() + 710);
    EXPECT_TRUE(stream.startsWith(head));
    for (int row = 0; row < 10; ++row) {
        const QByteArray data = stream.mid(head.size() + row * 71, 71);
        EXPECT_EQ(data.left(70), QByteArray(70, char(0xFF)));
        // 70 bytes hold 560 dots, so the last byte has 7 black dots and one unused low bit.
        EXPECT_EQ(static_cast<unsigned char>(data[70]), 0xFE); // the padding dot stays white
    }
}

TEST(EscPosEncoderTest, pixelsPrintBlackBelowHalfLuminanceOverWhite) {
    struct Case {
        QRgb pixel;
        bool black;
    };
    // Alpha is blended over white before the threshold: black at alpha 200 gives about 55 and
    // prints, at 100 about 155 and does not.
    const std::vector<Case> cases = {
        {qRgba(0, 0, 0, 255), true},        {qRgba(127, 127, 127, 255), true},
        {qRgba(128, 128, 128, 255), false}, {qRgba(255, 0, 0, 255), true}, // luminance 76
        {qRgba(0, 255, 0, 255), false},                                    // 150
        {qRgba(0, 0, 0, 0), false},                                        // transparent over white: white, not black
        {qRgba(0, 0, 0, 200), true},                                       // mostly opaque black
        {qRgba(0, 0, 0, 100), false},                                      // faint black over white
    };
    for (const Case &c : cases) {
        QImage image(1, 1, QImage::Format_ARGB32);
        image.setPixel(0, 0, c.pixel);
        const QByteArray block = EscPosEncoder::rasterBlock(image);
        ASSERT_EQ(block.size(), 9);
        EXPECT_EQ(static_cast<unsigned char>(block[8]), c.black ? 0x80 : 0x00) << std::hex << c.pixel;
    }
    // Most significant bit leftmost, in every format the renderers and logos use.
    QImage gray(9, 1, QImage::Format_Grayscale8);
    gray.fill(255);
    gray.setPixel(1, 0, qRgb(0, 0, 0));
    // Nine dots take two bytes: dot 1 is 0x40 in the first, dot 8 opens the second as 0x80.
    gray.setPixel(8, 0, qRgb(0, 0, 0));
    EXPECT_EQ(EscPosEncoder::rasterBlock(gray).mid(8), bytes({0x40, 0x80}));
    EXPECT_EQ(EscPosEncoder::rasterBlock(gray.convertToFormat(QImage::Format_Mono)).mid(8), bytes({0x40, 0x80}));
    EXPECT_THROW(EscPosEncoder::rasterBlock(QImage()), std::invalid_argument);
    // The header has two bytes for the height, at most 65535 rows.
    EXPECT_THROW(EscPosEncoder::rasterBlock(QImage(1, 70000, QImage::Format_RGB32)), std::invalid_argument);
}

TEST(EscPosEncoderTest, commandsHaveTheirExactBytes) {
    EscPosEncoder out;
    // A feed has one count byte, so 300 is split into 255 and 45. The separator goes back to left
    // alignment before its 47 hyphens, ending the align(right) set here.
    out.codeTable().align(EscPosEncoder::Alignment::right).feed(300).separator(EscPosEncoder::Separator::hyphens);
    const QByteArray expected =
        bytes({0x1B, 't', 37, 0x1B, 'a', 2, 0x1B, 'd', 255, 0x1B, 'd', 45, 0x1B, 'a', 0}) + QByteArray(47, '-') + "\n";
    EXPECT_EQ(out.bytes(), expected);
    EXPECT_EQ(EscPosEncoder::cut(), QByteArray(5, '\n') + bytes({0x1D, 'V', '0'}));
    EXPECT_EQ(EscPosEncoder().textLine(QStringLiteral("Café ok")).bytes(), QByteArray("Caf? ok\n"));

    const QByteArray qr = EscPosEncoder().qrCode("AB").bytes();
    // The store command's length counts three parameter bytes plus the data: 3 + 2 for "AB" gives
    // 5.
    const QByteArray expectedQr = bytes({0x1B, 'a', 1,                               // centre
                                         0x1D, '(', 'k', 3, 0, 49, 67, 6,            // module size 6
                                         0x1D, '(', 'k', 3, 0, 49, 69, 49,           // level M
                                         0x1D, '(', 'k', 5, 0, 49, 80, 48, 'A', 'B', // store
                                         0x1D, '(', 'k', 3, 0, 49, 82, 48,           // size information
                                         0x1D, '(', 'k', 3, 0, 49, 81, 48});         // print
    EXPECT_EQ(qr, expectedQr);
    EXPECT_THROW(EscPosEncoder().qrCode(QByteArray()), std::invalid_argument);
    EXPECT_THROW(EscPosEncoder().qrCode(QByteArray(7090, 'A')), std::invalid_argument);
}

} // namespace
