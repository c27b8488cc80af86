/*
 * Encodes text as a grid of dark and light modules and paints that grid as an image; render takes
 * its grid from modules and passes an empty one on as a null image.
 */
#include "core/utils/qr_code_image.h"

#include <QPainter>

#include <qrencode.h>

#include <memory>

namespace tallyra {

std::vector<std::vector<bool>> QrCodeImage::modules(const QString &text) {
    const QByteArray utf8 = text.toUtf8();
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(QRcode_encodeString8bit(utf8.constData(), 0, QR_ECLEVEL_L),
                                                         &QRcode_free);
    if (!code)
        return {};
    std::vector<std::vector<bool>> rows(std::size_t(code->width), std::vector<bool>(std::size_t(code->width)));
    // libqrencode keeps one byte per module, row after row; only its lowest bit tells dark from
    // light, the others describe the module's role.
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            rows[std::size_t(y)][std::size_t(x)] = code->data[y * code->width + x] & 1;
    return rows;
}

QImage QrCodeImage::render(const QString &text, int side, int margin) {
    const auto rows = modules(text);
    if (rows.empty() || side <= 2 * margin)
        return {};
    const int count = int(rows.size());
    // Whole-pixel modules keep the code crisp for scanners; the code is centred, leaving at least the margin.
    const int cell = (side - 2 * margin) / count;
    if (cell < 1)
        return {};
    // For side 200, margin 10 and 21 modules, cell is 180 / 21 = 8 and offset is (200 - 168) / 2 =
    // 16.
    const int offset = (side - cell * count) / 2;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < count; ++y)
        for (int x = 0; x < count; ++x)
            if (rows[std::size_t(y)][std::size_t(x)])
                painter.fillRect(offset + x * cell, offset + y * cell, cell, cell, Qt::black);
    painter.end();
    return image;
}

} // namespace tallyra
