// The message text as the composer writes it (patient header, end markers,
// recipient lists, subject word) and reads it back for a reply or a forward.
#include "composer/MessageText.h"
#include "shell/App.h"

#include <gtest/gtest.h>

using namespace sentorive;

namespace {

PatientFields examplePatient()
{
    PatientFields f;
    f.code = QStringLiteral("P-0042");
    f.nom = QStringLiteral("Lefèvre");
    f.prenom = QStringLiteral("Hélène");
    f.adresse1 = QStringLiteral("12 rue des Tilleuls");
    f.adresse2 = QStringLiteral("Bâtiment B");
    f.cp = QStringLiteral("69003");
    f.ville = QStringLiteral("Lyon");
    f.jn = QStringLiteral("5");
    f.mn = QStringLiteral("3");
    f.an = QStringLiteral("1945");
    f.ss = QStringLiteral("2450369123456");
    f.numdossier = QStringLiteral("D-17");
    f.jdossier = QStringLiteral("19");
    f.mdossier = QStringLiteral("12");
    f.adossier = QStringLiteral("2026");
    return f;
}

// Both forms are cleaned before use: "mailto:", the angle brackets and blanks go, also the blank
// before the "@".
const QStringList kTwoRecipients = {QStringLiteral("mailto:<Dupont@medecin.quorvane.test>"),
                                    QStringLiteral(" martin @quorvane-sante.test")};

}  // namespace

// The worked text: every header line, the body and the end markers.
TEST(MessageText, PatientHeaderBodyAndEndMarkersByteForByte)
{
    const QString text = buildMessageText(true, examplePatient(), QStringLiteral("Cher confrère,\nBien à vous."),
                                          QStringLiteral("cabinet"), kTwoRecipients);
    const QString expected = QStringLiteral("P-0042\n"
                                            "Lefèvre\n"
                                            "Hélène\n"
                                            "12 rue des Tilleuls\n"
                                            "Bâtiment B\n"
                                            "69003 Lyon\n"
                                            "05/03/1945\n"
                                            "2450369123456\n"
                                            "D-17\n"
                                            "19/12/2026\n"
                                            ".          cabinet\n"
                                            ".          Dupont\n"
                                            "\n"
                                            "Cher confrère,\nBien à vous."
                                            "\n****FIN****\n****FINFICHIER****\n");
    EXPECT_EQ(text, expected);
    EXPECT_EQ(recipientKeyList(kTwoRecipients), QStringLiteral("Dupont,martin"));
    EXPECT_EQ(recipientTagList(kTwoRecipients),
              QStringLiteral("<TO>Dupont@medecin.quorvane.test</TO><TO>martin@quorvane-sante.test</TO>"));
    EXPECT_EQ(App::isochaine(QStringLiteral("Résumé du 3")), QStringLiteral("=?ISO-8859-1?Q?R=E9sum=E9 du 3?="));
}

TEST(MessageText, WithoutPatientInfoTheTextIsTheBodyAlone)
{
    // No header, no end markers and no change of line ends: the sender, the recipients and the
    // filled patient fields have no effect when the flag is false.
    EXPECT_EQ(buildMessageText(false, examplePatient(), QStringLiteral("Corps\r\n seul"), QStringLiteral("cabinet"),
                               kTwoRecipients),
              QStringLiteral("Corps\r\n seul"));
}

