#include "MailboxReplies.h"

#include <rbframework/services.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <type_traits>

#include "TagReader.h"

namespace sentorive {

bool ReadReplyValue(const QString &data, const QString &tag, QString &value, int n)
{
    int pos = 1;
    return ExtractXMLBlock(data, tag, n, value, pos);
}

int32_t ReplyNumber(const QString &text)
{
    const double v = rbf::Val(text);
    if (std::isnan(v))
        return 0;
    if (v >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (v <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

namespace {

// Copies the texts viewed into one buffer, shared by the QStrings made of
// them: each views its part (a zero after it, as every QString has) and
// holds a reference to the buffer, which goes with the last of them. A
// string changed later is copied apart first, as any shared QString is; one
// left alone may grow into the parts of those gone. One allocation for a
// row's values instead of one for each. An empty text gives a null QString,
// as it always did.
// The texts are UTF-16 (QStringView) or ISO-8859-1 (QLatin1StringView).
template <typename View>
void copyInOneBuffer(const View *values, QString *const *texts, int count)
{
    qsizetype total = 0;
    for (int i = 0; i < count; ++i)
        if (!values[i].isEmpty())
            total += values[i].size() + 1;
    if (total == 0) {
        for (int i = 0; i < count; ++i)
            *texts[i] = QString();
        return;
    }
    QString buffer(total, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(buffer.data());
    for (int i = 0; i < count; ++i) {
        const View value = values[i];
        if (value.isEmpty()) {
            *texts[i] = QString();
            continue;
        }
        if constexpr (std::is_same_v<View, QStringView>)
            std::copy_n(value.utf16(), value.size(), out);
        else
            std::copy_n(reinterpret_cast<const uchar *>(value.data()), value.size(), out);
        out[value.size()] = 0;
        QString::DataPointer part = buffer.data_ptr();  // one more reference
        part.ptr = out;
        part.size = value.size();
        *texts[i] = QString(std::move(part));
        out += value.size() + 1;
    }
}

// The blocks' fields, in the order of the tags below.
const QStringList &listFieldTags()
{
    static const QStringList tags = {QStringLiteral("ID"), QStringLiteral("VU"), QStringLiteral("TS"),
                                     QStringLiteral("EM"), QStringLiteral("SB"), QStringLiteral("qtepj")};
    return tags;
}

// The "ME" blocks, up to `count` of them, into the reply's rows.
template <typename View>
void readListRows(View data, MessageListReply &reply)
{
    // The i-th block is read on from where the (i-1)-th ended: the same
    // blocks as counting from the top each time. One reader keeps its marks
    // from block to block, so stray marks cost one pass over the reply. The
    // first missing block ends the list, so a huge count costs nothing.
    // The fields of each block, each read from the block's start, all of
    // them in the pass that finds the block's end.
    static constexpr QString MessageListRow::*fieldValues[] = {&MessageListRow::id, &MessageListRow::vu,
                                                               &MessageListRow::ts, &MessageListRow::em,
                                                               &MessageListRow::sb, &MessageListRow::qtepj};
    BasicBlockFieldsReader<View> blocks(data, QStringLiteral("ME"), listFieldTags());
    // Room for the rows announced, as far as a reply of this size can hold
    // rows of a common size: a huge count reserves no more than the reply.
    reply.rows.reserve(std::min<qsizetype>(std::max(reply.count, 0), data.size() / 64));
    for (int32_t i = 1; i <= reply.count; ++i) {
        if (!blocks.Next())
            break;
        MessageListRow &row = reply.rows.emplace_back();
        View values[std::size(fieldValues)];
        for (int f = 0; f < int(std::size(fieldValues)); ++f)
            values[f] = blocks.Value(f);
        QString *texts[std::size(fieldValues)];
        for (int f = 0; f < int(std::size(fieldValues)); ++f)
            texts[f] = &(row.*fieldValues[f]);
        copyInOneBuffer(values, texts, int(std::size(fieldValues)));
    }
}

}  // namespace

MessageListReply ReadMessageListReply(const QString &data)
{
    MessageListReply reply;
    QString value;
    if (ReadReplyValue(data, QStringLiteral("WRONGPASS"), value)) {
        reply.wrongPassword = true;
        return reply;
    }
    if (!ReadReplyValue(data, QStringLiteral("sid"), value))
        return reply;
    reply.listed = true;
    reply.hasClientVersion = ReadReplyValue(data, QStringLiteral("cver"), reply.clientVersion);
    QString nb;
    if (!ReadReplyValue(data, QStringLiteral("NB"), nb))
        return reply;
    reply.hasCount = true;
    reply.count = ReplyNumber(nb);
    readListRows(QStringView(data), reply);
    return reply;
}

namespace {

// The reply's head into `reply` (no rows), and the places of its rows'
// blocks in `data`: the blocks of readListRows, whose fields it reads in
// them.
void indexListReply(QLatin1StringView data, MessageListReply &reply, std::vector<MessageListIndex::Block> &blocks)
{
    // "WRONGPASS" and "cver", mostly missing, searched in one pass.
    static constexpr QLatin1StringView rareTags[2] = {QLatin1StringView("WRONGPASS"), QLatin1StringView("cver")};
    QLatin1StringView rare[2];
    bool rareFound[2];
    ExtractFirstTwoLatin1Blocks(data, rareTags, rare, rareFound);
    if (rareFound[0]) {
        reply.wrongPassword = true;
        return;
    }
    QLatin1StringView value;
    if (!ExtractFirstLatin1Block(data, QLatin1StringView("sid"), value))
        return;
    reply.listed = true;
    reply.hasClientVersion = rareFound[1];
    // A value found empty is a null text, as read from the decoded reply.
    if (!rare[1].isEmpty())
        reply.clientVersion = QString(rare[1]);
    if (!ExtractFirstLatin1Block(data, QLatin1StringView("NB"), value))
        return;
    reply.hasCount = true;
    reply.count = ReplyNumber(QString(value));

    Latin1BlockFieldsReader reader(data, QStringLiteral("ME"), listFieldTags());
    blocks.reserve(size_t(std::min<qsizetype>(std::max(reply.count, 0), data.size() / 64)));
    for (int32_t i = 1; i <= reply.count; ++i) {
        QLatin1StringView block;
        if (!reader.NextBlock(block))
            break;
        const qsizetype at = block.isEmpty() ? 0 : block.data() - data.data();
        if (at + block.size() > qsizetype(std::numeric_limits<quint32>::max()))
            break;
        blocks.push_back({quint32(at), quint32(block.size())});
    }
}

}  // namespace

struct MessageListIndex::Reader {
    BasicFirstBlocksReader<QLatin1StringView> fields{listFieldTags()};
    int row = -1;
};

MessageListReply ReadMessageListReplyLatin1(QByteArrayView bytes)
{
    const QLatin1StringView data(bytes.data(), bytes.size());
    MessageListReply reply;
    std::vector<MessageListIndex::Block> blocks;
    indexListReply(data, reply, blocks);
    if (blocks.empty())
        return reply;
    reply.rows.reserve(qsizetype(blocks.size()));
    static constexpr QString MessageListRow::*fieldValues[] = {&MessageListRow::id, &MessageListRow::vu,
                                                               &MessageListRow::ts, &MessageListRow::em,
                                                               &MessageListRow::sb, &MessageListRow::qtepj};
    BasicFirstBlocksReader<QLatin1StringView> fields(listFieldTags());
    for (const MessageListIndex::Block &block : blocks) {
        fields.Read(data.sliced(block.at, block.size));
        MessageListRow &made = reply.rows.emplace_back();
        QLatin1StringView values[std::size(fieldValues)];
        QString *texts[std::size(fieldValues)];
        for (int f = 0; f < int(std::size(fieldValues)); ++f) {
            values[f] = fields.Value(f);
            texts[f] = &(made.*fieldValues[f]);
        }
        copyInOneBuffer(values, texts, int(std::size(fieldValues)));
    }
    return reply;
}

MessageListIndex::MessageListIndex(const QByteArray &bytes) : bytes_(bytes), reader_(std::make_unique<Reader>())
{
    indexListReply(QLatin1StringView(bytes_.constData(), bytes_.size()), head_, blocks_);
}

MessageListIndex::MessageListIndex(MessageListIndex &&) noexcept = default;
MessageListIndex &MessageListIndex::operator=(MessageListIndex &&) noexcept = default;
MessageListIndex::~MessageListIndex() = default;

QLatin1StringView MessageListIndex::View(int row, Field field) const
{
    if (reader_->row != row) {
        const Block &b = blocks_[size_t(row)];
        reader_->fields.Read(QLatin1StringView(bytes_.constData() + b.at, qsizetype(b.size)));
        reader_->row = row;
    }
    return reader_->fields.Value(field);
}

QString MessageListIndex::Value(int row, Field field) const
{
    const QLatin1StringView v = View(row, field);
    return v.isEmpty() ? QString() : QString(v);
}

void MessageListIndex::Texts(int row, const Field *fields, QString *const *texts, int count) const
{
    QLatin1StringView values[FieldCount];
    count = std::min<int>(count, FieldCount);
    for (int i = 0; i < count; ++i)
        values[i] = View(row, fields[i]);
    copyInOneBuffer(values, texts, count);
}

MessageListRow MessageListIndex::Row(int row) const
{
    MessageListRow made;
    static constexpr Field fields[] = {Id, Vu, Ts, Em, Sb, Qtepj};
    QString *const texts[] = {&made.id, &made.vu, &made.ts, &made.em, &made.sb, &made.qtepj};
    Texts(row, fields, texts, FieldCount);
    return made;
}

MessageReply ReadMessageReply(const QString &data)
{
    MessageReply reply;
    reply.hasBody = ReadReplyValue(data, QStringLiteral("MES"), reply.body);
    if (!reply.hasBody)
        return reply;
    reply.hasId = ReadReplyValue(data, QStringLiteral("ID"), reply.idText);
    QString attachments;
    reply.hasAttachments = ReadReplyValue(data, QStringLiteral("BLOCKPJ"), attachments);
    if (reply.hasAttachments) {
        QString nbpj;
        ReadReplyValue(attachments, QStringLiteral("NBPJ"), nbpj);
        const int32_t n = std::min<int32_t>(ReplyNumber(nbpj), kMaxAttachmentRows);
        // The k-th block counted from the top is the block that the k-th read
        // in a row gives with the position carried (a failed read stays
        // failed): each name is read in one pass over the block.
        const QString nameTag = QStringLiteral("n"), sizeTag = QStringLiteral("s");
        TagBlockReader names(attachments, nameTag), sizes(attachments, sizeTag);
        int namePos = 1, sizePos = 1;
        for (int32_t k = 1; k <= n; ++k) {
            AttachmentRow row;
            names.Extract(1, row.name, namePos);
            sizes.Extract(1, row.size, sizePos);
            reply.attachments.append(row);
        }
    }
    return reply;
}

}  // namespace sentorive
