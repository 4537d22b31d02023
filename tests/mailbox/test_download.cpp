// The attachment download end to end: the real engine packs an attachment
// for the member, the local test network serves it, the main window's
// command downloads it into a new folder where the real plugin extracts it.
#include "DownloadTestSupport.h"

#include "mailbox/AttachmentReply.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <functional>

#include <cctype>
#include <random>

#include <sys/stat.h>

using downloadtest::DownloadRun;
using downloadtest::entries;
using downloadtest::readFile;
using downloadtest::writeFile;
using readertest::Endpoint;
using readertest::WindowWatch;
using rbf::UIRequest;

namespace {

// Takes an attachment from its row in the message to an extracted folder and checks the ways this
// can end. A DownloadRun packs the files and shows the message, a UITestScript holds the answer to
// the folder dialog, and the command opens the download window, which receives the reply, decodes
// its Base64 block and has the engine extract the file. The command returns only once that window
// has closed, so the path is queued and a WindowWatch created beforehand, and results can be read
// right after it. The naming, size, percentage and decoding rules are also tested alone, from
// tables.
const char kNotFound[] = "Erreur : Pièce jointe introuvable sur le webmail !!!!!";

// Makes the same bytes on every run. Since 7 is odd, i * 7 passes through all 256 values in each
// block of 256, and i / 256 shifts the next block by one: byte 0 is 0, byte 1 is 7, byte 256 is 1.
// Neighbouring blocks therefore differ, and one that was lost or repeated would show in a
// comparison.
QByteArray everyByte(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 256) & 0xFF);
    return bytes;
}

TEST(Download, ExtractsIntoANewFolderWithIdenticalBytesAndOpensIt)
{
    DownloadRun r;
    ASSERT_TRUE(r.start());
    const QByteArray report = everyByte(200000);
    const QByteArray note("Sortie prévue à J+3.\r\n");
    // Two files go into one container, so the test also sees that extraction yields several files
    // under their own names.
    const QByteArray qoz = r.pack({{QStringLiteral("rapport.pdf"), report}, {QStringLiteral("note.txt"), note}});
    ASSERT_FALSE(qoz.isEmpty());
    ASSERT_TRUE(r.showWithAttachment(QStringLiteral("compte-rendu opératoire.pdf"), qoz));

    rbf::UITestScript ui;
    const QString folder = r.at(QStringLiteral("Dossier reçu"));
    // The answer must be queued before the push, because a dialog without a queued path counts as
    // cancelled.
    ui.QueuePath(folder);
    r.w->PushButton1()->Push();

    // The dialog proposed the name without its extension.
    const QList<UIRequest> dialogs = ui.RequestsOf(UIRequest::Kind::SaveFolder);
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0].text, QStringLiteral("compte-rendu opératoire"));

    const auto requests = r.net.log(Endpoint::Attachment);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].path(), QStringLiteral("/webmail/getpj.php"));
    EXPECT_EQ(requests[0].field("id"), QString::number(r.w->fid));
    // The name travels as Latin-1, one byte for the accented letter, so the raw bytes are compared
    // and not the decoded text.
    EXPECT_EQ(requests[0].fieldBytes("fichier"), QByteArray("compte-rendu op\xe9ratoire.pdf"));
    EXPECT_TRUE(requests[0].passwordAccepted);

    // The list is exact: the container written for the engine must be gone from the folder once
    // its files are out.
    EXPECT_EQ(entries(folder), QStringList({QStringLiteral("note.txt"), QStringLiteral("rapport.pdf")}));
    EXPECT_EQ(readFile(folder + QStringLiteral("/rapport.pdf")), report);
    EXPECT_EQ(readFile(folder + QStringLiteral("/note.txt")), note);
    EXPECT_EQ(ui.URLs(), QStringList({rbf::FolderItem(folder).URLPath()}));
    EXPECT_TRUE(ui.Messages().isEmpty()) << ui.Messages().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(rbf::Window::OpenWindows().contains(r.w));
}

