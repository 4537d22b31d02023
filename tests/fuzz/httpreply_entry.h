// The platform layer's HTTP reply decoder, fed a reply whole, cut in two at a
// chosen place, in uneven pieces, and byte by byte: every way gives the same
// result, the body bytes handed out as they come make up the body, and no
// reply keeps more body than it announced or than its bound.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include <QByteArray>

#include "fuzz/fuzz_support.h"
#include "rbframework/http_reply_parser.h"

namespace fuzzentries {

struct HttpReplyOutcome {
    rbf::HTTPReplyParser::State state;
    int error = 0;
    int status = 0;
    rbf::HTTPHeaders headers;
    QByteArray content;
    QByteArray streamed;  // the new body bytes of every feed, end to end
    qint64 announced = -1;

    bool operator==(const HttpReplyOutcome &o) const
    {
        return state == o.state && error == o.error && status == o.status && headers.fields == o.headers.fields &&
               content == o.content && announced == o.announced;
    }
};

// Feeds the reply in pieces of the given sizes (the rest in one last piece),
// then closes the connection when `close` is set.
inline HttpReplyOutcome RunHttpReply(const QByteArray &reply, qint64 bound, qint64 headerBound,
                                     const std::vector<qsizetype> &pieces, bool close)
{
    rbf::HTTPReplyParser parser(bound, headerBound);
    HttpReplyOutcome out;
    qsizetype at = 0;
    for (qsizetype n : pieces) {
        n = std::min(n, reply.size() - at);
        parser.feed(QByteArrayView(reply).sliced(at, n), &out.streamed);
        at += n;
    }
    parser.feed(QByteArrayView(reply).sliced(at), &out.streamed);
    if (close)
        parser.close();
    out.state = parser.state();
    out.error = parser.error();
    out.status = parser.status();
    out.headers = parser.headers();
    out.content = parser.content();
    out.announced = parser.announcedLength();
    return out;
}

inline void CheckHttpReply(const HttpReplyOutcome &r, qint64 bound, bool close)
{
    using State = rbf::HTTPReplyParser::State;
    FUZZ_CHECK(r.content.size() <= bound);
    FUZZ_CHECK(r.streamed.size() <= bound);
    FUZZ_CHECK(r.announced <= bound);
    if (r.announced >= 0)
        FUZZ_CHECK(r.content.size() <= r.announced && r.streamed.size() <= r.announced);
    switch (r.state) {
    case State::Done:
        FUZZ_CHECK(r.error == 0);
        FUZZ_CHECK(r.status >= 200 && r.status <= 999);
        FUZZ_CHECK(r.streamed == r.content);
        FUZZ_CHECK(r.announced < 0 || r.content.size() == r.announced);
        break;
    case State::Failed:
        FUZZ_CHECK(r.error == rbf::HTTPCodes::BadReply || (close && r.error == rbf::HTTPCodes::ConnectionClosed));
        FUZZ_CHECK(r.content.isEmpty() && r.headers.fields.isEmpty());  // nothing of it is kept
        break;
    case State::Incomplete:
        FUZZ_CHECK(!close && r.error == 0);
        FUZZ_CHECK(r.streamed == r.content);
        break;
    }
}

// Input: a byte choosing the body bound, one the header bound, two the place
// of the cut, one the close and the seed of the uneven pieces; then the reply.
inline int FuzzHttpReply(const uint8_t *data, size_t size)
{
    if (size < 5 || size > (1u << 20))
        return 0;
    const qint64 bound = data[0] == 255 ? rbf::HTTPCodes::kDefaultMaxReplyBytes : qint64(data[0]) * 37;
    const qint64 headerBound = data[1] == 255 ? rbf::HTTPReplyParser::kMaxHeaderBytes : 16 + qint64(data[1]) * 16;
    const qsizetype cutSeed = (qsizetype(data[2]) << 8) | data[3];
    const bool close = data[4] & 1;
    uint32_t seed = data[4] >> 1;
    const QByteArray reply(reinterpret_cast<const char *>(data + 5), qsizetype(size - 5));

    const HttpReplyOutcome whole = RunHttpReply(reply, bound, headerBound, {}, close);
    CheckHttpReply(whole, bound, close);

    const HttpReplyOutcome cut = RunHttpReply(reply, bound, headerBound, {cutSeed % (reply.size() + 1)}, close);
    FUZZ_CHECK(cut == whole);
    FUZZ_CHECK(cut.streamed == whole.streamed);

    std::vector<qsizetype> uneven;
    for (qsizetype total = 0; total < reply.size();) {
        seed = seed * 1103515245u + 12345u;
        const qsizetype n = 1 + qsizetype((seed >> 16) % 97);
        uneven.push_back(n);
        total += n;
    }
    const HttpReplyOutcome pieces = RunHttpReply(reply, bound, headerBound, uneven, close);
    FUZZ_CHECK(pieces == whole);
    FUZZ_CHECK(pieces.streamed == whole.streamed);

    const HttpReplyOutcome bytes =
        RunHttpReply(reply, bound, headerBound, std::vector<qsizetype>(size_t(reply.size()), 1), close);
    FUZZ_CHECK(bytes == whole);
    FUZZ_CHECK(bytes.streamed == whole.streamed);
    return 0;
}

}  // namespace fuzzentries
