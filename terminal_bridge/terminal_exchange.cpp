#include "terminal_exchange.h"

#include "terminal_frames.h"

namespace tallyra::bridge {

namespace {

struct ReplyState {
    bool sale = false;
    bool hasPending = false;
    std::uint8_t pending = 0;
    bool negativeAcknowledgementSeen = false;
    // The bytes before this are judged for good: received bytes never change, and acting on a frame again would
    // leave the state as it is.
    std::size_t scanned = 0;
    bool ended = false;
    std::int32_t result = 0;

    void end(std::int32_t value) {
        ended = true;
        result = value;
    }
    void setPending(std::uint8_t status) {
        hasPending = true;
        pending = status;
    }
    // A sale is approved only by a result code: a pending status 0 in a sale means nothing came back, any other
    // one that the terminal had not decided yet.
    std::int32_t pendingResult() const {
        if (!sale) {
            return pending;
        }
        return pending == 0 ? noReply : noDecision;
    }
};

bool isStatusFrame(const std::uint8_t *body, std::size_t length) {
    return length == 2 && body[0] == 'E';
}

void actOnSaleFrame(ReplyState &state, const std::uint8_t *body, std::size_t length) {
    if (const auto code = find_result_code(body, length)) {
        state.end(isApprovedResultCode(*code) ? 0 : *code);
        return;
    }
    if (!isStatusFrame(body, length)) {
        return;
    }
    const std::uint8_t status = body[1];
    switch (saleStatusAction(status)) {
    case StatusAction::endWithStatus:
        state.end(status);
        break;
    case StatusAction::pending:
        state.setPending(status);
        break;
    case StatusAction::endAnswered:
    case StatusAction::ignore:
        break;
    }
}

void actOnTestFrame(ReplyState &state, const std::uint8_t *body, std::size_t length) {
    if (isStatusFrame(body, length)) {
        if (testStatusAction(body[1]) == StatusAction::endAnswered) {
            state.end(0);
        } else {
            state.setPending(body[1]);
        }
        return;
    }
    if (length > 2 || body[0] == 0) {
        state.end(0);
        return;
    }
    state.setPending(body[0]);
}

std::int32_t rawResult(const ReceiveBuffer &buffer, bool sale) {
    if (buffer.count == 0) {
        return noReply;
    }
    std::int32_t value = buffer.bytes[0];
    if (buffer.count >= 2) {
        value += 256 * buffer.bytes[1];
    }
    if (value == 0) {
        return zeroReply;
    }
    // Read as a number these bytes could pass for a refusal code, while a sale they belong to may have gone through.
    return sale ? noDecision : value;
}

// Acts on each frame completed since the last pass, from where the scan stopped at an incomplete frame.
void examine(ReplyState &state, const ReceiveBuffer &buffer) {
    std::size_t &at = state.scanned;
    while (at < buffer.count && !state.ended) {
        const FrameCheckResult check = check_reply_frame(buffer.bytes + at, buffer.count - at);
        if (check.kind == FrameCheck::incomplete) {
            return;
        }
        if (check.kind == FrameCheck::notFrame) {
            if (buffer.bytes[at] == negativeAcknowledgement) {
                state.negativeAcknowledgementSeen = true;
            }
            ++at;
            continue;
        }
        const std::uint8_t *body = buffer.bytes + at + 3;
        const std::size_t bodyLength = check.length - 4;
        if (state.sale) {
            actOnSaleFrame(state, body, bodyLength);
        } else {
            actOnTestFrame(state, body, bodyLength);
        }
        at += check.length;
    }
}

std::int32_t readReplies(SerialPort &port, MonotonicClock &clock, ReceiveBuffer &buffer, std::uint32_t timeLimitMs,
                         bool sale) {
    ReplyState state;
    state.sale = sale;
    buffer.count = 0;
    const std::uint64_t start = clock.milliseconds();
    for (;;) {
        const std::uint64_t passTime = clock.milliseconds();
        examine(state, buffer);
        if (state.ended) {
            return state.result;
        }
        // Elapsed time, never an absolute deadline, so a wrapping or jumping tick cannot cut the wait short.
        if (passTime - start >= timeLimitMs) {
            if (state.hasPending) {
                return state.pendingResult();
            }
            return state.negativeAcknowledgementSeen ? onlyNegativeAcknowledgements : rawResult(buffer, sale);
        }
        if (buffer.count == ReceiveBuffer::capacity) {
            return state.hasPending ? state.pendingResult() : rawResult(buffer, sale);
        }
        port.clearErrors();
        const std::size_t free = ReceiveBuffer::capacity - buffer.count;
        const std::size_t received = port.read(buffer.bytes + buffer.count, free);
        buffer.count += received < free ? received : free;
    }
}

} // namespace

std::int32_t read_sale_reply(SerialPort &port, MonotonicClock &clock, ReceiveBuffer &buffer,
                             std::uint32_t timeLimitMs) {
    return readReplies(port, clock, buffer, timeLimitMs, true);
}

std::int32_t read_test_reply(SerialPort &port, MonotonicClock &clock, ReceiveBuffer &buffer,
                             std::uint32_t timeLimitMs) {
    return readReplies(port, clock, buffer, timeLimitMs, false);
}

std::int32_t run_terminal_exchange(SerialPort &port, MonotonicClock &clock, ReceiveBuffer &buffer,
                                   std::string_view amountDigits, std::string_view referenceDigits,
                                   std::uint32_t timeLimitMs, bool sale) {
    std::uint8_t request[requestSize];
    build_terminal_request(amountDigits, referenceDigits, request);
    port.clearErrors();
    port.purgeReceive();
    if (port.write(request, requestSize) != static_cast<int>(requestSize)) {
        return writeFailed;
    }
    return sale ? read_sale_reply(port, clock, buffer, timeLimitMs) : read_test_reply(port, clock, buffer, timeLimitMs);
}

} // namespace tallyra::bridge
