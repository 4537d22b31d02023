// Reading mail end to end against the local test network over loopback: the
// directory and list requests at start, the list rows, fetching, decrypting
// and showing a message, marking it read, a damaged envelope, a refused
// password, several rows selected, deletion, and the new-version notice.
#include "ReaderTestSupport.h"

#include "shell/wnewversionwindow.h"
#include "shell/wpassword.h"

#include "sentorive_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

using readertest::Endpoint;
using readertest::ReaderRun;
using readertest::WindowWatch;

namespace {

// The password field the server expects: the MD5 in hexadecimal of today's ISO date followed
// directly by the password, with no separator, as Latin-1 bytes. The value changes each day, so it
// is computed when asked for and not stored.
QString digestOfToday()
{
    return rbf::MD5Hex(
        (QDate::currentDate().toString(Qt::ISODate) + QString::fromLatin1(readertest::kPassword)).toLatin1());
}

// Works on a copy and lets field names or ids be compared without regard to their order; doubled
// values still count.
QStringList sorted(QStringList list)
{
    std::sort(list.begin(), list.end());
    return list;
}

// Reads as many cells as the list has columns. The message list has seven, the last of them empty,
// so the expected rows below end with an empty text.
QStringList rowCells(rbf::Listbox *list, int row)
{
    QStringList cells;
    for (int c = 0; c < list->ColumnCount(); ++c)
        cells << list->Cell(row, c);
    return cells;
}

// The directory reply gives the address of the webmail, and the list can only be asked there. The
// test therefore checks both the order of the two requests and what each one carries.
TEST(Reader, StartupAsksTheDirectoryThenTheListWithTheRightFields)
{
    ReaderRun r;
    ASSERT_TRUE(r.start());
    ASSERT_TRUE(r.waitForList(0));

    const auto &log = r.net.log();
    // Makes sure that both entries exist before they are read by index.
    ASSERT_GE(log.size(), 2);
    EXPECT_EQ(log[0].endpoint, Endpoint::Directory);
    EXPECT_EQ(log[1].endpoint, Endpoint::List);
    EXPECT_EQ(log[1].path(), QStringLiteral("/webmail/liste.php"));

    const auto &quid = log[0];
    EXPECT_EQ(quid.request.method, QByteArray("POST"));
    // The directory is asked without any password or authentication field; those two come only
    // with the list request.
    EXPECT_EQ(sorted(quid.fieldNames()), sorted({"qormail", "client", "version"}));
    EXPECT_EQ(quid.field("qormail"), QStringLiteral("cabinet"));
    EXPECT_EQ(quid.field("client"), QStringLiteral("vuvidavivedaza"));
    EXPECT_EQ(quid.field("version"), theApp().ShortVersion());

    const auto &list = log[1];
    EXPECT_EQ(sorted(list.fieldNames()), sorted({"qormail", "client", "authentification", "version", "password"}));
    EXPECT_EQ(list.field("qormail"), QStringLiteral("cabinet"));
    EXPECT_EQ(list.field("authentification"), QStringLiteral("1"));
    // The digest travels, never the password as typed.
    EXPECT_EQ(list.field("password"), digestOfToday());
    EXPECT_TRUE(list.passwordAccepted);

    // The root read from the directory reply is kept in the application object.
    EXPECT_EQ(theApp().fwebmailurl, r.net.webmailRoot());
    EXPECT_EQ(r.w->commentaire()->Text(), QStringLiteral(" Aucun message."));
}

// One message already read, one unread and one unread with an attachment, so that each rule of the
// list has a row that follows it and a row that does not.
TEST(Reader, ListShowsEveryMessageUnreadInBoldAndTheCount)
{
    ReaderRun r;
    ASSERT_TRUE(r.start());
    const int plain = r.net.addPlainMessage(QStringLiteral("18/12/2026 17:02"), QStringLiteral("secretariat@x"),
                                            QStringLiteral("Bienvenue"), QStringLiteral("corps"), true);
    const int unread = r.addEncrypted(QStringLiteral("Résultats"), QStringLiteral("Glycémie"), false);
    const int withFile = r.addEncrypted(QStringLiteral("Compte-rendu"), QStringLiteral("Voir la pièce"), false,
                                        {{QStringLiteral("cr.txt"), QByteArray("QOZ bytes"), {}}});
    ASSERT_TRUE(r.waitForList(3));

    rbf::Listbox *list = r.w->ListBox1();
    // Cells in order: read mark, date, sender, number of attachments, subject, the server's number
    // for the message, and an empty one.
    EXPECT_EQ(rowCells(list, 0),
              QStringList({"Vu", "18/12/2026 17:02", "secretariat@x", "0", "Bienvenue", QString::number(plain), ""}));
    EXPECT_EQ(rowCells(list, 1), QStringList({"", "19/12/2026 09:30", readertest::kSender, "0", "Résultats",
                                              QString::number(unread), ""}));
    EXPECT_EQ(list->Cell(2, 3), QStringLiteral("1"));
    EXPECT_EQ(list->Cell(2, 5), QString::number(withFile));
    // Bold marks an unread row in columns 0 to 4 only; the number in column 5 and the empty column
    // 6 stay plain even then.
    for (int c = 0; c < 7; ++c) {
        const bool boldColumn = c <= 4;
        EXPECT_FALSE(list->CellBold(0, c)) << c;
        EXPECT_EQ(list->CellBold(1, c), boldColumn) << c;
        EXPECT_EQ(list->CellBold(2, c), boldColumn) << c;
    }
    EXPECT_EQ(r.w->commentaire()->Text(), QStringLiteral("3 messages reçus"));
    // The text ends with a space here, which the comparison takes into account.
    EXPECT_EQ(r.w->StatusText()->Text(), QStringLiteral("Prêt "));
    EXPECT_TRUE(list->Enabled());
}

// List replies as the server may write them, shown after a refresh.
TEST(Reader, ListRepliesOfEveryShape)
{
    // The three blocks differ in VU: "0" is unread, "2" is a value outside the usual pair, and the
    // third block has VU "1" and no other field, not even a number.
    const QByteArray me1 = "<ME><ID>7</ID><VU>0</VU><TS>t1</TS><EM>a@x</EM><SB>s1</SB><qtepj>2</qtepj></ME>\n";
    const QByteArray me2 = "<ME><ID>8</ID><VU>2</VU><TS>t2</TS><EM>b@x</EM><SB>s2</SB><qtepj>0</qtepj></ME>\n";
    const QByteArray me3 = "<ME><VU>1</VU></ME>\n";
    // The rows stop at the smaller of NB and the blocks present, while the text above the list
    // repeats NB. With NB 12 and two blocks there are 2 rows and "12 messages reçus"; with NB 2
    // and three blocks the third is left out. An NB that is no number counts as 0, and a reply
    // without sid or with a refusal leaves the text empty.
    const struct {
        const char *name;
        QByteArray reply;
        int rows;
        QString count;
    } cases[] = {
        {"none", "<LISTE><sid>s</sid><NB>0</NB></LISTE>", 0, " Aucun message."},
        {"one", "<LISTE><sid>s</sid><NB>1</NB>" + me1 + "</LISTE>", 1, "1 message reçu"},
        {"count above the blocks", "<LISTE><sid>s</sid><NB>12</NB>" + me1 + me2 + "</LISTE>", 2, "12 messages reçus"},
        {"count below the blocks", "<LISTE><sid>s</sid><NB>2</NB>" + me1 + me2 + me3 + "</LISTE>", 2,
         "2 messages reçus"},
        {"huge count", "<LISTE><sid>s</sid><NB>2000000000</NB>" + me1 + "</LISTE>", 1, "2000000000 messages reçus"},
        {"no number", "<LISTE><sid>s</sid><NB>beaucoup</NB>" + me1 + "</LISTE>", 0, " Aucun message."},
        {"no count", "<LISTE><sid>s</sid>" + me1 + "</LISTE>", 0, ""},
        {"no sid", "<html>Erreur interne</html>", 0, ""},
        {"refused and sid", "<WRONGPASS>1</WRONGPASS><sid>s</sid><NB>1</NB>" + me1, 0, ""},
    };
    ReaderRun r;
    ASSERT_TRUE(r.start());
    ASSERT_TRUE(r.waitForList(0));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A refusal empties the password, and the next refresh would then open the password
        // window. Putting it back before each case keeps the cases independent of their order.
        theApp().fpassword = QString::fromLatin1(readertest::kPassword);
        r.net.setCannedReply(Endpoint::List, c.reply);
        r.net.clearLog();
        r.w->BevelConnexion()->Push();
        ASSERT_TRUE(r.waitForList(c.rows));
        EXPECT_EQ(r.w->commentaire()->Text(), c.count);
    }
    // Cells, bold and the first column from the blocks of the "count below" shape.
    theApp().fpassword = QString::fromLatin1(readertest::kPassword);
    // NB is 3 this time, so the third block, left out in the table above, gets its row too.
    r.net.setCannedReply(Endpoint::List, "<LISTE><sid>s</sid><NB>3</NB>" + me1 + me2 + me3 + "</LISTE>");
    r.w->BevelConnexion()->Push();
    // The last case of the table left no row, so three rows can only come from this reply.
    ASSERT_TRUE(shelltest::waitUntil([&] { return r.w->ListBox1()->ListCount() == 3; }));
    rbf::Listbox *list = r.w->ListBox1();
    EXPECT_EQ(rowCells(list, 0), QStringList({"", "t1", "a@x", "2", "s1", "7", ""}));
    EXPECT_EQ(rowCells(list, 1), QStringList({"", "t2", "b@x", "0", "s2", "8", ""}));
    // Missing fields give empty cells, and the row still appears.
    EXPECT_EQ(rowCells(list, 2), QStringList({"Vu", "", "", "", "", "", ""}));
    EXPECT_TRUE(list->CellBold(0, 0));
    EXPECT_FALSE(list->CellBold(1, 0));  // VU "2": neither "Vu" nor bold
    EXPECT_FALSE(list->CellBold(2, 0));
}

