// The characters of a letter on the whole road: typed in the compose window,
// converted for the engine, encrypted by the real plugin, posted to the local
// test network, held in the member's own mailbox and read back through the
// main window; the envelope's Mac OS Roman bytes; the question about what
// cannot travel.
#include "ComposerTestSupport.h"

#include "support/envelope_unwrap.h"
#include "support/keyfile_writer.h"

#include <rbframework/services.h>

#include <gtest/gtest.h>

#include <map>

using composetest::ComposeRun;
using composetest::kDupontAddress;
using composetest::kOwnAddress;
using composetest::openUpload;
using readertest::Endpoint;

namespace {

// What the correspondent reads for a character that does not come back as
// itself; every other character comes back as itself.
const std::map<char32_t, QString> kArrivesAs = {
    {0x201A, QStringLiteral(",")}, {0x201E, QStringLiteral("\"")},  {0x0160, QStringLiteral("S")},
    {0x017D, QStringLiteral("Z")}, {0x2018, QStringLiteral("'")},   {0x2019, QStringLiteral("'")},
    {0x2022, QStringLiteral("-")}, {0x02DC, QStringLiteral("~")},   {0x0161, QStringLiteral("s")},
    {0x017E, QStringLiteral("z")}, {0x00A0, QStringLiteral(" ")},   {0x00A4, QStringLiteral("?")},
    {0x00A6, QStringLiteral("|")}, {0x00AA, QStringLiteral("a")},   {0x00AF, QStringLiteral("?")},
    {0x00B4, QStringLiteral("'")}, {0x00BE, QStringLiteral("3/4")}, {0x00D0, QStringLiteral("D")},
    {0x00DD, QStringLiteral("Y")}, {0x2264, QStringLiteral("<=")},  {0x2265, QStringLiteral(">=")},
    {0x202F, QStringLiteral(" ")}, {0x2009, QStringLiteral(" ")},   {0x2212, QStringLiteral("-")},
    {0x2010, QStringLiteral("-")},
};

bool waitForRow(ComposeRun &r, const QString &subject, int rows)
{
    if (!r.waitForList(rows))
        return false;
    for (int i = 0; i < r.w->ListBox1()->ListCount(); ++i)
        if (r.w->ListBox1()->Cell(i, 4) == subject) {
            r.w->ListBox1()->SetListIndex(i);
            return r.waitForMessage();
        }
    return false;
}

// Every character of Windows-1252 and the characters with a plain form, one
// a line, sent to the member's own address: each comes back as itself or as
// what it is written as, never as another letter.
TEST(SendCharacters, EveryWindows1252CharacterComesBackThroughTheReadRoad)
{
    ComposeRun r;
    ASSERT_TRUE(r.startAndList());

    QList<char32_t> typed;
    for (int b = 0x80; b < 0x100; ++b) {
        const QString c = rbf::Decode(QByteArray(1, char(b)), rbf::Encoding::WindowsLatin1);
        if (c.size() == 1 && (c.at(0).unicode() < 0x80 || c.at(0).unicode() > 0x9F))  // not one of the five unassigned
            typed.append(c.at(0).unicode());
    }
    ASSERT_EQ(typed.size(), 123);
    for (char32_t c : {0x2264, 0x2265, 0x202F, 0x2009, 0x2212, 0x2010})
        typed.append(c);
    QString body;
    for (char32_t c : typed)
        body +=
            QStringLiteral("%1:").arg(uint(c), 4, 16, QLatin1Char('0')) + QString::fromUcs4(&c, 1) + QLatin1Char('\n');

    WNouveauMessage *w = r.compose();
    rbf::WindowRef<WNouveauMessage> ref(w);
    ComposeRun::addRecipient(w, kOwnAddress);
    w->CheckBoxInfosPatient()->SetValue(false);
    w->EditFieldSujet()->SetText(QStringLiteral("Tous les caractères"));
    w->EditFieldCorps()->SetText(body);
    r.run.ui.QueueYes();  // "¤" and "¯" have no plain form
    w->PushButtonEnvoyer()->Push();
    const auto questions = r.run.ui.RequestsOf(rbf::UIRequest::Kind::Question);
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions.first().text.contains(QStringLiteral(": ¤ ¯\n"))) << questions.first().text.toStdString();
    EXPECT_FALSE(ref);