TEST(Download, ExistingFolderKeepsTheMembersFileOfTheAttachmentFilesName)
{
    DownloadRun r;
    ASSERT_TRUE(r.start());
    const QByteArray qoz = r.pack({{QStringLiteral("bilan.txt"), QByteArray("nouveau bilan")}});
    ASSERT_TRUE(r.showWithAttachment(QStringLiteral("bilan.txt"), qoz));

    // The folder holds the member's own "<folder>.qoz", a link of the next
    // name, and an older file of the extracted name.
    const QString folder = r.at(QStringLiteral("Bilans"));
    ASSERT_TRUE(QDir().mkpath(folder));
    writeFile(folder + QStringLiteral("/Bilans.qoz"), "le fichier du membre");
    const QString elsewhere = r.at(QStringLiteral("ailleurs"));
    // The link points to a file that does not exist. An existence check follows links and would
    // call this name free, and writing to it would then create the file elsewhere.
    ASSERT_TRUE(QFile::link(elsewhere, folder + QStringLiteral("/Bilans-2.qoz")));
    writeFile(folder + QStringLiteral("/bilan.txt"), "ancien");

    rbf::UITestScript ui;
    ui.QueuePath(folder);
    // This enters by the double click handler; the other downloads here start from the button or
    // from the selection command.
    r.w->ListBox2_DoubleClick();

    EXPECT_EQ(readFile(folder + QStringLiteral("/Bilans.qoz")), QByteArray("le fichier du membre"));
    // Had the container been written through the link, this target would now exist, or would have
    // existed until the cleanup.
    EXPECT_FALSE(QFile::exists(elsewhere));
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/Bilans-2.qoz")).isSymLink());
    EXPECT_EQ(readFile(folder + QStringLiteral("/bilan.txt")), QByteArray("nouveau bilan"));
    // The link still shows in this list although its target is absent, because entries asks Qt for
    // system entries too, which include broken links.
    EXPECT_EQ(entries(folder),
              QStringList({QStringLiteral("Bilans-2.qoz"), QStringLiteral("Bilans.qoz"), QStringLiteral("bilan.txt")}));
    EXPECT_EQ(ui.URLs(), QStringList({rbf::FolderItem(folder).URLPath()}));
}

TEST(Download, AnAttachedFileNamedAsTheAttachmentFileIsKept)
{
    // The folder "X" gets the attachment file "X.qoz"; the engine extracts an
    // attached "X.qoz" over it, which is the member's file from then on.
    DownloadRun r;
    ASSERT_TRUE(r.start());
    // The text differs from any container's content, so the comparison below tells the extracted
    // file from the container whose place it took.
    const QByteArray attached("le fichier joint, pas le conteneur");
    const QByteArray qoz = r.pack({{QStringLiteral("Examens.qoz"), attached}, {QStringLiteral("cr.txt"), "cr"}});
    ASSERT_TRUE(r.showWithAttachment(QStringLiteral("Examens.qoz"), qoz));
    rbf::UITestScript ui;
    const QString folder = r.at(QStringLiteral("Examens"));
    ui.QueuePath(folder);
    r.w->PushButton1()->Push();
    EXPECT_EQ(ui.RequestsOf(UIRequest::Kind::SaveFolder).value(0).text, QStringLiteral("Examens"));
    // Removing the container by its name alone after extraction would take the member's file with
    // it; both extracted files have to remain.
    EXPECT_EQ(entries(folder), QStringList({QStringLiteral("Examens.qoz"), QStringLiteral("cr.txt")}));
    EXPECT_EQ(readFile(folder + QStringLiteral("/Examens.qoz")), attached);
    EXPECT_TRUE(ui.Messages().isEmpty()) << ui.Messages().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(ui.URLs(), QStringList({rbf::FolderItem(folder).URLPath()}));
}