TEST(Reader, SelectingAnEncryptedMessageDecryptsShowsLogsAndMarksItRead)
{
    ReaderRun r;
    ASSERT_TRUE(r.start());
    // The body has accents, line breaks, a "<" and a link, so a fault in the encoding, the
    // decryption or the conversion to HTML would show in the comparisons below.
    const QString body = QStringLiteral("Cher confrère,\nTension <= 13/8, 37,5 °C.\nVoir https://labo.test/r?id=4 ici");
    // An earlier message takes row 0, so that the message under test is at row 1 and a mark put on
    // the wrong row would be noticed.
    r.net.addPlainMessage(QStringLiteral("d"), QStringLiteral("x@y"), QStringLiteral("avant"), QStringLiteral("b"),
                          true);
    const int id = r.addEncrypted(
        QStringLiteral("Résultats"), body, false,
        {{QStringLiteral("scan.pdf"), QByteArray(300, 'q'), {}}, {QStringLiteral("cr.txt"), QByteArray(40, 'r'), {}}});
    ASSERT_TRUE(r.waitForList(2));

    // Selecting the row is what starts the fetch; no button is involved.
    r.w->ListBox1()->SetListIndex(1);
    ASSERT_TRUE(r.waitForMessage());

    const auto messageLog = r.net.log(Endpoint::Message);
    ASSERT_EQ(messageLog.size(), 1);
    EXPECT_EQ(messageLog[0].field("id"), QString::number(id));
    EXPECT_EQ(messageLog[0].field("password"), digestOfToday());

    EXPECT_EQ(r.w->message()->Text(), body);
    // The text area holds the decrypted text as it is, and the viewer the same text passed through
    // ConversionHTML.
    EXPECT_EQ(r.w->HTMLViewer1()->HTMLText(), Window1::ConversionHTML(body));
    // The visible text of a link is shortened to its host; the full address stays in the href.
    EXPECT_TRUE(r.w->HTMLViewer1()->HTMLText().contains(QStringLiteral("Lien https vers : labo.test...")));
    EXPECT_EQ(r.w->fid, id);
    EXPECT_EQ(r.w->LabelSignature()->Text(), QString());

    const QString log = r.logText();
    EXPECT_TRUE(
        log.contains(QStringLiteral("Decryptage chemin clef : '") + theApp().fkeyfolderpath + QLatin1Char('\'')));
    // 0 means success; the damaged envelope further down gives a negative number.
    EXPECT_TRUE(log.contains(QStringLiteral("Decryptage err = 0")));

    // Marked read at once, and the server saw the status request.
    rbf::Listbox *list = r.w->ListBox1();
    EXPECT_EQ(list->Cell(1, 0), QStringLiteral("Vu"));
    for (int c = 0; c <= 4; ++c)
        EXPECT_FALSE(list->CellBold(1, c)) << c;
    // The row changes before the server has heard of it, so the request has to be waited for.
    ASSERT_TRUE(shelltest::waitUntil([&] { return r.net.log(Endpoint::Status).size() == 1; }));
    const auto status = r.net.log(Endpoint::Status)[0];
    EXPECT_EQ(status.field("id"), QString::number(id));
    EXPECT_EQ(status.field("etat"), QStringLiteral("1"));
    EXPECT_TRUE(status.passwordAccepted);
    EXPECT_TRUE(r.net.message(id)->read);

    // The attachments, as the server lists them.
    rbf::Listbox *files = r.w->ListBox2();
    ASSERT_EQ(files->ListCount(), 2);
    EXPECT_EQ(files->Cell(0, 0), QStringLiteral("scan.pdf"));
    EXPECT_EQ(files->Cell(1, 0), QStringLiteral("cr.txt"));
    // Only checked to be filled, so the wording of the size is left free.
    EXPECT_FALSE(files->Cell(0, 1).isEmpty());
    EXPECT_TRUE(files->Enabled());
    EXPECT_TRUE(r.w->PJStatic()->Enabled());
    // Extraction needs a chosen attachment: the button stays disabled until a row of the second
    // list is selected.
    EXPECT_FALSE(r.w->PushButton1()->Enabled());
    files->SetListIndex(0);
    EXPECT_TRUE(r.w->PushButton1()->Enabled());
}

