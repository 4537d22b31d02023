// The warning dialog: "Attention :" over a text its caller gives, with a beep.
#pragma once

#include <rbframework/controls.h>
#include <rbframework/window.h>

class wwarning : public rbf::Window {
    Q_OBJECT
public:
    rbf::Label *StaticText1() const { return staticText1_; }
    rbf::Label *StaticText2() const { return staticText2_; }
    rbf::PushButton *PushButton1() const { return pushButton1_; }

    void PushButton1_Action();
    // Shows the text unchanged and beeps (before the caller shows the window).
    void setmessage(const QString &message);

protected:
    void Layout() override;
    void CreateControls() override;

private:
    void _CreateControls0();
    rbf::Label *staticText1_ = nullptr;
    rbf::Label *staticText2_ = nullptr;
    rbf::PushButton *pushButton1_ = nullptr;
};
