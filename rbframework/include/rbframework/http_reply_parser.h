// The decoder of an HTTP/1.x reply, fed the bytes as they come: status line,
// header fields, then the body up to its Content-Length, in chunks, or up to
// the close. Pure: no socket, no event loop, only QtCore containers.
//
// Bounds: the header section (every status line and header field, those of
// interim 1xx replies and the chunked trailer included) holds at most
// maxHeaderBytes bytes with its line ends; a chunk-size line at most
// kMaxChunkLineBytes; the decoded body at most maxBodyBytes. A reply that
// goes past a bound fails (a Content-Length above it at once, before any body
// byte), and what was kept of it is freed.
//
// The result depends only on the bytes, never on how they were cut into feeds.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include "rbframework/http_codes.h"

namespace rbf {

class HTTPReplyParser {
public:
    enum class State { Incomplete, Done, Failed };

    static constexpr qint64 kMaxHeaderBytes = 64 * 1024;
    static constexpr qint64 kMaxChunkLineBytes = 4 * 1024;

    explicit HTTPReplyParser(qint64 maxBodyBytes = HTTPCodes::kDefaultMaxReplyBytes,
                             qint64 maxHeaderBytes = kMaxHeaderBytes);

    // Reads the next received bytes; the new body bytes are appended to
    // newContent when it is given. Bytes after the end of the reply are
    // ignored, and so is anything fed once it has ended or failed.
    State feed(QByteArrayView data, QByteArray *newContent = nullptr);
    // The server closed the connection: a body that runs to the close ends
    // here, any other unfinished reply fails with ConnectionClosed.
    State close();

    State state() const { return state_; }
    // The error code (HTTPCodes) of a failed reply (BadReply, ConnectionClosed), else 0.
    int error() const { return error_; }
    int status() const { return status_; }
    const HTTPHeaders &headers() const { return headers_; }
    const QByteArray &content() const { return content_; }
    // The Content-Length the reply announced, or -1 when it named none (chunked,
    // up to the close, or a reply without a body).
    qint64 announcedLength() const { return length_ == Length::Known ? contentLength_ : -1; }

    // Hands over the headers and the content of a finished reply.
    HTTPHeaders takeHeaders() { return std::move(headers_); }
    QByteArray takeContent() { return std::move(content_); }

private:
    enum class Stage { StatusLine, Headers, Body, ChunkSize, ChunkData, ChunkEnd, Trailers, Done };
    enum class Length { None, Known, Chunked, UntilClose };

    enum class Line { Taken, Wait, TooLong };
    Line takeLine(qint64 limit, QByteArrayView &line);
    bool nextLine(qint64 limit, QByteArrayView &line);
    bool step(QByteArray *newContent);
    bool statusLine(QByteArrayView line);
    bool headerLine(QByteArrayView line);
    bool endOfHeaders();
    bool chunkSizeLine(QByteArrayView line);
    qint64 takeBody(QByteArrayView data, QByteArray *newContent);
    void finishReply();
    void failWith(int code);

    qint64 maxBody_;
    qint64 headerLeft_;
    QByteArray buffer_;   // received bytes not yet read
    qint64 pos_ = 0;      // where reading resumes in buffer_
    qint64 scanned_ = 0;  // bytes past pos_ already searched for a line end
    Stage stage_ = Stage::StatusLine;
    Length length_ = Length::None;
    State state_ = State::Incomplete;
    int error_ = 0;
    int status_ = 0;
    HTTPHeaders headers_;
    QByteArray content_;
    qint64 contentLength_ = 0;
    qint64 chunkLeft_ = 0;
};

}  // namespace rbf
