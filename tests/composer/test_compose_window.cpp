// The compose window in the real program run: its open step, its small
// rules (AQS, patient group, "Envoyer"), closing, and the prefill of a reply
// and a forward into the real controls.
#include "ComposerTestSupport.h"

#include <rbframework/services.h>

#include <QDir>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>
#include "rbf_testing.h"

using composetest::ComposeRun;

namespace {

// Checks a new window's title, dates, enabled states and tab order, then opens a second one after
// changing the app's keys to see what depends on them.
TEST(ComposeWindow, OpenStep)
{
    ComposeRun r;
    ASSERT_TRUE(r.start());
    // The clock is fixed only while the window is being built, which is when the dossier date is
    // filled in. 5 March 2013 must give "05", "03" and "2013", day and month with two digits.
    rbf::Date::SetTestClock([] { return QDateTime(QDate(2013, 3, 5), QTime(10, 0)); });
    WNouveauMessage *w = r.compose();
    rbf::Date::SetTestClock({});
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->Visible());
    EXPECT_EQ(w->Title(), QStringLiteral("Composition message - De : cabinet"));
    EXPECT_EQ(w->EditFieldJDossier()->Text(), QStringLiteral("05"));
    EXPECT_EQ(w->EditFieldMDossier()->Text(), QStringLiteral("03"));
    EXPECT_EQ(w->EditFieldADossier()->Text(), QStringLiteral("2013"));
    // Only the dossier date is prefilled; these fields are left for the user.
    for (rbf::TextField *f : {w->EditFieldJN(), w->EditFieldMN(), w->EditFieldAN(), w->EditFieldNom()})
        EXPECT_EQ(f->Text(), QString()) << qPrintable(f->Name());
    EXPECT_TRUE(w->CheckBoxInfosPatient()->Value());
    EXPECT_TRUE(w->EditFieldNom()->EffectiveEnabled());
    EXPECT_EQ(w->ListBox1()->ListCount(), 0);
    // Disabled because the recipient list is still empty.
    EXPECT_FALSE(w->PushButtonEnvoyer()->Enabled());
    // No signature key in this run.
    EXPECT_FALSE(w->CheckBoxSigner()->Visible());
    EXPECT_FALSE(w->CheckBoxSigner()->Value());
    EXPECT_FALSE(w->EditFieldAQS()->Visible());
    EXPECT_FALSE(w->CheckBoxPub()->Visible());

    // Tab order.
    const QList<rbf::Control *> order = {w->PushButtonEnvoyer(),    w->ListBox1(),
                                         w->EditFieldcodepatient(), w->EditFieldNom(),
                                         w->EditFieldPrenom(),      w->EditFieldAdresse1(),
                                         w->EditFieldAdresse2(),    w->EditFieldCP(),
                                         w->EditFieldVille(),       w->EditFieldJN(),
                                         w->EditFieldMN(),          w->EditFieldAN(),
                                         w->EditFieldSS(),          w->EditFieldNumDossier(),
                                         w->EditFieldJDossier(),    w->EditFieldMDossier(),
                                         w->EditFieldADossier(),    w->EditFieldSujet(),
                                         w->CheckBoxInfosPatient(), w->EditFieldCorps(),
                                         w->CheckBoxSigner()};
    QList<QWidget *> wanted;
    for (rbf::Control *c : order)
        wanted.append(rbf::testing::WidgetOf(c));
    // Qt links the widgets of a window in a ring that also holds ones not listed here. The walk
    // keeps only the wanted widgets, in the order met, so equal lists prove that each one is
    // present and in its place.
    QList<QWidget *> chain;
    QWidget *at = wanted.first();
    // Tests at the end of the loop, because the walk starts on the very widget that stops it.
    do {
        if (wanted.contains(at) && !chain.contains(at))
            chain.append(at);
        at = at->nextInFocusChain();
    } while (at && at != wanted.first());
    EXPECT_EQ(chain, wanted);

    // Changed between the two windows. With no key name the title ends after "De : ", and with a
    // signature key the signing box is shown and already ticked.
    theApp().fkey.clear();
    theApp().fkeysignature = QStringLiteral("cabinet.a");
    WNouveauMessage *second = r.compose();
    EXPECT_EQ(second->Title(), QStringLiteral("Composition message - De : "));
    EXPECT_TRUE(second->CheckBoxSigner()->Visible());
    EXPECT_TRUE(second->CheckBoxSigner()->Value());
    EXPECT_NE(second, w);  // two independent windows
    // Added to the second window only. The first must still have an empty list, which shows that
    // the two share no rows.
    ComposeRun::addRecipient(second, composetest::kDupontAddress);
    EXPECT_EQ(w->ListBox1()->ListCount(), 0);
    EXPECT_TRUE(second->PushButtonEnvoyer()->Enabled());
}

