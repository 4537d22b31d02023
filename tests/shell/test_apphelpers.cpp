// App's operations that work on controls: the standard edit rows of a
// contextual menu for a text field.
#include "shell/ShellTestSupport.h"

#include <rbframework/controls.h>

#include <gtest/gtest.h>

using shelltest::ShellRun;

namespace {

// Checks which edit rows a contextual menu gets for a text field, depending on whether text is
// selected and whether the field is read-only. A small window supplies the field and the menu, and
// the test makes a fresh one for each case so that rows never add up between cases.
class FieldWindow : public rbf::Window {
public:
    // Null until CreateControls has run; the test uses both pointers right after rbf::New, so the
    // controls must exist by then.
    rbf::TextField *field = nullptr;
    rbf::ContextualMenu *menu = nullptr;

protected:
    void Layout() override { SetSize(200, 80); }
    void CreateControls() override
    {
        field = new rbf::TextField(this, QStringLiteral("EditField1"));
        field->SetBounds(10, 10, 180, 22);
        menu = new rbf::ContextualMenu(this, QStringLiteral("ContextualMenu1"));
    }
};

TEST(AppHelpers, StandardEditRowsOfAContextualMenu)
{
    ShellRun run;
    ASSERT_TRUE(run.start());
    const struct {
        const char *label;
        bool selection, readOnly;
        QStringList rows;
    } cases[] = {
        {"selectionEditable",
         true,
         false,
         {QStringLiteral("Couper"), QStringLiteral("Copier"), QStringLiteral("Coller"), QStringLiteral("Effacer")}},
        {"selectionReadOnly", true, true, {QStringLiteral("Copier")}},
        {"noSelectionEditable", false, false, {QStringLiteral("Coller")}},
        {"noSelectionReadOnly", false, true, {}},
    };
    for (const auto &c : cases) {
        auto *w = rbf::New<FieldWindow>();
        w->field->SetText(QStringLiteral("dupont@medecin.quorvane.test"));
        // Six characters select "dupont"; a length of zero leaves no selection.
        w->field->Select(0, c.selection ? 6 : 0);
        w->field->SetReadOnly(c.readOnly);
        theApp().loadmenustandard(w->menu, w->field);
        QStringList rows;
        for (int i = 0; i < w->menu->Count(); ++i)
            rows << w->menu->List(i);
        // Compares order as well as content, and the last case expects an empty menu.
        EXPECT_EQ(rows, c.rows) << c.label;
        w->Close();
    }
}

}  // namespace
