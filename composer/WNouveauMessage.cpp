/*
 * Builds a mail composition window and carries a message from its controls to the upload window.
 * What is typed stays in the controls until EnvoyerMessage reads it, then passes through a check
 * of the characters, an optional signature, encryption and the upload, in that order. A step that
 * fails or is declined returns early and leaves the window open with its contents, so the member
 * can try again. The keys, the key folder and the signing pass phrase are shared state held by
 * theApp(). The send button follows the recipient list, so code that changes the rows has to call
 * EnableDisableButtons afterwards.
 */
#include "WNouveauMessage.h"
#include "wphonebook.h"

#include "App.h"
#include "MessageText.h"
#include "QuorvaneClass.h"
#include "WupLoad.h"
#include "sentorive_settings.h"

#include <rbframework/services.h>
#include <rbframework/ui.h>

#include <QPointer>

#include <algorithm>

using rbf::Control;

namespace {

// Text colour of the labels made with the red flag: name, first name and birth date.
const rbf::Color kRed(0xFF, 0x00, 0x00);

// The status of a missing key file: also given without a key, where the
// engine is not called.
constexpr int32_t kMissingKey = -43;

}  // namespace

// ---------------------------------------------------------------- building

void WNouveauMessage::Layout()
{
    SetMenuBar(MenuBar1());
    SetTitle(QStringLiteral("Composition Message"));
    SetSize(700, 621);
    SetMinimumSize(700, 600);
    // The minimum width equals the opening width, so the window can grow wider but not narrower;
    // in height it can lose 21 units, from 621 to 600.
    SetMaximumSize(32000, 32000);
    SetFrame(rbf::Frame::Document);
    SetVisible(false);
    SetCloseBox(true);
    SetResizable(true);
    SetMinimizeButton(true);
    SetMaximizeButton(false);
}

void WNouveauMessage::CreateControls()
{
    _CreateControls0();
}

void WNouveauMessage::AddMenuHandlers()
{
    AddMenuHandler(QStringLiteral("FichierFermer"), [this] { return _FichierFermer_Action(); });
}