TEST(MessageText, HeaderLines)
{
    struct Case {
        const char *what;
        PatientFields fields;
        int line;  // from 1
        QString expected;
    };
    auto with = [](auto change) {
        PatientFields f;
        change(f);
        return f;
    };
    // Day and month are padded to two digits and the year to four, without cutting, so "123" stays
    // and "45" becomes "0045" and gets no century. A field counts by its leading number, " 7 mars"
    // as 7 and "3.9" as 3, and as 0 when it has none; a number too large is held at 2147483647.
    // The postcode is right-aligned in five places and followed by a blank, which makes six blanks
    // when it is empty. "P" for Publiable is added to a filled AQS and does not appear without
    // one.
    const Case cases[] = {
        {"empty birth date", {}, 7, QStringLiteral("00/00/0000")},
        {"empty file date", {}, 10, QStringLiteral("00/00/0000")},
        {"two-digit year, no century", with([](auto &f) {
             f.jn = "5";
             f.mn = "3";
             f.an = "45";
         }),
         7, QStringLiteral("05/03/0045")},
        {"letters count as 0, long day kept whole", with([](auto &f) {
             f.jn = "abc";
             f.mn = "123";
             f.an = "2011";
         }),
         7, QStringLiteral("00/123/2011")},
        {"20-digit day held at the 32-bit end", with([](auto &f) { f.jn = "12345678901234567890"; }), 7,
         QStringLiteral("2147483647/00/0000")},
        {"leading number of the field", with([](auto &f) {
             f.jdossier = " 7 mars";
             f.mdossier = "3.9";
             f.adossier = "2011x";
         }),
         10, QStringLiteral("07/03/2011")},
        {"3-character postcode", with([](auto &f) {
             f.cp = "123";
             f.ville = "Ville";
         }),
         6, QStringLiteral("  123 Ville")},
        {"4-character postcode", with([](auto &f) {
             f.cp = "1234";
             f.ville = "Ville";
         }),
         6, QStringLiteral(" 1234 Ville")},
        {"6-character postcode", with([](auto &f) {
             f.cp = "123456";
             f.ville = "Ville";
         }),
         6, QStringLiteral("123456 Ville")},
        {"empty postcode and town", {}, 6, QStringLiteral("      ")},
        {"AQS empty, Publiable checked", with([](auto &f) { f.publiable = true; }), 13, QString()},
        {"AQS, Publiable checked", with([](auto &f) {
             f.aqs = "12345678901A";
             f.publiable = true;
         }),
         13, QStringLiteral("12345678901AP")},
        {"AQS, Publiable unchecked", with([](auto &f) { f.aqs = "12345678901A"; }), 13, QStringLiteral("12345678901A")},
        {"sender line", {}, 11, QStringLiteral(".          cabinet")},
        {"no recipient", {}, 12, QStringLiteral(".          ")},
    };
    for (const Case &c : cases) {
        const QString text = buildMessageText(true, c.fields, QStringLiteral("x"), QStringLiteral("cabinet"), {});
        const QStringList lines = text.split(QLatin1Char('\n'));
        ASSERT_GT(lines.size(), 13) << c.what;
        EXPECT_EQ(lines.at(c.line - 1), c.expected) << c.what;
    }
    EXPECT_EQ(recipientKeyList({}), QString());
    EXPECT_EQ(recipientTagList({}), QString());
    EXPECT_EQ(recipientKeyList({QString(), QStringLiteral("a@b")}), QStringLiteral("a"));
}

// The search ignores case, and one of the two markers in the body is enough to keep both from
// being added. "****Fin" lacks the closing stars and does not count as one.
TEST(MessageText, EndMarkersOnlyWhenNeitherIsThere)
{
    const struct {
        QString body;
        bool markersAdded;
    } cases[] = {
        {QStringLiteral("sans fin"), true},
        {QStringLiteral("deja\n****fin****\n"), false},
        {QStringLiteral("deja ****FINFICHIER****"), false},
        {QStringLiteral("****Fin"), true},
    };
    for (const auto &c : cases) {
        const QString text = buildMessageText(true, {}, c.body, QStringLiteral("k"), {});
        EXPECT_EQ(text.endsWith(c.body + QStringLiteral("\n****FIN****\n****FINFICHIER****\n")), c.markersAdded)
            << c.body.toStdString();
        if (!c.markersAdded) {
            EXPECT_TRUE(text.endsWith(c.body));
        }
    }
}