// Two messages are shown one after the other in the same window, so that anything the first leaves
// behind would show with the second.
TEST(Reader, PlainAndSignedBodiesAndTheSignatureMarkOfEachMessage)
{
    ReaderRun r;
    ASSERT_TRUE(r.start());
    // The signature block is recognised by its marks, yet the text is shown whole, marks included.
    const QString signedText = QStringLiteral("Texte\n---SIGN 2026\nabc\n---ENDSIGN\n");
    r.addEncrypted(QStringLiteral("signé"), signedText, false);
    const int plain = r.net.addPlainMessage(QStringLiteral("d"), QStringLiteral("x@y"), QStringLiteral("clair"),
                                            QStringLiteral("en clair"), false);
    ASSERT_TRUE(r.waitForList(2));

    r.w->ListBox1()->SetListIndex(0);
    ASSERT_TRUE(r.waitForMessage(1));
    EXPECT_EQ(r.w->message()->Text(), signedText);
    EXPECT_EQ(r.w->LabelSignature()->Text(), QStringLiteral("Message signé"));

    r.w->ListBox1()->SetListIndex(1);
    // The 2 counts message requests since the start: one for each row selected.
    ASSERT_TRUE(r.waitForMessage(2));
    // A body that was not encrypted is shown after a notice saying so.
    EXPECT_EQ(r.w->message()->Text(), QStringLiteral("**** Pas de corps de message crypté ****\n\nen clair"));
    EXPECT_EQ(r.w->LabelSignature()->Text(), QString());  // the mark went with the signed message
    ASSERT_TRUE(shelltest::waitUntil([&] { return r.net.log(Endpoint::Status).size() == 2; }));
    // A plain message is reported as read just like an encrypted one.
    EXPECT_EQ(r.net.log(Endpoint::Status)[1].field("id"), QString::number(plain));
    EXPECT_EQ(r.w->ListBox1()->Cell(1, 0), QStringLiteral("Vu"));
    EXPECT_FALSE(r.w->ListBox2()->Enabled());
    EXPECT_FALSE(r.w->PJStatic()->Enabled());
}

