#pragma once

#include <QImage>
#include <QString>

#include <vector>

namespace tallyra {

// QR codes drawn with libqrencode: automatic version, low error correction, black square modules on white.
class QrCodeImage {
public:
    // The modules of `text` as rows of dark (true) and light cells; empty when the text cannot be encoded.
    static std::vector<std::vector<bool>> modules(const QString &text);
    // A square image of `side` pixels with `margin` white pixels around the code; a null image when the text
    // cannot be encoded.
    static QImage render(const QString &text, int side, int margin);
};

} // namespace tallyra