// A line break, a tab or another control character pasted into a one-line
// field becomes one blank: the header keeps its 13 lines, the field its
// line, the lists and the subject word stay on one line.
TEST(MessageText, OneLineFieldsStayOneLine)
{
    // Six control or break characters, each turned into one blank of its own: CR and LF together
    // give two, and U+0001, U+0085 and U+2028 give three in a row.
    const QString pasted =
        QStringLiteral("a\r\nb\tc") + QChar(0x01) + QChar(0x85) + QChar(0x2028) + QStringLiteral("d");
    const QString blanked = QStringLiteral("a  b c   d");
    const struct {
        QString PatientFields::*field;
        int line;  // from 1
        QString expected;
    } cases[] = {
        {&PatientFields::code, 1, blanked},
        {&PatientFields::nom, 2, blanked},
        {&PatientFields::prenom, 3, blanked},
        {&PatientFields::adresse1, 4, blanked},
        {&PatientFields::adresse2, 5, blanked},
        {&PatientFields::cp, 6, blanked + QStringLiteral(" ")},
        {&PatientFields::ville, 6, QStringLiteral("      ") + blanked},
        {&PatientFields::ss, 8, blanked},
        {&PatientFields::numdossier, 9, blanked},
        {&PatientFields::aqs, 13, blanked},
    };
    for (const auto &c : cases) {
        PatientFields f;
        f.*c.field = pasted;
        const QString text = buildMessageText(true, f, QStringLiteral("corps"), QStringLiteral("cabinet"), {});
        const QStringList lines = text.split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 13 + 4) << c.line;  // 13 lines, the body, the two markers, after the last line end
        EXPECT_EQ(lines.at(c.line - 1), c.expected) << c.line;
        EXPECT_EQ(lines.at(13), QStringLiteral("corps")) << c.line;
    }
    // A date field with a line break still gives its number.
    PatientFields f;
    // Breaks before or after the digits do not matter: "5\r\n" gives 05, "\n3" gives 03, and the
    // empty year gives 0000.
    f.jn = QStringLiteral("5\r\n");
    f.mn = QStringLiteral("\n3");
    EXPECT_EQ(buildMessageText(true, f, {}, {}, {}).split(QLatin1Char('\n')).at(6), QStringLiteral("05/03/0000"));

    // In an address these characters vanish instead of becoming blanks, so the second one gives
    // the key "martin" without a trailing blank.
    const QStringList addresses = {QStringLiteral("dupont@medecin.quorvane.test\r\n"),
                                   QStringLiteral("martin\t@quorvane-sante.test")};
    EXPECT_EQ(recipientTagList(addresses),
              QStringLiteral("<TO>dupont@medecin.quorvane.test</TO><TO>martin@quorvane-sante.test</TO>"));
    EXPECT_EQ(recipientKeyList(addresses), QStringLiteral("dupont,martin"));
    EXPECT_EQ(subjectWord(QStringLiteral("Résultats\r\nsuite")), QStringLiteral("=?ISO-8859-1?Q?R=E9sultats  suite?="));
}

// The body's characters: those the engine gives back travel as their
// Windows-1252 bytes, the others as a plain form, and what has none as "?",
// named once each.
TEST(MessageText, CharactersOfAFrenchLetter)
{
    // The first literal is split after \x9c since the "d" that follows would be read as a further
    // hex digit. In the last two rows α comes twice and is named once, the emoji is two UTF-16
    // units but gives one "?", and the NUL disappears without being named, while U+0081 is both
    // replaced and named.
    const struct {
        QString typed;
        QByteArray bytes;  // Windows-1252
        QString cannotTravel;
    } cases[] = {
        {QStringLiteral("cœur œdème – “x” … 5 € — Œ"),
         QByteArray("c\x9cur \x9c"
                    "d\xe8me \x96 \x93x\x94 \x85 5 \x80 \x97 \x8c"),
         {}},
        {QStringLiteral("l’‘"), QByteArray("l\x92\x91"), {}},  // the filter makes them "'"
        {QStringLiteral("a\u00A0b‚c„d•e Šš Žž ´ ª Ð Ý ¾"), QByteArray("a b,c\"d-e Ss Zz ' a D Y 3/4"), {}},
        {QStringLiteral("≤ ≥ \u202F − ‐"), QByteArray("<= >=   - -"), {}},
        {QStringLiteral("½ ² º ×"), QByteArray("\xbd \xb2 \xba \xd7"), {}},  // their bytes come back as themselves
        {QStringLiteral("α ¤ 😀 α ¯"), QByteArray("? ? ? ? ?"), QStringLiteral("α¤😀¯")},
        {QStringLiteral("a") + QChar(0) + QStringLiteral("b") + QChar(0x81), QByteArray("ab?"), QString(QChar(0x81))},
    };
    for (const auto &c : cases) {
        QString cannot;
        EXPECT_EQ(engineMessageText(c.typed, &cannot), c.bytes) << c.typed.toStdString();
        EXPECT_EQ(cannot, c.cannotTravel) << c.typed.toStdString();
    }
    EXPECT_EQ(sendableText(QStringLiteral("cœur\u00A0€")), QStringLiteral("cœur €"));
}