TEST(Download, AFailedRequestShowsItsErrorAndWaitsForAnnuler)
{
    DownloadRun r;
    ASSERT_TRUE(r.start());
    const QByteArray qoz = r.pack({{QStringLiteral("a.txt"), everyByte(3000)}});
    ASSERT_TRUE(r.showWithAttachment(QStringLiteral("a.txt"), qoz, QStringLiteral("3000")));
    // The second case replaces the address, so it is kept here and put back after each row.
    const QString webmail = theApp().fwebmailurl;
    const struct {
        const char *what;
        // Each case is set up by a function called inside the loop, just before its download, so
        // one case's fault does not act on the other.
        std::function<void()> arrange;
        int code;
    } table[] = {
        // Part of the reply came (a percentage shown), then the server closed.
        {"cut", [&] { r.net.setDelivery(Endpoint::Attachment, sentorive::testnet::Delivery::cut(2500)); },
         rbf::HTTPSocket::ConnectionClosed},
        {"refused", [&] { theApp().fwebmailurl = QStringLiteral("http://127.0.0.1:1/webmail/"); },
         rbf::HTTPSocket::ConnectionRefused},
    };
    int n = 0;
    for (const auto &row : table) {
        row.arrange();
        rbf::UITestScript ui;
        const QString folder = r.at(QStringLiteral("echec") + QString::number(++n));
        ui.QueuePath(folder);
        QString status;
        bool stayed = false;
        // The watch acts inside the window's modal loop and copies what it sees into locals, since
        // the window is closed by the time the push returns. Each row has its own watch because a
        // watch remembers windows by address, and a new window may be given the address of an old
        // one.
        WindowWatch<Wdownload> watch([&](Wdownload *d) {
            if (shelltest::waitUntil([&] { return d->StatusText()->Text().startsWith(QStringLiteral("Erreur")); }))
                status = d->StatusText()->Text();
            // The error is already shown; this extra time would let a window that closes by itself
            // do so before stayed is read.
            shelltest::spin(100);
            stayed = !d->IsClosed();
            // Without this press the window would stay open and the push that opened it would not
            // return.
            d->PushButton1()->Push();
        });
        r.w->PushButton1()->Push();
        EXPECT_EQ(watch.count(), 1) << row.what;
        EXPECT_EQ(status, QStringLiteral("Erreur :  ") + QString::number(row.code)) << row.what;
        EXPECT_TRUE(stayed) << row.what;
        EXPECT_TRUE(ui.Messages().isEmpty()) << row.what;
        EXPECT_TRUE(ui.URLs().isEmpty()) << row.what;
        // The folder is created only after a usable reply, so a failed request leaves none behind.
        EXPECT_FALSE(QFile::exists(folder)) << row.what;
        theApp().fwebmailurl = webmail;
        r.net.setDelivery(Endpoint::Attachment, sentorive::testnet::Delivery::normal());
    }
    EXPECT_EQ(r.net.log(Endpoint::Attachment).size(), 1);  // the refused one reached nobody
}

TEST(Download, DefaultFolderNames)
{
    // The name is cut at its last dot, and the fallback is used when there is no dot or nothing
    // usable stands before it. For "../../etc/passwd.pdf" the last path part is "passwd.pdf",
    // which gives "passwd"; "..x" would leave ".", which is no folder name.
    const struct {
        const char *name;
        const char *folder;
    } table[] = {
        {"compte-rendu.pdf", "compte-rendu"},
        {"archive.tar.gz", "archive.tar"},
        {"rapport.", "rapport"},
        {"scan", "DossierSansTitre"},
        {".profil", "DossierSansTitre"},
        {"", "DossierSansTitre"},
        {"a.b", "a"},
        // Names from the server are reduced to a plain name.
        {"../../etc/passwd.pdf", "passwd"},
        {"dossier/", "DossierSansTitre"},
        {"../.pdf", "DossierSansTitre"},
        {"..x", "DossierSansTitre"},
    };
    for (const auto &row : table)
        EXPECT_EQ(sentorive::DefaultFolderName(QString::fromUtf8(row.name)), QString::fromUtf8(row.folder)) << row.name;
    // After the slash stands "...txt", and cutting at the last dot leaves "..", the parent folder,
    // so the fallback must be used.
    EXPECT_EQ(sentorive::DefaultFolderName(QStringLiteral("x/..") + QStringLiteral(".txt")),
              QStringLiteral("DossierSansTitre"));
    // Null characters are dropped from the name. They are tested apart from the table, whose C
    // strings would end at one.
    EXPECT_EQ(sentorive::DefaultFolderName(QString(QChar(0)) + QStringLiteral("cr.pdf")), QStringLiteral("cr"));
    // Once the null character is dropped, what stands before the extension is "..", so the test
    // for unusable names has to come after the dropping.
    EXPECT_EQ(sentorive::DefaultFolderName(QStringLiteral("..") + QChar(0) + QStringLiteral(".pdf")),
              QStringLiteral("DossierSansTitre"));
}