TEST(ComposeWindow, GrowingTheWindowFollowsTheEdgeLocks)
{
    ComposeRun r;
    ASSERT_TRUE(r.start());
    WNouveauMessage *w = r.compose();
    // The window grows from 700 by 621 to 900 by 721. A control that keeps its distance to both
    // sides gains width: the body goes from 674 to 874 wide and from 232 to 332 high. One that
    // follows only the right edge moves: the send button goes from 573 to 773 and stays 114 wide.
    const int dw = 200, dh = 100;
    const struct {
        rbf::Control *control;
        QRect grown;
    } table[] = {
        {w->ListBox1(), QRect(131, 4, 421 + dw, 94)},
        {w->GroupBox1(), QRect(13, 110, 674 + dw, 204)},
        {w->EditFieldSujet(), QRect(61, 320, 609 + dw, 22)},
        {w->EditFieldCorps(), QRect(13, 354, 674 + dw, 232 + dh)},
        {w->PushButtonEnvoyer(), QRect(573 + dw, 10, 114, 20)},
        {w->CheckBoxSigner(), QRect(587 + dw, 42, 69, 20)},
        {w->ProgressWheel1(), QRect(671 + dw, 46, 16, 16)},
        {w->BevelButton1(), QRect(82, 4, 43, 22)},
        {w->CheckBoxInfosPatient(), QRect(13, 42, 112, 20)},
        {w->StaticTextSujet(), QRect(13, 320, 43, 20)},
    };
    w->SetSize(700 + dw, 621 + dh);
    // Gives the event loop time to apply the new size before the geometry is read.
    shelltest::spin(50);
    for (const auto &row : table)
        EXPECT_EQ(rbf::testing::WidgetOf(row.control)->geometry(), row.grown) << qPrintable(row.control->Name());
    // The fields in the group keep their place.
    EXPECT_EQ(w->EditFieldSS()->Left(), 455);
    EXPECT_EQ(w->EditFieldSS()->Width(), 225);
}

// The publication box depends on the length of the AQS text: up to 10 characters it is disabled,
// from 11 on it is enabled. It is ticked only on the step from disabled to enabled, so the order
// of the texts below matters.
TEST(ComposeWindow, AqsRuleAndPatientGroup)
{
    ComposeRun r;
    ASSERT_TRUE(r.start());
    WNouveauMessage *w = r.compose();
    rbf::TextField *aqs = w->EditFieldAQS();
    rbf::CheckBox *pub = w->CheckBoxPub();

    aqs->SetText(QStringLiteral("1234567890"));
    EXPECT_FALSE(pub->Enabled());
    EXPECT_FALSE(pub->Value());
    aqs->SetText(QStringLiteral("12345678901"));
    EXPECT_TRUE(pub->Enabled());
    EXPECT_TRUE(pub->Value());
    pub->SetValue(false);
    // Goes from 11 to 12 characters. The box was already enabled, so it is not ticked again.
    aqs->SetText(QStringLiteral("123456789012"));
    EXPECT_FALSE(pub->Value());  // stays as the member set it
    aqs->SetText(QStringLiteral("1234567890"));
    EXPECT_FALSE(pub->Enabled());
    // Still false from the untick above, not cleared by the shorter text; the next lines show that
    // a ticked box stays ticked while disabled.
    EXPECT_FALSE(pub->Value());
    pub->SetValue(true);  // disabled keeps its value
    aqs->SetText(QStringLiteral("123"));
    EXPECT_TRUE(pub->Value());
    pub->SetValue(false);
    aqs->SetText(QStringLiteral("12345678901"));
    EXPECT_TRUE(pub->Value());  // checked again

    w->EditFieldNom()->SetText(QStringLiteral("Lefèvre"));
    // Turning the group off disables the fields inside it through their parent. The subject lies
    // outside the group and stays usable, and the name typed before must still be there once the
    // group is back on.
    w->CheckBoxInfosPatient()->SetValue(false);
    EXPECT_FALSE(w->GroupBox1()->Enabled());
    EXPECT_FALSE(w->EditFieldNom()->EffectiveEnabled());
    EXPECT_FALSE(w->EditFieldADossier()->EffectiveEnabled());
    EXPECT_TRUE(w->EditFieldSujet()->EffectiveEnabled());
    w->CheckBoxInfosPatient()->SetValue(true);
    EXPECT_TRUE(w->EditFieldNom()->EffectiveEnabled());
    EXPECT_EQ(w->EditFieldNom()->Text(), QStringLiteral("Lefèvre"));
}

