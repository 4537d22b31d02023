// The signature password window: asks for the pass phrase of the member's
// signature key, and remembers it when asked and allowed.
#pragma once

#include <rbframework/controls.h>
#include <rbframework/window.h>

class wpasswordSignature : public rbf::Window {
    Q_OBJECT
public:
    bool fokpressed = false;

    rbf::TextField *EditField1() const { return editField1_; }
    rbf::PushButton *PushButton1() const { return pushButton1_; }
    rbf::PushButton *PushButton2() const { return pushButton2_; }
    rbf::Label *StaticText1() const { return staticText1_; }
    rbf::Label *StaticTextClef() const { return staticTextClef_; }
    rbf::CheckBox *CheckBox1() const { return checkBox1_; }

    void PushButton1_Action();
    void PushButton2_Action();

protected:
    void Layout() override;
    void CreateControls() override;
    void Event_Open() override;

private:
    void _CreateControls0();
    rbf::TextField *editField1_ = nullptr;
    rbf::PushButton *pushButton1_ = nullptr;
    rbf::PushButton *pushButton2_ = nullptr;
    rbf::Label *staticText1_ = nullptr;
    rbf::Label *staticTextClef_ = nullptr;
    rbf::CheckBox *checkBox1_ = nullptr;
};