TEST(Download, ExpectedSizeAndPercentages)
{
    // The expected values fit the listed number times 1.33, for the growth by Base64, with the
    // fraction cut off: 300 gives 399, 12 gives 15 from 15.96, and -3 gives -3. Text after the
    // number is ignored, text without a number counts as 0, and a product too large for 32 bits
    // stops at the highest value.
    const struct {
        const char *listed;
        int32_t expected;
    } sizes[] = {
        {"300", 399}, {"3", 3}, {"", 0}, {"abc", 0}, {"12 Ko", 15}, {"1.5", 1}, {"-3", -3}, {"99999999999", 2147483647},
    };
    for (const auto &row : sizes)
        EXPECT_EQ(sentorive::ExpectedAttachmentSize(QString::fromLatin1(row.listed)), row.expected) << row.listed;

    // Percentages are rounded, not cut: 200 of 399 is 50.1 and gives 50, while 398 of 399 is 99.7
    // and gives 100. An expected size of zero or less has no percentage at all, which also avoids
    // a division by zero.
    const struct {
        qint64 received;
        qint64 expected;
        std::optional<qint64> percent;
    } percents[] = {
        {200, 399, 50},
        {398, 399, 100},
        {399, 399, 100},
        {0, 399, 0},
        // The expected size is an estimate: the reply passes it near its end,
        // or runs on to the reply bound when it is no attachment.
        {410, 399, 100},
        {280000000, 6, 100},
        {5, 0, std::nullopt},
        {5, -3, std::nullopt},
        {-1, 399, 0},
    };
    for (const auto &row : percents)
        EXPECT_EQ(sentorive::ReceivePercent(row.received, row.expected), row.percent) << row.received;

    // In the window: the status line and the bar, held at 100; with an
    // expected size of 0 both keep what they show.
    programtest::ProgramRun run;
    // The start step posts a directory request; this address keeps it on the local machine, where
    // no test network is listening in this test.
    Window1::SetDirectoryUrlForTesting(QStringLiteral("http://127.0.0.1:1/quid.php"));
    const bool started = run.start();
    // The address is put back before the assertion, which leaves the test on failure and would
    // otherwise let it reach later tests.
    Window1::SetDirectoryUrlForTesting(QString());
    ASSERT_TRUE(started);
    // The window is not run through a download here; its socket handlers are called by hand, in
    // the order a connection would call them.
    auto *d = rbf::New<Wdownload>();
    // The window as laid out.
    EXPECT_EQ(d->Title(), QStringLiteral("Téléchargement"));
    EXPECT_EQ(d->FrameKind(), rbf::Frame::MovableModal);
    EXPECT_EQ(QSize(d->Width(), d->Height()), QSize(461, 150));
    EXPECT_FALSE(d->Resizable());
    const struct {
        rbf::Control *control;
        QRect place;
    } places[] = {
        {d->StaticText1(), {10, 10, 142, 20}},  {d->StaticNomPJ(), {150, 11, 291, 38}},
        {d->ProgressBar1(), {20, 65, 421, 20}}, {d->StatusText(), {27, 90, 327, 20}},
        {d->PushButton1(), {366, 116, 80, 20}},
    };
    for (const auto &p : places)
        EXPECT_EQ(QRect(p.control->Left(), p.control->Top(), p.control->Width(), p.control->Height()), p.place)
            << p.control->Name().toStdString();
    EXPECT_EQ(d->StaticText1()->Text(), QStringLiteral("Téléchargement de : "));
    EXPECT_EQ(d->PushButton1()->Caption(), QStringLiteral("Annuler"));
    EXPECT_FALSE(d->PushButton1()->Default());
    EXPECT_FALSE(d->PushButton1()->Cancel());
    EXPECT_EQ(d->ProgressBar1()->Maximum(), 100);
    d->Initcreate(7, QStringLiteral("scan.pdf"), rbf::FolderItem(run.root() + QStringLiteral("/x")), 399);
    EXPECT_EQ(d->fid, 7);
    EXPECT_EQ(d->fname, QStringLiteral("scan.pdf"));
    d->TCPSocket1_Connected();
    d->TCPSocket1_ReceiveProgress(200, 0, {});
    EXPECT_EQ(d->StatusText()->Text(), QStringLiteral("Réception en cours : 50 %"));
    EXPECT_EQ(d->ProgressBar1()->Value(), 50);
    // 410 of 399 would be 102 percent; both the text and the bar must stop at 100.
    d->TCPSocket1_ReceiveProgress(410, 0, {});
    EXPECT_EQ(d->StatusText()->Text(), QStringLiteral("Réception en cours : 100 %"));
    EXPECT_EQ(d->ProgressBar1()->Value(), 100);
    d->Close();

    auto *idle = rbf::New<Wdownload>();
    idle->Initcreate(7, QStringLiteral("scan.pdf"), rbf::FolderItem(run.root() + QStringLiteral("/x")), 0);
    idle->TCPSocket1_Connected();
    // The second argument, 10000, must not stand in for the missing expected size: no 50 percent
    // appears, and the text of the connection step stays.
    idle->TCPSocket1_ReceiveProgress(5000, 10000, {});
    EXPECT_EQ(idle->StatusText()->Text(), QStringLiteral("Connexion au Webmail établie"));
    EXPECT_EQ(idle->ProgressBar1()->Value(), 0);
    idle->Close();
}