TEST(ComposeWindow, FermerAndTheCloseBoxCloseAtOnce)
{
    ComposeRun r;
    ASSERT_TRUE(r.start());
    WNouveauMessage *a = r.compose();
    a->EditFieldCorps()->SetText(QStringLiteral("texte non envoyé"));
    // Turns false once the window is closed, so the test can ask about it without touching the raw
    // pointer again.
    rbf::WindowRef<WNouveauMessage> refA(a);
    // The first window is closed through its menu item while it holds unsent text, the second
    // through its widget as the close box would do it.
    a->DoMenuItem(QStringLiteral("FichierFermer"));
    EXPECT_FALSE(refA);
    rbf::WindowRef<WNouveauMessage> refB(r.compose());
    rbf::testing::WidgetOf(refB)->close();
    EXPECT_FALSE(refB);
    EXPECT_TRUE(r.run.ui.Messages().isEmpty());  // nothing asked
}

// Reply and forward through the main window's buttons, from a message
// with a patient header.
TEST(ComposeWindow, ReplyAndForwardFromTheShownMessage)
{
    ComposeRun r;
    ASSERT_TRUE(r.start());
    // The header has one field per line, and the empty line keeps its place among them. The blank
    // line after "cabinet" ends the header and the body follows.
    const QString text =
        QStringLiteral("P-0042\nLefèvre\nHélène\n12 rue des Tilleuls\n\n69003 Lyon\n05/03/45\n245\nD-17\n19/12/26\n"
                       ".          dupont\n.          cabinet\n\nCorps reçu\n");
    r.addEncrypted(QStringLiteral("Bilan"), text, false);
    ASSERT_TRUE(r.waitForList(1));
    // Reply and forward work from the shown message, so the test selects the row and waits for its
    // text before pushing a button.
    r.w->ListBox1()->SetListIndex(0);
    ASSERT_TRUE(r.waitForMessage());

    QList<WNouveauMessage *> opened;
    // Adds only compose windows not met before. Called after each push, it makes the list's size
    // the number opened so far and its last entry the newest.
    auto collect = [&opened] {
        for (rbf::Window *window : rbf::Window::OpenWindows())
            if (auto *c = dynamic_cast<WNouveauMessage *>(window); c && !opened.contains(c))
                opened.append(c);
    };
    r.w->BevelRepondre()->Push();
    collect();
    ASSERT_EQ(opened.size(), 1);
    WNouveauMessage *reply = opened.first();
    ASSERT_EQ(reply->ListBox1()->ListCount(), 1);
    // The recipient row holds the name first and the address second. The reply fills in only the
    // address, and that is enough to enable sending.
    EXPECT_EQ(reply->ListBox1()->Cell(0, 0), QString());
    EXPECT_EQ(reply->ListBox1()->Cell(0, 1), QString::fromLatin1(readertest::kSender));
    EXPECT_TRUE(reply->PushButtonEnvoyer()->Enabled());
    EXPECT_EQ(reply->EditFieldSujet()->Text(), QStringLiteral("Bilan"));
    EXPECT_EQ(reply->EditFieldNom()->Text(), QStringLiteral("Lefèvre"));
    // The header gives both years with two digits: 45 must become 1945 and 26 must become 2026.
    EXPECT_EQ(reply->EditFieldAN()->Text(), QStringLiteral("1945"));
    EXPECT_EQ(reply->EditFieldADossier()->Text(), QStringLiteral("2026"));
    // The single header line "69003 Lyon" is split into postcode and town.
    EXPECT_EQ(reply->EditFieldCP()->Text(), QStringLiteral("69003"));
    EXPECT_EQ(reply->EditFieldVille()->Text(), QStringLiteral("Lyon"));
    EXPECT_TRUE(reply->EditFieldCorps()->Text().startsWith(QStringLiteral("-----Reponse au message de : ") +
                                                           QString::fromLatin1(readertest::kSender) +
                                                           QStringLiteral(" du 19/12/2026 09:30-----\n")));
    EXPECT_TRUE(reply->EditFieldCorps()->Text().contains(QStringLiteral("Corps reçu")));
    // Patient data goes into its own fields and must not be quoted again in the body.
    EXPECT_FALSE(reply->EditFieldCorps()->Text().contains(QStringLiteral("Hélène")));

    // Has to run before the push, because a forward opens the address book modally and the push
    // does not return until that sheet is closed. closeAddressBook always answers false, so the
    // polling goes on until this object goes out of scope.
    composetest::Poll closeBook(composetest::closeAddressBook);
    r.w->Bevelsuivre()->Push();
    collect();
    ASSERT_EQ(opened.size(), 2);
    WNouveauMessage *forward = opened.last();
    // A forward keeps the patient fields, but starts with no recipient and without the reply
    // banner.
    EXPECT_EQ(forward->ListBox1()->ListCount(), 0);
    EXPECT_FALSE(forward->PushButtonEnvoyer()->Enabled());
    EXPECT_FALSE(forward->EditFieldCorps()->Text().startsWith(QStringLiteral("-----")));
    EXPECT_EQ(forward->EditFieldPrenom()->Text(), QStringLiteral("Hélène"));

    r.w->BevelButton1()->Push();  // "Nouveau"
    collect();
    ASSERT_EQ(opened.size(), 3);
    // A new message starts empty even though a received one is still shown in the main window.
    EXPECT_EQ(opened.last()->EditFieldCorps()->Text(), QString());
}

