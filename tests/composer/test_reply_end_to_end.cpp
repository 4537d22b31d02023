// The second road end to end through the real windows: the member opens a
// message they sent to themself, "Répondre", types, "Envoyer"; the test
// network holds the reply in the member's mailbox and journal, and the
// program lists it, fetches it and shows it decrypted.
#include "ComposerTestSupport.h"

#include <gtest/gtest.h>

using composetest::ComposeRun;
using composetest::kOwnAddress;
using readertest::Endpoint;

namespace {

TEST(EndToEnd, ReplyToOwnMessageComesBackInTheList)
{
    ComposeRun r;
    ASSERT_TRUE(r.start());
    r.net.addEnvelopeMessage(QStringLiteral("19/12/2026 09:30"), kOwnAddress, QStringLiteral("Note"),
                             r.encrypt(QStringLiteral("Rappel : appeler le laboratoire.\n")));
    ASSERT_TRUE(r.waitForList(1));
    r.w->ListBox1()->SetListIndex(0);
    ASSERT_TRUE(r.waitForMessage());

    WNouveauMessage *reply = nullptr;
    r.w->BevelRepondre()->Push();
    for (rbf::Window *window : rbf::Window::OpenWindows())
        if (auto *c = dynamic_cast<WNouveauMessage *>(window); c && !c->IsClosed())
            reply = c;
    ASSERT_NE(reply, nullptr);
    ASSERT_EQ(reply->ListBox1()->ListCount(), 1);
    EXPECT_EQ(reply->ListBox1()->Cell(0, 1), kOwnAddress);
    reply->CheckBoxInfosPatient()->SetValue(false);
    reply->EditFieldCorps()->SetText(QStringLiteral("C'est fait, résultats normaux.\n\n") +
                                     reply->EditFieldCorps()->Text());
    reply->EditFieldSujet()->SetText(QStringLiteral("Re: Note"));
    rbf::WindowRef<WNouveauMessage> ref(reply);
    const QString sentText = reply->messageText();
    reply->PushButtonEnvoyer()->Push();
    EXPECT_FALSE(ref);

    ASSERT_EQ(r.net.messages().size(), 2);
    const auto held = r.net.messages().last();
    EXPECT_EQ(held.sender, kOwnAddress);
    EXPECT_EQ(held.subject, QStringLiteral("Re: Note"));

    r.w->BevelConnexion()->Push();
    ASSERT_TRUE(r.waitForList(2));
    int row = -1;
    for (int i = 0; i < r.w->ListBox1()->ListCount(); ++i)
        if (r.w->ListBox1()->Cell(i, 4) == QStringLiteral("Re: Note"))
            row = i;
    ASSERT_GE(row, 0);
    r.w->ListBox1()->SetListIndex(row);
    ASSERT_TRUE(r.waitForMessage(2));
    EXPECT_EQ(r.w->message()->Text(), sentText);
    EXPECT_TRUE(sentText.startsWith(QStringLiteral("C'est fait, résultats normaux.\n\n-----Reponse au message de : ") +
                                    kOwnAddress));
    EXPECT_TRUE(sentText.endsWith(QStringLiteral("Rappel : appeler le laboratoire.\n")));
}

}  // namespace
