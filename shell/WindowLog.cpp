/*
 * Builds a hidden, resizable window around one text area. Nothing here writes to that area: other
 * code reaches it through the accessor, which gives null until the controls are created.
 */
#include "WindowLog.h"

void WindowLog::Layout()
{
    SetMenuBar(MenuBar1());
    SetTitle(QStringLiteral("Log"));
    SetSize(600, 252);
    SetMinimumSize(64, 64);
    SetMaximumSize(32000, 32000);
    SetFrame(rbf::Frame::Document);
    SetVisible(false);
    SetCloseBox(true);
    SetResizable(true);
    SetMaximizeButton(true);
    SetMinimizeButton(true);
}

void WindowLog::CreateControls()
{
    _CreateControls0();
}

void WindowLog::_CreateControls0()
{
    // A field that shows its lines broken at the line ends and holds the
    // whole log text (no length limit).
    logtext_ = new rbf::TextArea(this, QStringLiteral("logtext"));
    logtext_->SetBounds(11, 16, 577, 207);
    logtext_->SetLocks(rbf::Control::LockNone);
    logtext_->SetTextFont(QStringLiteral("System"));
    // The user can edit or clear the text, so code that reads it back cannot count on finding
    // exactly what was logged.
    logtext_->SetReadOnly(false);
    logtext_->SetBorder(true);
    logtext_->SetAcceptTabs(false);
    logtext_->SetScrollbarVertical(true);
    logtext_->SetTabIndex(0);
    logtext_->SetTextColor(rbf::Color(0x00, 0x00, 0x00));
    logtext_->SetBackColor(rbf::Color(0xFF, 0xFF, 0xFF));
}

void WindowLog::AddMenuHandlers()
{
    // The item is bound by its name, so renaming it in the menu bar needs the same change here.
    AddMenuHandler(QStringLiteral("FichierFermer"), [this] { return _FichierFermer_Action(); });
}

bool WindowLog::_FichierFermer_Action()
{
    Close();
    return false;
}
