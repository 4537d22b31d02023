#include "SenderPage.h"

#include <QList>

#include <algorithm>
#include <initializer_list>

namespace sentorive {

namespace {

bool isAsciiAlnum(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
}

bool isKeyStart(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u == ':';
}

bool isKeyChar(QChar c)
{
    return isKeyStart(c) || isAsciiAlnum(c) || c == QLatin1Char('-') || c == QLatin1Char('.');
}

bool isVoid(QStringView name)
{
    return name == u"br" || name == u"hr" || name == u"img" || name == u"meta";
}

bool isOneOf(QStringView name, std::initializer_list<QStringView> names)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Text-level elements, which a new paragraph ends along with the open one.
bool isPhrase(QStringView name)
{
    return isOneOf(name, {u"a", u"b", u"i", u"u", u"s", u"em", u"strong", u"font", u"span", u"small", u"big", u"sub",
                          u"sup", u"tt", u"code", u"abbr", u"cite", u"q", u"label"});
}

// The open element that a new one of this name ends, as pages leave them
// unclosed ("<li>a<li>b", "<p>a<p>b", "<td>a<td>b"): its index in `open`, or
// -1. It is sought from the innermost out, no further than the element
// that holds such lists, rows or cells.
qsizetype endedBy(const QList<QString> &open, QStringView name)
{
    using Names = QList<QStringView>;
    static const Names li = {u"li"}, lists = {u"ul", u"ol", u"menu", u"dir"};
    static const Names terms = {u"dt", u"dd"}, definitions = {u"dl"};
    static const Names tr = {u"tr"}, tables = {u"table", u"thead", u"tbody", u"tfoot"};
    static const Names cells = {u"td", u"th"}, rows = {u"tr", u"table"};
    static const Names option = {u"option"}, selections = {u"select"};
    const Names *ends = nullptr, *holders = nullptr;
    if (name == u"li") {
        ends = &li;
        holders = &lists;
    } else if (name == u"dt" || name == u"dd") {
        ends = &terms;
        holders = &definitions;
    } else if (name == u"tr") {
        ends = &tr;
        holders = &tables;
    } else if (name == u"td" || name == u"th") {
        ends = &cells;
        holders = &rows;
    } else if (name == u"option") {
        ends = &option;
        holders = &selections;
    } else if (name == u"p") {
        for (qsizetype at = open.size() - 1; at >= 0; --at) {
            if (open.at(at) == u"p")
                return at;
            if (!isPhrase(open.at(at)))
                return -1;
        }
        return -1;
    } else {
        return -1;
    }
    for (qsizetype at = open.size() - 1; at >= 0; --at) {
        if (ends->contains(open.at(at)))
            return at;
        if (holders->contains(open.at(at)))
            return -1;
    }
    return -1;
}

struct Attribute {
    QStringView key, value;
    bool hasValue = false;
};

// One piece of the page, as the scanner reads it.
struct Token {
    enum Kind { Text, Open, Close } kind = Text;
    QStringView text;  // Text: the characters; Open, Close: the name (letter case as written)
    QList<Attribute> attributes;
    bool selfClosed = false;
    bool lessThan = false;  // Text: a "<" that opens nothing
};

// Reads the page piece after piece. Tags are read the way an HTML reader
// reads them: "<", blanks, the name, attributes whose values may be quoted,
// then everything up to the next ">"; comments ("<!--" to "-->") and
// declarations ("<!" or "<?" to ">") are left out.
class Scanner {
public:
    explicit Scanner(QStringView page) : s_(page) {}

