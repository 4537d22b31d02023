// The about window: the program's name, version, a short description, the
// network's web site and the two logos.
#pragma once

#include "MenuBar1.h"

#include <rbframework/controls.h>
#include <rbframework/window.h>

class WAbout : public rbf::Window, public MenuBar1Items<WAbout> {
    Q_OBJECT
public:
    rbf::Label *StaticText1() const { return staticText1_; }
    rbf::Label *StaticText2() const { return staticText2_; }
    rbf::Canvas *Canvas1() const { return canvas1_; }
    rbf::Label *StaticText3() const { return staticText3_; }
    rbf::Label *StaticText4() const { return staticText4_; }
    rbf::Canvas *Canvas2() const { return canvas2_; }

    bool StaticText4_MouseDown(int x, int y);
    bool _FichierFermer_Action();

    // The text of the description label.
    static QString Description();

protected:
    void Layout() override;
    void CreateControls() override;
    void AddMenuHandlers() override;
    void Event_Open() override;

private:
    void _CreateControls0();
    rbf::Label *staticText1_ = nullptr;
    rbf::Label *staticText2_ = nullptr;
    rbf::Canvas *canvas1_ = nullptr;
    rbf::Label *staticText3_ = nullptr;
    rbf::Label *staticText4_ = nullptr;
    rbf::Canvas *canvas2_ = nullptr;
};
