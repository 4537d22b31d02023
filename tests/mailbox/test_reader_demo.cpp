// The demo mailbox of the run command: the test network program makes the
// key folder beside the program and serves its demo messages; the main
// window lists them and every one of them opens without a decryption error.
#include "DemoTestSupport.h"

#include "mailbox/Window1.h"
#include "testnet/testclient.h"

#include <gtest/gtest.h>

namespace {

TEST(ReaderDemo, EveryDemoMessageOpensAndDecrypts)
{
    programtest::ProgramRun run;
    QProcess net;
    const QString root = demotest::StartDemoNetwork(net, run);
    ASSERT_FALSE(root.isEmpty());
    Window1::SetDirectoryUrlForTesting(root + QStringLiteral("quid.php"));

    const bool started = run.start();
    Window1::SetDirectoryUrlForTesting(QString());
    ASSERT_TRUE(started);
    Window1 *w = Window1::Instance();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(theApp().fkey, QStringLiteral("cabinet"));
    ASSERT_TRUE(shelltest::waitUntil([&] { return w->ListBox1()->ListCount() > 0; }, 15000))
        << w->StatusText()->Text().toStdString();

    rbf::Listbox *list = w->ListBox1();
    int encrypted = 0;
    for (int row = 0; row < list->ListCount(); ++row) {
        SCOPED_TRACE(list->Cell(row, 4).toStdString());
        list->SetListIndex(row);
        ASSERT_TRUE(shelltest::waitUntil([&] { return w->StatusText()->Text() == QStringLiteral("Prêt"); }, 10000));
        const QString text = w->message()->Text();
        EXPECT_FALSE(text.startsWith(QStringLiteral("Erreur décryptage"))) << text.toStdString();
        EXPECT_FALSE(text.isEmpty());
        if (!text.startsWith(QStringLiteral("**** Pas de corps de message crypté ****")))
            ++encrypted;
        EXPECT_EQ(list->Cell(row, 0), QStringLiteral("Vu"));
    }
    EXPECT_GE(encrypted, 3);

    net.terminate();
    net.waitForFinished(5000);
}

}  // namespace
