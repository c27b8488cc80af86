/*
 * Builds the 36-byte request for the terminal and judges the bytes that come back. In both
 * directions a frame is a start byte, a second byte, the body's length, the body and a check byte,
 * the XOR of everything between the start byte and itself. The reply reader calls
 * check_reply_frame first; a complete frame's body then goes to find_result_code in a sale, and a
 * two-byte 'E' body's status to saleStatusAction or testStatusAction. No state is kept between
 * calls, so the reader may judge the same bytes again as more arrive.
 */
#include "terminal_frames.h"

#include "decimal_text.h"

namespace tallyra::bridge {

namespace {

constexpr std::uint8_t resultCodeTag = 0x27;

// The last `width` characters of `digits`, left-padded with '0'.
void lastDigitsPadded(std::string_view digits, char *target, std::size_t width) {
    // Digits that don't fit are dropped from the front; this also keeps the subtraction below from
    // wrapping around.
    if (digits.size() > width) {
        digits.remove_prefix(digits.size() - width);
    }
    const std::size_t padding = width - digits.size();
    for (std::size_t i = 0; i < padding; ++i) {
        target[i] = '0';
    }
    for (std::size_t i = 0; i < digits.size(); ++i) {
        target[padding + i] = digits[i];
    }
}

} // namespace

// Two characters make one byte: "1250" is padded to "000000001250" and packed as 00 00 00 00 12
// 50. The characters must be decimal digits, as nothing here checks them.
void pack_amount_bcd(std::string_view digits, std::uint8_t (&packed)[6]) {
    char padded[12];
    lastDigitsPadded(digits, padded, sizeof padded);
    for (std::size_t i = 0; i < 6; ++i) {
        const auto high = static_cast<std::uint8_t>(padded[2 * i] - '0');
        const auto low = static_cast<std::uint8_t>(padded[2 * i + 1] - '0');
        packed[i] = static_cast<std::uint8_t>((high << 4) | (low & 0x0F));
    }
}

void format_reference(std::string_view digits, char (&formatted)[16]) {
    lastDigitsPadded(digits.empty() ? std::string_view("1") : digits, formatted, sizeof formatted);
}

void build_terminal_request(std::string_view amountDigits, std::string_view referenceDigits,
                            std::uint8_t (&request)[requestSize]) {
    std::uint8_t amount[6];
    pack_amount_bcd(amountDigits, amount);
    char reference[16];
    format_reference(referenceDigits, reference);

    // The third byte, 32, counts the bytes from index 3 to the 0x11 at index 34. A field of
    // another width would change it, requestSize and the offsets in readRequest.
    std::size_t at = 0;
    for (std::uint8_t b : {frameStart, std::uint8_t{0x00}, std::uint8_t{32}, std::uint8_t{0xFF}, std::uint8_t{0x01},
                           std::uint8_t{0x00}, std::uint8_t{0xDF}, std::uint8_t{0x04}, std::uint8_t{0x06}}) {
        request[at++] = b;
    }
    for (std::uint8_t b : amount) {
        request[at++] = b;
    }
    for (std::uint8_t b : {std::uint8_t{0xDF}, std::uint8_t{0x81}, std::uint8_t{0x10}}) {
        request[at++] = b;
    }
    for (char c : reference) {
        request[at++] = static_cast<std::uint8_t>(c);
    }
    request[at++] = 0x11;

    std::uint8_t check = 0;
    // Starts at 1 because the start byte is not part of the check; `at` is 35 here, the last index
    // of the request.
    for (std::size_t i = 1; i < at; ++i) {
        check ^= request[i];
    }
    request[at] = check;
}

FrameCheckResult check_reply_frame(const std::uint8_t *data, std::size_t available) {
    if (available == 0 || data[0] != frameStart) {
        return {FrameCheck::notFrame, 0};
    }
    // A length byte out of range rules the frame out as soon as it is there, even before a fourth byte.
    if (available < 3) {
        return {FrameCheck::incomplete, 0};
    }
    const std::size_t bodyLength = data[2];
    if (bodyLength == 0 || bodyLength > maxReplyBodyLength) {
        return {FrameCheck::notFrame, 0};
    }
    // Start byte, second byte, length byte and check byte make the 4: the status frame 01 00 02 45
    // 41 06 has a body of 2 and a length of 6.
    const std::size_t length = bodyLength + 4;
    if (available < length) {
        return {FrameCheck::incomplete, 0};
    }
    std::uint8_t check = 0;
    for (std::size_t i = 1; i < length - 1; ++i) {
        check ^= data[i];
    }
    // A wrong check byte gives notFrame, not a length to skip, so the caller moves on by one byte
    // and can still find a real frame that begins inside these bytes.
    if (check != data[length - 1]) {
        return {FrameCheck::notFrame, 0};
    }
    return {FrameCheck::frame, length};
}

std::optional<int> find_result_code(const std::uint8_t *body, std::size_t length) {
    for (std::size_t i = 0; i + 2 < length; ++i) {
        if (body[i] != resultCodeTag) {
            continue;
        }
        const std::size_t count = body[i + 1];
        // A candidate with an impossible count, or one running past the body, is passed over and
        // the search goes on at the next byte, since 0x27 may also occur as data. The body 27 02
        // 35 31 gives 51.
        if (count < 2 || count > 4 || i + 2 + count > length) {
            continue;
        }
        int code = 0;
        bool allDigits = true;
        for (std::size_t k = 0; k < count; ++k) {
            const std::uint8_t c = body[i + 2 + k];
            if (!isDigit(c)) {
                allDigits = false;
                break;
            }
            code = code * 10 + (c - '0');
        }
        if (allDigits) {
            return code;
        }
    }
    return std::nullopt;
}

bool isApprovedResultCode(int code) {
    return code == 0 || code == 1 || code == 3 || code == 7 || code == 87 || code == 89;
}

namespace {

// The cast matters where char is signed: '\x99' would be negative there and never equal the status
// 0x99. The view leaves out the literal's closing zero, so status 0 is in none of the sets.
bool isOneOf(std::uint8_t status, std::string_view set) {
    for (char c : set) {
        if (static_cast<std::uint8_t>(c) == status) {
            return true;
        }
    }
    return false;
}

// Statuses that end a sale at once, and the terminal's busy and waiting statuses.
constexpr std::string_view saleEndingStatuses = "RBUHpefuw\x99"
                                                "bcVaq";
constexpr std::string_view busyStatuses = "ACFMPXz";
constexpr std::string_view waitingStatuses = "D9G";

} // namespace

StatusAction saleStatusAction(std::uint8_t status) {
    if (isOneOf(status, saleEndingStatuses)) {
        return StatusAction::endWithStatus;
    }
    if (isOneOf(status, busyStatuses) || isOneOf(status, waitingStatuses)) {
        return StatusAction::ignore;
    }
    return StatusAction::pending;
}

// The busy statuses that a sale ignores are enough to end a test, as they show that the terminal
// answers. The waiting ones only stay pending here.
StatusAction testStatusAction(std::uint8_t status) {
    if (status == 0 || isOneOf(status, busyStatuses)) {
        return StatusAction::endAnswered;
    }
    return StatusAction::pending;
}

} // namespace tallyra::bridge
