// The log window: what the program did this run, newest line first. It is
// built hidden at start and shown by "Détail des actions...".
#pragma once

#include "MenuBar1.h"

#include <rbframework/controls.h>
#include <rbframework/window.h>

class WindowLog : public rbf::Window, public MenuBar1Items<WindowLog> {
    Q_OBJECT
public:
    rbf::TextArea *logtext() const { return logtext_; }

    bool _FichierFermer_Action();

protected:
    void Layout() override;
    void CreateControls() override;
    void AddMenuHandlers() override;

private:
    void _CreateControls0();
    rbf::TextArea *logtext_ = nullptr;
};