TEST(Download, UnusableRepliesShowTheirBoxAndWriteNothing)
{
    DownloadRun r;
    ASSERT_TRUE(r.start());
    ASSERT_TRUE(r.showWithAttachment(QStringLiteral("cr.pdf"), QByteArray("whatever")));
    // These replies fail before anything is written: the block is missing, is not closed, or does
    // not decode. All of them end in the same box.
    const struct {
        const char *reply;
        const char *message;
    } table[] = {
        {"<ERR>NOFILE</ERR>", kNotFound},
        {"<PJBASE64>UVVPUg==", kNotFound},              // never closed
        {"<PJBASE64>UVVP*UG==</PJBASE64>", kNotFound},  // outside the alphabet
        {"<PJBASE64>UV=VPUg==</PJBASE64>", kNotFound},  // padding inside
        {"<PJBASE64>UVVPU</PJBASE64>", kNotFound},      // one sextet left over
        {"<html><body>404</body></html>", kNotFound},
    };
    int n = 0;
    for (const auto &row : table) {
        r.net.setCannedReply(Endpoint::Attachment, QByteArray(row.reply));
        rbf::UITestScript ui;
        const QString folder = r.at(QStringLiteral("essai") + QString::number(++n));
        ui.QueuePath(folder);
        // No watch presses the cancel button here, so the push returning at all shows that the
        // window closes itself after an unusable reply.
        r.w->PushButton1()->Push();
        EXPECT_EQ(ui.Messages(), QStringList({QString::fromUtf8(row.message)})) << row.reply;
        EXPECT_FALSE(QFile::exists(folder)) << row.reply;
        EXPECT_TRUE(ui.URLs().isEmpty()) << row.reply;
    }
    // The place is still empty after all the rows, hidden names included, so no container was left
    // beside the folders either.
    EXPECT_EQ(entries(r.place()), QStringList());
}

TEST(Download, EngineFailureShowsItsCodeAndLeavesNoAttachmentFile)
{
    DownloadRun r;
    ASSERT_TRUE(r.start());
    ASSERT_TRUE(r.showWithAttachment(QStringLiteral("cr.pdf"), QByteArray("whatever")));
    // An empty block, and Base64 (with line breaks) of bytes that are no
    // encrypted attachment file.
    const QByteArray blocks[] = {"<PJBASE64></PJBASE64>", "<pjbase64>UVVP\r\nUi0y\nMDA=\r\n</PJBASE64>"};
    int n = 0;
    for (const QByteArray &reply : blocks) {
        r.net.setCannedReply(Endpoint::Attachment, reply);
        rbf::UITestScript ui;
        const QString folder = r.at(QStringLiteral("essai") + QString::number(++n));
        ui.QueuePath(folder);
        r.w->PushButton1()->Push();
        ASSERT_EQ(ui.Messages().size(), 1) << reply.constData();
        // The engine's exact code is left open; the text only has to end in a negative number.
        EXPECT_TRUE(ui.Messages()[0].startsWith(QStringLiteral("Erreur de décryptage de la pièce jointe, erreur=-")))
            << ui.Messages()[0].toStdString();
        // Unlike after an undecodable reply, the folder exists, because it is made before the
        // engine runs. Only the container written into it is removed again.
        EXPECT_TRUE(QFileInfo(folder).isDir());
        EXPECT_EQ(entries(folder), QStringList()) << reply.constData();
        EXPECT_TRUE(ui.URLs().isEmpty());
    }
}