// The order of creation matters: groupBox1_ has to exist before createPatientFields, which puts
// its labels and fields inside it. The controls are kept as plain pointers that nothing in this
// class deletes; they are created with the window as their parent.
void WNouveauMessage::_CreateControls0()
{
    bevelButton1_ = new rbf::BevelButton(this, QStringLiteral("BevelButton1"));
    bevelButton1_->SetBounds(82, 4, 43, 22);
    bevelButton1_->SetCaption(QStringLiteral("À"));
    bevelButton1_->Action = [this] { BevelButton1_Action(); };

    listBox1_ = new rbf::Listbox(this, QStringLiteral("ListBox1"));
    listBox1_->SetBounds(131, 4, 421, 94);
    listBox1_->SetLocks(Control::LockLeft | Control::LockTop | Control::LockRight);
    // Two columns are relied on elsewhere: setmessage adds rows of two cells and
    // recipientAddresses reads the address from column 1.
    listBox1_->SetColumnCount(2);
    listBox1_->SetHeadings({QStringLiteral("Nom"), QStringLiteral("Email")});
    listBox1_->SetSelectionType(rbf::Listbox::Selection::Single);
    listBox1_->SetTabIndex(1);

    pushButtonEnvoyer_ = new rbf::PushButton(this, QStringLiteral("PushButtonEnvoyer"));
    pushButtonEnvoyer_->SetBounds(573, 10, 114, 20);
    pushButtonEnvoyer_->SetLocks(Control::LockTop | Control::LockRight);
    pushButtonEnvoyer_->SetCaption(QStringLiteral("Envoyer"));
    pushButtonEnvoyer_->SetTabIndex(0);
    pushButtonEnvoyer_->Action = [this] { PushButtonEnvoyer_Action(); };

    checkBoxInfosPatient_ = new rbf::CheckBox(this, QStringLiteral("CheckBoxInfosPatient"));
    checkBoxInfosPatient_->SetBounds(13, 42, 112, 20);
    checkBoxInfosPatient_->SetCaption(QStringLiteral("Infos patient"));
    // Checked before Action is attached. The handler goes through groupBox1_, which is still null
    // at this point, so it must not run yet.
    checkBoxInfosPatient_->SetValue(true);
    checkBoxInfosPatient_->SetHelpTag(QStringLiteral(
        "L'ajout des informations patient permet à votre correspondant d'intégrer automatiquement votre courrier "
        "dans son logiciel métier, l'utiliser est d'une grande courtoisie pour votre correspondant."));
    checkBoxInfosPatient_->SetTabIndex(18);
    checkBoxInfosPatient_->Action = [this] { CheckBoxInfosPatient_Action(); };

    checkBoxSigner_ = new rbf::CheckBox(this, QStringLiteral("CheckBoxSigner"));
    checkBoxSigner_->SetBounds(587, 42, 69, 20);
    checkBoxSigner_->SetLocks(Control::LockTop | Control::LockRight);
    checkBoxSigner_->SetCaption(QStringLiteral("Signer"));
    checkBoxSigner_->SetHelpTag(
        QStringLiteral("Signature Electronique du message à partir de votre certificat X509 BRONIX.") +
        rbf::EndOfLine() +
        QStringLiteral("Permet au destinataire de vérifier l'identité du signataire et d'avoir une preuve "
                       "suplémentaire de l'intégrité du message. Un message signé n'est pas répudiable."));
    checkBoxSigner_->SetTabIndex(20);

    progressWheel1_ = new rbf::ProgressWheel(this, QStringLiteral("ProgressWheel1"));
    progressWheel1_->SetBounds(671, 46, 16, 16);
    progressWheel1_->SetLocks(Control::LockTop | Control::LockRight);
    progressWheel1_->SetVisible(false);

    groupBox1_ = new rbf::GroupBox(this, QStringLiteral("GroupBox1"));
    groupBox1_->SetBounds(13, 110, 674, 204);
    groupBox1_->SetLocks(Control::LockLeft | Control::LockTop | Control::LockRight);

    createPatientFields();

    staticTextSujet_ = new rbf::Label(this, QStringLiteral("StaticTextSujet"));
    staticTextSujet_->SetBounds(13, 320, 43, 20);
    staticTextSujet_->SetText(QStringLiteral("Sujet :"));

    editFieldSujet_ = new rbf::TextField(this, QStringLiteral("EditFieldSujet"));
    editFieldSujet_->SetBounds(61, 320, 609, 22);
    editFieldSujet_->SetLocks(Control::LockLeft | Control::LockTop | Control::LockRight);
    editFieldSujet_->SetTabIndex(17);

    editFieldCorps_ = new rbf::TextArea(this, QStringLiteral("EditFieldCorps"));
    editFieldCorps_->SetBounds(13, 354, 674, 232);
    // The one control locked to the bottom edge as well as the other three, so extra window height
    // goes to the body while the controls above keep theirs.
    editFieldCorps_->SetLocks(Control::LockLeft | Control::LockTop | Control::LockRight | Control::LockBottom);
    editFieldCorps_->SetTextFont(QStringLiteral("Courier"));
    editFieldCorps_->SetScrollbarVertical(true);
    editFieldCorps_->SetScrollbarHorizontal(false);
    editFieldCorps_->SetAcceptTabs(false);
    editFieldCorps_->SetTabIndex(19);
    // Set before spell checking is switched on, so that a reason reported during the switch
    // already has somewhere to go: the log.
    editFieldCorps_->SpellCheckUnavailable = [](const QString &why) { theApp().AppendLogFile(why); };
    editFieldCorps_->SetSpellChecking(true);
}

