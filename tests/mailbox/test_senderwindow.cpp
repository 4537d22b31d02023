// The sender information window against the local test network: opened and
// closed by "Infos", kept in step with the selection, the page fetched with
// a GET whose query is percent-encoded, its failure, its place beside the
// main window and the links of the page.
#include "ReaderTestSupport.h"

#include "mailbox/WInfosEmetteur.h"

#include <gtest/gtest.h>
#include "rbf_testing.h"

using readertest::Endpoint;
using readertest::ReaderRun;

namespace {

const char kOddSender[] = "dupont+cardio&co@medecin.quorvane.test";
const char kOtherSender[] = "martin@medecin.quorvane.test";

class SenderWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(r.start());
        r.net.setSenderPage(QString::fromLatin1(kOddSender),
                            "<html><body><p>Dr Dupont, cardiologue</p>"
                            "<a href=\"https://annuaire.test/dupont\">fiche</a></body></html>");
        r.net.setSenderPage(QString::fromLatin1(kOtherSender), "<html><body><p>Dr Martin</p></body></html>");
        r.net.addPlainMessage(QStringLiteral("d1"), QString::fromLatin1(kOddSender), QStringLiteral("s1"),
                              QStringLiteral("b1"), true);
        r.net.addPlainMessage(QStringLiteral("d2"), QString::fromLatin1(kOtherSender), QStringLiteral("s2"),
                              QStringLiteral("b2"), true);
        r.w->BevelConnexion()->Push();
        ASSERT_TRUE(r.waitForList(2));
    }

    WInfosEmetteur *sender() const { return r.w->ffeninfos.get(); }
    qsizetype pages() const { return r.net.log(Endpoint::SenderInfo).size(); }
    bool waitForPage(qsizetype count)
    {
        return shelltest::waitUntil([&] {
            return pages() >= count && sender() && sender()->StaticText1()->Text().isEmpty() &&
                   !sender()->HTMLViewer1()->HTMLText().isEmpty();
        });
    }

    ReaderRun r;
};

TEST_F(SenderWindow, InfosOpensThePageOfTheSelectedSenderAndClosesItAgain)
{
    r.w->ListBox1()->SetListIndex(0);
    ASSERT_TRUE(r.waitForMessage());
    ASSERT_TRUE(r.w->SenderInfos()->Enabled());
    r.w->SenderInfos()->Push();
    rbf::WindowRef<WInfosEmetteur> s = sender();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->StaticText1()->Text(), QStringLiteral("Recherche en cours..."));
    ASSERT_TRUE(waitForPage(1));
    EXPECT_TRUE(s->HTMLViewer1()->PlainText().contains(QStringLiteral("Dr Dupont, cardiologue")));

    const auto page = r.net.log(Endpoint::SenderInfo);
    ASSERT_EQ(page.size(), 1);
    EXPECT_EQ(page[0].request.method, QByteArray("GET"));
    EXPECT_EQ(page[0].request.target,
              QByteArray("/webmail/getinfosender.php?sender=dupont%2Bcardio%26co%40medecin.quorvane.test"));
    EXPECT_EQ(page[0].field("sender"), QString::fromLatin1(kOddSender));
    EXPECT_EQ(page[0].fieldNames(), QStringList({QStringLiteral("sender")}));  // no form, no password

    r.w->SenderInfos()->Push();
    EXPECT_FALSE(r.w->ffeninfos);
    EXPECT_FALSE(s);
    shelltest::spin(30);
    EXPECT_EQ(pages(), 1);
}

TEST_F(SenderWindow, WithNoRowSelectedItOpensEmptyAndAsksNothing)
{
    r.w->SenderInfos_Action();
    ASSERT_NE(sender(), nullptr);
    EXPECT_EQ(sender()->Title(), QStringLiteral("Untitled"));
    EXPECT_EQ(sender()->StaticText1()->Text(), QStringLiteral("Recherche en cours..."));
    EXPECT_TRUE(sender()->HTMLViewer1()->HTMLText().isEmpty());
    shelltest::spin(100);
    EXPECT_EQ(pages(), 0);
}