// A row marked read when its message is shown, then the list read again:
// the server's rows replace the list's, the message opened seen and plain,
// the other as it was, and a row of the new list is marked read in turn.
TEST(Reader, AMessageMarkedReadThenTheListReadAgain)
{
    ReaderRun r;
    ASSERT_TRUE(r.start());
    const int first = r.net.addPlainMessage(QStringLiteral("d1"), QStringLiteral("x@y"), QStringLiteral("premier"),
                                            QStringLiteral("un"), false);
    const int second = r.net.addPlainMessage(QStringLiteral("d2"), QStringLiteral("z@y"), QStringLiteral("second"),
                                             QStringLiteral("deux"), false);
    ASSERT_TRUE(r.waitForList(2));
    rbf::Listbox *list = r.w->ListBox1();
    // Row 1 is opened and row 0 left alone, so the second serves as the unread row to compare
    // with.
    list->SetListIndex(1);
    ASSERT_TRUE(r.waitForMessage(1));
    // The server must have the status request before the list is read again; otherwise it could
    // still send this message as unread.
    ASSERT_TRUE(shelltest::waitUntil([&] { return r.net.log(Endpoint::Status).size() == 1; }));
    EXPECT_EQ(list->Cell(1, 0), QStringLiteral("Vu"));
    EXPECT_FALSE(list->CellBold(1, 0));
    EXPECT_TRUE(list->CellBold(0, 0));

    // From here the counts start again at zero, so the waits for one request and the index 0 below
    // mean the new ones.
    r.net.clearLog();
    r.w->BevelConnexion()->Push();
    ASSERT_TRUE(r.waitForList(2));
    EXPECT_EQ(rowCells(list, 0), QStringList({"", "d1", "x@y", "0", "premier", QString::number(first), ""}));
    EXPECT_EQ(rowCells(list, 1), QStringList({"Vu", "d2", "z@y", "0", "second", QString::number(second), ""}));
    for (int c = 0; c < 7; ++c) {
        EXPECT_EQ(list->CellBold(0, c), c <= 4) << c;
        EXPECT_FALSE(list->CellBold(1, c)) << c;
    }
    // The new rows come without a selection, so choosing row 0 next is a real change and fetches
    // the message.
    EXPECT_EQ(list->SelCount(), 0);

    list->SetListIndex(0);
    ASSERT_TRUE(r.waitForMessage(1));
    ASSERT_TRUE(shelltest::waitUntil([&] { return r.net.log(Endpoint::Status).size() == 1; }));
    EXPECT_EQ(r.net.log(Endpoint::Status)[0].field("id"), QString::number(first));
    EXPECT_EQ(list->Cell(0, 0), QStringLiteral("Vu"));
    for (int c = 0; c <= 4; ++c)
        EXPECT_FALSE(list->CellBold(0, c)) << c;
    EXPECT_EQ(list->Cell(1, 0), QStringLiteral("Vu"));
}

