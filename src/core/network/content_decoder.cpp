/*
 * Undoes the compression named in a Content-Encoding header. The header is split into codings,
 * which are removed from last to first, each by a zlib loop that grows its output in chunks. After
 * every chunk the size and the expansion ratio are checked, so an oversized body is given up
 * early. Failures leave as ContentDecodingError with a kind.
 */
#include "core/network/content_decoder.h"

#include <QList>

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace tallyra {

namespace {

using Kind = ContentDecodingError::Kind;

// The codings in the order they were applied, without "identity".
QList<QByteArray> codings(const QByteArray &contentEncoding) {
    // "gzip, Identity" gives just "gzip"; an empty header gives an empty list.
    QList<QByteArray> list;
    for (const QByteArray &part : contentEncoding.split(',')) {
        const QByteArray coding = part.trimmed().toLower();
        if (!coding.isEmpty() && coding != "identity")
            list.push_back(coding);
    }
    return list;
}

// Ties inflateEnd() to scope, so the throws in inflateInto() do not leak zlib's state. If the
// setup fails, the constructor throws and the destructor does not run.
class Inflater {
public:
    explicit Inflater(int windowBits) {
        if (inflateInit2(&m_stream, windowBits) != Z_OK)
            throw ContentDecodingError(Kind::broken, "the unpacker could not be set up");
    }
    ~Inflater() { inflateEnd(&m_stream); }
    Inflater(const Inflater &) = delete;
    Inflater &operator=(const Inflater &) = delete;

    z_stream &stream() { return m_stream; }

private:
    // Zeroed because zlib reads the allocator fields during setup; null selects its own
    // allocators.
    z_stream m_stream{};
};

constexpr qsizetype chunk = 256 * 1024;

// Unpacks one zlib, gzip (`windowBits` 15 + 32 reads either) or raw deflate (-15) stream. A gzip body may hold
// several members one after another. False when the stream's first bytes are not of that form.
bool inflateInto(const QByteArray &body, int windowBits, const ContentDecoder::Limits &limits, QByteArray &out) {
    Inflater inflater(windowBits);
    z_stream &stream = inflater.stream();
    const auto *input = reinterpret_cast<const Bytef *>(body.constData());
    qsizetype consumed = 0;
    bool first = true;
    out.clear();
    // Only a first guess at the size, capped at 64 MiB: a 100 KiB body reserves 400 + 256 = 656
    // KiB.
    out.reserve(std::min<qsizetype>(qsizetype(body.size()) * 4 + chunk, qsizetype(64) * 1024 * 1024));
    for (;;) {
        stream.next_in = const_cast<Bytef *>(input + consumed);
        const qsizetype left = body.size() - consumed;
        stream.avail_in = uInt(std::min<qsizetype>(left, INT_MAX));
        const qsizetype start = out.size();
        if (out.capacity() < start + chunk)
            out.reserve(std::max(out.capacity() * 2, start + chunk));
        // Opens one chunk for zlib to write into; the resize after inflate() cuts off the part it
        // left unused.
        out.resize(start + chunk);
        stream.next_out = reinterpret_cast<Bytef *>(out.data() + start);
        stream.avail_out = uInt(chunk);
        const int result = inflate(&stream, Z_NO_FLUSH);
        consumed += qsizetype(left - qsizetype(stream.avail_in));
        out.resize(start + (chunk - qsizetype(stream.avail_out)));
        // An error before any output means the header did not match, which lets the caller try
        // another form. Later errors throw.
        if (result == Z_DATA_ERROR && first && out.isEmpty())
            return false;
        first = false;
        if (result == Z_NEED_DICT || result == Z_DATA_ERROR || result == Z_MEM_ERROR)
            throw ContentDecodingError(Kind::broken, "the compressed answer is damaged");
        // Checked once per round, so the output passes the limit by at most one chunk.
        if (out.size() > limits.maxBytes)
            throw ContentDecodingError(Kind::tooLarge, "the answer unpacks past its size limit");
        // Small outputs are exempt. With a maxRatio of 100 and 1000 bytes read, more than 100000
        // bytes out is refused. Neither count restarts at a new gzip member, so the limits cover
        // the whole body.
        if (out.size() > limits.ratioCheckFrom &&
            double(out.size()) > limits.maxRatio * double(std::max<qsizetype>(consumed, 1)))
            throw ContentDecodingError(Kind::bomb, "the answer unpacks far beyond its size");
        if (result == Z_STREAM_END) {
            if (consumed == body.size())
                return true;
            // Another gzip member follows; anything else after the end is damage.
            if (windowBits != 15 + 32 || inflateReset(&stream) != Z_OK)
                throw ContentDecodingError(Kind::broken, "the compressed answer has data past its end");
            continue;
        }
        // No progress with all input read: the stream was cut short.
        if (result == Z_BUF_ERROR || (consumed == body.size() && stream.avail_out != 0))
            throw ContentDecodingError(Kind::broken, "the compressed answer is cut short");
    }
}

QByteArray decodeOne(const QByteArray &body, const QByteArray &coding, const ContentDecoder::Limits &limits) {
    QByteArray out;
    if (coding == "gzip" || coding == "x-gzip") {
        if (!inflateInto(body, 15 + 32, limits, out))
            throw ContentDecodingError(Kind::broken, "the compressed answer is damaged");
        return out;
    }
    // The second attempt starts from the first byte, since inflateInto() clears the output and
    // sets up a new stream.
    if (coding == "deflate") {
        // Meant to be the zlib form; some servers send the raw stream.
        if (!inflateInto(body, 15, limits, out) && !inflateInto(body, -15, limits, out))
            throw ContentDecodingError(Kind::broken, "the compressed answer is damaged");
        return out;
    }
    throw ContentDecodingError(Kind::unsupported, "the answer is compressed in a way the register does not read");
}

} // namespace

bool ContentDecoder::isEncoded(const QByteArray &contentEncoding) {
    return !codings(contentEncoding).isEmpty();
}

QByteArray ContentDecoder::decode(const QByteArray &body, const QByteArray &contentEncoding, const Limits &limits) {
    const QList<QByteArray> applied = codings(contentEncoding);
    // An empty body is returned as it is even when a coding is named, since the unpacker would
    // report it as cut short.
    if (applied.isEmpty() || body.isEmpty())
        return body;
    QByteArray result = body;
    // Codings are listed in the order applied, so "deflate, gzip" is unpacked as gzip first. The
    // limits apply to each layer separately, with the ratio measured against that layer's input.
    for (auto coding = applied.crbegin(); coding != applied.crend(); ++coding)
        result = decodeOne(result, *coding, limits);
    return result;
}

} // namespace tallyra
