// The import's progress window: a notice and the number of the entry being
// added.
#pragma once

#include <rbframework/controls.h>
#include <rbframework/window.h>

class wimport : public rbf::Window {
    Q_OBJECT
public:
    rbf::Label *StaticText1() const { return staticText1_; }
    rbf::Label *compteur() const { return compteur_; }

    // Shows the number in the counter and redraws it at once.
    void setcount(int count);

protected:
    void Layout() override;
    void CreateControls() override;

private:
    void _CreateControls0();
    rbf::Label *staticText1_ = nullptr;
    rbf::Label *compteur_ = nullptr;
};