// Long texts go sixteen characters at a time: a character that needs a look-up
// or a plain form at any place of a block, a NUL, and a plain form that makes
// the text longer near the end, all give what the rule gives.
TEST(MessageText, ConversionAtEveryPlaceOfALongText)
{
    // The base has 138 characters, all ASCII, so a position in the text is the same position in
    // the expected bytes. With one character inserted that is eight blocks of sixteen and a rest
    // of eleven, and the loop, which runs to base.size() inclusive, also puts it at the very end.
    const QString base = QStringLiteral("Compte rendu de consultation, suite au bilan.\n").repeated(3);
    // The expected bytes cover three lengths: none for the NUL, two for U+2264, one for the
    // others, so the output is shorter, longer or as long as the input.
    const struct {
        QChar c;
        QByteArray bytes;
    } inserts[] = {{QChar(0xE9), "\xe9"},   {QChar(0x2026), "\x85"}, {QChar(0xA0), " "}, {QChar(0), ""},
                   {QChar(0x20AC), "\x80"}, {QChar(0x2264), "<="},   {QChar(0x3B1), "?"}};
    for (const auto &in : inserts)
        for (qsizetype at = 0; at <= base.size(); ++at) {
            QString text = base;
            text.insert(at, in.c);
            QByteArray expected = base.toLatin1();
            expected.insert(at, in.bytes);
            ASSERT_EQ(engineMessageText(text), expected) << int(in.c.unicode()) << " at " << at;
        }
    // Many plain forms longer than their character, one after the other.
    EXPECT_EQ(engineMessageText(QString(40, QChar(0x2264))), QByteArray("<=").repeated(40));
    // The leading "x" shifts the run by one place, so the pairs fall differently across the
    // blocks; 41 characters grow to 81 bytes.
    EXPECT_EQ(engineMessageText(QStringLiteral("x") + QString(40, QChar(0x2264))),
              QByteArray("x") + QByteArray("<=").repeated(40));
}

// The subject travels as an ISO-8859-1 "Q" word: its own letters as they are,
// the others in plain forms.
TEST(MessageText, SubjectWordHoldsPlainForms)
{
    QString cannot;
    // The subject is narrower than the body: œ, €, – and … have no ISO-8859-1 byte, so they are
    // spelled out as oe, EUR, - and three dots, where the body keeps them.
    EXPECT_EQ(sendableSubject(QStringLiteral("Cœur – “bilan” … 5 € ŒUVRE l’‘—"), &cannot),
              QStringLiteral("Coeur - \"bilan\" ... 5 EUR OEUVRE l''-"));
    EXPECT_EQ(cannot, QString());
    EXPECT_EQ(sendableSubject(QStringLiteral("½\u00A0é α😀"), &cannot), QStringLiteral("½\u00A0é ??"));
    EXPECT_EQ(cannot, QStringLiteral("α😀"));
    EXPECT_EQ(subjectWord(QStringLiteral("Cœur à 5 €")), QStringLiteral("=?ISO-8859-1?Q?Coeur =E0 5 EUR?="));
}

TEST(Prefill, YearExpansion)
{
    // The pivot is the year passed in, 2013: two digits up to 13 fall in the 2000s, from 14 in the
    // 1900s. An empty year counts as 0 and gives 2000, and four or five digits stay as they are.
    const struct {
        const char *year;
        const char *expected;
    } cases[] = {{"45", "1945"}, {"05", "2005"},   {"13", "2013"},    {"14", "1914"},
                 {"", "2000"},   {"2011", "2011"}, {"19451", "19451"}};
    for (const auto &c : cases)
        EXPECT_EQ(expandYear(QString::fromLatin1(c.year), 2013), QString::fromLatin1(c.expected)) << c.year;
}

