// Large answers packed each way a server may pack them: what the register asks for arrives whole, and what it
// never asks for fails with its reason instead of arriving cut short.
#include "core/network/content_decoder.h"
#include "core/network/http_service.h"
#include "core/network/network_exceptions.h"
#include "support/task_runner.h"
#include "support/test_server.h"

#include <gtest/gtest.h>

#include <brotli/encode.h>
#include <zlib.h>

#include <memory>
#include <string>

using namespace tallyra;
using namespace std::chrono_literals;
using tallyra::test::RecordedRequest;
using tallyra::test::runTask;
using tallyra::test::ScriptedResponse;
using tallyra::test::TestServer;

namespace {

// A catalogue-like JSON text of about `megabytes` MB that packs very well, as a real catalogue does, with the id
// of its last record.
struct Catalogue {
    std::string text;
    int lastId = 0;
};

Catalogue catalogueText(int megabytes) {
    const std::size_t target = std::size_t(megabytes) * 1000 * 1000;
    Catalogue catalogue{R"({"data":[)"};
    std::string &text = catalogue.text;
    for (int id = 1; text.size() < target; ++id) {
        if (id > 1)
            text += ',';
        text += R"({"id":)" + std::to_string(id) + R"(,"name":"Product )" + std::to_string(id) +
                R"(","l_name":"منتج","price":"12.50","unit":"piece","note":")" + std::string(400, 'x') + R"("})";
        catalogue.lastId = id;
    }
    text += "]}";
    return catalogue;
}

