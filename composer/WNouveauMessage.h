// The compose window: the recipients, an optional block of patient
// information, the subject, the body and whether the message is signed.
// "Envoyer" builds, signs, encrypts and sends the message; a reply or a
// forward is prefilled by setmessage.
#pragma once

#include "ComposeWindow.h"
#include "MenuBar1.h"
#include "MessageText.h"

#include <rbframework/controls.h>
#include <rbframework/listbox.h>
#include <rbframework/window.h>

#include <QString>
#include <QStringList>

class wphonebook;

class WNouveauMessage : public rbf::Window, public ComposeWindow, public MenuBar1Items<WNouveauMessage> {
    Q_OBJECT
public:
    // ---- state
    rbf::WindowRef<wphonebook> fphonebook;  // the address book window opened from here, or none

    // ---- controls
    rbf::BevelButton *BevelButton1() const { return bevelButton1_; }
    // The recipient list: column 0 the name, column 1 the network address.
    rbf::Listbox *ListBox1() const { return listBox1_; }
    rbf::PushButton *PushButtonEnvoyer() const { return pushButtonEnvoyer_; }
    rbf::CheckBox *CheckBoxInfosPatient() const { return checkBoxInfosPatient_; }
    rbf::CheckBox *CheckBoxSigner() const { return checkBoxSigner_; }
    rbf::ProgressWheel *ProgressWheel1() const { return progressWheel1_; }
    rbf::GroupBox *GroupBox1() const { return groupBox1_; }
    rbf::Label *StaticTextSujet() const { return staticTextSujet_; }
    rbf::TextField *EditFieldSujet() const { return editFieldSujet_; }
    rbf::TextArea *EditFieldCorps() const { return editFieldCorps_; }
    rbf::TextField *EditFieldcodepatient() const { return editFieldcodepatient_; }
    rbf::TextField *EditFieldNom() const { return editFieldNom_; }
    rbf::TextField *EditFieldPrenom() const { return editFieldPrenom_; }
    rbf::TextField *EditFieldAdresse1() const { return editFieldAdresse1_; }
    rbf::TextField *EditFieldAdresse2() const { return editFieldAdresse2_; }
    rbf::TextField *EditFieldCP() const { return editFieldCP_; }
    rbf::TextField *EditFieldVille() const { return editFieldVille_; }
    rbf::TextField *EditFieldJN() const { return editFieldJN_; }
    rbf::TextField *EditFieldMN() const { return editFieldMN_; }
    rbf::TextField *EditFieldAN() const { return editFieldAN_; }
    rbf::TextField *EditFieldSS() const { return editFieldSS_; }
    rbf::TextField *EditFieldNumDossier() const { return editFieldNumDossier_; }
    rbf::TextField *EditFieldJDossier() const { return editFieldJDossier_; }
    rbf::TextField *EditFieldMDossier() const { return editFieldMDossier_; }
    rbf::TextField *EditFieldADossier() const { return editFieldADossier_; }
    rbf::Label *StaticTextAQS() const { return staticTextAQS_; }
    rbf::TextField *EditFieldAQS() const { return editFieldAQS_; }
    rbf::CheckBox *CheckBoxPub() const { return checkBoxPub_; }

    // ---- control events
    void PushButtonEnvoyer_Action();
    void EditFieldAQS_TextChange();
    void CheckBoxInfosPatient_Action();
    void BevelButton1_Action();
    bool _FichierFermer_Action();

    // ---- operations
    // Opens the address book window modally, unless one is held.
    void openphonebook();
    // Builds, signs, encrypts and sends the message.
    void EnvoyerMessage();
    // "Envoyer" is enabled exactly when there is a recipient.
    void EnableDisableButtons();
    // Prefills a reply (sender given) or a forward (sender empty).
    void setmessage(const QString &date, const QString &sender, const QString &body, const QString &subject) override;
    // "Couper", "Coller", "Copier" or "Effacer" on the field; nothing otherwise.
    void actionmenucontextuel(rbf::TextField *field, const QString &command);

    // What "Envoyer" would build now: the patient fields as typed, the
    // addresses of the recipient rows in list order, and the message text
    // before its conversion for the engine.
    sentorive::PatientFields patientFields() const;
    QStringList recipientAddresses() const;
    QString messageText() const;

protected:
    void Layout() override;
    void CreateControls() override;
    void AddMenuHandlers() override;
    void Event_Open() override;

private:
    void _CreateControls0();
    void createPatientFields();
    // Signs the engine's bytes of the text in place; false (and the member
    // told) when it failed.
    bool sign(QByteArray &text);
    // True when every character can travel, or when the member, asked,
    // says to send the others as "?".
    bool mayTravel(const QString &cannotTravel);

    rbf::BevelButton *bevelButton1_ = nullptr;
    rbf::Listbox *listBox1_ = nullptr;
    rbf::PushButton *pushButtonEnvoyer_ = nullptr;
    rbf::CheckBox *checkBoxInfosPatient_ = nullptr;
    rbf::CheckBox *checkBoxSigner_ = nullptr;
    rbf::ProgressWheel *progressWheel1_ = nullptr;
    rbf::GroupBox *groupBox1_ = nullptr;
    rbf::Label *staticTextSujet_ = nullptr;
    rbf::TextField *editFieldSujet_ = nullptr;
    rbf::TextArea *editFieldCorps_ = nullptr;
    rbf::TextField *editFieldcodepatient_ = nullptr;
    rbf::TextField *editFieldNom_ = nullptr;
    rbf::TextField *editFieldPrenom_ = nullptr;
    rbf::TextField *editFieldAdresse1_ = nullptr;
    rbf::TextField *editFieldAdresse2_ = nullptr;
    rbf::TextField *editFieldCP_ = nullptr;
    rbf::TextField *editFieldVille_ = nullptr;
    rbf::TextField *editFieldJN_ = nullptr;
    rbf::TextField *editFieldMN_ = nullptr;
    rbf::TextField *editFieldAN_ = nullptr;
    rbf::TextField *editFieldSS_ = nullptr;
    rbf::TextField *editFieldNumDossier_ = nullptr;
    rbf::TextField *editFieldJDossier_ = nullptr;
    rbf::TextField *editFieldMDossier_ = nullptr;
    rbf::TextField *editFieldADossier_ = nullptr;
    rbf::Label *staticTextAQS_ = nullptr;
    rbf::TextField *editFieldAQS_ = nullptr;
    rbf::CheckBox *checkBoxPub_ = nullptr;
};