    bool next(Token &t)
    {
        t = Token();
        const qsizetype n = s_.size();
        if (pos_ >= n)
            return false;
        if (s_[pos_] != QLatin1Char('<')) {
            const qsizetype lt = s_.indexOf(QLatin1Char('<'), pos_);
            const qsizetype end = lt < 0 ? n : lt;
            t.text = s_.sliced(pos_, end - pos_);
            pos_ = end;
            return true;
        }
        qsizetype p = skipSpace(pos_ + 1);
        if (p < n && (s_[p] == QLatin1Char('!') || s_[p] == QLatin1Char('?'))) {
            if (s_.sliced(p).startsWith(u"!--")) {
                const qsizetype end = s_.indexOf(u"-->", p + 3);
                pos_ = end < 0 ? n : end + 3;
            } else {
                pos_ = afterGreater(p);
            }
            t.text = QStringView();
            return true;  // an empty text
        }
        if (p < n && s_[p] == QLatin1Char('/')) {
            const qsizetype start = p + 1;
            qsizetype e = start;
            while (e < n && isAsciiAlnum(s_[e]))
                ++e;
            pos_ = afterGreater(e);
            if (e == start) {
                t.text = QStringView();
                return true;
            }
            t.kind = Token::Close;
            t.text = s_.sliced(start, e - start);
            return true;
        }
        qsizetype e = p;
        while (e < n && isAsciiAlnum(s_[e]))
            ++e;
        if (e == p) {
            // "a < b": a character of the text.
            t.lessThan = true;
            pos_ += 1;
            return true;
        }
        t.kind = Token::Open;
        t.text = s_.sliced(p, e - p);
        p = e;
        for (;;) {
            p = skipSpace(p);
            if (p >= n || s_[p] == QLatin1Char('>') || s_[p] == QLatin1Char('/'))
                break;
            Attribute a;
            p = word(p, a.key);
            if (a.key.isEmpty())
                break;
            p = skipSpace(p);
            if (p < n && s_[p] == QLatin1Char('=')) {
                p = word(skipSpace(p + 1), a.value);
                a.hasValue = true;
            }
            t.attributes.append(a);
        }
        // The rest of the tag: a "/" just before its ">" closes the element.
        const qsizetype gt = s_.indexOf(QLatin1Char('>'), p);
        const qsizetype end = gt < 0 ? n : gt;
        t.selfClosed = end > p && s_[end - 1] == QLatin1Char('/');
        pos_ = gt < 0 ? n : gt + 1;
        return true;
    }

private:
    qsizetype skipSpace(qsizetype p) const
    {
        while (p < s_.size() && s_[p].isSpace())
            ++p;
        return p;
    }
    qsizetype afterGreater(qsizetype p) const
    {
        const qsizetype gt = s_.indexOf(QLatin1Char('>'), p);
        return gt < 0 ? s_.size() : gt + 1;
    }
    // A quoted text, or the characters up to a blank, "<", ">", "=" or "/>".
    qsizetype word(qsizetype p, QStringView &out) const
    {
        const qsizetype n = s_.size();
        if (p < n && (s_[p] == QLatin1Char('"') || s_[p] == QLatin1Char('\''))) {
            const qsizetype close = s_.indexOf(s_[p], p + 1);
            const qsizetype end = close < 0 ? n : close;
            out = s_.sliced(p + 1, end - p - 1);
            return close < 0 ? n : close + 1;
        }
        const qsizetype start = p;
        while (p < n) {
            const QChar c = s_[p];
            if (c == QLatin1Char('>') || c == QLatin1Char('<') || c == QLatin1Char('=') || c.isSpace() ||
                (c == QLatin1Char('/') && p + 1 < n && s_[p + 1] == QLatin1Char('>')))
                break;
            ++p;
        }
        out = s_.sliced(start, p - start);
        return p;
    }