TEST(Download, AnExistingFileAsTheFolderEndsWithItsBox)
{
    DownloadRun r;
    ASSERT_TRUE(r.start());
    const QByteArray qoz = r.pack({{QStringLiteral("a.txt"), QByteArray("a")}});
    ASSERT_TRUE(r.showWithAttachment(QStringLiteral("a.txt"), qoz));
    const QString file = r.at(QStringLiteral("ordonnance"));
    writeFile(file, "du membre");
    rbf::UITestScript ui;
    ui.QueuePath(file);
    r.w->PushButton1()->Push();
    // The box gives the last part of the path, not the whole path.
    EXPECT_EQ(ui.Messages(), QStringList({QStringLiteral("Impossible de créer le dossier ordonnance")}));
    EXPECT_EQ(readFile(file), QByteArray("du membre"));
    EXPECT_EQ(entries(r.place()), QStringList({QStringLiteral("ordonnance")}));
}

TEST(Download, CancelledDialogOrNoRowDoesNothing)
{
    DownloadRun r;
    ASSERT_TRUE(r.start());
    ASSERT_TRUE(r.showWithAttachment(QStringLiteral("a.txt"), QByteArray("a")));
    rbf::UITestScript ui;
    WindowWatch<Wdownload> watch;
    r.w->PushButton1()->Push();  // the dialog is cancelled
    EXPECT_EQ(ui.RequestsOf(UIRequest::Kind::SaveFolder).size(), 1);
    // Index -1 clears the selection, and the command is then called directly, so its own check for
    // a row is what gets tested.
    r.w->ListBox2()->SetListIndex(-1);
    r.w->TéléchargerSelection();
    EXPECT_EQ(ui.RequestsOf(UIRequest::Kind::SaveFolder).size(), 1);
    // The watch looks every 10 ms from the event loop; without this time its count would be 0
    // whether or not a window had opened.
    shelltest::spin(30);
    EXPECT_EQ(watch.count(), 0);
    EXPECT_TRUE(r.net.log(Endpoint::Attachment).isEmpty());
}

TEST(Download, CancelWhileTheReplyArrivesCreatesNoFolder)
{
    DownloadRun r;
    ASSERT_TRUE(r.start());
    const QByteArray qoz = r.pack({{QStringLiteral("a.txt"), everyByte(3000)}});
    ASSERT_TRUE(r.showWithAttachment(QStringLiteral("a.txt"), qoz));
    // The slowed reply is still arriving when the button is pressed, which a normal delivery would
    // not assure.
    r.net.setDelivery(Endpoint::Attachment, sentorive::testnet::Delivery::slow(64, 20));
    rbf::UITestScript ui;
    const QString folder = r.at(QStringLiteral("annule"));
    ui.QueuePath(folder);
    QString seen;
    WindowWatch<Wdownload> watch([&](Wdownload *d) {
        // Pressed once some of the reply has come.
        auto *timer = new QTimer(d);
        QObject::connect(timer, &QTimer::timeout, d, [d, &seen] {
            if (d->StatusText()->Text().startsWith(QStringLiteral("Réception en cours : "))) {
                seen = d->StatusText()->Text();
                d->PushButton1()->Push();
            }
        });
        timer->start(5);
    });
    r.w->PushButton1()->Push();
    // This shows that the cancel came in the middle of the reply and not before its first bytes.
    EXPECT_FALSE(seen.isEmpty());
    // Data still on its way gets time to arrive, so a late reply that created the folder would be
    // caught.
    shelltest::spin(300);
    EXPECT_FALSE(QFile::exists(folder));
    EXPECT_TRUE(ui.Messages().isEmpty());
    EXPECT_TRUE(ui.URLs().isEmpty());
}