// Fills groupBox1_ through two local helpers, one for labels and one for fields. Most labels are
// never touched again, so their pointers are dropped; the AQS label is kept in a member.
void WNouveauMessage::createPatientFields()
{
    auto label = [this](const char *name, const char *text, int left, int top, int width, bool red) {
        auto *l = new rbf::Label(this, QString::fromLatin1(name));
        l->SetBounds(left, top, width, 20);
        // The caption is read as UTF-8 because some hold accents or a degree sign: taken as
        // Latin-1, the two bytes of "é" would show as two characters. Control names are plain
        // ASCII, so Latin-1 is enough for them.
        l->SetText(QString::fromUtf8(text));
        if (red)
            l->SetTextColor(kRed);
        l->SetContainer(groupBox1_);
        return l;
    };
    // Numbers the fields after the send button (0) and the recipient list (1). The fifteen visible
    // fields take 2 to 16, from the patient code to the year of the file date, and the subject,
    // the patient box, the body and the signature box continue with 17 to 20. Adding or moving a
    // field shifts the later numbers, so the fixed ones have to be adjusted with it.
    int tab = 2;
    auto field = [this, &tab](const char *name, int left, int top, int width) {
        auto *f = new rbf::TextField(this, QString::fromLatin1(name));
        f->SetBounds(left, top, width, 22);
        f->SetContainer(groupBox1_);
        f->SetTabIndex(tab++);
        return f;
    };

    label("StaticTextCode", "Code Patient", 25, 135, 108, false);
    label("StaticTextNom", "Nom", 25, 167, 62, true);
    label("StaticTextPrenom", "Prénom", 25, 193, 62, true);
    label("StaticTextAdresse", "Adresse", 25, 233, 62, false);
    label("StaticTextNe", "Né(e) le", 343, 134, 108, true);
    label("StaticTextSecu", "N° Sécu", 343, 166, 108, false);
    label("StaticTextDossier", "N° Dossier", 343, 193, 108, false);
    label("StaticTextDateDossier", "Date dossier", 343, 225, 108, false);
    staticTextAQS_ = label("StaticTextAQS", "AQS", 343, 283, 32, false);
    staticTextAQS_->SetVisible(false);

    // Created in the order of the tab order.
    editFieldcodepatient_ = field("EditFieldcodepatient", 137, 135, 80);
    editFieldcodepatient_->SetHelpTag(
        QStringLiteral("Le code patient est une référence qui vous est propre, ce champ peut rester vide"));
    editFieldNom_ = field("EditFieldNom", 91, 167, 226);
    editFieldPrenom_ = field("EditFieldPrenom", 91, 193, 226);
    editFieldAdresse1_ = field("EditFieldAdresse1", 91, 233, 226);
    editFieldAdresse2_ = field("EditFieldAdresse2", 91, 258, 226);
    editFieldCP_ = field("EditFieldCP", 91, 283, 52);
    editFieldVille_ = field("EditFieldVille", 151, 283, 166);
    editFieldJN_ = field("EditFieldJN", 455, 134, 29);
    editFieldMN_ = field("EditFieldMN", 496, 134, 29);
    editFieldAN_ = field("EditFieldAN", 537, 134, 58);
    editFieldSS_ = field("EditFieldSS", 455, 166, 225);
    editFieldNumDossier_ = field("EditFieldNumDossier", 455, 193, 225);
    editFieldJDossier_ = field("EditFieldJDossier", 455, 225, 29);
    editFieldMDossier_ = field("EditFieldMDossier", 496, 225, 29);
    editFieldADossier_ = field("EditFieldADossier", 537, 225, 58);

    editFieldAQS_ = field("EditFieldAQS", 379, 283, 197);
    // The helper has just given this field 17, the number the subject uses; -1 takes it out of the
    // sequence.
    editFieldAQS_->SetTabIndex(-1);  // hidden: after every other control
    editFieldAQS_->SetVisible(false);
    editFieldAQS_->SetHelpTag(
        QStringLiteral("Si un ASQ est renseigné, ceci signifit que le patient a signé un accord avec un des DMP "
                       "nationaux, l'AQS est composé du numéro d'identité unique du patient et d'une lettre "
                       "représentant le DMP auquel il adhère.") +
        rbf::EndOfLine() + rbf::EndOfLine());
    // The handler uses checkBoxPub_, which is created just below, so no text may be put in this
    // field before that box exists.
    editFieldAQS_->TextChange = [this] { EditFieldAQS_TextChange(); };

    checkBoxPub_ = new rbf::CheckBox(this, QStringLiteral("CheckBoxPub"));
    checkBoxPub_->SetBounds(582, 284, 88, 20);
    checkBoxPub_->SetCaption(QStringLiteral("Publiable"));
    checkBoxPub_->SetContainer(groupBox1_);
    checkBoxPub_->SetVisible(false);
    // Starts disabled and unchecked, in step with an empty AQS field; EditFieldAQS_TextChange
    // changes both once the text is long enough.
    checkBoxPub_->SetEnabled(false);
    checkBoxPub_->SetValue(false);
    checkBoxPub_->SetHelpTag(QStringLiteral(
        "Si un ASQ est renseigné, ceci signifit que le patient a signé un accord avec un des DMP nationaux. Si "
        "toutefois vous ou le patient ne souhaite pas que le présent message soit envoyé dans son DMP, décochez "
        "cette option."));
}

// ---------------------------------------------------------------- open step

