// The webmail's list and message replies read into plain values, apart from
// the main window, so that any reply can be checked without windows.
#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <cstdint>

namespace sentorive {

// One value of a tag reply: the n-th occurrence of `tag`, read from the start.
bool ReadReplyValue(const QString &data, const QString &tag, QString &value, int n = 1);

// The number a server text begins with, as a 32-bit integer (0 when it
// begins with none; out-of-range values are held at the ends of the range).
int32_t ReplyNumber(const QString &text);

struct MessageListRow {
    QString vu, ts, em, qtepj, sb, id;
};

struct MessageListReply {
    bool wrongPassword = false;  // "WRONGPASS": nothing else is read
    bool listed = false;         // "sid" present: a list reply
    bool hasClientVersion = false;
    QString clientVersion;  // "cver"
    bool hasCount = false;
    int32_t count = 0;           // "NB"
    QList<MessageListRow> rows;  // the "ME" blocks, up to the first missing one
};

MessageListReply ReadMessageListReply(const QString &data);
// The same read straight from the reply's ISO-8859-1 bytes, without
// decoding them first: the same reply for the same bytes.
MessageListReply ReadMessageListReplyLatin1(QByteArrayView bytes);

struct AttachmentRow {
    QString name, size;
};

struct MessageReply {
    bool hasBody = false;  // "MES" present
    QString body;
    bool hasId = false;
    QString idText;               // "ID", "" when missing
    bool hasAttachments = false;  // "BLOCKPJ" present
    QList<AttachmentRow> attachments;
};

// At most this many attachment rows are read from one message reply.
inline constexpr int32_t kMaxAttachmentRows = 100;

MessageReply ReadMessageReply(const QString &data);

}  // namespace sentorive
