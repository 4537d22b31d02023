// The HTTP reply decoder on its own: results that do not depend on how the
// bytes were cut, and its bounds.
#include <gtest/gtest.h>

#include "fuzz/httpreply_entry.h"
#include "rbframework/http_reply_parser.h"
#include "support/fuzz_replay.h"

using rbf::HTTPReplyParser;
using rbf::HTTPCodes;
using State = HTTPReplyParser::State;

namespace {

// What one case demands of the decoder. A refused status line leaves status at 0, while a failure
// after that line keeps the status already read, such as 200.
struct Expected {
    State state;
    int error;
    int status;
    QByteArray content;
};

// Feeds the reply whole, byte by byte and cut in two at every place; every
// way must agree with the expected result.
void expectEveryCut(const QByteArray &reply, bool close, const Expected &e, qint64 bound = 1000,
                    qint64 headerBound = HTTPReplyParser::kMaxHeaderBytes)
{
    // An empty list feeds the reply whole, a list of n ones feeds it byte by byte. The round
    // parentheses matter: braces would make a list of the two numbers n and 1.
    std::vector<std::vector<qsizetype>> ways = {{}, std::vector<qsizetype>(size_t(reply.size()), 1)};
    // Starting at 1 and stopping before the size keeps both parts non-empty, so a reply of n bytes
    // is run n + 1 times in all.
    for (qsizetype cut = 1; cut < reply.size(); ++cut)
        ways.push_back({cut});
    for (const auto &pieces : ways) {
        const fuzzentries::HttpReplyOutcome r = fuzzentries::RunHttpReply(reply, bound, headerBound, pieces, close);
        SCOPED_TRACE(pieces.empty() ? std::string("whole") : "first piece " + std::to_string(pieces[0]));
        EXPECT_EQ(r.state, e.state);
        EXPECT_EQ(r.error, e.error);
        EXPECT_EQ(r.status, e.status);
        EXPECT_EQ(r.content, e.content);
        // Bytes already streamed out cannot be taken back, but a failed reply's content is
        // emptied, so the two need agree only when the reply has not failed.
        if (r.state != State::Failed) {
            EXPECT_EQ(r.streamed, r.content);
        }
    }
}

}  // namespace