void WNouveauMessage::Event_Open()
{
    App &app = theApp();
    const rbf::Date today = rbf::Date::Now();
    // The file date is preset to today. It is an ordinary default: the member can overtype it, and
    // setmessage replaces it when the received message carries patient information.
    editFieldJDossier_->SetText(App::strndigits(today.Day(), 2));
    editFieldMDossier_->SetText(App::strndigits(today.Month(), 2));
    editFieldADossier_->SetText(App::strndigits(today.Year(), 4));
    SetTitle(QStringLiteral("Composition message - De : ") + app.fkey);
    fphonebook = rbf::WindowRef<wphonebook>();
    EnableDisableButtons();
    // With a signature key the message is signed unless the member unticks the box. Without one
    // the box is unticked and hidden, so EnvoyerMessage skips sign.
    const bool canSign = !app.fkeysignature.isEmpty();
    checkBoxSigner_->SetValue(canSign);
    checkBoxSigner_->SetVisible(canSign);
}

// ---------------------------------------------------------------- events

void WNouveauMessage::PushButtonEnvoyer_Action()
{
    EnvoyerMessage();
}

// Ties the publish box to the length of the AQS text: 11 characters or more enable it. The box is
// ticked only on the change from disabled to enabled. Going from 10 to 11 characters ticks it,
// while typing a 12th leaves alone a box the member has unticked in between. Dropping back to 10
// disables it, and reaching 11 again ticks it anew.
void WNouveauMessage::EditFieldAQS_TextChange()
{
    const bool wasEnabled = checkBoxPub_->Enabled();
    checkBoxPub_->SetEnabled(editFieldAQS_->Text().size() > 10);
    if (checkBoxPub_->Enabled() && !wasEnabled)
        checkBoxPub_->SetValue(true);
}

void WNouveauMessage::CheckBoxInfosPatient_Action()
{
    // Disabling the group does not erase what was typed; messageText passes the state of the check
    // box along with the fields, so ticking it again brings the same values back.
    groupBox1_->SetEnabled(checkBoxInfosPatient_->Value());
}

void WNouveauMessage::BevelButton1_Action()
{
    openphonebook();
}

bool WNouveauMessage::_FichierFermer_Action()
{
    Close();
    return false;
}

// ---------------------------------------------------------------- operations

void WNouveauMessage::openphonebook()
{
    // A window already held in fphonebook makes the call do nothing, so a second book is not
    // opened over the first.
    if (fphonebook)
        return;
    wphonebook *book = rbf::New<wphonebook>();
    // Stored before the book is set up and shown, so the test above already holds while the modal
    // window is running.
    fphonebook = book;
    book->initcreate(this);
    book->ShowModal();
    // Runs after ShowModal returns, since the recipient rows may have changed while the book was
    // open.
    EnableDisableButtons();
}

void WNouveauMessage::EnableDisableButtons()
{
    pushButtonEnvoyer_->SetEnabled(listBox1_->ListCount() > 0);
}

// Takes a snapshot of the controls without trimming or checking anything. The AQS text and the
// publish box are included even though both are hidden.
sentorive::PatientFields WNouveauMessage::patientFields() const
{
    sentorive::PatientFields f;
    f.code = editFieldcodepatient_->Text();
    f.nom = editFieldNom_->Text();
    f.prenom = editFieldPrenom_->Text();
    f.adresse1 = editFieldAdresse1_->Text();
    f.adresse2 = editFieldAdresse2_->Text();
    f.cp = editFieldCP_->Text();
    f.ville = editFieldVille_->Text();
    f.jn = editFieldJN_->Text();
    f.mn = editFieldMN_->Text();
    f.an = editFieldAN_->Text();
    f.ss = editFieldSS_->Text();
    f.numdossier = editFieldNumDossier_->Text();
    f.jdossier = editFieldJDossier_->Text();
    f.mdossier = editFieldMDossier_->Text();
    f.adossier = editFieldADossier_->Text();
    f.aqs = editFieldAQS_->Text();
    f.publiable = checkBoxPub_->Value();
    return f;
}

// Rows are copied as they stand: an address listed twice appears twice, and an empty list gives an
// empty result.
QStringList WNouveauMessage::recipientAddresses() const
{
    QStringList addresses;
    for (int row = 0; row < listBox1_->ListCount(); ++row)
        addresses.append(listBox1_->Cell(row, 1));
    return addresses;
}

QString WNouveauMessage::messageText() const
{
    return sentorive::buildMessageText(checkBoxInfosPatient_->Value(), patientFields(), editFieldCorps_->Text(),
                                       theApp().fkey, recipientAddresses());
}