// A failed decryption must leave the message unread on both sides, in the list and on the server,
// as the member has not seen its text.
TEST(Reader, DamagedEnvelopeShowsTheDecryptionErrorAndMarksNothing)
{
    ReaderRun r;
    ASSERT_TRUE(r.start());
    QByteArray envelope = r.encrypt(QStringLiteral("Le corps du message, assez long pour être coupé en deux."));
    // The encrypted text lies between these two marks. Both are checked, because a search without
    // result gives -1 and the cut would then fall anywhere.
    const qsizetype begin = envelope.indexOf("#BINASCII1#");
    const qsizetype end = envelope.indexOf("#ENDBINASCII1#");
    ASSERT_GT(begin, 0);
    ASSERT_GT(end, begin + 60);
    // The cut begins 40 characters after the start of the opening mark, which is 11 long and so
    // stays whole. With marks 400 apart, characters 40 to 239 would go.
    envelope.remove(begin + 40, (end - begin) / 2);  // the armour loses half its text
    const int id = r.net.addEnvelopeMessage(QStringLiteral("d"), QString::fromLatin1(readertest::kSender),
                                            QStringLiteral("abîmé"), envelope, false);
    ASSERT_TRUE(r.waitForList(1));

    r.w->ListBox1()->SetListIndex(0);
    ASSERT_TRUE(r.waitForMessage());
    const QString shown = r.w->message()->Text();
    ASSERT_TRUE(shown.startsWith(QStringLiteral("Erreur décryptage : -"))) << shown.toStdString();
    // The number is taken from the text shown and looked for again in the viewer and the log, so
    // the three must agree without the test fixing which error it is.
    const QString code = shown.mid(QStringLiteral("Erreur décryptage : ").size());
    EXPECT_EQ(r.w->HTMLViewer1()->HTMLText(),
              QStringLiteral("<pre>Erreur décryptage : ") + code + QStringLiteral("</pre>"));
    EXPECT_TRUE(r.logText().contains(QStringLiteral("Decryptage err = ") + code));
    // The message number is set even though the decryption failed.
    EXPECT_EQ(r.w->fid, id);

    // Leaves time for a status request to arrive, so that finding none means that none was sent.
    shelltest::spin(200);
    EXPECT_TRUE(r.net.log(Endpoint::Status).isEmpty());
    EXPECT_FALSE(r.net.message(id)->read);
    EXPECT_EQ(r.w->ListBox1()->Cell(0, 0), QString());
    EXPECT_TRUE(r.w->ListBox1()->CellBold(0, 0));
}

