/*
 * Reads the command by walking the arguments as one line of text, character by character, without
 * ever building that line. The first whole word sale or test, wherever it stands, sets the mode.
 * The numbers are then taken from just behind it: the port, and for a sale also the amount and the
 * reference. Text after the last number read is ignored.
 */
#include "command_line.h"

#include "decimal_text.h"

namespace tallyra::bridge {

namespace {

// Walks the arguments as if they were joined by blanks; '\0' marks the end of the line.
class LineCursor {
public:
    explicit LineCursor(ArgumentList arguments)
        : m_arguments(arguments) {}

    char peek() const {
        if (m_item >= m_arguments.count) {
            return '\0';
        }
        const char c = m_arguments.items[m_item][m_offset];
        if (c != '\0') {
            return c;
        }
        // The end of an argument reads as a blank while another follows, so an empty argument in
        // between adds just one more blank.
        return m_item + 1 < m_arguments.count ? ' ' : '\0';
    }

    void advance() {
        if (m_item >= m_arguments.count) {
            return;
        }
        if (m_arguments.items[m_item][m_offset] != '\0') {
            ++m_offset;
        } else if (m_item + 1 < m_arguments.count) {
            ++m_item;
            m_offset = 0;
        }
    }

    bool atEnd() const { return peek() == '\0'; }

private:
    ArgumentList m_arguments;
    int m_item = 0;
    int m_offset = 0;
};

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}
bool isWordBoundary(char c) {
    return isBlank(c) || c == '"' || c == '\0';
}

// Matches `word` at the cursor followed by a word boundary; on a match the cursor moves past the word.
bool matchWord(LineCursor &cursor, std::string_view word) {
    // The copy lets a mismatch leave the caller's cursor in place: "sales" matches four letters,
    // then fails at the boundary.
    LineCursor probe = cursor;
    for (char expected : word) {
        if (probe.peek() != expected) {
            return false;
        }
        probe.advance();
    }
    if (!isWordBoundary(probe.peek())) {
        return false;
    }
    cursor = probe;
    return true;
}

void skipBlanks(LineCursor &cursor) {
    while (isBlank(cursor.peek())) {
        cursor.advance();
    }
}

// Copies the run of digits at the cursor; false when it is longer than `capacity`.
bool copyDigits(LineCursor &cursor, char *target, std::size_t capacity, std::size_t &length) {
    length = 0;
    while (isDigit(cursor.peek())) {
        // Checked before storing, so exactly `capacity` digits still pass; target needs one byte
        // more for the terminator.
        if (length == capacity) {
            return false;
        }
        target[length++] = cursor.peek();
        cursor.advance();
    }
    target[length] = '\0';
    return true;
}

int readPort(LineCursor &cursor) {
    skipBlanks(cursor);
    if (!isDigit(cursor.peek())) {
        return 0;
    }
    int value = 0;
    bool tooLarge = false;
    while (isDigit(cursor.peek())) {
        if (!tooLarge) {
            value = value * 10 + (cursor.peek() - '0');
            // Adding stops past 255, so value cannot overflow, yet the remaining digits are
            // consumed: 2567 gives 0 with the cursor behind the 7.
            tooLarge = value > 255;
        }
        cursor.advance();
    }
    return tooLarge ? 0 : value;
}

} // namespace

ParsedCommand parse_command_line(ArgumentList arguments) {
    ParsedCommand command;
    LineCursor cursor(arguments);

    bool wordStart = true;
    while (!cursor.atEnd()) {
        if (wordStart) {
            if (matchWord(cursor, "sale")) {
                command.mode = 1;
                break;
            }
            if (matchWord(cursor, "test")) {
                command.mode = 0;
                break;
            }
        }
        const char c = cursor.peek();
        // A word starts only after a blank or a quote, so the sale in "presale" is passed over.
        wordStart = isBlank(c) || c == '"';
        cursor.advance();
    }
    if (command.mode == -1) {
        return command;
    }

    command.port = readPort(cursor);
    if (command.mode == 0) {
        return command;
    }

    skipBlanks(cursor);
    if (!copyDigits(cursor, command.amount, ParsedCommand::maxAmountDigits, command.amountLength) ||
        command.amountLength == 0) {
        command.mode = -1;
        return command;
    }
    skipBlanks(cursor);
    // Unlike the amount, the reference may be missing; only more than 16 digits make the command
    // invalid.
    if (!copyDigits(cursor, command.reference, ParsedCommand::maxReferenceDigits, command.referenceLength)) {
        command.mode = -1;
    }
    return command;
}

} // namespace tallyra::bridge
