// The demo mailbox of the run command, with every command of the main
// window that reads from the network: its message with an attachment is
// downloaded and extracted, the sender page opens beside the main window,
// and the journal lists received and sent lines.
#include "DemoTestSupport.h"

#include "mailbox/WInfosEmetteur.h"
#include "mailbox/WJournal.h"
#include "mailbox/Window1.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

TEST(DownloadDemo, AttachmentSenderPageAndJournalOfTheDemo)
{
    programtest::ProgramRun run;
    QProcess net;
    const QString root = demotest::StartDemoNetwork(net, run);
    ASSERT_FALSE(root.isEmpty());
    Window1::SetDirectoryUrlForTesting(root + QStringLiteral("quid.php"));
    WJournal::SetJournalUrlForTesting(root + QStringLiteral("journal/affichageechanges.php"));

    const bool started = run.start();
    Window1::SetDirectoryUrlForTesting(QString());
    ASSERT_TRUE(started);
    Window1 *w = Window1::Instance();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(shelltest::waitUntil([&] { return w->ListBox1()->ListCount() > 0; }, 15000));

    // The message with an attachment.
    rbf::Listbox *list = w->ListBox1();
    int row = -1;
    for (int r = 0; r < list->ListCount() && row < 0; ++r)
        if (list->Cell(r, 3) != QStringLiteral("0") && !list->Cell(r, 3).isEmpty())
            row = r;
    ASSERT_GE(row, 0);
    list->SetListIndex(row);
    ASSERT_TRUE(shelltest::waitUntil([&] { return w->StatusText()->Text() == QStringLiteral("Prêt"); }, 10000));
    ASSERT_EQ(w->ListBox2()->ListCount(), 1);
    w->ListBox2()->SetListIndex(0);

    testsupport::TempDir place;
    const QString folder = QString::fromStdString(place.path()) + QStringLiteral("/Reçu");
    {
        rbf::UITestScript ui;
        ui.QueuePath(folder);
        w->PushButton1()->Push();
        EXPECT_TRUE(ui.Messages().isEmpty()) << ui.Messages().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(ui.URLs(), QStringList({rbf::FolderItem(folder).URLPath()}));
    }
    const QStringList files = QDir(folder).entryList(QDir::Files);
    ASSERT_EQ(files, QStringList({w->ListBox2()->Cell(0, 0)}));
    QFile extracted(folder + QLatin1Char('/') + files[0]);
    ASSERT_TRUE(extracted.open(QIODevice::ReadOnly));
    EXPECT_TRUE(extracted.readAll().startsWith("Compte-rendu op\xe9ratoire"));

    // The sender's page beside the main window.
    w->SenderInfos()->Push();
    ASSERT_TRUE(
        shelltest::waitUntil([&] { return w->ffeninfos && w->ffeninfos->StaticText1()->Text().isEmpty(); }, 10000));
    EXPECT_FALSE(w->ffeninfos->HTMLViewer1()->PlainText().trimmed().isEmpty());

    // The journal.
    w->BevelButtonjournal()->Push();
    ASSERT_TRUE(w->fwjournal);
    ASSERT_TRUE(shelltest::waitUntil(
        [&] { return w->fwjournal->ListBoxrecus()->ListCount() > 0 && w->fwjournal->ListBoxemis()->ListCount() > 0; },
        10000));
    WJournal::SetJournalUrlForTesting(QString());

    net.terminate();
    net.waitForFinished(5000);
}

}  // namespace
