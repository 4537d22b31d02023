// The address book window of one compose window: the book's entries on the
// left, a working copy of the compose window's recipients on the right.
// It searches, adds, deletes and imports entries, and hands the working copy
// back to the compose window when it closes with its database open.
#pragma once

#include "AddressBook.h"

#include <rbframework/controls.h>
#include <rbframework/database.h>
#include <rbframework/files.h>
#include <rbframework/listbox.h>
#include <rbframework/window.h>

#include <memory>
#include <optional>

class WNouveauMessage;
class wimport;

class wphonebook : public rbf::Window {
    Q_OBJECT
public:
    wphonebook();
    ~wphonebook() override;

    // ---- properties
    rbf::WindowRef<WNouveauMessage> fwindow;     // the compose window whose recipients this edits
    std::optional<rbf::FolderItem> fannuairedb;  // the database file in use
    std::unique_ptr<rbf::SQLiteDatabase> fdb;    // the open database
    bool fannuairelocal = false;                 // the persistent book is in use
    bool fdbok = false;                          // the database is open
    bool freadonly = false;                      // no writable Quorvane folder: the temporary book

    // ---- controls
    rbf::Label *StaticText1() const { return staticText1_; }
    rbf::Listbox *ListBox1() const { return listBox1_; }
    rbf::PushButton *PushButton2() const { return pushButton2_; }
    rbf::BevelButton *BevelButton2() const { return bevelButton2_; }
    rbf::GroupBox *GroupBox1() const { return groupBox1_; }
    rbf::Label *StaticText5() const { return staticText5_; }
    rbf::TextField *EditFieldNom() const { return editFieldNom_; }
    rbf::BevelButton *BevelButton3() const { return bevelButton3_; }
    rbf::Label *StaticText4() const { return staticText4_; }
    rbf::TextField *EditFieldEmail() const { return editFieldEmail_; }
    rbf::PushButton *PushButtoncreer() const { return pushButtoncreer_; }
    rbf::BevelButton *BevelA() const { return bevelA_; }
    rbf::Label *StaticText3() const { return staticText3_; }
    rbf::Listbox *ListBox3() const { return listBox3_; }
    rbf::BevelButton *BevelButton1() const { return bevelButton1_; }
    rbf::PushButton *PushButton1() const { return pushButton1_; }

    // ---- event handlers
    void PushButtoncreer_Action();
    void EditFieldNom_TextChange();
    void EditFieldEmail_TextChange();
    void BevelButton3_Action();
    void PushButton1_Action();
    void ListBox1_Change();
    void ListBox1_DoubleClick();
    void BevelA_Action();
    void ListBox3_DoubleClick();
    void BevelButton1_Action();
    void BevelButton2_Action();
    void PushButton2_Action();

    // ---- methods
    // Binds the window to its compose window, copies the recipients in,
    // opens (or creates) the book and lists it.
    void initcreate(WNouveauMessage *window);
    void LoadListFromDB(const sentorive::BookConditions &conditions = {});
    void adddest(int row);
    void enabledisablebuttons();
    void selectionTO();
    void SelDestSupress();
    void rechercheannuaire();
    void SelAnnuaireDestSupress();
    void AjouterEntreeAnnuaire();
    void enabledisablecreation();
    static bool isquorvaneadd(const QString &address);
    void loaddestsfrommessage();
    void savedestlisttomessage();
    int addentry(const QString &address, const QString &name, int unused);

protected:
    void Layout() override;
    void CreateControls() override;
    void Event_Open() override;
    void Event_Close() override;

private:
    void _CreateControls0();
    bool bookCanChange() const { return fdbok && fannuairelocal; }
    bool openBook();
    bool loadList(const sentorive::BookConditions &conditions);
    bool importExport(const QByteArray &utf8);

    bool fimporting_ = false;  // inside the import: no reload per entry
    rbf::WindowRef<wimport> fprogress_;

    rbf::Label *staticText1_ = nullptr;
    rbf::Listbox *listBox1_ = nullptr;
    rbf::PushButton *pushButton2_ = nullptr;
    rbf::BevelButton *bevelButton2_ = nullptr;
    rbf::GroupBox *groupBox1_ = nullptr;
    rbf::Label *staticText5_ = nullptr;
    rbf::TextField *editFieldNom_ = nullptr;
    rbf::BevelButton *bevelButton3_ = nullptr;
    rbf::Label *staticText4_ = nullptr;
    rbf::TextField *editFieldEmail_ = nullptr;
    rbf::PushButton *pushButtoncreer_ = nullptr;
    rbf::BevelButton *bevelA_ = nullptr;
    rbf::Label *staticText3_ = nullptr;
    rbf::Listbox *listBox3_ = nullptr;
    rbf::BevelButton *bevelButton1_ = nullptr;
    rbf::PushButton *pushButton1_ = nullptr;
};