// Asks for the pass phrase only when none is held, then has the engine sign with it. The caller's
// text is replaced only on success; after a failure it still holds the unsigned bytes, and the
// caller stops the sending.
bool WNouveauMessage::sign(QByteArray &text)
{
    App &app = theApp();
    QuorvaneClass engine;
    if (app.fpasswordsignature.isEmpty())
        app.askforpasswordSignature();
    progressWheel1_->SetVisible(true);
    progressWheel1_->Refresh();
    const QByteArray user = QuorvaneClass::EnginePath(app.fkeysignature);
    const QByteArray folder = QuorvaneClass::EnginePath(app.fkeyfolderpath + QStringLiteral("/Clefs/"));
    QByteArray signedText;
    int32_t status =
        engine.RBQorSignature2(text, signedText, user, folder, QuorvaneClass::EngineText(app.fpasswordsignature), 1, 0);
    // A key made from a UTF-8 terminal expects the pass phrase's UTF-8
    // bytes: tried once more when the phrase is not plain ASCII.
    const QString &phrase = app.fpasswordsignature;
    // An "é" (code 233) is above 127 and becomes two bytes in UTF-8, so the second try can differ
    // from the first. For a plain ASCII phrase the UTF-8 bytes are the ASCII ones, and a retry
    // would bring nothing new.
    if (status != 0 && std::any_of(phrase.begin(), phrase.end(), [](QChar c) { return c.unicode() > 127; }))
        status = engine.RBQorSignature2(text, signedText, user, folder, phrase.toUtf8(), 1, 0);
    progressWheel1_->SetVisible(false);
    progressWheel1_->Refresh();
    if (status != 0) {
        // Forgets the phrase and writes the emptied value back, so the next attempt asks for it
        // instead of failing again on the same one. The reference phrase names this same string
        // and is empty from here on.
        app.fpasswordsignature.clear();
        app.writepasswordsignature();
        rbf::UI::MsgBox(QStringLiteral("Signature impossible ! (le message peut toutefois être envoyé non signé)"));
        return false;
    }
    text = signedText;
    return true;
}