TEST_F(SenderWindow, SelectionChangesEmptyAndLoadIt)
{
    r.w->ListBox1()->SetListIndex(0);
    ASSERT_TRUE(r.waitForMessage());
    r.w->SenderInfos()->Push();
    ASSERT_TRUE(waitForPage(1));

    // Two rows: an empty page, nothing asked.
    r.w->ListBox1()->SetSelected(1, true);
    EXPECT_TRUE(sender()->HTMLViewer1()->HTMLText().isEmpty());
    EXPECT_TRUE(sender()->HTMLViewer1()->URL().isEmpty());
    shelltest::spin(50);
    EXPECT_EQ(pages(), 1);

    // One of them again: its sender's page.
    r.w->ListBox1()->SetListIndex(1);
    ASSERT_TRUE(waitForPage(2));
    EXPECT_TRUE(sender()->HTMLViewer1()->PlainText().contains(QStringLiteral("Dr Martin")));
    EXPECT_EQ(r.net.log(Endpoint::SenderInfo).last().field("sender"), QString::fromLatin1(kOtherSender));

    // No row: empty again.
    r.w->ListBox1()->SetListIndex(-1);
    EXPECT_TRUE(sender()->HTMLViewer1()->HTMLText().isEmpty());
}

TEST_F(SenderWindow, ClosedByItsOwnBoxThenInfosOpensANewOne)
{
    r.w->ListBox1()->SetListIndex(1);
    ASSERT_TRUE(r.waitForMessage());
    r.w->SenderInfos()->Push();
    WInfosEmetteur *first = sender();
    ASSERT_TRUE(waitForPage(1));
    rbf::testing::WidgetOf(first)->close();  // the close box
    EXPECT_FALSE(r.w->ffeninfos);

    r.w->SenderInfos()->Push();
    ASSERT_NE(sender(), nullptr);
    ASSERT_TRUE(waitForPage(2));
    EXPECT_TRUE(sender()->HTMLViewer1()->PlainText().contains(QStringLiteral("Dr Martin")));
}

TEST_F(SenderWindow, AFailedLoadShowsErreurUntilTheNextLoad)
{
    r.net.setDelivery(Endpoint::SenderInfo, sentorive::testnet::Delivery::cut());
    r.w->ListBox1()->SetListIndex(0);
    ASSERT_TRUE(r.waitForMessage());
    r.w->SenderInfos()->Push();
    ASSERT_TRUE(shelltest::waitUntil([&] { return sender()->StaticText1()->Text() == QStringLiteral("Erreur !"); }));

    r.net.resetFaults();
    r.w->ListBox1()->SetListIndex(1);
    ASSERT_TRUE(waitForPage(2));
}

TEST_F(SenderWindow, SitsBesideTheMainWindowAndFollowsIt)
{
    r.w->SenderInfos_Action();
    WInfosEmetteur *s = sender();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->FrameKind(), rbf::Frame::Drawer);
    EXPECT_EQ(s->ParentWindow(), r.w);
    EXPECT_EQ(s->Width(), 238);
    EXPECT_EQ(s->Height(), 300);
    EXPECT_EQ(rbf::testing::WidgetOf(s)->pos().x(), rbf::testing::WidgetOf(r.w)->frameGeometry().right() + 1);
    rbf::testing::WidgetOf(r.w)->move(rbf::testing::WidgetOf(r.w)->pos() + QPoint(40, 25));
    ASSERT_TRUE(shelltest::waitUntil([&] {
        return rbf::testing::WidgetOf(s)->pos().x() == rbf::testing::WidgetOf(r.w)->frameGeometry().right() + 1;
    }));
    EXPECT_EQ(rbf::testing::WidgetOf(s)->pos().y(), rbf::testing::WidgetOf(r.w)->frameGeometry().top());
}

TEST_F(SenderWindow, LinksOfThePageOpenOnlyAfterYes)
{
    r.w->ListBox1()->SetListIndex(0);
    ASSERT_TRUE(r.waitForMessage());
    r.w->SenderInfos()->Push();
    ASSERT_TRUE(waitForPage(1));
    const QString html = sender()->HTMLViewer1()->HTMLText();
    rbf::UITestScript ui;
    ui.QueueYes(false);
    ui.QueueYes(true);
    sender()->HTMLViewer1()->ClickLink(QStringLiteral("https://annuaire.test/dupont"));
    sender()->HTMLViewer1()->ClickLink(QStringLiteral("https://annuaire.test/dupont"));
    const QString question = QStringLiteral("Ouverture de l'url suivante : https://annuaire.test/dupont");
    EXPECT_EQ(ui.Messages(), QStringList({question, question}));
    EXPECT_EQ(ui.URLs(), QStringList({QStringLiteral("https://annuaire.test/dupont")}));
    EXPECT_EQ(sender()->HTMLViewer1()->HTMLText(), html);  // the viewer itself went nowhere
    EXPECT_EQ(pages(), 1);
}

}  // namespace