// Offscreen pictures of the window for a person to look at; written only
// when SENTORIVE_SCREENSHOT_DIR names a folder.
TEST(ComposeWindow, Screenshots)
{
    ComposeRun r;
    ASSERT_TRUE(r.start());
    const QString folder = qEnvironmentVariable("SENTORIVE_SCREENSHOT_DIR");
    // Draws the widget and checks the picture even when no folder is given, so a normal run still
    // tests that each window can be drawn.
    auto shoot = [&folder](QWidget *widget, const char *name) {
        // Lets layout and pending painting finish before the picture is taken.
        shelltest::spin(100);
        const QImage shot = widget->grab().toImage();
        EXPECT_FALSE(shot.isNull());
        if (!folder.isEmpty())
            shot.save(QDir(folder).filePath(QString::fromLatin1(name)));
    };
    WNouveauMessage *empty = r.compose();
    shoot(rbf::testing::WidgetOf(empty), "compose-empty.png");

    WNouveauMessage *patient = r.compose();
    ComposeRun::addRecipient(patient, composetest::kDupontAddress, QStringLiteral("Dr Dupont"));
    patient->EditFieldcodepatient()->SetText(QStringLiteral("P-0042"));
    patient->EditFieldNom()->SetText(QStringLiteral("Lefèvre"));
    patient->EditFieldPrenom()->SetText(QStringLiteral("Hélène"));
    patient->EditFieldAdresse1()->SetText(QStringLiteral("12 rue des Tilleuls"));
    patient->EditFieldCP()->SetText(QStringLiteral("69003"));
    patient->EditFieldVille()->SetText(QStringLiteral("Lyon"));
    patient->EditFieldJN()->SetText(QStringLiteral("05"));
    patient->EditFieldMN()->SetText(QStringLiteral("03"));
    patient->EditFieldAN()->SetText(QStringLiteral("1945"));
    patient->EditFieldSS()->SetText(QStringLiteral("2450369123456"));
    patient->EditFieldSujet()->SetText(QStringLiteral("Compte rendu"));
    patient->EditFieldCorps()->SetText(QStringLiteral("Cher confrère,\n\nVoici le compte rendu.\n"));
    shoot(rbf::testing::WidgetOf(patient), "compose-patient.png");

    WNouveauMessage *reply = r.compose();
    reply->setmessage(QStringLiteral("19/12/2026 09:30"), QStringLiteral("dupont"),
                      QStringLiteral("Bonjour,\nMerci pour votre courrier.\n"), QStringLiteral("Résultats"));
    // Turned off so that this picture shows the patient group in its disabled state.
    reply->CheckBoxInfosPatient()->SetValue(false);
    shoot(rbf::testing::WidgetOf(reply), "compose-reply.png");

    theApp().fwebmailurl.clear();  // the sending window stays idle
    WupLoad *upload = rbf::New<WupLoad>();
    upload->Initcreate(QString(), QString(), QStringLiteral("Compte rendu opératoire"), QByteArray());
    // Calls the event handler directly, so the picture shows some progress without any network
    // traffic.
    upload->TCPSocket1_SendProgress(512, 512);
    upload->Show();
    shoot(rbf::testing::WidgetOf(upload), "sending.png");
    upload->Close();
}

}  // namespace
