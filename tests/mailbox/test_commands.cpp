// The main window's commands against the local test network: stop, the
// message list's contextual menu, the logo, and the attachment list's
// double click.
#include "ReaderTestSupport.h"

#include "sentorive_settings.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTableView>
#include "rbf_testing.h"

using readertest::Endpoint;
using readertest::ReaderRun;
using rbf::UIRequest;

namespace {

// Drives the main window's commands with three listed messages already in place, and checks what
// they leave in the window, in the network's request log and in the scripted UI. The fixture adds
// the messages before it presses the connect button, so each test begins with a finished list
// reply. Mouse commands go through click, which aims at the middle of a row's first cell and sends
// a press and then a release to the table's viewport, the widget that receives a table's mouse
// events.
void click(rbf::Listbox *list, int row, Qt::MouseButton button, QEvent::Type type = QEvent::MouseButtonPress)
{
    QWidget *viewport = rbf::testing::WidgetOf(list)->viewport();
    const QPoint at =
        rbf::testing::WidgetOf(list)->visualRect(rbf::testing::WidgetOf(list)->model()->index(row, 0)).center();
    QMouseEvent press(type, at, viewport->mapToGlobal(at), button, button, Qt::NoModifier);
    QApplication::sendEvent(viewport, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, viewport->mapToGlobal(at), button, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(viewport, &release);
}

class Commands : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(r.start());
        for (int i = 1; i <= 3; ++i)
            ids << r.net.addPlainMessage(QStringLiteral("d") + QString::number(i), QStringLiteral("x@y"),
                                         QStringLiteral("s") + QString::number(i), QStringLiteral("b"), true);
        // The messages exist before this push, so the list reply carries all three in the order of
        // ids: row 0 is ids[0].
        r.w->BevelConnexion()->Push();
        ASSERT_TRUE(r.waitForList(3));
    }
    ReaderRun r;
    QList<int> ids;
};

TEST_F(Commands, StopEndsTheListRequestAndEmptiesTheList)
{
    // Without a reply the request stays under way, which leaves time to press stop.
    r.net.setDelivery(Endpoint::List, sentorive::testnet::Delivery::silent());
    r.w->BevelConnexion()->Push();
    ASSERT_TRUE(shelltest::waitUntil([&] { return r.w->TCPSocket1()->IsConnected(); }));
    ASSERT_TRUE(r.w->BevelAbort()->Enabled());
    EXPECT_FALSE(r.w->BevelConnexion()->Enabled());

    r.w->BevelAbort()->Push();
    EXPECT_FALSE(r.w->TCPSocket1()->IsConnected());
    // Stop writes the text without the trailing blank that waitForList looks for after a list
    // reply, so the two states can be told apart.
    EXPECT_EQ(r.w->StatusText()->Text(), QStringLiteral("Prêt"));
    EXPECT_EQ(r.w->commentaire()->Text(), QString());
    EXPECT_EQ(r.w->ListBox1()->ListCount(), 0);
    EXPECT_TRUE(r.w->BevelConnexion()->Enabled());
    EXPECT_FALSE(r.w->BevelAbort()->Enabled());
    EXPECT_FALSE(r.w->SenderInfos()->Enabled());
    // The root and the password stay; no late reply refills the list.
    EXPECT_EQ(theApp().fwebmailurl, r.net.webmailRoot());
    EXPECT_FALSE(theApp().fpassword.isEmpty());
    shelltest::spin(100);
    EXPECT_EQ(r.w->ListBox1()->ListCount(), 0);

    // Stop with nothing under way empties the list all the same.
    r.net.resetFaults();
    r.w->BevelConnexion()->Push();
    ASSERT_TRUE(r.waitForList(3));
    // The handler is called directly, so this part does not depend on the button being enabled
    // while idle.
    r.w->BevelAbort_Action();
    EXPECT_EQ(r.w->ListBox1()->ListCount(), 0);
    EXPECT_EQ(r.w->StatusText()->Text(), QStringLiteral("Prêt"));
}

TEST_F(Commands, ContextualMenuDeletesTheRowsSelectedBeforeTheClick)
{
    rbf::Listbox *list = r.w->ListBox1();
    // Rows 0 and 1 are to be deleted while the click lands on row 2; a press that moved the
    // selection would delete s3 instead.
    list->SetSelected(0, true);
    list->SetSelected(1, true);
    rbf::UITestScript ui;
    ui.QueueMenuChoice(-1);  // closed without a choice
    ui.QueueMenuChoice(0);
    click(list, 2, Qt::RightButton);
    EXPECT_EQ(list->ListCount(), 3);
    EXPECT_EQ(list->SelectedRows(), QList<int>({0, 1}));
    click(list, 2, Qt::RightButton);

    const QList<UIRequest> menus = ui.RequestsOf(UIRequest::Kind::ContextualMenu);
    ASSERT_EQ(menus.size(), 2);
    EXPECT_EQ(menus[0].items, QStringList({QStringLiteral("Détruire")}));
    ASSERT_EQ(list->ListCount(), 1);
    EXPECT_EQ(list->Cell(0, 4), QStringLiteral("s3"));
    // The rows are already gone here, but the delete requests, one for each row, may still be on
    // their way and have to be waited for.
    ASSERT_TRUE(shelltest::waitUntil([&] { return r.net.log(Endpoint::Delete).size() == 2; }));
    EXPECT_EQ(r.net.log(Endpoint::Delete)[0].field("id"), QString::number(ids[0]));
    EXPECT_EQ(r.net.log(Endpoint::Delete)[1].field("id"), QString::number(ids[1]));
    EXPECT_TRUE(ui.RequestsOf(UIRequest::Kind::Question).isEmpty());  // without asking
}

TEST_F(Commands, LogoOpensTheProductPage)
{
    rbf::UITestScript ui;
    EXPECT_FALSE(r.w->Canvas1_MouseDown(3, 3));
    EXPECT_EQ(ui.URLs(), QStringList({QString::fromUtf8(sentorive::settings::kProductUrl)}));
    // The comparison above uses the settings constant itself, so the page's ending is spelled out
    // to notice a change of that constant.
    EXPECT_TRUE(ui.URLs()[0].endsWith(QStringLiteral("page5/sentorive.html")));
}

TEST_F(Commands, DoubleClickOnAnAttachmentRowStartsTheDownload)
{
    r.addEncrypted(QStringLiteral("pj"), QStringLiteral("corps"), true, {{QStringLiteral("scan.pdf"), "x", {}}});
    r.w->BevelConnexion()->Push();
    ASSERT_TRUE(r.waitForList(4));
    r.w->ListBox1()->SetListIndex(3);
    ASSERT_TRUE(r.waitForMessage());
    ASSERT_EQ(r.w->ListBox2()->ListCount(), 1);
    r.w->Show();
    shelltest::spin(10);
    rbf::UITestScript ui;  // the dialog is cancelled
    // A real double click begins with an ordinary click, so both are sent; the pair together must
    // open one dialog, not two.
    click(r.w->ListBox2(), 0, Qt::LeftButton);
    click(r.w->ListBox2(), 0, Qt::LeftButton, QEvent::MouseButtonDblClick);
    const QList<UIRequest> dialogs = ui.RequestsOf(UIRequest::Kind::SaveFolder);
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0].text, QStringLiteral("scan"));
}

}  // namespace