TEST(Download, WithoutAPasswordTheWindowWaitsIdleAndSendsNothing)
{
    DownloadRun r;
    ASSERT_TRUE(r.start());
    ASSERT_TRUE(r.showWithAttachment(QStringLiteral("a.txt"), QByteArray("a"), QStringLiteral("300")));
    // The password is cleared only now, since showing the message needed it.
    theApp().fpassword.clear();
    rbf::UITestScript ui;
    ui.QueuePath(r.at(QStringLiteral("sans")));
    WindowWatch<Wdownload> watch([](Wdownload *d) {
        EXPECT_EQ(d->Title(), QStringLiteral("Téléchargement"));
        EXPECT_EQ(d->StaticNomPJ()->Text(), QStringLiteral("a.txt"));
        EXPECT_EQ(d->StatusText()->Text(), QString());
        // The size listed as 300 has become the expected 399 even though no request is sent.
        EXPECT_EQ(d->ftaille, 399);
        shelltest::spin(100);
        EXPECT_FALSE(d->IsClosed());
        d->PushButton1()->Push();
    });
    r.w->PushButton1()->Push();
    // The checks inside the watch run only if a window opened, so the count has to be 1 for them
    // to mean anything.
    EXPECT_EQ(watch.count(), 1);
    EXPECT_TRUE(r.net.log(Endpoint::Attachment).isEmpty());
    EXPECT_TRUE(ui.RequestsOf(UIRequest::Kind::Message).isEmpty());  // nothing asked, nothing shown
    EXPECT_FALSE(QFile::exists(r.at(QStringLiteral("sans"))));
}

TEST(Download, AMessageWithoutANumberIsAskedWithMinusOne)
{
    DownloadRun r;
    ASSERT_TRUE(r.start());
    ASSERT_TRUE(r.showWithAttachment(QStringLiteral("a.txt"), QByteArray("a")));
    // The number is overwritten after the message is shown; the request must carry it as it is,
    // with the file name still taken from the row.
    r.w->fid = -1;
    // The canned reply lets the window end by itself, so the request can be read after the push.
    r.net.setCannedReply(Endpoint::Attachment, QByteArray("<ERR>NOFILE</ERR>"));
    rbf::UITestScript ui;
    ui.QueuePath(r.at(QStringLiteral("moins")));
    r.w->PushButton1()->Push();
    const auto requests = r.net.log(Endpoint::Attachment);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].field("id"), QStringLiteral("-1"));
    EXPECT_EQ(requests[0].field("fichier"), QStringLiteral("a.txt"));
}

TEST(Download, Base64OfTheAttachmentReply)
{
    // Padding is either complete or left out: "UVVPUg" needs two signs, so one or three are
    // refused. A single sextet left over holds 6 bits and makes no byte. The "-" and "_" of the
    // URL alphabet are refused. For "/+8=" the values 63, 62 and 60 join to the bits of ff and ef.
    const struct {
        const char *text;
        // An empty text decodes to no bytes, which is a success; only a refused text gives no
        // value.
        std::optional<QByteArray> bytes;
    } table[] = {
        {"", QByteArray()},
        {"UVVPUg==", QByteArray("QUOR")},
        {"UVVPUi0y", QByteArray("QUOR-2")},
        {"UVVPUi0", QByteArray("QUOR-")},             // padding left out
        {" UV\tVP\r\nUg = =\n", QByteArray("QUOR")},  // blanks and line breaks skipped
        {"/+8=", QByteArray("\xff\xef", 2)},
        {"UVVPUg=", std::nullopt},
        {"UVVPUg===", std::nullopt},
        {"UVVPUg==UVVP", std::nullopt},
        {"UVVPU", std::nullopt},
        {"=", std::nullopt},
        {"UVVP-g==", std::nullopt},
        {"UVVP_g==", std::nullopt},
        {"UVVP\xc3\xa9g==", std::nullopt},
    };
    for (const auto &row : table)
        EXPECT_EQ(sentorive::DecodePJBase64(row.text), row.bytes) << row.text;
    // The length is given because the text has a null character inside, which must be refused and
    // neither end the text nor be skipped.
    EXPECT_EQ(sentorive::DecodePJBase64(QByteArrayView("UVVP\0g==", 8)), std::nullopt);
    // The block is found as the tag reader finds it: any letter case, a
    // longer name, the first one.
    EXPECT_EQ(sentorive::ReadAttachmentReply("<ID>4</ID><pjBase64x a=1>UVVPUg==</PJBASE64><PJBASE64>AA==</PJBASE64>"),
              QByteArray("QUOR"));
    // A closing tag before the opening one gives an empty block, not a missing one, so the result
    // is no bytes instead of no value.
    EXPECT_EQ(sentorive::ReadAttachmentReply("</PJBASE64><PJBASE64>UVVPUg=="), QByteArray());
    // A tag name shorter than the one sought does not match, although a longer one does.
    EXPECT_EQ(sentorive::ReadAttachmentReply("<PJBASE6>UVVPUg==</PJBASE6>"), std::nullopt);
}

