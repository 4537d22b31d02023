// Sending against the local test network with the real plugin: the envelope
// the server receives decrypts with the member's keys to the message text,
// signing with a key made by openssl, a missing key, and every way the
// upload can end (reply page, HTTP error, cut connection, cancel).
#include "ComposerTestSupport.h"

#include "shell/wpassword.h"
#include "shell/wpasswordSignature.h"
#include "support/keyfile_writer.h"
#include "support/openssl_keys.h"

#include <rbframework/credentials.h>

#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>
#include "rbf_testing.h"

using composetest::ComposeRun;
using composetest::kDupontAddress;
using composetest::openUpload;
using composetest::Poll;
using readertest::Endpoint;

namespace {

// Fills the patient block with values whose layout changes in the letter: postcode "693" comes out
// as "  693" in five columns, day 5 and month 3 as "05/03", and year 45 as "0045". The accents in
// the name matter too, so the signing tests overwrite both names with plain ASCII after calling
// this.
void fillPatient(WNouveauMessage *w)
{
    w->EditFieldcodepatient()->SetText(QStringLiteral("P-0042"));
    w->EditFieldNom()->SetText(QStringLiteral("Lefèvre"));
    w->EditFieldPrenom()->SetText(QStringLiteral("Hélène"));
    w->EditFieldAdresse1()->SetText(QStringLiteral("12 rue des Tilleuls"));
    w->EditFieldCP()->SetText(QStringLiteral("693"));
    w->EditFieldVille()->SetText(QStringLiteral("Lyon"));
    w->EditFieldJN()->SetText(QStringLiteral("5"));
    w->EditFieldMN()->SetText(QStringLiteral("3"));
    w->EditFieldAN()->SetText(QStringLiteral("45"));
    w->EditFieldSS()->SetText(QStringLiteral("2450369123456"));
    w->EditFieldNumDossier()->SetText(QStringLiteral("D-17"));
    w->EditFieldJDossier()->SetText(QStringLiteral("19"));
    w->EditFieldMDossier()->SetText(QStringLiteral("12"));
    w->EditFieldADossier()->SetText(QStringLiteral("2026"));
}

// The canonical form that the signature digests, for an ASCII text with LF
// line ends: leading CR, LF and blanks dropped, trailing CR and blanks dropped.
std::string canonicalAscii(std::string text)
{
    // A text made only of CR, LF and blanks gives npos, and then the whole text is erased; the
    // same happens to an empty one.
    const size_t first = text.find_first_not_of("\r\n ");
    text.erase(0, first == std::string::npos ? text.size() : first);
    // LF is not in this test, so a closing line end stops the loop and stays in the digest: "\n a
    // \n" becomes "a \n", with the blank before the LF kept.
    while (!text.empty() && (text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

// Presses "Annuler" of the sending window once it shows an error; records
// the status line it showed.
struct CancelOnError {
    // Declared before the poll that writes to it, so it is built first and destroyed last.
    QString status;
    // The lambda holds this, so an instance has to stay where it was built. It must also exist
    // before "Envoyer" is pushed, because the push does not come back until the sending window is
    // dismissed.
    Poll poll{[this] {
        WupLoad *up = openUpload();
        if (!up || !up->StatusText()->Text().startsWith(QStringLiteral("Erreur")))
            return false;
        // The text is copied before the button is pushed, since the push closes the window that
        // holds it.
        status = up->StatusText()->Text();
        up->PushButton1()->Push();
        return true;
    }};
};

// The whole path in one test: the posted fields, the decrypted text, the counters of both key
// files, the closed windows and the log. The other tests check only what differs from this.
TEST(Sending, ServerReceivesTheEnvelopeOfTheExactTextAndBothKeysAdvance)
{
    ComposeRun r;
    ASSERT_TRUE(r.startAndList());
    WNouveauMessage *w = r.compose();
    rbf::WindowRef<WNouveauMessage> ref(w);
    // The address is given in its "mailto:<...>" form, while the server must receive the bare
    // address between the TO tags.
    ComposeRun::addRecipient(w, QStringLiteral("mailto:<dupont@medecin.quorvane.test>"), QStringLiteral("Dr Dupont"));
    ComposeRun::addRecipient(w, QStringLiteral("martin@quorvane-sante.test"));
    fillPatient(w);
    w->EditFieldSujet()->SetText(QStringLiteral("Résultats & suite=1"));
    // The NUL before the last line end must not reach the letter; the decrypted text below has
    // "Bien à vous." followed directly by the LF.
    w->EditFieldCorps()->SetText(QStringLiteral("Cher confrère,\nBien à vous.") + QChar(0) + QStringLiteral("\n"));

    // Both headers are read before the push, as encryption rewrites the key files in place and the
    // old counters could not be recovered afterwards.
    const testsupport::KeyHeaderFields masterBefore = testsupport::ReadKeyHeader(r.keyPath("Master"));
    const testsupport::KeyHeaderFields memberBefore = testsupport::ReadKeyHeader(r.keyPath("cabinet"));

    w->PushButtonEnvoyer()->Push();

    ASSERT_EQ(r.net.sentMessages().size(), 1);
    const auto sent = r.net.sentMessages().first();
    EXPECT_EQ(sent.xmldest, QByteArray("<TO>dupont@medecin.quorvane.test</TO><TO>martin@quorvane-sante.test</TO>"));
    EXPECT_EQ(sent.subject, QByteArray("=?ISO-8859-1?Q?R=E9sultats & suite=1?="));
    const auto logged = r.net.log(Endpoint::Send);
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged.first().passwordAccepted);
    EXPECT_EQ(logged.first().path(), QStringLiteral("/webmail/sendsentormessage.php"));

    int32_t status = -1;
    const QString text = ComposeRun::decrypt(sent.envelope, &status);
    EXPECT_EQ(status, 0);
    // Patient block, sender and recipient lines, a blank line, the body, then the end markers. Two
    // addresses were given but only "dupont", the first, gets a line here. The empty line after
    // the street stands where no text was entered.
    EXPECT_EQ(text, QStringLiteral("P-0042\n"
                                   "Lefèvre\n"
                                   "Hélène\n"
                                   "12 rue des Tilleuls\n"
                                   "\n"
                                   "  693 Lyon\n"
                                   "05/03/0045\n"
                                   "2450369123456\n"
                                   "D-17\n"
                                   "19/12/2026\n"
                                   ".          cabinet\n"
                                   ".          dupont\n"
                                   "\n"
                                   "Cher confrère,\nBien à vous.\n"
                                   "\n****FIN****\n****FINFICHIER****\n"));

    const testsupport::KeyHeaderFields masterAfter = testsupport::ReadKeyHeader(r.keyPath("Master"));
    const testsupport::KeyHeaderFields memberAfter = testsupport::ReadKeyHeader(r.keyPath("cabinet"));
    // One letter to two recipients advances each key by exactly one message, so encryption runs
    // once per letter and not once per address. The offsets must move as well, or two letters
    // would start from the same place in the key.
    EXPECT_EQ(masterAfter.nummessage, masterBefore.nummessage + 1);
    EXPECT_EQ(memberAfter.nummessage, memberBefore.nummessage + 1);
    EXPECT_NE(masterAfter.offset, masterBefore.offset);
    EXPECT_NE(memberAfter.offset, memberBefore.offset);

    EXPECT_FALSE(ref);  // the compose window closed after the reply page
    EXPECT_EQ(openUpload(), nullptr);
    const QString log = r.logText();
    EXPECT_TRUE(log.contains(QStringLiteral("Cryptage clef : 'cabinet'")));
    EXPECT_TRUE(log.contains(QStringLiteral("Cryptage chemin clef : '") + theApp().fkeyfolderpath + QLatin1Char('\'')));
    EXPECT_TRUE(log.contains(QStringLiteral("Cryptage err = 0")));
}

// The patient fields are filled on purpose: the cleared box has to keep them out, not the fact
// that they are empty. The end markers disappear together with the patient block.
TEST(Sending, WithoutPatientInfoTheEnvelopeHoldsTheBodyAlone)
{
    ComposeRun r;
    ASSERT_TRUE(r.startAndList());
    WNouveauMessage *w = r.compose();
    ComposeRun::addRecipient(w, kDupontAddress);
    fillPatient(w);
    w->CheckBoxInfosPatient()->SetValue(false);
    // The body is taken as written, a no-break space included.
    w->EditFieldCorps()->SetText(QStringLiteral("Juste le corps,\u00A0sans en-tête"));
    // The no-break space is checked here, before encryption, because on the way through the
    // envelope it would come back as an ordinary blank.
    EXPECT_EQ(w->messageText(), QStringLiteral("Juste le corps,\u00A0sans en-tête"));
    // The body is replaced by one with a plain blank so that the decrypted text can be compared
    // exactly.
    w->EditFieldCorps()->SetText(QStringLiteral("Juste le corps, sans en-tête"));
    w->PushButtonEnvoyer()->Push();
    ASSERT_EQ(r.net.sentMessages().size(), 1);
    EXPECT_EQ(ComposeRun::decrypt(r.net.sentMessages().first().envelope),
              QStringLiteral("Juste le corps, sans en-tête"));
}

// Signs a letter with a generated key, cuts the signature block out of the decrypted text, and
// lets openssl check the base64 value against the text as it was before signing.
TEST(Sending, SignedTextVerifiesWithOpenssl)
{
    constexpr int kBits = 2048;
    ComposeRun r;
    const std::string keyFile =
        (r.run.clefs() + QStringLiteral("/cabinet.a.") + shelltest::yearSuffix() + QStringLiteral(".key"))
            .toStdString();
    // The key file has to be in the folder before startAndList(), which is where the application
    // finds it and sets fkeysignature. The name holds the current year's suffix, and fkeysignature
    // is the name without that suffix.
    testsupport::WriteSignatureKey(kBits, keyFile, "signature-42");
    ASSERT_TRUE(r.startAndList());
    ASSERT_EQ(theApp().fkeysignature, QStringLiteral("cabinet.a"));
    // The credential store is shared with the tests that run beside this one.
    theApp().fpasswordsignature.clear();

    WNouveauMessage *w = r.compose();
    // The box is already ticked because a signature key was found; the test does not tick it
    // itself.
    ASSERT_TRUE(w->CheckBoxSigner()->Value());
    ComposeRun::addRecipient(w, kDupontAddress);
    fillPatient(w);
    // Accented names would be several bytes in toStdString() but single bytes in the engine's
    // text, and the digest built here would no longer match. With ASCII both are the same.
    w->EditFieldNom()->SetText(QStringLiteral("Lefevre"));
    w->EditFieldPrenom()->SetText(QStringLiteral("Helene"));
    w->EditFieldCorps()->SetText(QStringLiteral("Compte rendu signe.\n"));
    // Taken now because the compose window closes once the letter is sent, and because this text,
    // without the block, is what the signature covers.
    const QString unsignedText = w->messageText();

    // No remembered pass phrase: the signature password window asks for it.
    readertest::WindowWatch<wpasswordSignature> dialog([](wpasswordSignature *d) {
        d->EditField1()->SetText(QStringLiteral("signature-42"));
        d->PushButton1()->Push();
    });
    w->PushButtonEnvoyer()->Push();
    EXPECT_EQ(dialog.count(), 1);
    EXPECT_EQ(theApp().fpasswordsignature, QStringLiteral("signature-42"));

    ASSERT_EQ(r.net.sentMessages().size(), 1);
    const QString text = ComposeRun::decrypt(r.net.sentMessages().first().envelope);
    // The block stands before the end markers; the engine's CR line ends come back as LF.
    const QString head =
        QStringLiteral("\n\n---SIGN cabinet.a.") + shelltest::yearSuffix() + QStringLiteral("  (signature quorvane)\n");
    // The head starts with two LF, so the match begins after the body's own line end: "signe.\n"
    // stays on the left side and the block's blank lines belong to the head.
    const qsizetype at = text.indexOf(head);
    ASSERT_GT(at, 0) << qPrintable(text);
    // The block is inserted in front of "\n****FIN****", so everything before that point must be
    // unchanged by signing.
    const QString before = unsignedText.left(unsignedText.indexOf(QStringLiteral("\n****FIN****")));
    EXPECT_EQ(text.left(at), before);
    // The base64 value is a single line; it runs from the end of the head to the next LF.
    const qsizetype b64Start = at + head.size();
    const qsizetype b64End = text.indexOf(QLatin1Char('\n'), b64Start);
    const QString base64 = text.mid(b64Start, b64End - b64Start);
    EXPECT_EQ(text.mid(b64End), QStringLiteral("\n---ENDSIGN M1\n\n\n****FIN****\n****FINFICHIER****\n"));

    testsupport::TempDir work;
    // The digest covers the complete unsigned text, end markers included, although the block
    // itself is placed before those markers. A verifier must therefore remove the block and join
    // both sides again.
    EXPECT_TRUE(testsupport::OpensslVerifiesRawSha512(work.path(), base64.toStdString(),
                                                      canonicalAscii(unsignedText.toStdString()), kBits));
    // The same signature with one more character in the text must fail, which proves that the
    // check above does not accept just anything.
    EXPECT_FALSE(testsupport::OpensslVerifiesRawSha512(work.path(), base64.toStdString(),
                                                       canonicalAscii(unsignedText.toStdString()) + "x", kBits));
}

// Three sends from one compose window: a wrong remembered phrase, a cancelled dialog, and finally
// an unsigned letter. Each failure must leave the window open so that the next attempt can use it.
TEST(Sending, FailedSignatureForgetsThePassPhraseAndSendsNothing)
{
    // The phrase is written to and read back from the real credential store below, so this must
    // come before any of the setup.
    SHELLTEST_NEED_KEYRING();
    ComposeRun r;
    const std::string keyFile =
        (r.run.clefs() + QStringLiteral("/cabinet.a.") + shelltest::yearSuffix() + QStringLiteral(".key"))
            .toStdString();
    testsupport::WriteSignatureKey(2048, keyFile, "signature-42");
    ASSERT_TRUE(r.startAndList());
    // The wrong phrase is set in memory and in the store, so the first send uses it without
    // opening the dialog.
    theApp().fpasswordsignature = QStringLiteral("faux");
    theApp().writepasswordsignature();

    WNouveauMessage *w = r.compose();
    rbf::WindowRef<WNouveauMessage> ref(w);
    ComposeRun::addRecipient(w, kDupontAddress);
    w->EditFieldCorps()->SetText(QStringLiteral("corps"));
    w->PushButtonEnvoyer()->Push();
    EXPECT_EQ(r.run.ui.Messages(),
              QStringList{QStringLiteral("Signature impossible ! (le message peut toutefois être envoyé non signé)")});
    EXPECT_TRUE(r.net.log(Endpoint::Send).isEmpty());
    // Both copies must be gone. If the stored one survived, the next send would pick up the wrong
    // phrase again and the member would not be asked.
    EXPECT_EQ(theApp().fpasswordsignature, QString());
    EXPECT_EQ(rbf::CredentialStore::Read(QStringLiteral("cabinet.mdp2")), QString());
    ASSERT_TRUE(ref);

    // Cancelled password dialog: the empty pass phrase fails the same way.
    readertest::WindowWatch<wpasswordSignature> cancel([](wpasswordSignature *d) { d->PushButton2()->Push(); });
    // With the phrase forgotten, this push opens the dialog, and count() shows that it did so
    // once.
    w->PushButtonEnvoyer()->Push();
    EXPECT_EQ(cancel.count(), 1);
    // Messages() accumulates over the run: one refusal from the first push and one from this one.
    EXPECT_EQ(r.run.ui.Messages().size(), 2);
    EXPECT_TRUE(r.net.log(Endpoint::Send).isEmpty());

    // Unsigned, it goes.
    w->CheckBoxSigner()->SetValue(false);
    w->PushButtonEnvoyer()->Push();
    ASSERT_EQ(r.net.sentMessages().size(), 1);
    EXPECT_FALSE(ComposeRun::decrypt(r.net.sentMessages().first().envelope).contains(QStringLiteral("---SIGN")));
    EXPECT_FALSE(ref);
}

TEST(Sending, MissingKeyIsAnEncryptionErrorAndNothingIsSent)
{
    ComposeRun r;
    ASSERT_TRUE(r.startAndList());
    WNouveauMessage *w = r.compose();
    rbf::WindowRef<WNouveauMessage> ref(w);
    ComposeRun::addRecipient(w, kDupontAddress);
    w->EditFieldCorps()->SetText(QStringLiteral("corps"));

    // Removed only after the list was loaded, so the start of the session still had the key and
    // the failure comes from encryption alone.
    ASSERT_TRUE(QFile::remove(QString::fromStdString(r.keyPath("Master"))));
    w->PushButtonEnvoyer()->Push();
    // Without a key folder path the engine is not called, with the same outcome.
    theApp().fkeyfolderpath.clear();
    w->PushButtonEnvoyer()->Push();

    EXPECT_EQ(r.run.ui.Messages(),
              (QStringList{QStringLiteral("Erreur cryptage ! -43"), QStringLiteral("Erreur cryptage ! -43")}));
    // The key name and the result are logged on both attempts, including the second one, where the
    // engine is not called.
    EXPECT_EQ(r.logText().count(QStringLiteral("Cryptage err = -43")), 2);
    EXPECT_EQ(r.logText().count(QStringLiteral("Cryptage clef : 'cabinet'")), 2);
    EXPECT_TRUE(r.net.log(Endpoint::Send).isEmpty());
    EXPECT_EQ(openUpload(), nullptr);
    ASSERT_TRUE(ref);
    EXPECT_EQ(w->EditFieldCorps()->Text(), QStringLiteral("corps"));
}

// An HTTP error status and a cut connection: not sent, both windows stay
// until "Annuler", the compose window keeps its text and a new "Envoyer"
// sends a new envelope.
TEST(Sending, HttpErrorAndCutConnectionKeepTheComposeWindow)
{
    // Each case pairs a fault on the send endpoint with the exact status line it must produce,
    // either the HTTP status or the socket's own error code.
    const struct {
        const char *what;
        std::function<void(readertest::TestNetwork &)> fault;
        QString status;
    } cases[] = {
        {"HTTP 500", [](auto &net) { net.setHttpStatus(Endpoint::Send, 500); }, QStringLiteral("Erreur :  500")},
        {"cut connection", [](auto &net) { net.setDelivery(Endpoint::Send, sentorive::testnet::Delivery::cut()); },
         QStringLiteral("Erreur :  ") + QString::number(rbf::HTTPSocket::ConnectionClosed)},
    };
    // A fresh run per case gives each its own request log, which is why the counts below can be
    // absolute.
    for (const auto &c : cases) {
        ComposeRun r;
        ASSERT_TRUE(r.startAndList());
        WNouveauMessage *w = r.compose();
        rbf::WindowRef<WNouveauMessage> ref(w);
        ComposeRun::addRecipient(w, kDupontAddress);
        w->EditFieldCorps()->SetText(QStringLiteral("à garder"));
        // Set after startAndList(), and for the send endpoint only, so that login and listing work
        // normally.
        c.fault(r.net);
        {
            // The inner scope ends the poll before the second send, which is expected to finish
            // without anyone pressing "Annuler".
            CancelOnError cancel;
            w->PushButtonEnvoyer()->Push();
            EXPECT_EQ(cancel.status, c.status) << c.what;
        }
        ASSERT_TRUE(ref) << c.what;
        EXPECT_EQ(w->EditFieldCorps()->Text(), QStringLiteral("à garder")) << c.what;
        // "Erreur :  " is ten characters long, so mid(10) leaves the bare code: "Erreur :  500"
        // gives "500".
        EXPECT_TRUE(r.logText().contains(QStringLiteral("Envoi message err = ") + c.status.mid(10))) << c.what;

        r.net.resetFaults();
        // The failed attempt is in the log as well, so its envelope can be kept for comparison;
        // that is also why two entries are expected after the retry.
        const QByteArray first = r.net.log(Endpoint::Send).first().fieldBytes("message");
        w->PushButtonEnvoyer()->Push();
        EXPECT_FALSE(ref) << c.what;
        const auto logged = r.net.log(Endpoint::Send);
        ASSERT_EQ(logged.size(), 2) << c.what;
        EXPECT_NE(logged.last().fieldBytes("message"), first) << c.what;  // a new envelope
    }
}

// Cancels an upload after its first progress report and checks that no part of it is taken for a
// message, then sends the same letter again from the same window.
TEST(Sending, CancelDuringASlowUploadNeverDeliversTheMessage)
{
    ComposeRun r;
    ASSERT_TRUE(r.startAndList());
    WNouveauMessage *w = r.compose();
    rbf::WindowRef<WNouveauMessage> ref(w);
    ComposeRun::addRecipient(w, kDupontAddress);
    // Far more than the loopback buffers take at once, so that the upload
    // goes in several steps.
    QString body;
    const QString line = QStringLiteral("Ligne de compte rendu assez longue pour remplir le tampon.\n");
    while (body.size() < 12 * 1024 * 1024)
        body += line;
    w->EditFieldCorps()->SetText(body);

    // Once the first part is on its way, "Annuler".
    int progressEvents = 0;
    // Keeps "Annuler" to a single press, however many progress reports arrive before the window
    // has closed.
    bool cancelled = false;
    // The sending window exists only while the push below is running, so the handler is wrapped
    // from a poll. It reports false until the window is there, and true once the wrapper is in
    // place.
    Poll hook([&] {
        WupLoad *up = openUpload();
        if (!up)
            return false;
        // The window's own handler is kept and still called, so its status line and bar work as
        // usual and its answer is passed on unchanged.
        auto original = up->TCPSocket1()->SendProgress;
        up->TCPSocket1()->SendProgress = [&, up, original](qint64 sent, qint64 left) {
            ++progressEvents;
            const bool answer = original(sent, left);
            // Only a report with bytes still to go counts as the middle of the upload; with left
            // at 0 there would be nothing to interrupt.
            if (left > 0 && !cancelled) {
                cancelled = true;
                // The press waits for the next turn of the event loop, so that the window is not
                // closed from inside its own socket's callback. With up as the context, Qt drops
                // the call if the window is destroyed first.
                QTimer::singleShot(0, up, [up] { up->PushButton1()->Push(); });
            }
            return answer;
        };
        return true;
    });
    w->PushButtonEnvoyer()->Push();
    EXPECT_TRUE(cancelled);
    EXPECT_GE(progressEvents, 1);
    ASSERT_TRUE(ref);

    // The event loop runs on for a while, so that a late delivery or a connection left open would
    // show up in the checks that follow.
    shelltest::spin(300);
    EXPECT_TRUE(r.net.log(Endpoint::Send).isEmpty());
    EXPECT_TRUE(r.net.sentMessages().isEmpty());
    EXPECT_EQ(r.net.openConnections(), 0);

    // A second "Envoyer" sends the message once.
    w->PushButtonEnvoyer()->Push();
    EXPECT_FALSE(ref);
    shelltest::spin(100);
    EXPECT_EQ(r.net.sentMessages().size(), 1);
}

// The verdict depends on the HTTP status and not on the text of the page: even an error reply such
// as NORECIPIENT closes both windows. The refused password, tested further down, is treated
// differently.
TEST(Sending, AnyReplyPageWithASuccessStatusCountsAsSent)
{
    ComposeRun r;
    ASSERT_TRUE(r.startAndList());
    r.net.setErrorReply(Endpoint::Send, QStringLiteral("NORECIPIENT"));
    WNouveauMessage *w = r.compose();
    rbf::WindowRef<WNouveauMessage> ref(w);
    ComposeRun::addRecipient(w, kDupontAddress);
    w->PushButtonEnvoyer()->Push();
    EXPECT_EQ(r.net.log(Endpoint::Send).size(), 1);
    EXPECT_FALSE(ref);
    EXPECT_EQ(openUpload(), nullptr);
}

TEST(Sending, ProgressAndTheWindowWithoutWebmail)
{
    ComposeRun r;
    ASSERT_TRUE(r.startAndList());
    // Cleared after the list was loaded, which puts the sending window in the state it has when
    // the Webmail address is not known.
    theApp().fwebmailurl.clear();
    const QString noWebmail = QStringLiteral("Adresse du Webmail inconnue : message non envoyé");

    // Built directly, without a compose window, so that the progress handler can be called by hand
    // with chosen numbers.
    WupLoad *up = rbf::New<WupLoad>();
    up->Initcreate(QStringLiteral("<TO>a@b</TO>"), QStringLiteral("=?ISO-8859-1?Q?R=E9sum=E9?="),
                   QStringLiteral("Résumé"), QByteArray("envelope"));
    EXPECT_EQ(up->Title(), QStringLiteral("Téléchargement"));
    EXPECT_EQ(up->StaticText1()->Text(), QStringLiteral("Emission de : "));
    EXPECT_EQ(up->StaticNomPJ()->Text(), QStringLiteral("Résumé"));  // as typed
    EXPECT_EQ(up->StatusText()->Text(), noWebmail);
    EXPECT_FALSE(up->fresult);

    // The order of the steps matters, because a report of 0 and 0 must leave line and bar as the
    // step before set them. Otherwise the share is sent / (sent + left): 512 of 1024 is 50 %, 1 of
    // 3 is 33 %, and 1024 of 1024 is 100 %.
    const struct {
        qint64 sent, left;
        QString status;
        int bar;
    } steps[] = {
        {0, 0, noWebmail, 0},
        {512, 512, QStringLiteral("Emission en cours : 50 %"), 50},
        {1, 2, QStringLiteral("Emission en cours : 33 %"), 33},
        {0, 0, QStringLiteral("Emission en cours : 33 %"), 33},
        {1024, 0, QStringLiteral("Emission en cours : 100 %"), 100},
    };
    for (const auto &s : steps) {
        EXPECT_FALSE(up->TCPSocket1_SendProgress(s.sent, s.left));
        EXPECT_EQ(up->StatusText()->Text(), s.status) << s.sent << "/" << s.left;
        EXPECT_EQ(up->ProgressBar1()->Value(), s.bar) << s.sent << "/" << s.left;
    }
    // Closed before the next part, where openUpload() has to find the window opened by "Envoyer"
    // and not this one.
    up->Close();

    // Before the directory answered, the sending window says so, posts
    // nothing and waits for "Annuler".
    WNouveauMessage *w = r.compose();
    rbf::WindowRef<WNouveauMessage> ref(w);
    ComposeRun::addRecipient(w, kDupontAddress);
    w->EditFieldCorps()->SetText(QStringLiteral("intact"));
    // A start value that no window shows, so that a sending window which never opened cannot be
    // mistaken for one with an empty status line.
    QString idleStatus = QStringLiteral("not seen");
    Poll cancel([&idleStatus] {
        WupLoad *idle = openUpload();
        if (!idle)
            return false;
        idleStatus = idle->StatusText()->Text();
        // The widget is closed directly instead of through the button: the close box must count as
        // a cancel and leave the compose window open.
        rbf::testing::WidgetOf(idle)->close();  // the close box
        return true;
    });
    w->PushButtonEnvoyer()->Push();
    EXPECT_EQ(idleStatus, noWebmail);
    ASSERT_TRUE(ref);
    EXPECT_EQ(w->EditFieldCorps()->Text(), QStringLiteral("intact"));
    shelltest::spin(100);
    EXPECT_TRUE(r.net.log(Endpoint::Send).isEmpty());
}

}  // namespace

namespace {

// A server that refuses the key's password did not take the message: the
// member is told, the password is forgotten, the compose window keeps the
// letter, and the next "Envoyer" asks for the password before it sends.
TEST(Sending, RefusedPasswordKeepsTheLetterAndAsksAgain)
{
    ComposeRun r;
    ASSERT_TRUE(r.startAndList());
    // The second send below succeeds without any reset, so the refusal is limited to the first
    // request.
    r.net.setRefusePassword(Endpoint::Send, 1);
    WNouveauMessage *w = r.compose();
    rbf::WindowRef<WNouveauMessage> ref(w);
    ComposeRun::addRecipient(w, kDupontAddress);
    w->CheckBoxInfosPatient()->SetValue(false);
    w->EditFieldCorps()->SetText(QStringLiteral("à garder"));
    w->EditFieldSujet()->SetText(QStringLiteral("Bilan"));

    w->PushButtonEnvoyer()->Push();
    // The request did arrive, but the server kept no message; the log and sentMessages() tell
    // these two apart.
    EXPECT_EQ(r.net.log(Endpoint::Send).size(), 1);
    EXPECT_TRUE(r.net.sentMessages().isEmpty());
    EXPECT_EQ(r.run.ui.Messages(),
              QStringList{QStringLiteral("Mot de passe incorrect !! Requête annulée par le serveur")});
    EXPECT_EQ(theApp().fpassword, QString());
    // Unlike after an HTTP error, the sending window closes by itself here, with no "Annuler"
    // needed.
    EXPECT_EQ(openUpload(), nullptr);
    ASSERT_TRUE(ref);
    EXPECT_EQ(w->EditFieldCorps()->Text(), QStringLiteral("à garder"));
    EXPECT_EQ(w->EditFieldSujet()->Text(), QStringLiteral("Bilan"));

    // Installed only after the first send, so its count covers the second one alone: the forgotten
    // password must lead to exactly one question.
    readertest::WindowWatch<wpassword> dialog([](wpassword *d) {
        d->EditField1()->SetText(QString::fromLatin1(readertest::kPassword));
        d->PushButton1()->Push();
    });
    w->PushButtonEnvoyer()->Push();
    EXPECT_EQ(dialog.count(), 1);
    EXPECT_EQ(theApp().fpassword, QString::fromLatin1(readertest::kPassword));
    ASSERT_EQ(r.net.sentMessages().size(), 1);
    EXPECT_EQ(ComposeRun::decrypt(r.net.sentMessages().first().envelope), QStringLiteral("à garder"));
    EXPECT_FALSE(ref);
}

// Without a known password the sending window asks for it; cancelled,
// nothing is sent and the compose window stays as it was.
TEST(Sending, CancelledPasswordSendsNothing)
{
    ComposeRun r;
    ASSERT_TRUE(r.startAndList());
    // Cleared after startAndList(), which needs the password to load the list.
    theApp().fpassword.clear();
    WNouveauMessage *w = r.compose();
    rbf::WindowRef<WNouveauMessage> ref(w);
    ComposeRun::addRecipient(w, kDupontAddress);
    w->EditFieldCorps()->SetText(QStringLiteral("intact"));

    readertest::WindowWatch<wpassword> cancel([](wpassword *d) { d->PushButton2()->Push(); });
    w->PushButtonEnvoyer()->Push();
    EXPECT_EQ(cancel.count(), 1);
    EXPECT_EQ(openUpload(), nullptr);
    ASSERT_TRUE(ref);
    EXPECT_EQ(w->EditFieldCorps()->Text(), QStringLiteral("intact"));
    shelltest::spin(100);
    EXPECT_TRUE(r.net.log(Endpoint::Send).isEmpty());
}

// A signature key whose pass phrase holds an accent opens whether it was
// made with the phrase's Windows-1252 bytes or, from a UTF-8 terminal, with
// its UTF-8 bytes; both signatures verify with openssl.
TEST(Sending, AccentedPassPhraseOpensKeysOfBothEncodings)
{
    constexpr int kBits = 2048;
    const QString phrase = QStringLiteral("médecin-42");
    // The "é" is the one byte E9 in Windows-1252 and the two bytes C3 A9 in UTF-8, so the two keys
    // are encrypted under different byte strings although the phrase reads the same.
    const struct {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        {"Windows-1252", rbf::Encode(phrase, rbf::Encoding::WindowsLatin1)},
        {"UTF-8", phrase.toUtf8()},
    };
    for (const auto &c : cases) {
        ComposeRun r;
        const std::string keyFile =
            (r.run.clefs() + QStringLiteral("/cabinet.a.") + shelltest::yearSuffix() + QStringLiteral(".key"))
                .toStdString();
        // The phrase goes to openssl from a file, byte for byte.
        const std::string passFile = r.run.clefs().toStdString() + "/phrase.bin";
        {
            // The file object lives in its own scope so that it is flushed and closed before
            // openssl reads the phrase.
            QFile f(QString::fromStdString(passFile));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.bytes);
        }
        // Re-encrypts the ready-made raw key under the phrase in the traditional PEM form and puts
        // it where the application looks for signature keys.
        testsupport::MustRun("openssl rsa -in '" + testsupport::RawRsaKey(kBits) +
                             "' -traditional -des3 -passout file:'" + passFile + "' -out '" + keyFile + "'");
        // Removed before the application starts, so that only key files are left in its key
        // folder.
        QFile::remove(QString::fromStdString(passFile));
        ASSERT_TRUE(r.startAndList()) << c.what;
        // Set in memory as typed, the same for both cases, so no dialog opens; finding the
        // matching encoding is left to the code under test.
        theApp().fpasswordsignature = phrase;

        WNouveauMessage *w = r.compose();
        ASSERT_TRUE(w->CheckBoxSigner()->Value()) << c.what;
        ComposeRun::addRecipient(w, kDupontAddress);
        fillPatient(w);
        w->EditFieldNom()->SetText(QStringLiteral("Lefevre"));
        w->EditFieldPrenom()->SetText(QStringLiteral("Helene"));
        w->EditFieldCorps()->SetText(QStringLiteral("Compte rendu signe.\n"));
        const QString unsignedText = w->messageText();
        w->PushButtonEnvoyer()->Push();
        EXPECT_TRUE(r.run.ui.Messages().isEmpty()) << c.what << ": " << r.run.ui.Messages().join(u'|').toStdString();
        ASSERT_EQ(r.net.sentMessages().size(), 1) << c.what;
        // A try with the wrong encoding must not count as a failed signature, which would have
        // erased the phrase.
        EXPECT_EQ(theApp().fpasswordsignature, phrase) << c.what;

        const QString text = ComposeRun::decrypt(r.net.sentMessages().first().envelope);
        const QString head =
            QStringLiteral("---SIGN cabinet.a.") + shelltest::yearSuffix() + QStringLiteral("  (signature quorvane)\n");
        const qsizetype at = text.indexOf(head);
        ASSERT_GE(at, 0) << c.what << ": " << text.toStdString();
        const qsizetype b64Start = at + head.size();
        const QString base64 = text.mid(b64Start, text.indexOf(QLatin1Char('\n'), b64Start) - b64Start);
        testsupport::TempDir work;
        // The same check as in SignedTextVerifiesWithOpenssl: the digest is over the text before
        // the block was inserted.
        EXPECT_TRUE(testsupport::OpensslVerifiesRawSha512(work.path(), base64.toStdString(),
                                                          canonicalAscii(unsignedText.toStdString()), kBits))
            << c.what;
    }
}

}  // namespace