// Turns the characters that cannot be sent into a readable list and puts the question. An empty
// list answers yes without a dialog, which is the case for an ordinary message.
bool WNouveauMessage::mayTravel(const QString &cannotTravel)
{
    if (cannotTravel.isEmpty())
        return true;
    QStringList names;
    for (qsizetype i = 0; i < cannotTravel.size(); ++i) {
        char32_t c = cannotTravel.at(i).unicode();
        // A character beyond U+FFFF takes two units of the string. Both are joined and the index
        // moves past the second, so U+1F600 is listed once and not as two halves.
        if (QChar::isHighSurrogate(c) && i + 1 < cannotTravel.size()) {
            ++i;
            c = QChar::surrogateToUcs4(char16_t(c), cannotTravel.at(i).unicode());
        }
        // A control character is named by its code.
        names.append(QChar::isPrint(c) ? QString::fromUcs4(&c, 1)
                                       : QStringLiteral("U+%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper());
    }
    return rbf::UI::AskYesNo(QStringLiteral("Ces caractères ne peuvent pas être transmis et arriveront sous la forme "
                                            "\"?\" : ") +
                             names.join(QStringLiteral(" ")) + QStringLiteral("\nEnvoyer le message quand même ?"));
}

void WNouveauMessage::EnvoyerMessage()
{
    App &app = theApp();
    // One copy of the addresses feeds both lists: keyList names the keys the message is encrypted
    // for, tagList the recipients given to the server. Building them from the same copy keeps the
    // two in agreement.
    const QStringList addresses = recipientAddresses();
    const QString keyList = sentorive::recipientKeyList(addresses);
    const QString tagList = sentorive::recipientTagList(addresses);
    QString cannotTravel;
    QByteArray text = sentorive::engineMessageText(messageText(), &cannotTravel);
    const QString subject = editFieldSujet_->Text();
    // The subject reports into the same cannotTravel as the text, so the member gets a single
    // question for both.
    const QString sendableSubject = sentorive::sendableSubject(subject, &cannotTravel);
    // Before anything is signed or encrypted, the member decides.
    if (!mayTravel(cannotTravel))
        return;

    // A failed signature ends the sending rather than letting an unsigned message go out
    // unnoticed. To send it unsigned, the member unticks the box and presses the button again.
    if (checkBoxSigner_->Value() && !sign(text))
        return;

    const QString subjectWord = App::isochaine(sendableSubject);

    QByteArray envelope, messageId;
    // Stays in place when the key or its folder is empty, so that case runs through the same log
    // lines and the same error box as a failure of the engine, here with -43.
    int32_t status = kMissingKey;
    if (!app.fkey.isEmpty() && !app.fkeyfolderpath.isEmpty()) {
        QuorvaneClass engine;
        status = engine.RBCrypterMem4(text, envelope, QuorvaneClass::EnginePath(app.fkey),
                                      QuorvaneClass::EnginePath(app.fkeyfolderpath), QuorvaneClass::EngineText(keyList),
                                      QByteArray(), messageId);
    }
    // Logged before the status is tested, so a failed encryption leaves its key, folder and code
    // in the log as well.
    app.AppendLogFile(QStringLiteral("Cryptage clef : '") + app.fkey + QLatin1Char('\''), QString());
    app.AppendLogFile(QStringLiteral("Cryptage chemin clef : '") + app.fkeyfolderpath + QLatin1Char('\''), QString());
    app.AppendLogFile(QStringLiteral("Cryptage err = ") + QString::number(status), QString());
    if (status != 0) {
        rbf::UI::MsgBox(QStringLiteral("Erreur cryptage ! ") + QString::number(status));
        return;
    }

    // ShowModal runs events, and either window may be destroyed before it returns. The guarded
    // pointers become null in that case and are tested before any member is read.
    QPointer<WNouveauMessage> self(this);
    QPointer<WupLoad> upload(rbf::New<WupLoad>());
    // The typed subject is for display; subjectWord, made from the sendable one, is what goes to
    // the server. Initcreate starts the request before the window is shown.
    upload->Initcreate(tagList, subjectWord, subject, envelope);
    // Initcreate closes the window when the member cancels the password.
    if (upload && !upload->IsClosed())
        upload->ShowModal();
    // self is tested first because IsClosed and Close use this object. The window closes only
    // after a confirmed upload; a cancelled or failed one leaves the message here to be sent
    // again.
    if (self && upload && upload->fresult && !IsClosed())
        Close();
}

void WNouveauMessage::setmessage(const QString &date, const QString &sender, const QString &body,
                                 const QString &subject)
{
    const sentorive::Prefill prefill = sentorive::prefillFrom(
        date, sender, body, QString::fromUtf8(sentorive::settings::kMailDomain), rbf::Date::Now().Year());
    // The name cell stays empty, as only the address is known; recipientAddresses reads the second
    // cell. A forward adds no row, so the send button stays disabled until a recipient is chosen.
    if (!sender.isEmpty())
        listBox1_->AddRow({QString(), prefill.recipient});
    editFieldSujet_->SetText(subject);
    // Without patient information in the received text the fields are left as they are, including
    // a file date already preset to today.
    if (prefill.patient) {
        const sentorive::PatientFields &f = prefill.fields;
        editFieldcodepatient_->SetText(f.code);
        editFieldNom_->SetText(f.nom);
        editFieldPrenom_->SetText(f.prenom);
        editFieldJN_->SetText(f.jn);
        editFieldMN_->SetText(f.mn);
        editFieldAN_->SetText(f.an);
        editFieldSS_->SetText(f.ss);
        editFieldNumDossier_->SetText(f.numdossier);
        editFieldJDossier_->SetText(f.jdossier);
        editFieldMDossier_->SetText(f.mdossier);
        editFieldADossier_->SetText(f.adossier);
        editFieldAdresse1_->SetText(f.adresse1);
        editFieldAdresse2_->SetText(f.adresse2);
        editFieldCP_->SetText(f.cp);
        editFieldVille_->SetText(f.ville);
    }
    editFieldCorps_->SetText(prefill.body);
    editFieldCorps_->SetSpellCheckQuotedFrom(0);  // the banner and the received text
    EnableDisableButtons();
    // Comes last because the address book is modal: the subject, patient fields and body are
    // already in place when it opens over the window.
    if (sender.isEmpty())
        openphonebook();
}

// The command is compared exactly, capitals included. The field is used without a test, so it must
// not be null when one of the four commands is given.
void WNouveauMessage::actionmenucontextuel(rbf::TextField *field, const QString &command)
{
    if (command == QStringLiteral("Couper"))
        field->Cut();
    else if (command == QStringLiteral("Coller"))
        field->Paste();
    else if (command == QStringLiteral("Copier"))
        field->Copy();
    else if (command == QStringLiteral("Effacer"))
        field->Clear();
}
