// The about window and the logo pictures from the resources folder.
#include "shell/ShellTestSupport.h"

#include "shell/Pictures.h"
#include "shell/WAbout.h"

#include <QMouseEvent>

#include <gtest/gtest.h>
#include "rbf_testing.h"

using shelltest::ShellRun;

using shelltest::openAbout;

namespace {

// Starts the shell in a throw-away application folder, opens the about window through its menu
// action and compares geometry, texts, site address and pictures with fixed values. The run must
// have started before the window is opened, because opening goes through the App object that the
// start step creates. The run must also outlive the control pointers a test holds, since its
// destructor shuts the application down.
TEST(About, Layout)
{
    ShellRun run;
    ASSERT_TRUE(run.start());
    WAbout *about = openAbout();
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->Title(), QStringLiteral("À propos d'Sentorive"));
    EXPECT_EQ(about->Width(), 372);
    EXPECT_EQ(about->Height(), 239);
    EXPECT_FALSE(about->Resizable());
    EXPECT_EQ(about->FrameKind(), rbf::Frame::Document);

    const struct {
        rbf::Control *control;
        QRect place;
    } controls[] = {
        {about->StaticText1(), QRect(11, 69, 351, 56)},  {about->StaticText2(), QRect(11, 7, 351, 30)},
        {about->Canvas1(), QRect(84, 157, 204, 74)},     {about->StaticText3(), QRect(84, 41, 204, 16)},
        {about->StaticText4(), QRect(11, 131, 351, 21)}, {about->Canvas2(), QRect(11, 7, 67, 68)},
    };
    // The rectangles read left, top, width, height, so StaticText1 ends at 11 + 351 = 362, inside
    // the window's width of 372. EXPECT lets the loop go on, so one run names every misplaced
    // control.
    for (const auto &c : controls)
        EXPECT_EQ(QRect(c.control->Left(), c.control->Top(), c.control->Width(), c.control->Height()), c.place)
            << qPrintable(c.control->Name());
    EXPECT_EQ(about->Canvas2()->Locks(), rbf::Control::LockTop | rbf::Control::LockLeft);
    EXPECT_EQ(about->Canvas2()->HelpTag(), QStringLiteral("Sentor !!!"));
    EXPECT_EQ(about->StaticText2()->Text(), QStringLiteral("Sentorive"));
    EXPECT_EQ(about->StaticText1()->Text(), WAbout::Description());
    EXPECT_EQ(about->StaticText4()->Text(), QStringLiteral("127.0.0.1"));  // the site's host
    EXPECT_EQ(about->StaticText3()->Text(), QStringLiteral("Version 1.0 (intel)"));
}

TEST(About, EmptyShortVersionLeavesTwoBlanks)
{
    ShellRun run;
    ASSERT_TRUE(run.start());
    // Replaces the version set by the shell's start. With nothing between them, the blank after
    // "Version" and the one before "(intel)" both stay.
    theApp().SetShortVersion(QString());
    EXPECT_EQ(openAbout()->StaticText3()->Text(), QStringLiteral("Version  (intel)"));
}

TEST(About, SiteLabelOpensTheSiteOncePerClick)
{
    ShellRun run;
    ASSERT_TRUE(run.start());
    WAbout *about = openAbout();
    QWidget *label = rbf::testing::WidgetOf(about->StaticText4());
    ASSERT_NE(label, nullptr);
    for (int i = 0; i < 2; ++i) {
        // sendEvent delivers before it returns, so the events can live on the stack and no event
        // loop has to turn.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), label->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(label, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), label->mapToGlobal(QPointF(5, 5)),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(label, &release);
    }
    // Two press and release pairs must give exactly two entries; reacting to both halves of a
    // click would give four.
    EXPECT_EQ(run.ui.URLs(),
              (QStringList{QStringLiteral("http://127.0.0.1:8781/"), QStringLiteral("http://127.0.0.1:8781/")}));
}

TEST(Pictures, NoResourcesFolder)
{
    ShellRun::Options options;
    // No Resources folder is made at all, so the picture functions must answer null and the window
    // must still open, without a backdrop.
    options.pictures = ShellRun::Pictures::None;
    ShellRun run(options);
    ASSERT_TRUE(run.start());
    EXPECT_EQ(logo(), nullptr);
    EXPECT_EQ(logoquorvane(), nullptr);
    EXPECT_EQ(logomask(), nullptr);
    WAbout *about = openAbout();
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->Canvas1()->Backdrop(), nullptr);
}

}  // namespace