    QStringView s_;
    qsizetype pos_ = 0;
};

void appendEscaped(QString &out, QStringView text, bool quotes)
{
    for (QChar c : text) {
        if (c == QLatin1Char('<'))
            out += u"&lt;";
        else if (c == QLatin1Char('>'))
            out += u"&gt;";
        else if (quotes && c == QLatin1Char('"'))
            out += u"&quot;";
        else
            out += c;
    }
}

// Walks the page's pieces as the elements they make and, when `html` is
// given, writes the page again in a form that any HTML reader nests as
// counted here: every element closed explicitly, innermost first; names in
// lower case; attributes quoted with "<", ">" and '"' as references; text
// with no "<"; comments, declarations and stray closing tags left out.
// Returns false as soon as the depth passes the limit; `deepest` gets the
// depth reached (limit + 1 then).
bool rewrite(QStringView page, int limit, QString *html, int *deepest)
{
    QList<QString> open;  // names, innermost last
    Scanner scanner(page);
    Token t;
    int maxDepth = 0;
    const auto close = [&](qsizetype downTo) {
        while (open.size() > downTo) {
            if (html) {
                *html += u"</";
                *html += open.last();
                *html += u'>';
            }
            open.removeLast();
        }
    };
    while (scanner.next(t)) {
        switch (t.kind) {
        case Token::Text:
            if (html) {
                if (t.lessThan)
                    *html += u"&lt;";
                else
                    appendEscaped(*html, t.text, false);
            }
            break;
        case Token::Open: {
            const QString name = t.text.toString().toLower();
            if (const qsizetype ended = endedBy(open, name); ended >= 0)
                close(ended);
            if (html) {
                *html += u'<';
                *html += name;
                for (const Attribute &a : t.attributes) {
                    if (!isKeyStart(a.key.front()))
                        continue;
                    bool plain = true;
                    for (QChar c : a.key)
                        plain = plain && isKeyChar(c);
                    if (!plain)
                        continue;
                    *html += u' ';
                    *html += a.key.toString().toLower();
                    if (a.hasValue) {
                        *html += u"=\"";
                        appendEscaped(*html, a.value, true);
                        *html += u'"';
                    }
                }
                *html += u'>';
            }
            if (isVoid(name))
                break;
            if (t.selfClosed) {
                if (html) {
                    *html += u"</";
                    *html += name;
                    *html += u'>';
                }
                maxDepth = std::max(maxDepth, int(open.size()) + 1);
                if (maxDepth > limit) {
                    if (deepest)
                        *deepest = limit + 1;
                    return false;
                }
                break;
            }
            open.append(name);
            maxDepth = std::max(maxDepth, int(open.size()));
            if (maxDepth > limit) {
                if (deepest)
                    *deepest = limit + 1;
                return false;
            }
            break;
        }
        case Token::Close: {
            const QString name = t.text.toString().toLower();
            qsizetype at = open.size() - 1;
            while (at >= 0 && open.at(at) != name)
                --at;
            if (at >= 0)
                close(at);  // a closing tag of no open element is left out
            break;
        }
        }
    }
    close(0);
    if (deepest)
        *deepest = maxDepth;
    return true;
}

// Elements after which the text alone goes on on a new line.
bool breaksLine(QStringView name)
{
    return name == u"br" || name == u"p" || name == u"div" || name == u"li" || name == u"tr" || name == u"h1" ||
           name == u"h2" || name == u"h3" || name == u"table";
}

}  // namespace

int SenderPageDepth(QStringView page, int limit)
{
    int deepest = 0;
    rewrite(page, limit, nullptr, &deepest);
    return deepest;
}

QString SenderPageText(QStringView page, qsizetype maxChars)
{
    QString out;
    Scanner scanner(page.first(std::min(page.size(), std::max<qsizetype>(maxChars, 0))));
    Token t;
    while (scanner.next(t)) {
        if (t.kind == Token::Text) {
            if (t.lessThan)
                out += u"&lt;";
            else
                appendEscaped(out, t.text, false);
        } else if (t.kind == Token::Open && breaksLine(t.text.toString().toLower()) && !out.isEmpty() &&
                   !out.endsWith(u"<br>")) {
            out += u"<br>";  // one line break for a run of such tags
        }
    }
    return out;
}

QString SenderPageForViewer(const QString &page)
{
    if (page.size() > kMaxSenderPageChars)
        return SenderPageText(page) +
               QStringLiteral("<br><br>(Page trop longue : seul le début de son texte est affiché.)");
    QString html;
    html.reserve(page.size() + page.size() / 8);
    if (!rewrite(page, kMaxSenderPageDepth, &html, nullptr))
        return SenderPageText(page);
    return html;
}

}  // namespace sentorive