// zlib's deflate stream: `windowBits` 15 + 16 is gzip, 15 the zlib form, -15 the raw stream.
std::string deflated(const std::string &text, int windowBits) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 1, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string packed(deflateBound(&stream, uLong(text.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
    stream.avail_in = uInt(text.size());
    stream.next_out = reinterpret_cast<Bytef *>(packed.data());
    stream.avail_out = uInt(packed.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    packed.resize(stream.total_out);
    deflateEnd(&stream);
    return packed;
}

std::string brotli(const std::string &text) {
    std::size_t size = BrotliEncoderMaxCompressedSize(text.size());
    std::string packed(size, '\0');
    EXPECT_TRUE(BrotliEncoderCompress(1, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                                      reinterpret_cast<const uint8_t *>(text.data()), &size,
                                      reinterpret_cast<uint8_t *>(packed.data())));
    packed.resize(size);
    return packed;
}

// A zstd frame of stored (raw) blocks: valid zstd, made without the library.
std::string zstdStored(const std::string &text) {
    std::string frame("\x28\xB5\x2F\xFD", 4);
    frame += char(0x00);   // no content size, no checksum, a window descriptor follows
    frame += char(7 << 3); // a 128 KiB window
    constexpr std::size_t blockMax = 128 * 1024;
    for (std::size_t at = 0; at < text.size() || at == 0; at += blockMax) {
        const std::size_t size = std::min(blockMax, text.size() - at);
        const bool last = at + size >= text.size();
        const std::uint32_t header = (std::uint32_t(size) << 3) | (last ? 1u : 0u); // block type 0: raw
        frame += char(header & 0xFF);
        frame += char((header >> 8) & 0xFF);
        frame += char((header >> 16) & 0xFF);
        frame.append(text, at, size);
        if (last)
            break;
    }
    return frame;
}

std::string packed(const std::string &text, const std::string &coding) {
    if (coding == "gzip")
        return deflated(text, 15 + 16);
    if (coding == "deflate")
        return deflated(text, 15);
    if (coding == "deflate (raw)")
        return deflated(text, -15);
    if (coding == "br")
        return brotli(text);
    return zstdStored(text);
}

ScriptedResponse packedAnswer(const std::string &text, const std::string &coding) {
    ScriptedResponse answer = ScriptedResponse::text(200, packed(text, coding), "application/json");
    answer.headers = {{"Content-Encoding", coding == "deflate (raw)" ? "deflate" : coding}};
    return answer;
}

QCoro::Task<HttpResponse> get(HttpClient client, QString path) {
    auto request = client.get(path);
    co_return co_await std::move(request);
}

QCoro::Task<std::optional<NetworkExceptions>> failureOf(HttpClient client, QString path) {
    try {
        auto request = client.get(path);
        co_await std::move(request);
    } catch (...) {
        co_return NetworkExceptions::getClientException(std::current_exception());
    }
    co_return std::nullopt;
}

class HttpCompressionTest : public ::testing::Test {
protected:
    HttpService &service() {
        DeploymentSettings settings;
        settings.setServerBaseUrl(server.baseUrl());
        m_service = std::make_unique<HttpService>(settings, [] { return QString(); });
        return *m_service;
    }

    // The register reads the answer as the server built it: a cut one would not even parse.
    void expectWhole(const char *path, const Catalogue &catalogue) {
        const auto outcome = runTask(get(service().client(false), QString::fromLatin1(path)), 240s);
        ASSERT_TRUE(outcome.ok()) << outcome.error.value_or("timed out");
        const Json &data = outcome.value->body.at("data");
        EXPECT_EQ(data.size(), std::size_t(catalogue.lastId));
        EXPECT_EQ(data.back().at("id"), catalogue.lastId);
        EXPECT_EQ(data.back().at("note").get_ref<const std::string &>().size(), 400u);
    }

    TestServer server;

private:
    std::unique_ptr<HttpService> m_service;
};

} // namespace

// A server that packs in the first of brotli, zstd, gzip and deflate the request accepts: answers of 5 and
// 50 MB arrive whole. (Offering brotli, the platform cut such an answer at 4 MiB without an error.)
TEST_F(HttpCompressionTest, aServerThatPrefersBrotliSendsAnswersTheRegisterReadsWhole) {
    for (const int megabytes : {5, 50}) {
        SCOPED_TRACE(megabytes);
        const Catalogue catalogue = catalogueText(megabytes);
        server.route("GET", "/api/products", [&catalogue](const RecordedRequest &request) {
            const std::string offered = request.header("Accept-Encoding");
            for (const char *coding : {"br", "zstd", "gzip", "deflate"})
                if (offered.find(coding) != std::string::npos)
                    return packedAnswer(catalogue.text, coding);
            return ScriptedResponse::text(200, catalogue.text, "application/octet-stream");
        });
        expectWhole("/api/products", catalogue);
        EXPECT_EQ(server.requests().back().header("Accept-Encoding"), ContentDecoder::acceptEncoding);
    }
}

TEST_F(HttpCompressionTest, eachCodingTheRegisterAsksForArrivesWholeAndOthersFailWithTheirReason) {
    const Catalogue catalogue = catalogueText(5);
    const std::string &text = catalogue.text;
    for (const char *coding : {"gzip", "deflate", "deflate (raw)"}) {
        SCOPED_TRACE(coding);
        server.route("GET", "/answer", packedAnswer(text, coding));
        expectWhole("/answer", catalogue);
    }

    // A server that packs in a form the register never asked for.
    for (const char *coding : {"br", "zstd"}) {
        SCOPED_TRACE(coding);
        server.route("GET", "/answer", packedAnswer(text, coding));
        const auto failure = runTask(failureOf(service().client(false), QStringLiteral("/answer")), 120s);
        ASSERT_TRUE(failure.ok());
        EXPECT_EQ(*failure.value,
                  NetworkExceptions::defaultError(
                      QStringLiteral("The answer is compressed in a form the register does not read (%1)")
                          .arg(QString::fromLatin1(coding))));
    }

    // An answer cut short in its packed form fails as unreadable, never as a shorter answer.
    std::string gzip = packed(text, "gzip");
    gzip.resize(gzip.size() / 2);
    ScriptedResponse cut = ScriptedResponse::text(200, gzip, "application/json");
    cut.headers = {{"Content-Encoding", "gzip"}};
    server.route("GET", "/answer", cut);
    const auto failure = runTask(failureOf(service().client(false), QStringLiteral("/answer")), 120s);
    ASSERT_TRUE(failure.ok());
    EXPECT_EQ(*failure.value, NetworkExceptions::defaultError(QStringLiteral("The answer could not be read")));
}
