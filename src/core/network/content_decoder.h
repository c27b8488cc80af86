#pragma once

#include <QByteArray>

#include <cstdint>
#include <stdexcept>

namespace tallyra {

class ContentDecodingError : public std::runtime_error {
public:
    enum class Kind {
        unsupported, // a compression the register never asks for
        broken,      // a stream cut short or damaged
        bomb,        // inflates far beyond its size once past the ratio check
        tooLarge,    // inflates past the caller's limit
    };

    ContentDecodingError(Kind kind, const char *what)
        : std::runtime_error(what)
        , m_kind(kind) {}
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// The compressions the register takes in answers, and their unpacking. The register asks for gzip and deflate
// only and unpacks them itself: Qt 6.4's own unpacking, which also offers brotli and zstd, cut a brotli answer of
// a few megabytes short at 4 MiB without reporting an error.
class ContentDecoder {
public:
    // The request's Accept-Encoding.
    static constexpr const char *acceptEncoding = "gzip, deflate";

    struct Limits {
        // Up to this many unpacked bytes any ratio is taken (a catalogue compresses very well); past it an answer
        // that unpacks to more than `maxRatio` times what it consumed of its body is a compression bomb.
        std::int64_t ratioCheckFrom = std::int64_t(256) * 1024 * 1024;
        double maxRatio = 40;
        // Past this many unpacked bytes the answer is refused as too large.
        std::int64_t maxBytes = INT64_MAX;
    };

    // Whether a body with this Content-Encoding needs unpacking.
    static bool isEncoded(const QByteArray &contentEncoding);
    // The body as it was before the codings its Content-Encoding names ("gzip", "x-gzip" or "deflate", the zlib
    // form or the raw one; "identity" and none leave it as it is). Throws ContentDecodingError.
    static QByteArray decode(const QByteArray &body, const QByteArray &contentEncoding, const Limits &limits);
};

} // namespace tallyra
