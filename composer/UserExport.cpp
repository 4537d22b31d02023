#include "UserExport.h"

#include "AddressBook.h"
#include "TagReader.h"

namespace sentorive {

namespace {

// The 1-based position of `needle` at or after the 1-based `from`, letter
// case ignored; 0 when it is not there.
int findFrom(const QString &haystack, const QString &needle, int from)
{
    if (from > haystack.size() + 1)
        return 0;
    const qsizetype at = haystack.indexOf(needle, from - 1, Qt::CaseInsensitive);
    return at < 0 ? 0 : int(at) + 1;
}

// Reads block after block of one tag from the start of a text, exactly as
// the tag reader does when it is called again and again from the position
// it leaves, in linear time: the opening mark found in one pass is kept for
// the next passes until the search start moves past it (the tag reader
// would search for it again from every closing mark before it).
class BlockWalk {
public:
    BlockWalk(const QString &text, const QString &tag)
        : text_(text), open_(QLatin1Char('<') + tag), close_(QLatin1String("</") + tag), tagLength_(int(tag.size()))
    {
    }

    bool next(QString &value)
    {
        if (openAt_ < 0 || (openAt_ > 0 && openAt_ < start_)) {
            openAt_ = findFrom(text_, open_, start_);
            endAt_ = openAt_ ? findFrom(text_, QStringLiteral(">"), openAt_ + 1) : 0;
        }
        const int m = findFrom(text_, close_, start_);
        if (openAt_ == 0 || endAt_ == 0 || m == 0) {
            value.clear();
            return false;
        }
        const int count = m - endAt_ - 1;
        value = count > 0 ? text_.mid(endAt_, count) : QString();
        start_ = m + tagLength_;
        return true;
    }

private:
    const QString &text_;
    const QString open_, close_;
    const int tagLength_;
    int start_ = 1;
    int openAt_ = -1;  // -1: not searched yet; 0: none from start_ on
    int endAt_ = 0;
};

// The first block of `tag` in the entry; false when there is none.
bool firstBlock(const QString &entry, const QString &tag, QString &value)
{
    int pos = 1;
    return ExtractXMLBlock(entry, tag, 1, value, pos);
}

}  // namespace

QString CleanExportText(const QString &text)
{
    QString cleaned = text;
    cleaned.replace(QChar(0x2019), QLatin1Char(' '));
    cleaned.replace(QLatin1Char('\''), QLatin1Char(' '));
    cleaned.replace(QLatin1Char('"'), QLatin1Char(' '));
    return cleaned;
}

int ReadUserExport(const QString &text, const std::function<void(const ExportEntry &)> &entry)
{
    const QString user = QStringLiteral("utilisateur");
    const QString town = QStringLiteral("ville");
    const QString name = QStringLiteral("nom");
    const QString email = QStringLiteral("email");
    BlockWalk entries(text, user);
    int number = 0;
    QString block, value;
    while (entries.next(block)) {
        ++number;
        const QString ville = firstBlock(block, town, value) ? CleanExportText(value) : QString();
        if (!firstBlock(block, name, value))
            continue;
        ExportEntry found;
        found.name = CleanExportText(value) + QStringLiteral(", ") + ville;
        found.number = number;
        if (!firstBlock(block, email, found.address))
            continue;
        entry(found);
    }
    return number;
}

int ImportUserExport(rbf::SQLiteDatabase &db, const QString &text,
                     const std::function<void(const ExportEntry &)> &store)
{
    return ReadUserExport(text, [&](const ExportEntry &entry) {
        const std::optional<bool> held = BookHoldsAddress(db, entry.address);
        if (held && !*held)
            store(entry);
    });
}

}  // namespace sentorive
