#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tallyra::bridge {

constexpr std::uint8_t frameStart = 0x01;
constexpr std::uint8_t negativeAcknowledgement = 0x15;
constexpr std::size_t requestSize = 36;
constexpr std::size_t maxReplyBodyLength = 200;

// `digits` (only its last 12 characters count) as 12 packed BCD digits, most significant first.
void pack_amount_bcd(std::string_view digits, std::uint8_t (&packed)[6]);
// The reference as 16 ASCII digits: "1" when empty, the last 16 characters, left-padded with '0'.
void format_reference(std::string_view digits, char (&formatted)[16]);
void build_terminal_request(std::string_view amountDigits, std::string_view referenceDigits,
                            std::uint8_t (&request)[requestSize]);

enum class FrameCheck { notFrame, incomplete, frame };

struct FrameCheckResult {
    FrameCheck kind = FrameCheck::notFrame;
    std::size_t length = 0; // the whole frame, start and check byte included; set for a frame only
};

// Judges the bytes at the start of `data` (`available` of them are there).
FrameCheckResult check_reply_frame(const std::uint8_t *data, std::size_t available);

// The terminal's result code in a frame's body: 0x27, a count of 2 to 4, then that many ASCII digits.
std::optional<int> find_result_code(const std::uint8_t *body, std::size_t length);

bool isApprovedResultCode(int code);

// What a status byte does to a sale or to a test.
enum class StatusAction { endWithStatus, endAnswered, ignore, pending };
StatusAction saleStatusAction(std::uint8_t status);
StatusAction testStatusAction(std::uint8_t status);

} // namespace tallyra::bridge
