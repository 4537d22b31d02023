// The HTTP reply decoder: see http_reply_parser.h.
#include "rbframework/http_reply_parser.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <sys/mman.h>

namespace rbf {

namespace {

// The white space that field values and chunk sizes are trimmed of.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

QByteArrayView trimmed(QByteArrayView v)
{
    while (!v.isEmpty() && isBlank(v.front()))
        v = v.sliced(1);
    while (!v.isEmpty() && isBlank(v.back()))
        v.chop(1);
    return v;
}

bool allDigits(QByteArrayView v)
{
    return std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool allHexDigits(QByteArrayView v)
{
    return std::all_of(v.begin(), v.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

// A large body is written once from end to end: with pages of 2 MiB where
// the system offers them, it takes a page fault per 2 MiB instead of per
// 4 KiB (a third of the receiving time of a 50 MiB reply).
void adviseLargePages(const char *data, qint64 size)
{
#if defined(MADV_HUGEPAGE)
    constexpr uintptr_t kLargePage = uintptr_t(2) << 20;
    if (size < qint64(2 * kLargePage))
        return;
    const auto start = reinterpret_cast<uintptr_t>(data);
    const uintptr_t first = (start + kLargePage - 1) & ~(kLargePage - 1);
    const uintptr_t last = (start + uintptr_t(size)) & ~(kLargePage - 1);
    if (last > first)
        madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);  // advice only: failure is harmless
#else
    (void)data;
    (void)size;
#endif
}

}  // namespace

QByteArray HTTPHeaders::value(QByteArrayView name) const
{
    for (const auto &f : fields)
        if (QByteArrayView(f.first).compare(name, Qt::CaseInsensitive) == 0)
            return f.second;
    return {};
}

bool HTTPHeaders::contains(QByteArrayView name) const
{
    for (const auto &f : fields)
        if (QByteArrayView(f.first).compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

HTTPReplyParser::HTTPReplyParser(qint64 maxBodyBytes, qint64 maxHeaderBytes)
    : maxBody_(std::max<qint64>(maxBodyBytes, 0)), headerLeft_(std::max<qint64>(maxHeaderBytes, 0))
{
}

HTTPReplyParser::State HTTPReplyParser::feed(QByteArrayView data, QByteArray *newContent)
{
    if (state_ != State::Incomplete || data.isEmpty())
        return state_;
    // Body bytes with nothing held before them go straight into the content:
    // the bulk of a large reply is copied once.
    while (pos_ == buffer_.size() && !data.isEmpty() && state_ == State::Incomplete &&
           (stage_ == Stage::Body || stage_ == Stage::ChunkData)) {
        const qint64 taken = takeBody(data, newContent);
        if (taken == 0)
            break;
        data = data.sliced(taken);
    }
    if (state_ != State::Incomplete || data.isEmpty()) {
        if (state_ != State::Incomplete)
            buffer_ = QByteArray();
        return state_;
    }
    buffer_.append(data.data(), data.size());
    while (state_ == State::Incomplete && step(newContent)) {
    }
    if (state_ != State::Incomplete) {
        buffer_ = QByteArray();
    } else if (pos_ > 0) {
        // What is left is at most one unfinished line: each byte moves once per feed.
        buffer_.remove(0, pos_);
        pos_ = 0;
    }
    return state_;
}

HTTPReplyParser::State HTTPReplyParser::close()
{
    if (state_ != State::Incomplete)
        return state_;
    if (stage_ == Stage::Body && length_ == Length::UntilClose)
        finishReply();
    else
        failWith(HTTPCodes::ConnectionClosed);
    return state_;
}

// The next line, without its line end, when it ends within limit bytes
// (counting the line end); TooLong when limit bytes came without one.
HTTPReplyParser::Line HTTPReplyParser::takeLine(qint64 limit, QByteArrayView &line)
{
    const qint64 avail = buffer_.size() - pos_;
    const qint64 end = std::min(avail, limit);
    const char *base = buffer_.constData() + pos_;
    if (scanned_ < end) {
        const void *nl = std::memchr(base + scanned_, '\n', size_t(end - scanned_));
        if (nl) {
            const qint64 length = static_cast<const char *>(nl) - base;
            line = QByteArrayView(base, length);
            if (line.endsWith('\r'))
                line.chop(1);
            pos_ += length + 1;
            scanned_ = 0;
            return Line::Taken;
        }
        scanned_ = end;
    }
    return avail >= limit ? Line::TooLong : Line::Wait;
}

// The next line when it has come; a line longer than limit fails the reply.
bool HTTPReplyParser::nextLine(qint64 limit, QByteArrayView &line)
{
    const Line got = takeLine(limit, line);
    if (got == Line::TooLong)
        failWith(HTTPCodes::BadReply);
    return got == Line::Taken;
}

// Moves one step through the reply; false when it must wait for more bytes
// (or has ended).
bool HTTPReplyParser::step(QByteArray *newContent)
{
    QByteArrayView line;
    const qint64 avail = buffer_.size() - pos_;
    switch (stage_) {
    case Stage::StatusLine:
    case Stage::Headers:
    case Stage::Trailers: {
        const qint64 before = pos_;
        if (!nextLine(headerLeft_, line))
            return false;
        headerLeft_ -= pos_ - before;
        if (stage_ == Stage::StatusLine)
            return statusLine(line);
        if (stage_ == Stage::Headers)
            return line.isEmpty() ? endOfHeaders() : headerLine(line);
        if (line.isEmpty())
            finishReply();
        return true;
    }
    case Stage::Body:
    case Stage::ChunkData: {
        if (avail == 0)
            return false;
        pos_ += takeBody(QByteArrayView(buffer_.constData() + pos_, avail), newContent);
        return state_ == State::Incomplete;
    }
    case Stage::ChunkSize:
        return nextLine(kMaxChunkLineBytes, line) && chunkSizeLine(line);
    case Stage::ChunkEnd: {
        // The line end after a chunk's data, and nothing else.
        if (avail == 0)
            return false;
        const char *p = buffer_.constData() + pos_;
        if (p[0] == '\n') {
            pos_ += 1;
        } else if (p[0] == '\r') {
            if (avail < 2)
                return false;
            if (p[1] != '\n') {
                failWith(HTTPCodes::BadReply);
                return false;
            }
            pos_ += 2;
        } else {
            failWith(HTTPCodes::BadReply);
            return false;
        }
        stage_ = Stage::ChunkSize;
        return true;
    }
    case Stage::Done:
        return false;
    }
    return false;
}

// "HTTP/x.y NNN reason"
bool HTTPReplyParser::statusLine(QByteArrayView line)
{
    const qsizetype firstBlank = line.indexOf(' ');
    if (firstBlank < 0 || !line.startsWith("HTTP/")) {
        failWith(HTTPCodes::BadReply);
        return false;
    }
    QByteArrayView code = line.sliced(firstBlank + 1);
    const qsizetype secondBlank = code.indexOf(' ');
    if (secondBlank >= 0)
        code.truncate(secondBlank);
    if (code.size() != 3 || !allDigits(code) || code[0] == '0') {
        failWith(HTTPCodes::BadReply);
        return false;
    }
    status_ = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
    headers_.fields.clear();
    stage_ = Stage::Headers;
    return true;
}

bool HTTPReplyParser::headerLine(QByteArrayView line)
{
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0) {
        failWith(HTTPCodes::BadReply);
        return false;
    }
    headers_.fields.append({trimmed(line.first(colon)).toByteArray(), trimmed(line.sliced(colon + 1)).toByteArray()});
    return true;
}

// The header section has ended: how long is the body?
bool HTTPReplyParser::endOfHeaders()
{
    if (status_ < 200) {  // an interim reply; the real one follows
        stage_ = Stage::StatusLine;
        return true;
    }
    if (status_ == 204 || status_ == 304) {
        finishReply();
        return true;
    }
    if (headers_.value("Transfer-Encoding").toLower().contains("chunked")) {
        length_ = Length::Chunked;
        stage_ = Stage::ChunkSize;
        return true;
    }
    if (headers_.contains("Content-Length")) {
        const QByteArray v = headers_.value("Content-Length");
        if (v.isEmpty() || v.size() > 18 || !allDigits(v)) {
            failWith(HTTPCodes::BadReply);
            return false;
        }
        length_ = Length::Known;
        contentLength_ = v.toLongLong();
        if (contentLength_ > maxBody_) {  // refused before a byte of it is read
            failWith(HTTPCodes::BadReply);
            return false;
        }
        if (contentLength_ == 0) {
            finishReply();
        } else {
            // Room for the announced body at once (within the bound): no
            // copy of what came already each time the content grows.
            content_.reserve(contentLength_);
            adviseLargePages(content_.constData(), contentLength_);
            stage_ = Stage::Body;
        }
        return true;
    }
    length_ = Length::UntilClose;
    stage_ = Stage::Body;
    return true;
}

// "<hex size>[;extension]"
bool HTTPReplyParser::chunkSizeLine(QByteArrayView line)
{
    const qsizetype semi = line.indexOf(';');
    const QByteArrayView digits = trimmed(semi < 0 ? line : line.first(semi));
    if (digits.isEmpty() || digits.size() > 15 || !allHexDigits(digits)) {
        failWith(HTTPCodes::BadReply);
        return false;
    }
    const qint64 size = digits.toLongLong(nullptr, 16);
    if (size > maxBody_ - content_.size()) {  // refused before a byte of it is read
        failWith(HTTPCodes::BadReply);
        return false;
    }
    chunkLeft_ = size;
    stage_ = size == 0 ? Stage::Trailers : Stage::ChunkData;
    return true;
}

// Takes body bytes from the front of data, as many as the body (or its
// chunk) still holds; returns how many were taken.
qint64 HTTPReplyParser::takeBody(QByteArrayView data, QByteArray *newContent)
{
    qint64 n;
    if (stage_ == Stage::ChunkData) {
        n = std::min<qint64>(data.size(), chunkLeft_);
        chunkLeft_ -= n;
        if (chunkLeft_ == 0)
            stage_ = Stage::ChunkEnd;
    } else {
        const qint64 room = (length_ == Length::Known ? contentLength_ : maxBody_) - content_.size();
        if (room == 0) {  // up to the close, and past the bound
            failWith(HTTPCodes::BadReply);
            return 0;
        }
        n = std::min<qint64>(data.size(), room);
    }
    const QByteArrayView piece = data.first(n);
    content_.append(piece);
    if (newContent)
        newContent->append(piece);
    if (stage_ == Stage::Body && length_ == Length::Known && content_.size() == contentLength_)
        finishReply();
    return n;
}

void HTTPReplyParser::finishReply()
{
    stage_ = Stage::Done;
    state_ = State::Done;
}

void HTTPReplyParser::failWith(int code)
{
    stage_ = Stage::Done;
    state_ = State::Failed;
    length_ = Length::None;
    error_ = code;
    content_ = QByteArray();
    headers_ = HTTPHeaders();
}

}  // namespace rbf
