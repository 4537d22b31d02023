// A message sent through the test network: a sent line in the journal for
// each recipient, and a copy in the mailbox when the member wrote to themself.
#include "testnet/testclient.h"
#include "testnet/testnetwork.h"

#include <gtest/gtest.h>

using namespace sentorive::testnet;
using namespace sentorive::testnet::client;

namespace {

TEST(TestNetSentMail, JournalLineForEveryRecipientAndACopyForTheMember)
{
    TestNetwork net;
    ASSERT_TRUE(net.listen()) << net.errorString().toStdString();
    net.setMember(QStringLiteral("membre"), "secret");
    // The fixed password digest in the form belongs to this date.
    net.setToday(QDate(2024, 3, 5));
    const FormFields form = {{"qormail", "membre"},
                             {"client", "vuvidavivedaza"},
                             {"authentification", "1"},
                             {"version", "1.0"},
                             {"password", "185da5c3ecdb3b9bd4b395d6625a53ff"}};
    const QByteArray envelope = "Clef : membre\nClef : Master\n\n#BINASCII1#\nAB+/=\n#ENDBINASCII1#\n";
    FormFields send = form;
    // The member is "membre" and the address says "Membre": the part before the "@" is compared
    // without regard to case. The other recipient gets a journal line and no copy.
    send += FormFields{{"xmldest", "<TO>dupont@quorvane.test</TO><TO>Membre@quorvane.test</TO>"},
                       {"sujet", "=?ISO-8859-1?Q?R=E9sultats =3 du_5?="},
                       {"message", envelope}};
    EXPECT_EQ(exchange(net.port(), formPost(net.port(), "/webmail/sendsentormessage.php", send)).body(),
              "<OK>1</OK>\n");

    ASSERT_EQ(net.messages().size(), 1);
    const Message copy = net.messages().first();
    // The copy names the address the member wrote to, spelled as it was sent.
    EXPECT_EQ(copy.sender, QStringLiteral("Membre@quorvane.test"));
    // "=E9" gives é. "=3 " is no escape, because a blank is not a hexadecimal digit, so it stays,
    // and so does the "_".
    EXPECT_EQ(copy.subject, QStringLiteral("Résultats =3 du_5"));
    EXPECT_EQ(copy.body, envelope);
    EXPECT_FALSE(copy.read);

    const QByteArray journal =
        exchange(net.port(), formPost(net.port(), "/journal/affichageechanges.php", form)).body();
    EXPECT_TRUE(journal.contains("dupont@quorvane.test")) << journal.constData();
    EXPECT_TRUE(journal.contains("Membre@quorvane.test")) << journal.constData();
    // One line for each of the two recipients, with the subject in Latin-1.
    EXPECT_EQ(journal.count("R\xe9sultats =3 du_5"), 2) << journal.constData();
}

}  // namespace
