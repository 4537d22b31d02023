// The request parser and the form decoding, on bytes alone.
#include "testnet/httpwire.h"
#include "testnet/testclient.h"

#include <gtest/gtest.h>

using namespace sentorive::testnet;

namespace {

struct DecodeCase {
    const char *wire;
    QByteArray decoded;
};

TEST(FormDecoding, ComponentsDecodeAsTheProgramEncodesThem)
{
    // Decoding is one pass from left to right: "+" gives a blank, "%" with two hexadecimal digits
    // of either case gives one byte, and anything else is copied. What a decoded "%" forms with
    // the text after it is not looked at again.
    const DecodeCase cases[] = {
        {"a+b%2Dc%2Fd", "a b-c/d"},
        // every character the program escapes, in its escape order
        {"%25%26%3D%2C%2F%5C%5D%5B%7B%7D%60%7E%2D%5F%28%29%2A%5E%24%23%21%2B%3B%3C%3E%0D%0A",
         "%&=,/\\][{}`~-_()*^$#!+;<>\r\n"},
        {"%2541", "%41"},  // an escaped "%" is not decoded twice
        {"a.b?c:d@e'f\"g|h", "a.b?c:d@e'f\"g|h"},
        {"caf\xe9", "caf\xe9"},  // bytes above 127 travel as they are
        {"caf%E9%e9", "caf\xe9\xe9"},
        {"100%", "100%"},  // a "%" without two digits stays
        {"%4", "%4"},
        {"%GG", "%GG"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(decodeFormComponent(c.wire), c.decoded) << c.wire;
}

TEST(FormDecoding, BodySplitsIntoOrderedPairs)
{
    // The body is split at "&" and "=" before the parts are decoded, which is why x keeps the "="
    // and "&" it carried as %3D and %26. The empty part between "&&" gives no pair, while "flag"
    // without "=" gives a pair with an empty value.
    const Pairs pairs = decodeForm("qormail=membre&client=vuvidavivedaza&&empty=&flag&x=a%3Db%26c&qormail=again");
    const Pairs expected = {{"qormail", "membre"}, {"client", "vuvidavivedaza"}, {"empty", ""}, {"flag", ""},
                            {"x", "a=b&c"},        {"qormail", "again"}};
    EXPECT_EQ(pairs, expected);
    EXPECT_EQ(pairValue(pairs, "qormail"), "membre");  // the first of a repeated name
    EXPECT_TRUE(decodeForm("").isEmpty());
}

TEST(FormDecoding, TestEncoderAndServerDecoderRoundTrip)
{
    // The encoder the tests use to play the program, against the decoder.
    const QByteArray all = [] {
        QByteArray b;
        // Starts at 1, so the 255 other byte values are covered and the zero byte is not.
        for (int c = 1; c < 256; ++c)
            b += char(c);
        return b;
    }();
    const Pairs pairs = decodeForm(sentorive::testnet::client::formBody({{"v a-l_u.e", all}, {"n", "a b"}}));
    ASSERT_EQ(pairs.size(), 2);
    EXPECT_EQ(pairs[0].first, "v a-l_u.e");
    EXPECT_EQ(pairs[0].second, all);
    EXPECT_EQ(pairs[1].second, "a b");
}

TEST(DailyDigest, IsTheMd5OfTheDateAndPassword)
{
    // Digests computed independently (md5sum of the exact bytes).
    EXPECT_EQ(dailyDigest(QDate(2024, 3, 5), "secret"), "185da5c3ecdb3b9bd4b395d6625a53ff");
    EXPECT_EQ(dailyDigest(QDate(2024, 3, 4), "secret"), "d82c886f7cbb6672e205b82ceae358f4");
    // With an empty password the date alone is digested; the network tests use this same value for
    // a member without a password.
    EXPECT_EQ(dailyDigest(QDate(2024, 3, 5), ""), "3ab97a2dae3f6e8b46a4d2078a45b29d");
    EXPECT_EQ(dailyDigest(QDate(2024, 1, 1), "s\xe9same"), "83a6503bbb4b02c2bbf3daf09316521c");
}

// The body is 23 bytes long, and its first 20 end right after the "%": "qormail=m&version=1%". A
// parser that ignored the length, or decoded the body, would show it in the tests below.
const QByteArray programRequest = "POST /webmail/liste.php HTTP/1.0\r\n"
                                  "Accept: */*\r\n"
                                  "Accept-Language: en\r\n"
                                  "Host: 127.0.0.1:8781\r\n"
                                  "Content-type: application/x-www-form-urlencoded\r\n"
                                  "Content-length: 20\r\n"
                                  "\r\n"
                                  "qormail=m&version=1%2D0";

TEST(RequestParser, ReadsTheProgramsPostInAnyPieces)
{
    // 23 body bytes were sent but the length says 20: the extra bytes are
    // not part of the request.
    for (int pieceSize : {1, 2, 7, 1000}) {
        RequestParser parser;
        RequestParser::State state = RequestParser::State::NeedMore;
        // Feeding goes on after the request is complete: with pieces of one byte the last three
        // calls bring only surplus bytes, and the state has to stay Complete. The min keeps the
        // last slice inside the array, as sliced() does not shorten it by itself.
        for (qsizetype i = 0; i < programRequest.size(); i += pieceSize)
            state = parser.feed(
                QByteArrayView(programRequest).sliced(i, std::min<qsizetype>(pieceSize, programRequest.size() - i)));
        ASSERT_EQ(state, RequestParser::State::Complete) << pieceSize;
        const HttpRequest &r = parser.request();
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.path(), "/webmail/liste.php");
        EXPECT_EQ(r.version, "HTTP/1.0");
        EXPECT_EQ(r.headers.size(), 5);
        // Header names are found whatever their case: the request spells them "Content-length" and
        // "Content-type".
        EXPECT_EQ(r.header("content-length"), "20");
        EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");
        EXPECT_EQ(r.body, "qormail=m&version=1%");
        // The raw copy ends with the announced length too, three bytes before the end of what was
        // fed.
        EXPECT_EQ(parser.raw(), programRequest.left(programRequest.size() - 3));
    }
}

TEST(RequestParser, WaitsForTheWholeBody)
{
    RequestParser parser;
    // Leaves 19 of the 20 announced body bytes, so one more byte, whatever it is, completes the
    // request.
    EXPECT_EQ(parser.feed(programRequest.left(programRequest.size() - 4)), RequestParser::State::NeedMore);
    EXPECT_EQ(parser.feed("x"), RequestParser::State::Complete);
}

TEST(RequestParser, TakesBareLineFeedsAndQueries)
{
    RequestParser parser;
    // A GET without a length has no body and is complete at its empty line. The query is handed
    // out still encoded.
    ASSERT_EQ(parser.feed("GET /webmail/getinfosender.php?sender=a%40b HTTP/1.1\nHost: x\n\n"),
              RequestParser::State::Complete);
    EXPECT_EQ(parser.request().path(), "/webmail/getinfosender.php");
    EXPECT_EQ(parser.request().query(), "sender=a%40b");
    EXPECT_TRUE(parser.request().body.isEmpty());
}

struct BadCase {
    QByteArray request;
    int status;
};

TEST(RequestParser, RefusesWhatItCannotTake)
{
    // A POST needs a length (411), given once and in digits alone (400). 67108865 is one byte more
    // than 64 MiB and is refused from the header, before any body byte arrives. A request line
    // needs single blanks, a method in capitals and a path that starts with "/".
    const BadCase cases[] = {
        {"POST /a HTTP/1.0\r\nHost: x\r\n\r\n", 411},
        {"POST /a HTTP/1.0\r\nContent-Length: 1x\r\n\r\n", 400},
        {"POST /a HTTP/1.0\r\nContent-Length: -1\r\n\r\n", 400},
        {"POST /a HTTP/1.0\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\n", 400},
        {"POST /a HTTP/1.0\r\nContent-Length: 999999999999\r\n\r\n", 413},
        {"POST /a HTTP/1.0\r\nContent-Length: 67108865\r\n\r\n", 413},
        {"POST /a HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n", 501},
        {"GET /a HTTP/2\r\n\r\n", 505},
        {"GET /a\r\n\r\n", 400},
        {"GET  /a HTTP/1.0\r\n\r\n", 400},
        {"get /a HTTP/1.0\r\n\r\n", 400},
        {"GET http://x/a HTTP/1.0\r\n\r\n", 400},
        {"GET /a HTTP/1.0\r\nNo colon here\r\n\r\n", 400},
        {"GET /a HTTP/1.0\r\nA: b\r\n  folded\r\n\r\n", 400},
        {"GET /a HTTP/1.0\r\nBad Name: b\r\n\r\n", 400},
        {"\r\nGET /a HTTP/1.0\r\n\r\n", 400},
    };
    for (const auto &c : cases) {
        // A new parser for each request, so that no refusal carries over to the next case.
        RequestParser parser;
        EXPECT_EQ(parser.feed(c.request), RequestParser::State::Bad) << c.request.constData();
        EXPECT_EQ(parser.badStatus(), c.status) << c.request.constData();
        EXPECT_FALSE(parser.badReason().isEmpty());
    }
}

TEST(RequestParser, RefusesAnEndlessHead)
{
    RequestParser parser;
    parser.feed("GET /a HTTP/1.0\r\n");
    // One header line is 1005 bytes, so a hundred of them make 100500 bytes of head without the
    // empty line that would end it. The parser has to give up before that.
    const QByteArray header = "X: " + QByteArray(1000, 'a') + "\r\n";
    RequestParser::State state = RequestParser::State::NeedMore;
    // Stops at the first answer other than NeedMore, so that the state checked below is the one
    // that ended the feeding.
    for (int i = 0; i < 100 && state == RequestParser::State::NeedMore; ++i)
        state = parser.feed(header);
    EXPECT_EQ(state, RequestParser::State::Bad);
    EXPECT_EQ(parser.badStatus(), 400);
}

}  // namespace