// Reply and forward, from texts with and without a patient header.
TEST(Prefill, ReplyAndForwardTable)
{
    const QString header12 = QStringLiteral(
        "P-0042|Lefèvre|Hélène|12 rue des Tilleuls|Bâtiment B|69003 Lyon|05/03/45|2450369123456|D-17|19/12/2026|"
        ".          dupont|.          cabinet|");
    auto withEnds = [](QString text, const QString &end) { return text.replace(QLatin1Char('|'), end); };
    const QString tail = QStringLiteral("AQS\nCorps du message\n****FIN****\n");
    PatientFields read = examplePatient();
    // The header's "45" is read as 1945, as 45 lies beyond the 26 of the year 2026 passed in. AQS
    // is not read into a field: it stays in the body.
    read.an = QStringLiteral("1945");
    read.adossier = QStringLiteral("2026");
    read.jn = QStringLiteral("05");
    read.mn = QStringLiteral("03");

    struct Case {
        const char *what;
        QString sender, body;
        bool patient;
        QString recipient, expectedBody;
    };
    // Put before the body of a reply, with the sender as given even when the recipient gets the
    // domain added; an empty sender means a forward, which gets neither banner nor recipient.
    const QString banner = QStringLiteral("-----Reponse au message de : dupont du 19/12/2026 09:30-----\n");
    const Case cases[] = {
        {"LF header, reply without @", QStringLiteral("dupont"), withEnds(header12, "\n") + tail, true,
         QStringLiteral("dupont@medecin.quorvane.test"), banner + tail},
        {"CR LF header: the rest starts after the LF", QStringLiteral("dupont"), withEnds(header12, "\r\n") + tail,
         true, QStringLiteral("dupont@medecin.quorvane.test"), banner + tail},
        {"CR header, forward", QString(), withEnds(header12, "\r") + QStringLiteral("corps"), true, QString(),
         QStringLiteral("corps")},
        {"plain text, reply with @", QStringLiteral("dupont@quorvane-sante.test"),
         QStringLiteral("Bonjour\nÀ bientôt\n"), false, QStringLiteral("dupont@quorvane-sante.test"),
         QStringLiteral("-----Reponse au message de : dupont@quorvane-sante.test du 19/12/2026 09:30-----\n"
                        "Bonjour\nÀ bientôt\n")},
        {"10 line ends with slashes: fields filled, body whole", QString(),
         QStringLiteral("c\nn\np\na\nb\n  123 V\n1/2/3\ns\nd\n4/5/6\nreste"), true, QString(),
         QStringLiteral("c\nn\np\na\nb\n  123 V\n1/2/3\ns\nd\n4/5/6\nreste")},
        {"9 line ends: line 10 empty, no header", QString(), QStringLiteral("1\n2\n3\n4\n5\n6\n7/7\n8\n9\n10/10"),
         false, QString(), QStringLiteral("1\n2\n3\n4\n5\n6\n7/7\n8\n9\n10/10")},
    };
    for (const Case &c : cases) {
        const Prefill p = prefillFrom(QStringLiteral("19/12/2026 09:30"), c.sender, c.body,
                                      QStringLiteral("medecin.quorvane.test"), 2026);
        EXPECT_EQ(p.recipient, c.recipient) << c.what;
        EXPECT_EQ(p.patient, c.patient) << c.what;
        EXPECT_EQ(p.body, c.expectedBody) << c.what;
        if (c.patient && c.body.startsWith(QStringLiteral("P-0042"))) {
            EXPECT_EQ(p.fields, read) << c.what;
        }
    }

    // Twelve line ends and nothing after them, so the body comes back empty. The padded "  123"
    // gives no postcode, though the town is still read. Year 45 becomes 1945 and 6 becomes 2006,
    // with 2026 passed in.
    const Prefill shortCode =
        prefillFrom(QString(), QString(), QStringLiteral("c\nn\np\na\nb\n  123 Ville\n1/2/45\ns\nd\n4/5/6\n.\n.\n"),
                    QString(), 2026);
    EXPECT_EQ(shortCode.fields.cp, QString());
    EXPECT_EQ(shortCode.fields.ville, QStringLiteral("Ville"));
    EXPECT_EQ(shortCode.fields.an, QStringLiteral("1945"));
    EXPECT_EQ(shortCode.fields.adossier, QStringLiteral("2006"));
    EXPECT_EQ(shortCode.body, QString());
}

// The composer's own text comes back with every patient field.
TEST(Prefill, ReadsBackWhatTheComposerWrote)
{
    const PatientFields sent = examplePatient();
    const QString text = buildMessageText(true, sent, QStringLiteral("Corps"), QStringLiteral("cabinet"),
                                          {QStringLiteral("dupont@medecin.quorvane.test")});
    const Prefill p =
        prefillFrom(QStringLiteral("d"), QStringLiteral("cabinet@medecin.quorvane.test"), text, QString(), 2026);
    ASSERT_TRUE(p.patient);
    PatientFields expected = sent;
    expected.jn = QStringLiteral("05");
    expected.mn = QStringLiteral("03");
    EXPECT_EQ(p.fields, expected);
    EXPECT_EQ(p.body, QStringLiteral("-----Reponse au message de : cabinet@medecin.quorvane.test du d-----\n"
                                     "\nCorps\n****FIN****\n****FINFICHIER****\n"));
}
