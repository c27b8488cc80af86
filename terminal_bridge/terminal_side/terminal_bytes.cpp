/*
 * Makes the terminal's replies and takes apart what the bridge sends, mirroring the bridge's own
 * frame code. Replies are built from a body by frame and can be joined with concat. In the other
 * direction, received bytes are collected in a buffer, takeFrames cuts complete frames off its
 * front, and readRequest extracts the amount and reference from one of them. The layout is written
 * out again here, so a change to the request in the bridge must be repeated in readRequest.
 */
#include "terminal_bytes.h"

#include "terminal_frames.h"

#include <algorithm>
#include <cstdio>

namespace tallyra::bridge::test {

// Sized first and filled in place: GCC 12 at -O3 takes an insert behind a braced list for an overflow.
Bytes frame(const Bytes &body, std::uint8_t second) {
    Bytes bytes(body.size() + 4);
    bytes[0] = frameStart;
    bytes[1] = second;
    // One byte holds the length, so it matches only bodies of up to 255 bytes; the bridge's
    // check_reply_frame accepts 1 to 200.
    bytes[2] = static_cast<std::uint8_t>(body.size());
    std::copy(body.begin(), body.end(), bytes.begin() + 3);
    std::uint8_t check = 0;
    for (std::size_t i = 1; i + 1 < bytes.size(); ++i) {
        check ^= bytes[i];
    }
    bytes.back() = check;
    return bytes;
}

// "51" becomes the body 27 02 35 31 and the frame 01 00 04 27 02 35 31 25.
Bytes resultCodeFrame(const std::string &digits) {
    Bytes body(digits.size() + 2);
    body[0] = 0x27;
    body[1] = static_cast<std::uint8_t>(digits.size());
    std::copy(digits.begin(), digits.end(), body.begin() + 2);
    return frame(body);
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes &part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Characters that are not hex digits are skipped, even between the two halves of a byte, so "01
// 0A" and "010A" give the same bytes. A single digit left over at the end is dropped.
Bytes fromHex(const std::string &hex) {
    Bytes bytes;
    unsigned value = 0;
    int nibbles = 0;
    for (char c : hex) {
        int digit = -1;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        }
        if (digit < 0) {
            continue;
        }
        value = value * 16 + static_cast<unsigned>(digit);
        if (++nibbles == 2) {
            bytes.push_back(static_cast<std::uint8_t>(value));
            value = 0;
            nibbles = 0;
        }
    }
    return bytes;
}

std::string toHex(const std::uint8_t *data, std::size_t size) {
    std::string text;
    // Room for a space, two digits and the closing zero.
    char part[4];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(part, sizeof part, i == 0 ? "%02X" : " %02X", data[i]);
        text += part;
    }
    return text;
}

std::vector<ReadFrame> takeFrames(Bytes &pending, Bytes &stray) {
    std::vector<ReadFrame> frames;
    std::size_t at = 0;
    while (at < pending.size()) {
        if (pending[at] != frameStart) {
            stray.push_back(pending[at++]);
            continue;
        }
        if (pending.size() - at < 3) {
            break;
        }
        // The length byte is taken as it is, up to 255, without the bridge's limit of 200 for
        // replies.
        const std::size_t length = std::size_t{pending[at + 2]} + 4;
        // A total of 4 means a length byte of 0. Only the start byte is given up, and the scan
        // resumes right behind it.
        if (length == 4) {
            stray.push_back(pending[at++]);
            continue;
        }
        if (pending.size() - at < length) {
            break;
        }
        ReadFrame read;
        read.bytes.assign(pending.begin() + static_cast<std::ptrdiff_t>(at),
                          pending.begin() + static_cast<std::ptrdiff_t>(at + length));
        std::uint8_t check = 0;
        for (std::size_t i = 1; i + 1 < length; ++i) {
            check ^= read.bytes[i];
        }
        // Unlike the bridge's reply check, a frame with a wrong check byte is still taken off and
        // returned, marked, so the caller can decide what to do with it.
        read.checkOk = check == read.bytes.back();
        frames.push_back(std::move(read));
        at += length;
    }
    // Whatever made the loop stop early, an incomplete frame, now stands at the front and is
    // completed by bytes appended later.
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(at));
    return frames;
}

std::optional<RequestFields> readRequest(const Bytes &frame) {
    static const Bytes amountTag{frameStart, 0x00, 32, 0xFF, 0x01, 0x00, 0xDF, 0x04, 0x06};
    static const Bytes referenceTag{0xDF, 0x81, 0x10};
    // The size is compared first, so the fixed offsets below stay inside the frame. The check byte
    // is not tested here; takeFrames reports it.
    if (frame.size() != requestSize || !std::equal(amountTag.begin(), amountTag.end(), frame.begin()) ||
        !std::equal(referenceTag.begin(), referenceTag.end(), frame.begin() + 15)) {
        return std::nullopt;
    }
    RequestFields fields;
    // Twelve packed decimal digits, most significant first.
    for (std::size_t i = 9; i < 15; ++i) {
        const int high = frame[i] >> 4;
        const int low = frame[i] & 0x0F;
        if (high > 9 || low > 9) {
            return std::nullopt;
        }
        // Each byte adds two decimal digits: 12 followed by 50 gives 12 * 100 + 50 = 1250. Twelve
        // digits fit easily in 64 bits.
        fields.amountInHalalas = fields.amountInHalalas * 100 + high * 10 + low;
    }
    fields.reference.assign(frame.begin() + 18, frame.begin() + 34);
    return fields;
}

} // namespace tallyra::bridge::test
