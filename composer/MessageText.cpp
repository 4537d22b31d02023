/*
 * Turns the compose window's fields and body into one text, and turns a received text back into
 * the start of a reply or a forward. Writing goes from the cleaned fields to the header, then the
 * body, then the end markers; reading cuts the first 12 lines and takes the fields by line number,
 * so the two directions must agree on the order of the lines and on the column of the town. The
 * functions keep no state between calls. Text and subject have separate ways out: the text goes
 * through the engine's conversion, the subject is converted here character by character.
 */
#include "MessageText.h"

#include "QuorvaneClass.h"
#include "TextHelpers.h"

#include <rbframework/services.h>

#include <limits>

namespace sentorive {

namespace {

const QString kLineEnd = QStringLiteral("\n");
const QString kRoutePrefix = QStringLiteral(".          ");

// Each part goes through leadingNumber, so an empty field counts as 0 and letters after the digits
// are dropped. Both slashes are written even when the fields are empty, and prefillFrom recognises
// a header by them.
QString dateLine(const QString &day, const QString &month, const QString &year)
{
    return strndigits(leadingNumber(day), 2) + QLatin1Char('/') + strndigits(leadingNumber(month), 2) +
           QLatin1Char('/') + strndigits(leadingNumber(year), 4);
}

// Field `index` (from 0) of a line cut at "/"; "" when missing.
QString slashField(const QString &line, int index)
{
    // The split keeps empty parts, so "//1980" still has its year at index 2.
    const QStringList parts = line.split(QLatin1Char('/'));
    return index < parts.size() ? parts.at(index) : QString();
}

// Whether the text holds one of the end markers, in any letter case. Both
// begin with "*", found as it stands (a fast search); only there is the
// rest compared without regard to case.
bool holdsEndMarker(QStringView text)
{
    // The search goes on one character further, not past the run of stars: in "*****FIN****" the
    // marker begins at the second star.
    for (qsizetype at = text.indexOf(u'*'); at >= 0; at = text.indexOf(u'*', at + 1)) {
        const QStringView rest = text.mid(at);
        if (rest.startsWith(kEndMarker, Qt::CaseInsensitive) || rest.startsWith(kEndFileMarker, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

}  // namespace

int leadingNumber(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && (text.at(i) == QLatin1Char(' ') || text.at(i) == QLatin1Char('\t')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    qint64 value = 0;
    // One above the largest int, which is the size of the smallest one. Holding the value here
    // after each digit keeps the next multiplication by ten far inside 64 bits, and "-2147483648"
    // still comes out exact.
    constexpr qint64 limit = qint64(std::numeric_limits<int>::max()) + 1;
    for (; i < text.size() && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9'); ++i) {
        value = value * 10 + (text.at(i).unicode() - '0');
        if (value > limit)
            value = limit;
    }
    if (negative)
        return int(std::max(-value, qint64(std::numeric_limits<int>::min())));
    return int(std::min(value, qint64(std::numeric_limits<int>::max())));
}

QString recipientKeyName(const QString &address)
{
    const QString cleaned = NettoyerEmailQuorvane(oneLine(address));
    const qsizetype at = cleaned.indexOf(QLatin1Char('@'));
    return at < 0 ? cleaned : cleaned.left(at);
}

QString patientHeader(const PatientFields &typed, const QString &senderKey, const QString &firstRecipientKey)
{
    PatientFields f = typed;
    // A line break left in one field would push every later line down, and prefillFrom would then
    // read the wrong fields.
    for (QString *field : {&f.code, &f.nom, &f.prenom, &f.adresse1, &f.adresse2, &f.cp, &f.ville, &f.jn, &f.mn, &f.an,
                           &f.ss, &f.numdossier, &f.jdossier, &f.mdossier, &f.adossier, &f.aqs})
        *field = oneLine(*field);
    // Blanks on the left bring a short code to five characters, so that the town begins at
    // character 6, where prefillFrom cuts it: "1234" gives " 1234 Paris".
    const QString cp = f.cp.size() < 5 ? QString(5 - f.cp.size(), QLatin1Char(' ')) + f.cp : f.cp;
    QString aqs;
    if (!f.aqs.isEmpty())
        aqs = f.publiable ? f.aqs + QLatin1Char('P') : f.aqs;
    // The order is a format: prefillFrom takes the birth date from index 6 and the file date from
    // index 9.
    const QStringList lines = {
        f.code,
        f.nom,
        f.prenom,
        f.adresse1,
        f.adresse2,
        cp + QLatin1Char(' ') + f.ville,
        dateLine(f.jn, f.mn, f.an),
        f.ss,
        f.numdossier,
        dateLine(f.jdossier, f.mdossier, f.adossier),
        kRoutePrefix + oneLine(senderKey),
        kRoutePrefix + oneLine(firstRecipientKey),
        aqs,
    };
    QString header;
    for (const QString &line : lines)
        header += line + kLineEnd;
    return header;
}

QString buildMessageText(bool withPatient, const PatientFields &fields, const QString &body, const QString &senderKey,
                         const QStringList &addresses)
{
    if (!withPatient)
        return body;
    const QString firstKey = addresses.isEmpty() ? QString() : recipientKeyName(addresses.first());
    const QString header = patientHeader(fields, senderKey, firstKey);
    // The leading line end puts the first marker on its own line even when the body does not end
    // with one.
    const QString markers = kLineEnd + kEndMarker + kLineEnd + kEndFileMarker + kLineEnd;
    QString text;
    text.reserve(header.size() + body.size() + markers.size());
    text += header;
    text += body;
    // A forwarded body that still carries its markers does not get a second pair.
    if (!holdsEndMarker(text))
        text += markers;
    return text;
}

QString recipientKeyList(const QStringList &addresses)
{
    QString list;
    for (const QString &address : addresses) {
        if (!list.isEmpty())
            list += QLatin1Char(',');
        list += recipientKeyName(address);
    }
    return list;
}

QString recipientTagList(const QStringList &addresses)
{
    QString list;
    for (const QString &address : addresses)
        list += QStringLiteral("<TO>") + NettoyerEmailQuorvane(oneLine(address)) + QStringLiteral("</TO>");
    return list;
}

QString oneLine(const QString &field)
{
    // Characters are replaced one for one, so the length stays the same and a CR LF pair becomes
    // two blanks.
    QString line = field;
    for (QChar &c : line) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029)
            c = QLatin1Char(' ');
    }
    return line;
}

QByteArray engineMessageText(const QString &text, QString *cannotTravel)
{
    return QuorvaneClass::EngineMessageText(text, cannotTravel);
}

QString sendableText(const QString &text)
{
    // Encoding and decoding again shows the replacements made on the way.
    return QuorvaneClass::TextFromEngine(engineMessageText(text));
}

QString sendableSubject(const QString &subject, QString *cannotTravel)
{
    const QString line = oneLine(subject);
    QString out;
    out.reserve(line.size());
    for (qsizetype i = 0; i < line.size(); ++i) {
        char32_t c = line.at(i).unicode();
        if (c < 0x100) {
            out += QChar(c);
            continue;
        }
        // Joining the two halves makes a character beyond the basic plane count once: it gives one
        // "?", not two.
        if (QChar::isHighSurrogate(c) && i + 1 < line.size() && line.at(i + 1).isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), line.at(++i).unicode());
        if (const char *plain = QuorvaneClass::PlainForm(c)) {
            out += QLatin1StringView(plain);
        } else {
            out += QLatin1Char('?');
            const QString one = QString::fromUcs4(&c, 1);
            // A character that occurs several times is reported once.
            if (cannotTravel && !cannotTravel->contains(one))
                *cannotTravel += one;
        }
    }
    return out;
}

QString subjectWord(const QString &subject)
{
    return isochaine(sendableSubject(subject));
}

QString expandYear(const QString &year, int currentYear)
{
    if (year.size() >= 4)
        return year;
    const int y = leadingNumber(year);
    // With 2024 as the current year, "85" gives 1985 and "24" gives 2024; an empty year counts as
    // 0 and gives 2000.
    return QString::number(y > currentYear - 2000 ? 1900 + y : 2000 + y);
}

Prefill prefillFrom(const QString &date, const QString &sender, const QString &body, const QString &mailDomain,
                    int currentYear)
{
    Prefill out;
    QString banner;
    if (!sender.isEmpty()) {
        banner = QStringLiteral("-----Reponse au message de : ") + sender + QStringLiteral(" du ") + date +
                 QStringLiteral("-----") + kLineEnd;
        out.recipient = sender.contains(QLatin1Char('@')) ? sender : sender + QLatin1Char('@') + mailDomain;
    }

    // Up to 12 lines, each ended by the first kind of line end that the rest
    // of the text holds (line feed first, then carriage return). A carriage
    // return right before the line feed is not part of the line.
    QStringList lines(12);
    // The list starts with 12 empty lines, so the indexes used below are valid for a short message
    // too.
    qsizetype pos = 0;
    int found = 0;
    while (found < 12) {
        qsizetype end = body.indexOf(QLatin1Char('\n'), pos);
        if (end < 0)
            end = body.indexOf(QLatin1Char('\r'), pos);
        // A last piece without a line end is not counted as a line.
        if (end < 0)
            break;
        QString line = body.mid(pos, end - pos);
        if (body.at(end) == QLatin1Char('\n') && line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        line.remove(QLatin1Char('\n'));
        lines[found++] = line;
        pos = end + 1;
    }
    // With fewer than 12 lines the whole body is kept, even if fields are read from it.
    const QString rest = found == 12 ? body.mid(pos) : body;

    if (lines.at(6).contains(QLatin1Char('/')) && lines.at(9).contains(QLatin1Char('/'))) {
        out.patient = true;
        PatientFields &f = out.fields;
        f.code = lines.at(0);
        f.nom = lines.at(1);
        f.prenom = lines.at(2);
        f.jn = slashField(lines.at(6), 0);
        f.mn = slashField(lines.at(6), 1);
        f.an = expandYear(slashField(lines.at(6), 2), currentYear);
        f.ss = lines.at(7);
        f.numdossier = lines.at(8);
        f.jdossier = slashField(lines.at(9), 0);
        f.mdossier = slashField(lines.at(9), 1);
        f.adossier = expandYear(slashField(lines.at(9), 2), currentYear);
        f.adresse1 = lines.at(3);
        f.adresse2 = lines.at(4);
        // The counterpart of the line written by patientHeader: "75001 Paris" gives "75001" and
        // "Paris". Without a blank the whole line is the code, and a line of six characters or
        // fewer gives an empty town.
        const qsizetype space = lines.at(5).indexOf(QLatin1Char(' '));
        f.cp = space < 0 ? lines.at(5) : lines.at(5).left(space);
        f.ville = lines.at(5).mid(6);
        out.body = banner + rest;
    } else {
        out.body = banner + body;
    }
    return out;
}

}  // namespace sentorive
