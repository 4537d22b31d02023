// The notice that a newer version of the program can be downloaded.
#pragma once

#include <rbframework/controls.h>
#include <rbframework/window.h>

// A movable modal question with two buttons. The choice is not readable from outside, because the
// handlers carry it out themselves.
class wnewversionwindow : public rbf::Window {
    Q_OBJECT
public:
    rbf::PushButton *PushButton1() const { return pushButton1_; }
    rbf::PushButton *PushButton2() const { return pushButton2_; }
    rbf::Label *StaticText1() const { return staticText1_; }

    void PushButton1_Action();
    void PushButton2_Action();

protected:
    void Layout() override;
    void CreateControls() override;

private:
    void _CreateControls0();
    // Null until CreateControls has run, and so are the results of the accessors above.
    rbf::PushButton *pushButton1_ = nullptr;
    rbf::PushButton *pushButton2_ = nullptr;
    rbf::Label *staticText1_ = nullptr;
};
