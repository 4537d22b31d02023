// Reading values out of the tag replies of the directory, webmail and
// journal services (and of the user address export).
//
// A tag reply is plain text in which a value stands between "<NAME...>" and
// "</NAME". This is a text search, not a markup parser: no nesting, no
// attributes, no entities. Tag names are matched without regard to letter
// case and also match a longer name that begins with them ("ID" finds "IDX").
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <type_traits>
#include <vector>

namespace sentorive {

// Finds the n-th block of `tag` from the 1-based position `pos`.
// On success: `value` is the text between the ">" that ends the opening mark
// and the closing mark, `pos` is the closing mark's position plus the tag's
// length, and the result is true. On failure: `value` is "", `pos` stays
// where the last complete pass left it, and the result is false. With n < 1
// nothing is searched: false, `pos` and `value` unchanged.
// `data` holds the reply as ISO-8859-1 text (one character per byte).
bool ExtractXMLBlock(const QString &data, const QString &tag, int n, QString &value, int &pos);

// The same reading for many calls over one reply and one tag. It remembers
// where each mark was last found, so that a caller that moves forward (n = 1
// with the position carried, or n growing from the same start) reads the
// whole reply in time linear in its length, whatever stray marks it holds.
// Every call gives exactly what ExtractXMLBlock gives for the same arguments.
// The text viewed must outlive the reader (or its next SetData) unchanged.
class TagBlockReader {
public:
    TagBlockReader(QStringView data, const QString &tag);
    bool Extract(int n, QString &value, int &pos);
    // The same, with the value as a view into the data.
    bool ExtractView(int n, QStringView &value, int &pos);
    // Reads another text from now on, with the same tag.
    void SetData(QStringView data);

private:
    // The first place of a mark at or after a position, with the last answer
    // kept: a later question from a position not past that answer has the
    // same answer.
    struct Mark {
        QString text;
        bool ascii = true;  // then searched by its first two characters, letter case folded by hand
        int askedFrom = 0;  // the position the kept answer was searched from
        int foundAt = -1;   // the kept answer: a 1-based position, 0 = none, -1 = not searched
    };
    static void setText(Mark &mark, const QString &text);
    int find(Mark &mark, int from) const;

    QStringView data_;
    int tagLength_;
    Mark open_, close_, end_;
};

// The first block of each of a few tags in one text, each read from the
// text's start: for every tag exactly what ExtractXMLBlock gives with n = 1
// and pos = 1, found for all the tags in one pass over the text (the fields
// of a list block). `View` is QStringView, or QLatin1StringView for a text
// read straight from its ISO-8859-1 bytes (no character of which folds to
// an ASCII letter, so that ASCII names are matched by ASCII folding alone).
template <typename View>
class BasicFirstBlocksReader {
public:
    explicit BasicFirstBlocksReader(const QStringList &tags);
    // Reads a text; the values are views into it, until the next Read.
    void Read(View data);
    // Reads the text up to the first place of `stop` in it (a mark of ASCII
    // characters, letter case folded, beginning with "<"), as Read reads
    // that part, in the same pass; the place, or -1 (then nothing is read).
    qsizetype ReadUpTo(View data, QStringView stop);
    // Reads an empty text.
    void Clear();
    // The value of the tag's first block, empty when there is none.
    View Value(int tag) const { return tags_[size_t(tag)].value; }

private:
    using Char = std::conditional_t<std::is_same_v<View, QStringView>, char16_t, uchar>;
    struct Tag {
        QString open, close;  // "<" and "</" with the name, letter case folded
        bool ascii = true;    // else searched with the framework's search
        // The marks of up to 8 characters again, padded, compared 8 at a time.
        std::array<char16_t, 8> openWide{}, closeWide{};
        std::array<char, 8> openNarrow{}, closeNarrow{};
        qsizetype openAt = -1, closeAt = -1;
        View value;
    };
    void values(View data);
    void atLess(const Char *data, qsizetype size, qsizetype place, quint64 &pendingOpen, quint64 &pendingClose);
    void take(const Char *data, qsizetype size, qsizetype place, quint64 candidates, quint64 &pending, bool opening);
    std::vector<Tag> tags_;
    // The tags searched by hand (bit t for tags_[t]), and among them those
    // whose opening (closing) mark may stand at a "<" by the character, letter
    // case folded, after "<" ("</"); a tag of no name stands at every one.
    quint64 ascii_ = 0, openAny_ = 0, closeAny_ = 0;
    std::array<quint64, 128> openAfter_{}, closeAfter_{};
};

using FirstBlocksReader = BasicFirstBlocksReader<QStringView>;

// The blocks of one tag read one after the other, each from where the one
// before left the position (ExtractXMLBlock with n = 1 and pos carried, from
// 1), and the first block of each field tag read inside each block's value
// (BasicFirstBlocksReader): the block's end and its fields found in one pass.
// Over ISO-8859-1 bytes (QLatin1StringView) the block's tag must be ASCII.
template <typename View>
class BasicBlockFieldsReader {
public:
    BasicBlockFieldsReader(View data, const QString &tag, const QStringList &fieldTags);
    // Reads the next block: false when there is none (and none after it).
    bool Next();
    View Value(int field) const { return fields_.Value(field); }
    // Finds the next block as Next does, without reading its fields: `block`
    // is the text that Next reads them in (empty when a closing mark begins
    // before the value: then every field is empty), so that a
    // BasicFirstBlocksReader of the field tags that Reads it gives Next's
    // values. Next and NextBlock carry on from each other.
    bool NextBlock(View &block);

private:
    // The next block's opening mark and its ">" from the position (ASCII
    // tag): the place after the ">" and the closing mark found before the
    // value (-1: none); false when there is no such block.
    bool blockStart(qsizetype &valueAt, qsizetype &closeAt);
    View data_;
    QString tag_;
    bool ascii_;
    std::optional<TagBlockReader> blocks_;  // when the tag is not ASCII (text of QChars only)
    int pos_ = 1;
    QString open_, close_;  // letter case folded
    qsizetype from_ = 0;    // 0-based
    // The last opening mark found, and the last ">" after one: each the
    // answer for a search from a place between its search's start and it
    // (or from past that start when there was none).
    qsizetype openFrom_ = -1, openAt_ = -1, endFrom_ = -1, endAt_ = -1;
    BasicFirstBlocksReader<View> fields_;
};

using BlockFieldsReader = BasicBlockFieldsReader<QStringView>;
using Latin1BlockFieldsReader = BasicBlockFieldsReader<QLatin1StringView>;

// ExtractXMLBlock with n = 1 and pos = 1 over ISO-8859-1 bytes, for an
// ASCII tag: the same answer as over the text they decode to.
bool ExtractFirstLatin1Block(QLatin1StringView data, QLatin1StringView tag, QLatin1StringView &value);
// The same for two ASCII tags, their opening marks searched in one pass
// (two tags missing from a long reply cost one pass): for each tag k what
// ExtractFirstLatin1Block gives, in found[k] and values[k].
void ExtractFirstTwoLatin1Blocks(QLatin1StringView data, const QLatin1StringView (&tags)[2],
                                 QLatin1StringView (&values)[2], bool (&found)[2]);

}  // namespace sentorive
