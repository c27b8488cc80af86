#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstddef>
#include <map>
#include <optional>
#include <vector>

namespace tallyra::test {

// A captured ESC/POS stream read back the way an 80 mm receipt printer would print it: every raster stacked in
// place on one paper image (576 dots wide, text lines and QR codes drawn too, cuts marked by a dashed line), with
// the QR codes' stored data and the text lines kept for checks.
struct DecodedTicket {
    struct Raster {
        QImage image; // black on white, as the printer prints it
        int top = 0;  // on the paper
    };

    std::optional<int> codeTable; // the last ESC t
    std::vector<Raster> rasters;
    std::vector<QByteArray> qrCodes; // the data of each printed QR code
    std::vector<QByteArray> textLines;
    std::vector<int> cutRows; // where the paper was cut
    QImage paper;

    bool saveTo(const QString &path) const { return paper.save(path, "PNG"); }
};

// Throws std::runtime_error naming the offset of a byte it does not know or a command cut short.
DecodedTicket decodeEscPos(const QByteArray &stream);

// Whether the ticket prints this picture (a ticket row painted by TicketRenderer) as one of its rasters, dot for
// dot as the printer would print it.
bool printsPicture(const DecodedTicket &ticket, const QImage &picture);
// Which of the ticket's rasters first prints that picture, in paper order; none when no raster does.
std::optional<std::size_t> pictureIndex(const DecodedTicket &ticket, const QImage &picture);

// The fields of a tag-length-value text (the e-invoice QR code's Base64 decoded), by tag; throws when malformed.
std::vector<std::pair<int, QByteArray>> readTlvFields(const QByteArray &bytes);
// The fields of a ticket's one e-invoice QR code by tag; throws when the ticket has not exactly one.
std::map<int, QByteArray> qrCodeFields(const DecodedTicket &ticket);

} // namespace tallyra::test
