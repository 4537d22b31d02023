// The two password windows against the credential store of the test
// session: what OK, Annuler and the close box do to the passwords in memory
// and to the remembered entries.
#include "shell/ShellTestSupport.h"

#include "shell/wpassword.h"
#include "shell/wpasswordSignature.h"

#include <rbframework/credentials.h>

#include <QTimer>

#include <gtest/gtest.h>

#include <optional>
#include "rbf_testing.h"

using shelltest::ShellRun;

namespace {

// Each test writes a key, starts the program and opens a password window; in most of them answer()
// plays the member, and App's fields are then compared with the credential store. Entries are
// named after the member's key: ".mdp" holds the key password and ".mdp2" the signature pass
// phrase. OK puts the typed text in memory, and also in the store if the box is ticked and the key
// is writable. Annuler and the close box change neither. Press names these three ways out.
enum class Press { OK, Annuler, CloseBox };

// Runs the window modally the way App's ask operations do, while a timer
// plays the member: types the text, sets "Mémoriser", presses.
template <class W>
void answer(W *window, const QString &typed, bool remember, Press press)
{
    // The timer has to be armed before ShowModal, which returns only once the window is closed;
    // the shot then fires inside the modal event loop. With the window as context object, the shot
    // is dropped if the window is destroyed first.
    QTimer::singleShot(0, window, [window, typed, remember, press] {
        window->EditField1()->SetText(typed);
        window->CheckBox1()->SetValue(remember);
        if (press == Press::OK)
            window->PushButton1()->Push();
        else if (press == Press::Annuler)
            window->PushButton2()->Push();
        else
            rbf::testing::WidgetOf(window)->close();
    });
    window->ShowModal();
}

class Passwords : public ::testing::Test {
protected:
    // A failed ASSERT in here only leaves this helper, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    void startWithKey(bool readOnly)
    {
        // A fresh name keeps entries remembered under another test's key from being found for this
        // one.
        key = shelltest::uniqueName(readOnly ? QStringLiteral("lecture") : QStringLiteral("ecriture"));
        // The key must be in place before the start, which is when the program picks the key it
        // holds in fkey.
        run.writeKey(key, shelltest::currentYear(), readOnly);
        ASSERT_TRUE(run.start());
        ASSERT_EQ(theApp().fkey, key);
    }
    // No value means that there is no such entry. An entry that holds an empty text does have a
    // value, and SignatureWindow relies on the difference.
    std::optional<QString> stored(const char *extension) const
    {
        return rbf::CredentialStore::Read(key + QString::fromLatin1(extension));
    }
    ShellRun run;
    QString key;
};

TEST_F(Passwords, KeyPasswordWindowLayout)
{
    ASSERT_NO_FATAL_FAILURE(startWithKey(false));
    auto *w = rbf::New<wpassword>();
    EXPECT_EQ(w->Title(), QStringLiteral("Mot de passe"));
    EXPECT_EQ(w->Width(), 300);
    EXPECT_EQ(w->Height(), 155);
    EXPECT_EQ(w->FrameKind(), rbf::Frame::MovableModal);
    EXPECT_EQ(w->WindowMenuBar(), nullptr);
    EXPECT_EQ(w->StaticText1()->Text(), QStringLiteral("Mot de passe associé à votre clef Quorvane"));
    EXPECT_EQ(w->StaticTextClef()->Text(), key);  // the key name exactly as held
    EXPECT_TRUE(w->EditField1()->Password());
    EXPECT_EQ(w->CheckBox1()->Caption(), QStringLiteral("Mémoriser"));
    EXPECT_TRUE(w->CheckBox1()->Enabled());
    EXPECT_TRUE(w->PushButton1()->Default());
    EXPECT_FALSE(w->PushButton1()->Cancel());
    EXPECT_FALSE(w->PushButton2()->Cancel());
    EXPECT_EQ(w->DefaultButton(), w->PushButton1());
    // Annuler is an ordinary button here and not the window's cancel button, unlike the second
    // button of wnewversionwindow.
    EXPECT_EQ(w->CancelButton(), nullptr);
    EXPECT_FALSE(w->fokpressed);
    EXPECT_EQ(
        QRect(w->EditField1()->Left(), w->EditField1()->Top(), w->EditField1()->Width(), w->EditField1()->Height()),
        QRect(64, 63, 216, 22));
    // The window was never run modally, so nothing else in this test closes it.
    w->Close();
}

TEST_F(Passwords, OkRemembersOnlyWhenAskedAndWritable)
{
    SHELLTEST_NEED_KEYRING();
    ASSERT_NO_FATAL_FAILURE(startWithKey(false));
    App &app = theApp();

    auto *w = rbf::New<wpassword>();
    answer(w, QStringLiteral("sans mémoire"), false, Press::OK);
    EXPECT_EQ(app.fpassword, QStringLiteral("sans mémoire"));
    // The flag is read after the window has closed, so the object has to outlive ShowModal.
    EXPECT_TRUE(w->fokpressed);
    // Without the tick the password lives in memory only.
    EXPECT_FALSE(stored(".mdp").has_value());

    answer(rbf::New<wpassword>(), QStringLiteral("  premier  "), true, Press::OK);
    EXPECT_EQ(app.fpassword, QStringLiteral("  premier  "));  // nothing trimmed
    EXPECT_EQ(stored(".mdp"), QStringLiteral("  premier  "));

    answer(rbf::New<wpassword>(), QStringLiteral("second"), true, Press::OK);
    // The second password replaces the first under the same entry name.
    EXPECT_EQ(stored(".mdp"), QStringLiteral("second"));
    // The key password window must not write the entry that belongs to the signature.
    EXPECT_FALSE(stored(".mdp2").has_value());
}

TEST_F(Passwords, ReadOnlyKeyNeverRemembers)
{
    SHELLTEST_NEED_KEYRING();
    ASSERT_NO_FATAL_FAILURE(startWithKey(true));
    auto *w = rbf::New<wpassword>();
    EXPECT_FALSE(w->CheckBox1()->Enabled());
    // The helper still sets the value of the disabled box to true, so OK has to respect the
    // read-only key whatever the box says.
    answer(w, QStringLiteral("tapé"), true, Press::OK);
    EXPECT_EQ(theApp().fpassword, QStringLiteral("tapé"));
    EXPECT_FALSE(stored(".mdp").has_value());
}

TEST_F(Passwords, CancelAndCloseBoxChangeNothing)
{
    SHELLTEST_NEED_KEYRING();
    ASSERT_NO_FATAL_FAILURE(startWithKey(false));
    // Text is typed and the box ticked in both rounds, so a way out wrongly handled as OK would
    // show up in memory and in the store.
    for (Press press : {Press::Annuler, Press::CloseBox}) {
        auto *w = rbf::New<wpassword>();
        answer(w, QStringLiteral("jamais"), true, press);
        EXPECT_EQ(theApp().fpassword, QString());
        EXPECT_FALSE(stored(".mdp").has_value());
    }
}

TEST_F(Passwords, EmptyOkLeavesThePasswordEmpty)
{
    ASSERT_NO_FATAL_FAILURE(startWithKey(false));
    // The old value shows that an empty OK overwrites the password; treated like Annuler, it would
    // leave "avant" in place.
    theApp().fpassword = QStringLiteral("avant");
    answer(rbf::New<wpassword>(), QString(), false, Press::OK);
    EXPECT_EQ(theApp().fpassword, QString());
}

TEST_F(Passwords, AskForPasswordReturnsAfterTheWindowClosed)
{
    ASSERT_NO_FATAL_FAILURE(startWithKey(false));
    // The window is made inside askforpassword, so the test holds no pointer to it and looks for
    // it as the front window once the modal loop runs.
    QTimer::singleShot(0, [] {
        auto *w = qobject_cast<wpassword *>(rbf::Window::FrontWindow());
        ASSERT_NE(w, nullptr);
        w->EditField1()->SetText(QStringLiteral("demandé"));
        w->PushButton1()->Push();
    });
    theApp().askforpassword();
    EXPECT_EQ(theApp().fpassword, QStringLiteral("demandé"));
}

TEST_F(Passwords, SignatureWindow)
{
    SHELLTEST_NEED_KEYRING();
    ASSERT_NO_FATAL_FAILURE(startWithKey(false));
    App &app = theApp();
    // The window is created after this, because its label shows the signature key's name.
    app.fkeysignature = key + QStringLiteral(".b");
    // This entry is planted to prove that the signature window leaves its neighbour alone. It
    // comes after the start, so fpassword in memory is still empty at the later check.
    ASSERT_TRUE(rbf::CredentialStore::Store(key + QStringLiteral(".mdp"), QStringLiteral("clef")));

    auto *w = rbf::New<wpasswordSignature>();
    EXPECT_EQ(w->Width(), 503);
    EXPECT_EQ(w->StaticText1()->Text(),
              QStringLiteral("Mot de passe associé à votre certificat de signature électronique"));
    EXPECT_EQ(w->StaticTextClef()->Text(), key + QStringLiteral(".b"));
    EXPECT_TRUE(w->CheckBox1()->Enabled());
    answer(w, QStringLiteral("phrase"), true, Press::OK);
    EXPECT_EQ(app.fpasswordsignature, QStringLiteral("phrase"));
    EXPECT_EQ(stored(".mdp2"), QStringLiteral("phrase"));  // named after the member's key
    EXPECT_EQ(stored(".mdp"), QStringLiteral("clef"));     // the key password is not touched
    EXPECT_EQ(app.fpassword, QString());

    // A cancelled second window must keep the phrase that was accepted before.
    answer(rbf::New<wpasswordSignature>(), QStringLiteral("autre"), false, Press::Annuler);
    EXPECT_EQ(app.fpasswordsignature, QStringLiteral("phrase"));

    // A failed signature: the composer empties the pass phrase and forgets it.
    app.fpasswordsignature.clear();
    app.writepasswordsignature();
    // The entry is still there but holds an empty text: an optional without a value would not
    // equal an empty QString.
    EXPECT_EQ(stored(".mdp2"), QString());
}

TEST_F(Passwords, SignatureWindowWithReadOnlyKeyStoresNothing)
{
    SHELLTEST_NEED_KEYRING();
    ASSERT_NO_FATAL_FAILURE(startWithKey(true));
    // The signature window follows the same rule as the key window: a read-only member's key keeps
    // the phrase in memory only.
    answer(rbf::New<wpasswordSignature>(), QStringLiteral("phrase"), true, Press::OK);
    EXPECT_EQ(theApp().fpasswordsignature, QStringLiteral("phrase"));
    EXPECT_FALSE(stored(".mdp2").has_value());
}

TEST_F(Passwords, RefusedPasswordKeepsTheRememberedOne)
{
    SHELLTEST_NEED_KEYRING();
    ASSERT_NO_FATAL_FAILURE(startWithKey(false));
    answer(rbf::New<wpassword>(), QStringLiteral("refusé"), true, Press::OK);
    // What the main window does when the server refuses the password.
    theApp().fpassword.clear();
    // Clearing the field in memory does not reach the store; only an explicit write does.
    EXPECT_EQ(stored(".mdp"), QStringLiteral("refusé"));
    // The next start finds the remembered password again.
    QString found, password;
    bool writable = false;
    // The search returns 0 for success and hands out the password through its reference argument,
    // independent of the emptied fpassword.
    EXPECT_EQ(theApp().searchkey(rbf::FolderItem(run.clefs()), found, password, writable), 0);
    EXPECT_EQ(password, QStringLiteral("refusé"));
}

}  // namespace