    r.w->BevelConnexion()->Push();
    ASSERT_TRUE(waitForRow(r, QStringLiteral("Tous les caractères"), 1));
    const QStringList lines = r.w->message()->Text().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), typed.size() + 1);
    for (qsizetype i = 0; i < typed.size(); ++i) {
        const char32_t c = typed.at(i);
        const auto special = kArrivesAs.find(c);
        const QString expected = special != kArrivesAs.end() ? special->second : QString::fromUcs4(&c, 1);
        EXPECT_EQ(lines.at(i), QStringLiteral("%1:").arg(uint(c), 4, 16, QLatin1Char('0')) + expected)
            << "U+" << std::hex << uint(c);
    }
}

// Inside the cipher the text is Mac OS Roman: "œ", "€", "…" and "–" are
// there as their Mac OS Roman bytes.
TEST(SendCharacters, EnvelopeHoldsTheMacOSRomanBytes)
{
    ComposeRun r;
    ASSERT_TRUE(r.startAndList());
    WNouveauMessage *w = r.compose();
    ComposeRun::addRecipient(w, kDupontAddress);
    w->CheckBoxInfosPatient()->SetValue(false);
    w->EditFieldCorps()->SetText(QStringLiteral("cœur 5 € … – fin"));
    w->PushButtonEnvoyer()->Push();
    ASSERT_EQ(r.net.sentMessages().size(), 1);
    const testsupport::Inside inside =
        testsupport::Unwrap(r.net.sentMessages().first().envelope.toStdString(), theApp().fkeyfolderpath.toStdString());
    ASSERT_EQ(inside.status, 0);
    EXPECT_EQ(inside.plain.substr(0, inside.plain.find("#DESTBEGIN#")), std::string("c\xCF"
                                                                                    "ur 5 \xDB \xC9 \xD0 fin"));
}

// A character that cannot travel, in the body or the subject, is named
// before anything is encrypted: "Non" keeps the letter as typed and sends
// nothing; "Oui" sends it with "?" in its place.
TEST(SendCharacters, WhatCannotTravelIsAskedFirst)
{
    ComposeRun r;
    ASSERT_TRUE(r.startAndList());
    WNouveauMessage *w = r.compose();
    rbf::WindowRef<WNouveauMessage> ref(w);
    ComposeRun::addRecipient(w, kDupontAddress);
    w->CheckBoxInfosPatient()->SetValue(false);
    const QString body = QStringLiteral("Dosage : 5 μg, α = 2 ½");
    const QString subject = QStringLiteral("Résultat 😀 μ");
    w->EditFieldCorps()->SetText(body);
    w->EditFieldSujet()->SetText(subject);
    const testsupport::KeyHeaderFields before = testsupport::ReadKeyHeader(r.keyPath("cabinet"));

    w->PushButtonEnvoyer()->Push();  // answered "Non"
    EXPECT_EQ(r.run.ui.Messages(),
              QStringList{QStringLiteral("Ces caractères ne peuvent pas être transmis et arriveront sous la forme "
                                         "\"?\" : μ α 😀\nEnvoyer le message quand même ?")})
        << r.run.ui.Messages().join(u'|').toStdString();
    ASSERT_TRUE(ref);
    EXPECT_EQ(w->EditFieldCorps()->Text(), body);
    EXPECT_EQ(w->EditFieldSujet()->Text(), subject);
    EXPECT_EQ(testsupport::ReadKeyHeader(r.keyPath("cabinet")).nummessage, before.nummessage);  // nothing encrypted
    EXPECT_EQ(openUpload(), nullptr);
    EXPECT_TRUE(r.net.log(Endpoint::Send).isEmpty());

    r.run.ui.QueueYes();
    w->PushButtonEnvoyer()->Push();
    EXPECT_FALSE(ref);
    ASSERT_EQ(r.net.sentMessages().size(), 1);
    EXPECT_EQ(ComposeRun::decrypt(r.net.sentMessages().first().envelope), QStringLiteral("Dosage : 5 ?g, ? = 2 ½"));
    EXPECT_EQ(r.net.sentMessages().first().subject, QByteArray("=?ISO-8859-1?Q?R=E9sultat ? ?"
                                                               "?="));
}

}  // namespace