// Long texts go through whole-block decoding: checked against the toolkit's
// decoder on every length around the block sizes, with blanks, with a bad
// byte at each place, and decoded in the reply's own block.
TEST(Download, Base64OfLongTextsAsTheToolkitDecodesThem)
{
    // The fixed seed gives the same bytes on every run, so a failing length can be reproduced.
    std::mt19937 random(11);
    const auto bytesOf = [&](qsizetype n) {
        QByteArray b(n, Qt::Uninitialized);
        for (char &c : b)
            c = char(random());
        return b;
    };
    // Lengths up to 399 give texts up to 532 characters and cover all three remainders of a
    // division by 3, hence no padding, one sign and two.
    for (qsizetype n = 0; n < 400; ++n) {
        const QByteArray bytes = bytesOf(n);
        const QByteArray text = bytes.toBase64();
        ASSERT_EQ(sentorive::DecodePJBase64(text), bytes) << n;
        ASSERT_EQ(sentorive::ReadAttachmentReply("<PJBASE64>" + text + "</PJBASE64>"), bytes) << n;
        ASSERT_EQ(sentorive::DecodePJBase64(bytes.toBase64(QByteArray::OmitTrailingEquals)), bytes) << n;
    }
    // 3 MiB is a multiple of 3 and becomes exactly 4 MiB of text without padding, a size far
    // beyond the loop above.
    const QByteArray bytes = bytesOf(3 << 20);
    const QByteArray text = bytes.toBase64();
    EXPECT_EQ(sentorive::ReadAttachmentReply("<ID>1</ID>\n<PJBASE64>" + text + "</PJBASE64>\n"), bytes);
    QByteArray lines;  // 76 characters a line, as mail encoders write
    // The last line is shorter than 76 characters; mid stops at the end of the text, so no extra
    // check is needed.
    for (qsizetype at = 0; at < text.size(); at += 76)
        lines += text.mid(at, 76) + "\r\n";
    EXPECT_EQ(sentorive::DecodePJBase64(lines), bytes);

    // A byte outside the alphabet anywhere in a long text refuses it; a blank is skipped.
    const QByteArray sample = bytesOf(300).toBase64();
    for (int c = 0; c < 256; ++c) {
        const bool skipped = c == ' ' || c == '\t' || c == '\r' || c == '\n';
        const bool alphabet = std::isalnum(c) || c == '+' || c == '/';
        // An added letter of the alphabet would be valid but shift all that follows, and "="
        // follows the padding rules tested above, so both are left out.
        if (alphabet || c == '=')
            continue;
        // The places lie at the start, on both sides of 32 and 64, in the middle and near the end,
        // where whole blocks give way to the remainder.
        for (const qsizetype at : {0, 1, 31, 32, 33, 63, 64, 65, 150, 298, 399}) {
            QByteArray bad = sample;
            bad.insert(at, char(c));
            const std::optional<QByteArray> got = sentorive::DecodePJBase64(bad);
            // A skipped blank must leave the very bytes of the sample, even where it pushes the
            // rest across a block boundary.
            if (skipped)
                ASSERT_EQ(got, QByteArray::fromBase64(sample)) << c << " at " << at;
            else
                ASSERT_EQ(got, std::nullopt) << c << " at " << at;
        }
    }
}

}  // namespace