TEST(HttpReplyParser, SameResultHoweverTheBytesAreCut)
{
    const QByteArray chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // With close false the result must follow from the bytes alone. With close true the end of the
    // connection can complete a body that has no length, or cut a reply short.
    struct Case {
        const char *name;
        QByteArray reply;
        bool close;
        Expected expected;
    };
    // These run with a content bound of 20. Chunks of A and A (10 + 10 bytes) just fit, while A
    // and B (10 + 11) fail at the second size line, before its data. The 19-digit length is above
    // 9223372036854775807, which has 19 digits too, so counting digits could not refuse it. A 304
    // reply is done at its blank line, whatever its Content-Length says.
    const Case cases[] = {
        {"length", "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhelloEXTRA", false, {State::Done, 0, 200, "hello"}},
        {"length, cut short",
         "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhel",
         true,
         {State::Failed, HTTPCodes::ConnectionClosed, 200, ""}},
        {"until close", "HTTP/1.0 200 OK\r\n\r\nbody\r\n", true, {State::Done, 0, 200, "body\r\n"}},
        {"until close, still open", "HTTP/1.0 200 OK\r\n\r\nbody", false, {State::Incomplete, 0, 200, "body"}},
        {"chunks with extension, CR-less ends and trailer",
         chunked + "3;x=y\r\nabc\n2\nde\r\n0\r\nX-T: 1\r\n\r\nignored",
         false,
         {State::Done, 0, 200, "abcde"}},
        {"interim replies",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 P\r\nX: y\r\n\r\nHTTP/1.0 404 No\r\n\r\n?",
         true,
         {State::Done, 0, 404, "?"}},
        {"no content", "HTTP/1.0 304 Not Modified\r\nContent-Length: 9\r\n\r\n", false, {State::Done, 0, 304, ""}},
        {"chunked named with a capital",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\nignored",
         false,
         {State::Done, 0, 200, "abc"}},
        {"length of 19 digits, past what a 64-bit count holds",
         "HTTP/1.0 200 OK\r\nContent-Length: 9999999999999999999\r\n\r\n",
         true,
         {State::Failed, HTTPCodes::BadReply, 200, ""}},
        {"chunk data without its line end",
         chunked + "2\r\nokX\r\n0\r\n\r\n",
         false,
         {State::Failed, HTTPCodes::BadReply, 200, ""}},
        {"chunk data with a lone CR",
         chunked + "2\r\nok\rX0\r\n\r\n",
         false,
         {State::Failed, HTTPCodes::BadReply, 200, ""}},
        {"status code with a sign", "HTTP/1.0 +20 OK\r\n\r\n", true, {State::Failed, HTTPCodes::BadReply, 0, ""}},
        {"status code below 100", "HTTP/1.0 099 OK\r\n\r\n", true, {State::Failed, HTTPCodes::BadReply, 0, ""}},
        {"length with a sign",
         "HTTP/1.0 200 OK\r\nContent-Length: +5\r\n\r\nhello",
         true,
         {State::Failed, HTTPCodes::BadReply, 200, ""}},
        {"body of the bound",
         "HTTP/1.0 200 OK\r\n\r\n" + QByteArray(20, 'b'),
         true,
         {State::Done, 0, 200, QByteArray(20, 'b')}},
        {"body past the bound",
         "HTTP/1.0 200 OK\r\n\r\n" + QByteArray(21, 'b'),
         true,
         {State::Failed, HTTPCodes::BadReply, 200, ""}},
        {"length past the bound",
         "HTTP/1.0 200 OK\r\nContent-Length: 21\r\n\r\n",
         false,
         {State::Failed, HTTPCodes::BadReply, 200, ""}},
        {"chunks past the bound",
         chunked + "A\r\n0123456789\r\nB\r\n",
         false,
         {State::Failed, HTTPCodes::BadReply, 200, ""}},
        {"chunks of the bound",
         chunked + "A\r\n0123456789\r\nA\r\n0123456789\r\n0\r\n\r\n",
         false,
         {State::Done, 0, 200, "01234567890123456789"}},
        {"chunk-size line too long",
         chunked + "1;" + QByteArray(HTTPReplyParser::kMaxChunkLineBytes, 'e'),
         false,
         {State::Failed, HTTPCodes::BadReply, 200, ""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectEveryCut(c.reply, c.close, c.expected, 20);
    }
}

// The header section's bound holds the status lines, fields, interim replies
// and trailers together, counting their line ends; a section of exactly the
// bound is read.
TEST(HttpReplyParser, HeaderSectionBound)
{
    const QByteArray exact = "HTTP/1.0 200 OK\r\nX-A: 12345\r\n\r\n";  // 31 bytes
    // The "z" is body and does not count, so a header bound of 31 is enough. One less fails after
    // the status line was read, hence the status 200.
    expectEveryCut(exact + "z", true, {State::Done, 0, 200, "z"}, 1000, exact.size());
    expectEveryCut(exact + "z", true, {State::Failed, HTTPCodes::BadReply, 200, ""}, 1000, exact.size() - 1);
    const QByteArray interim = "HTTP/1.1 100 Continue\r\n\r\n";  // 25 bytes
    // 25 + 31 bytes: a bound of 56 passes and 55 fails, because the interim reply still counts
    // once the final one begins.
    expectEveryCut(interim + exact, true, {State::Done, 0, 200, ""}, 1000, interim.size() + exact.size());
    expectEveryCut(interim + exact, true, {State::Failed, HTTPCodes::BadReply, 200, ""}, 1000,
                   interim.size() + exact.size() - 1);
    // 58 bytes in all. The "0" chunk-size line with its line end, 3 bytes, is not part of the
    // header section, so the bound needed is 47 for the head plus 8 for the trailer, 55.
    const QByteArray trailer = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nX: 1\r\n\r\n";
    expectEveryCut(trailer, false, {State::Done, 0, 200, ""}, 1000, trailer.size() - 3);
    expectEveryCut(trailer, false, {State::Failed, HTTPCodes::BadReply, 200, ""}, 1000, trailer.size() - 4);

    // A line without end fails the moment the default bound is reached,
    // however long the server goes on.
    HTTPReplyParser parser;
    const QByteArray head = "HTTP/1.0 200 OK\r\nX-Long: ";
    parser.feed(head);
    // Leaves the section one byte short of the bound, so the single "a" fed next is the byte that
    // reaches it.
    const QByteArray filler(HTTPReplyParser::kMaxHeaderBytes - head.size() - 1, 'a');
    EXPECT_EQ(parser.feed(filler), State::Incomplete);
    EXPECT_EQ(parser.feed("a"), State::Failed);
    EXPECT_EQ(parser.error(), HTTPCodes::BadReply);
    EXPECT_TRUE(parser.headers().fields.isEmpty());
}

// An announced length above the bound fails as soon as the header section has
// ended, with no body byte; the default bound is the socket's.
TEST(HttpReplyParser, AnnouncedLengthAboveTheBoundFailsAtOnce)
{
    HTTPReplyParser byDefault;
    EXPECT_EQ(byDefault.feed("HTTP/1.0 200 OK\r\nContent-Length: 280000001\r\n\r\n"), State::Failed);
    EXPECT_EQ(byDefault.error(), HTTPCodes::BadReply);
    HTTPReplyParser atTheBound;
    EXPECT_EQ(atTheBound.feed("HTTP/1.0 200 OK\r\nContent-Length: 280000000\r\n\r\n"), State::Incomplete);
    EXPECT_EQ(atTheBound.announcedLength(), HTTPCodes::kDefaultMaxReplyBytes);
    // Hex 65 is 101, one above the bound, and the size line alone is enough to fail.
    HTTPReplyParser chunk(100);
    EXPECT_EQ(chunk.feed("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n65\r\n"), State::Failed);
    // A bound of 0 is a real bound here: one announced byte is already too many.
    HTTPReplyParser nothing(0);
    EXPECT_EQ(nothing.feed("HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\n"), State::Failed);

    // What was kept of a reply that then fails is dropped.
    HTTPReplyParser later(10);
    QByteArray streamed;
    // Without a length the body runs to the close, so ten bytes under a bound of ten leave the
    // decoder waiting, not done.
    EXPECT_EQ(later.feed("HTTP/1.0 200 OK\r\nX: y\r\n\r\n0123456789", &streamed), State::Incomplete);
    EXPECT_EQ(later.content(), "0123456789");
    // The eleventh byte passes the bound and is not streamed, while the ten handed out before stay
    // with the caller.
    EXPECT_EQ(later.feed("!", &streamed), State::Failed);
    EXPECT_TRUE(later.content().isEmpty());
    EXPECT_TRUE(later.headers().fields.isEmpty());
    EXPECT_EQ(streamed, "0123456789");
}

TEST(HttpReplyParserInputs, SeedsAndRecordedFailuresRunClean)
{
    // Demanding more than 0 keeps the test from passing when no seed was found. The regressions
    // below are not counted, so that set may be empty.
    EXPECT_GT(testsupport::ReplayFuzzInputs("corpus", "httpreply", fuzzentries::FuzzHttpReply), 0u);
    testsupport::ReplayFuzzInputs("regressions", "httpreply", fuzzentries::FuzzHttpReply);
}