TEST(Reader, RefusedPasswordIsForgottenAndAskedBeforeTheNextRequest)
{
    ReaderRun r;
    // Set before the start, so that the very first list request is refused.
    r.net.setRefusePassword(true);
    r.net.addPlainMessage(QStringLiteral("d"), QStringLiteral("x@y"), QStringLiteral("s"), QStringLiteral("b"));
    ASSERT_TRUE(r.start());
    ASSERT_TRUE(r.waitForList(0));

    EXPECT_TRUE(theApp().fpassword.isEmpty());
    // The whole list of messages is compared: the notice appears once, and no other box with it.
    EXPECT_EQ(r.run.ui.Messages(), QStringList({"Mot de passe incorrect !! Requête annulée par le serveur"}));
    EXPECT_EQ(r.w->ListBox1()->ListCount(), 0);
    EXPECT_EQ(r.w->commentaire()->Text(), QString());
    // The password file is left as it was.
    QFile file(r.run.clefs() + QStringLiteral("/cabinet.mdp"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray(readertest::kPassword));

    // The next refresh asks for the password first; cancelled, nothing is sent.
    const qsizetype before = r.net.log().size();
    {
        // The watch has to exist before the click that opens the window, and it ends with this
        // block.
        WindowWatch<wpassword> prompt;
        r.w->BevelConnexion()->Push();
        EXPECT_EQ(prompt.count(), 1);
    }
    // Any request sent in spite of the cancelled prompt would be logged by now.
    shelltest::spin(100);
    EXPECT_EQ(r.net.log().size(), before);
}

TEST(Reader, SeveralRowsSelectedShowTheNoticeAndFetchNothing)
{
    ReaderRun r;
    ASSERT_TRUE(r.start());
    for (int i = 0; i < 3; ++i)
        r.net.addPlainMessage(QStringLiteral("d"), QStringLiteral("x@y"), QStringLiteral("s"), QStringLiteral("b"));
    ASSERT_TRUE(r.waitForList(3));

    rbf::Listbox *list = r.w->ListBox1();
    list->SetListIndex(0);
    // One message is shown first, so the notice has to replace a real text and the count of
    // message requests starts at 1.
    ASSERT_TRUE(r.waitForMessage(1));
    ASSERT_EQ(r.w->ListBox2()->ListCount(), 0);
    // Adds row 2 to the selection and keeps row 0, which makes two.
    list->SetSelected(2, true);
    const QString notice = QStringLiteral(
        "---Selection multiples---\n\nSélectionnez un seul message à la fois pour en visualiser le contenu...");
    EXPECT_EQ(r.w->message()->Text(), notice);
    EXPECT_EQ(r.w->HTMLViewer1()->HTMLText(), Window1::ConversionHTML(notice));
    EXPECT_FALSE(r.w->PushButton1()->Enabled());
    EXPECT_FALSE(r.w->PJStatic()->Enabled());
    // Deletion still works on several rows, unlike reading and extraction.
    EXPECT_TRUE(r.w->PushButtonDetruire()->Enabled());
    shelltest::spin(150);
    // Still the one request of row 0: the second row selected fetched nothing.
    EXPECT_EQ(r.net.log(Endpoint::Message).size(), 1);

    // Nothing selected: everything empty.
    list->SetListIndex(-1);
    EXPECT_EQ(r.w->message()->Text(), QString());
    EXPECT_EQ(r.w->HTMLViewer1()->HTMLText(), QString());
    EXPECT_FALSE(r.w->PushButtonDetruire()->Enabled());
    EXPECT_FALSE(r.w->ListBox2()->Enabled());
}

TEST(Reader, DeleteRemovesEverySelectedRowOnTheServerTopToBottom)
{
    ReaderRun r;
    ASSERT_TRUE(r.start());
    QList<int> ids;
    for (int i = 0; i < 5; ++i)
        ids << r.net.addPlainMessage(QStringLiteral("d"), QStringLiteral("x@y"), QStringLiteral("s%1").arg(i),
                                     QStringLiteral("b"));
    ASSERT_TRUE(r.waitForList(5));
    rbf::Listbox *list = r.w->ListBox1();
    list->SetCell(3, 3, QStringLiteral("2"));  // the "PJ" text travels as "nbpj"
    // The rows are chosen in the order 4, 0, 3, so the order of selection differs from that of the
    // list.
    list->SetListIndex(4);
    list->SetSelected(0, true);
    list->SetSelected(3, true);
    shelltest::spin(100);
    // Taken after the pause, so that fetches started by the selection itself are already counted.
    const qsizetype fetched = r.net.log(Endpoint::Message).size();

    r.w->PushButtonDetruire()->Push();
    // The rows leave at once, before any reply.
    EXPECT_EQ(list->ListCount(), 2);
    // Rows 0, 3 and 4 of five are gone. Each removal shifts the rows below it: once row 0 is out,
    // the old row 3 is at 2, and a removal by the old numbers would take the wrong ones.
    EXPECT_EQ(list->Cell(0, 4), QStringLiteral("s1"));
    EXPECT_EQ(list->Cell(1, 4), QStringLiteral("s2"));
    EXPECT_EQ(list->SelCount(), 0);
    EXPECT_EQ(r.w->message()->Text(), QString());

    ASSERT_TRUE(shelltest::waitUntil([&] { return r.net.log(Endpoint::Delete).size() == 3; }));
    const auto deletions = r.net.log(Endpoint::Delete);
    QStringList order, counts;
    for (const auto &d : deletions) {
        order << d.field("id");
        counts << d.field("nbpj");
        EXPECT_TRUE(d.passwordAccepted);
    }
    // Each request on its own connection: compare in the order of the list.
    EXPECT_EQ(sorted(order), sorted({QString::number(ids[0]), QString::number(ids[3]), QString::number(ids[4])}));
    // The "2" is the text set in row 3, although the server holds no attachment for that message:
    // the number comes from the list's cell.
    EXPECT_EQ(sorted(counts), sorted({"0", "2", "0"}));
    EXPECT_EQ(r.net.messages().size(), 2);
    shelltest::spin(100);
    EXPECT_EQ(r.net.log(Endpoint::Message).size(), fetched);  // removals loaded nothing
}

// The notice belongs to the run and not to the reply: the server announces the same version with
// each list, and the second refresh must not open the window again.
TEST(Reader, NewVersionNoticeShowsOncePerRun)
{
    ReaderRun r;
    r.net.setClientVersion(QStringLiteral("9.9"));
    // In place before the start, because the notice can already open with the first list.
    WindowWatch<wnewversionwindow> notice;
    ASSERT_TRUE(r.start());
    r.net.addPlainMessage(QStringLiteral("d"), QStringLiteral("x@y"), QStringLiteral("s"), QStringLiteral("b"));
    ASSERT_TRUE(r.waitForList(1));
    EXPECT_EQ(notice.count(), 1);
    EXPECT_TRUE(r.w->fnewversion);
    // This flag stays set for the rest of the run, along with fnewversion.
    EXPECT_TRUE(r.w->fnewversionalertdone);

    r.w->BevelConnexion()->Push();
    // Waits for the second list request itself, since the one row already there would satisfy a
    // wait on rows alone.
    ASSERT_TRUE(shelltest::waitUntil([&] { return r.net.log(Endpoint::List).size() == 2; }));
    ASSERT_TRUE(r.waitForList(1));
    shelltest::spin(50);
    EXPECT_EQ(notice.count(), 1);
}

TEST(Reader, VersionComparedAsText)
{
    // The program's short version against the announced one, in text order.
    const struct {
        // Against "1.0", "10" is the greater because "0" comes after "." in the character table,
        // though as a number it might be read either way. "1.0.1" is greater as the longer text
        // with the same beginning, and "1." is smaller for the opposite reason. An equal or empty
        // text gives no notice.
        const char *cver;
        bool notice;
    } cases[] = {{"", false}, {"1.0", false}, {"0.99", false}, {"1.0.1", true}, {"10", true}, {"1.", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cver);
        // A new run for each case, as the notice is shown only once in a run.
        ReaderRun r;
        r.net.setClientVersion(QString::fromLatin1(c.cver));
        WindowWatch<wnewversionwindow> notice;
        ASSERT_TRUE(r.start());
        // The expected results hold only against this version; when the program's version changes,
        // the table has to change with it.
        ASSERT_EQ(theApp().ShortVersion(), QStringLiteral("1.0"));
        ASSERT_TRUE(r.waitForList(0));
        EXPECT_EQ(notice.count(), c.notice ? 1 : 0);
        EXPECT_EQ(r.w->fnewversion, c.notice);
    }
}

TEST(Reader, DirectoryRepliesWithoutAWebmailRoot)
{
    // Only NOWEBMAIL brings a message and opens the help page. Other errors and an empty root pass
    // in silence, and an address where nothing answers leaves the socket's error number in the
    // status line.
    const struct {
        const char *name;
        std::optional<QByteArray> reply;  // none: nothing listens
        QStringList messages;
        QStringList urls;
        QString status;
    } cases[] = {
        {"no webmail",
         QByteArray("<ERR>NOWEBMAIL</ERR>"),
         {QString::fromUtf8("Pour utiliser Sentorive en plus de la réception traditionnelle par client de messagerie, "
                            "vous devez en demander l'activation au service technique si cette option n'a pas été "
                            "demandée lors de l'inscription en ligne.")},
         {QString::fromUtf8(sentorive::settings::kHelpUrl)},
         ""},
        {"other error", QByteArray("<ERR>NOMEMBER</ERR>"), {}, {}, ""},
        {"empty root", QByteArray("<URL></URL>"), {}, {}, ""},
        {"unreachable", std::nullopt, {}, {}, "Erreur :  3"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ReaderRun r;
        if (c.reply)
            r.net.setCannedReply(Endpoint::Directory, *c.reply);
        else
            Window1::SetDirectoryUrlForTesting(QStringLiteral("http://127.0.0.1:1/quid.php"));
        // The directory is asked as the program starts, so the reply or the address has to be set
        // before this call.
        ASSERT_TRUE(r.start());
        ASSERT_TRUE(shelltest::waitUntil(
            [&] { return r.w->StatusText()->Text() != QStringLiteral("Recherche du Webmail..."); }));
        // Leaves time for a list request that should not come.
        shelltest::spin(100);
        EXPECT_EQ(r.w->StatusText()->Text(), c.status);
        EXPECT_EQ(r.run.ui.Messages(), c.messages);
        EXPECT_EQ(r.run.ui.URLs(), c.urls);
        // Without a root there is no address to ask the list at, so the run stops after the
        // directory.
        EXPECT_TRUE(theApp().fwebmailurl.isEmpty());
        EXPECT_TRUE(r.net.log(Endpoint::List).isEmpty());
    }
}

// Message replies as the server may write them, for the one row selected.
TEST(Reader, MessageRepliesOfEveryShape)
{
    // 150 entries named f1 to f150 with their count after them, more than the 100 the window
    // lists.
    QByteArray many = "<BLOCKPJ>";
    for (int k = 1; k <= 150; ++k)
        many += "<PJ><n>f" + QByteArray::number(k) + "</n><s>" + QByteArray::number(k) + "</s></PJ>";
    many += "<NBPJ>150</NBPJ></BLOCKPJ>";
    // Without a MES block the reply itself is shown, its attachments are ignored and nothing is
    // marked read. A body without ID leaves fid at -1 but sends its status request with the number
    // 0. The names are searched one after the other up to NBPJ: when NBPJ 2 comes before the
    // entries, the first search finds the "2" inside it, the second finds "a", and "b" is never
    // reached.
    const struct {
        const char *name;
        QByteArray reply;
        QString text;  // what the text area holds
        int fid;
        QString statusId;   // the id of the status request; "" = none sent
        QStringList names;  // attachment names
    } cases[] = {
        {"no body", "<ERR>NOMESSAGE</ERR>", "<ERR>NOMESSAGE</ERR>", -1, "", {}},
        {"no body but attachments",
         "<BLOCKPJ><PJ><n>a</n><s>1</s></PJ><NBPJ>1</NBPJ></BLOCKPJ>",
         "<BLOCKPJ><PJ><n>a</n><s>1</s></PJ><NBPJ>1</NBPJ></BLOCKPJ>",
         -1,
         "",
         {}},
        {"body without number", "<MES>b</MES>", "**** Pas de corps de message crypté ****\n\nb", -1, "0", {}},
        {"at most 100 attachments", "<ID>5</ID><MES>b</MES>" + many, "**** Pas de corps de message crypté ****\n\nb", 5,
         "5",
         [] {
             QStringList l;
             for (int k = 1; k <= 100; ++k)
                 l << QStringLiteral("f%1").arg(k);
             return l;
         }()},
        {"count above the entries",
         "<ID>5</ID><MES>b</MES><BLOCKPJ><PJ><n>a</n><s>1</s></PJ><PJ><n>b</n><s>2</s></PJ><NBPJ>3</NBPJ></BLOCKPJ>",
         // the third "n" is found in the "NBPJ" that follows (prefix match)
         "**** Pas de corps de message crypté ****\n\nb",
         5,
         "5",
         {"a", "b", "3"}},
        {"count before the entries shifts the names",
         "<ID>5</ID><MES>b</MES><BLOCKPJ><NBPJ>2</NBPJ><PJ><n>a</n><s>1</s></PJ><PJ><n>b</n><s>2</s></PJ></BLOCKPJ>",
         "**** Pas de corps de message crypté ****\n\nb",
         5,
         "5",
         {"2", "a"}},
        {"no count",
         "<ID>5</ID><MES>b</MES><BLOCKPJ><PJ><n>a</n><s>1</s></PJ></BLOCKPJ>",
         "**** Pas de corps de message crypté ****\n\nb",
         5,
         "5",
         {}},
    };
    ReaderRun r;
    ASSERT_TRUE(r.start());
    r.net.addPlainMessage(QStringLiteral("d"), QStringLiteral("x@y"), QStringLiteral("s"), QStringLiteral("b"));
    ASSERT_TRUE(r.waitForList(1));
    rbf::Listbox *list = r.w->ListBox1();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The row in the list stays the same; only the answer to its fetch changes from case to
        // case.
        r.net.setCannedReply(Endpoint::Message, c.reply);
        // Row 0 is still selected from the case before, so it is released first to make the next
        // selection a change that fetches again.
        list->SetListIndex(-1);
        r.net.clearLog();
        list->SetListIndex(0);
        ASSERT_TRUE(r.waitForMessage());
        EXPECT_EQ(r.w->message()->Text(), c.text);
        EXPECT_EQ(r.w->fid, c.fid);
        // Needed for both outcomes: the status request has time to arrive, and its absence can be
        // trusted.
        shelltest::spin(100);
        const auto status = r.net.log(Endpoint::Status);
        if (c.statusId.isEmpty()) {
            EXPECT_TRUE(status.isEmpty());
        } else {
            ASSERT_EQ(status.size(), 1);
            EXPECT_EQ(status[0].field("id"), c.statusId);
        }
        QStringList names;
        for (int row = 0; row < r.w->ListBox2()->ListCount(); ++row)
            names << r.w->ListBox2()->Cell(row, 0);
        // Names and their number are compared together, so one row too many fails as well.
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(r.w->ListBox2()->Enabled(), !c.names.isEmpty());
        EXPECT_EQ(r.w->PJStatic()->Enabled(), !c.names.isEmpty());
    }
}

// The reply to the first selection must not appear after, or in place of, the second message.
TEST(Reader, ANewSelectionCancelsTheFetchUnderWay)
{
    ReaderRun r;
    ASSERT_TRUE(r.start());
    r.net.addPlainMessage(QStringLiteral("d"), QStringLiteral("x@y"), QStringLiteral("premier"),
                          QStringLiteral("premier corps"));
    const int second = r.net.addPlainMessage(QStringLiteral("d"), QStringLiteral("x@y"), QStringLiteral("second"),
                                             QStringLiteral("second corps"));
    ASSERT_TRUE(r.waitForList(2));
    // Slow replies keep the first message on its way while the second is being selected.
    r.net.setDelivery(Endpoint::Message, sentorive::testnet::Delivery::slow(8, 30));
    rbf::Listbox *list = r.w->ListBox1();
    list->SetListIndex(0);
    // The first request must have reached the server before the selection changes; otherwise there
    // would be no fetch to cancel.
    ASSERT_TRUE(r.net.waitForRequests(r.net.log().size() + 1, 5000));
    list->SetListIndex(1);
    // Both requests count, the cancelled one included.
    ASSERT_TRUE(r.waitForMessage(2, 15000));
    // Time for what is left of the first reply to overwrite the text, if it were still being read.
    shelltest::spin(300);
    EXPECT_EQ(r.w->message()->Text(), QStringLiteral("**** Pas de corps de message crypté ****\n\nsecond corps"));
    EXPECT_EQ(r.w->fid, second);
    ASSERT_EQ(r.net.log(Endpoint::Status).size(), 1);
    EXPECT_EQ(r.net.log(Endpoint::Status)[0].field("id"), QString::number(second));
    EXPECT_EQ(list->Cell(0, 0), QString());  // the first one was never shown, so not marked
}

// A click in the message only asks; the address goes to the system after a yes.
TEST(Reader, LinksOpenOnlyAfterTheMemberSaysYes)
{
    ReaderRun r;
    ASSERT_TRUE(r.start());
    r.net.addPlainMessage(QStringLiteral("d"), QStringLiteral("x@y"), QStringLiteral("lien"),
                          QStringLiteral("voir https://labo.test/r?id=4 ici"));
    ASSERT_TRUE(r.waitForList(1));
    r.w->ListBox1()->SetListIndex(0);
    ASSERT_TRUE(r.waitForMessage());
    const QString address = QStringLiteral("https://labo.test/r?id=4");
    ASSERT_TRUE(r.w->HTMLViewer1()->HTMLText().contains(QStringLiteral("href='") + address + QLatin1Char('\'')));

    // The refusal comes first, so an address opened without consent cannot be confused with the
    // one allowed afterwards.
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        // Empties the messages and addresses of the pass before, so the comparisons below cover
        // this click alone.
        r.run.ui.Clear();
        // The answer has to be waiting before the click that asks the question.
        r.run.ui.QueueYes(yes);
        r.w->HTMLViewer1()->ClickLink(address);
        shelltest::spin(50);
        // The question shows the whole address, which the shortened link text does not.
        EXPECT_EQ(r.run.ui.Messages(), QStringList({QStringLiteral("Ouverture de l'url suivante : ") + address}));
        EXPECT_EQ(r.run.ui.URLs(), yes ? QStringList({address}) : QStringList());
        EXPECT_EQ(r.w->HTMLViewer2()->HTMLText(), QString());
        // The message stays in the viewer with either answer; the link does not replace it.
        EXPECT_TRUE(r.w->HTMLViewer1()->HTMLText().contains(QStringLiteral("voir [<A href=")));
    }
}

}  // namespace
