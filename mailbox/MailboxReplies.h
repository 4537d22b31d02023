// The webmail's list and message replies read into plain values, apart from
// the main window, so that any reply can be checked without windows.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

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

// A list reply read into the places of its rows' blocks in its bytes (kept,
// shared): a row's values are read from its block, and their texts made,
// only when asked for, and are exactly those of ReadMessageListReplyLatin1
// for the same bytes. Not for use from several threads at once.
class MessageListIndex {
public:
    // The values of a row, in this order.
    enum Field { Id, Vu, Ts, Em, Sb, Qtepj, FieldCount };

    // A reply of 4 GiB or more (far above what a socket takes) is read up
    // to the last row whose block lies below 4 GiB.
    explicit MessageListIndex(const QByteArray &bytes = {});
    MessageListIndex(MessageListIndex &&) noexcept;
    MessageListIndex &operator=(MessageListIndex &&) noexcept;
    ~MessageListIndex();

    // Everything but the rows (Head().rows is empty).
    const MessageListReply &Head() const { return head_; }
    int RowCount() const { return int(blocks_.size()); }
    // A value as a view into the bytes, until another row is read.
    QLatin1StringView View(int row, Field field) const;
    QString Value(int row, Field field) const;
    // VU is exactly "0" (unread), exactly "1" (seen).
    bool Unread(int row) const { return View(row, Vu) == QLatin1StringView("0"); }
    bool Seen(int row) const { return View(row, Vu) == QLatin1StringView("1"); }
    // The row's six texts, made in one buffer that they share.
    MessageListRow Row(int row) const;
    // Texts of a row in one buffer: `fields[i]` into `*texts[i]`.
    void Texts(int row, const Field *fields, QString *const *texts, int count) const;

    // Where a row's block lies in the bytes: the text its fields are read in.
    struct Block {
        quint32 at = 0, size = 0;
    };

private:
    struct Reader;
    QByteArray bytes_;
    MessageListReply head_;
    std::vector<Block> blocks_;
    std::unique_ptr<Reader> reader_;  // the fields of the row read last
};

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
