#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

// What a card terminal sends and reads on its line, as the tests and the card-terminal simulator play it.
namespace tallyra::bridge::test {

using Bytes = std::vector<std::uint8_t>;

// A reply frame around `body`, with its check byte.
Bytes frame(const Bytes &body, std::uint8_t second = 0x00);

inline Bytes statusFrame(std::uint8_t status) {
    return frame({'E', status});
}

// The terminal's result code: "00" approves, "51" declines, ...
Bytes resultCodeFrame(const std::string &digits);

Bytes concat(std::initializer_list<Bytes> parts);

Bytes fromHex(const std::string &hex);
std::string toHex(const std::uint8_t *data, std::size_t size);
inline std::string toHex(const Bytes &bytes) {
    return toHex(bytes.data(), bytes.size());
}

// A frame read from the line: whether its check byte holds, and its bytes from the start byte to the check byte.
struct ReadFrame {
    bool checkOk = false;
    Bytes bytes;
};

// Takes the frames at the front of `pending` off it as far as they are complete. Bytes before a frame's start
// byte, and a start byte whose length byte is 0, go to `stray`; an incomplete frame stays in `pending`.
std::vector<ReadFrame> takeFrames(Bytes &pending, Bytes &stray);

// The amount and reference of a sale or test request (the bridge's `build_terminal_request`).
struct RequestFields {
    std::int64_t amountInHalalas = 0;
    std::string reference; // 16 digits
};

// None when the frame is not laid out as a request.
std::optional<RequestFields> readRequest(const Bytes &frame);

} // namespace tallyra::bridge::test
