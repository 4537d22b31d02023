// The logo pictures that the main window shares with the about window.
#include "program/ProgramTestSupport.h"

#include "mailbox/Window1.h"
#include "shell/Pictures.h"
#include "shell/WAbout.h"

#include <gtest/gtest.h>
#include "rbf_testing.h"

using programtest::ProgramRun;

using shelltest::openAbout;

namespace {

// Comparing shared pointers checks for the same object, not for equal pictures. These tests write
// no key, as the pictures do not depend on it.
TEST(Pictures, OneLogoPreparedOnceForEveryWindow)
{
    ProgramRun run;
    ASSERT_TRUE(run.start());
    const std::shared_ptr<rbf::Picture> picture = logo();
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(Window1::Instance()->Canvas1()->Backdrop(), picture);
    WAbout *about = openAbout();
    EXPECT_EQ(about->Canvas2()->Backdrop(), picture);
    about->Close();
    // A reopened about window gets the same picture, so closing the earlier one did not drop it.
    EXPECT_EQ(openAbout()->Canvas2()->Backdrop(), picture);
    EXPECT_NE(about->Canvas1()->Backdrop(), nullptr);
    EXPECT_EQ(about->Canvas1()->Backdrop(), logoquorvane());

    // White see-through and the mask: the corners are clear, the middle opaque.
    EXPECT_EQ(picture->Transparent(), 1);
    ASSERT_NE(picture->Mask(false), nullptr);
    // The mask is applied by drawing the picture, then alpha is read from the result. The limits 5
    // and 250 on the scale of 0 to 255 leave a little room for rounding at both ends.
    const QImage shown = rbf::testing::Rendered(*picture);
    EXPECT_LE(qAlpha(shown.pixel(0, 0)), 5);
    EXPECT_GE(qAlpha(shown.pixel(shown.width() / 2, shown.height() / 2)), 250);
    EXPECT_EQ(logomask(), logomask());
}

// The options go to the constructor because the picture set must be chosen before the start. One
// missing file empties one canvas; the logo still shows in both windows, and the version text
// shows that the about window was still filled in.
TEST(Pictures, MissingNetworkLogoLeavesItsCanvasEmpty)
{
    ProgramRun::Options options;
    options.pictures = ProgramRun::Pictures::WithoutNetworkLogo;
    ProgramRun run(options);
    ASSERT_TRUE(run.start());
    WAbout *about = openAbout();
    EXPECT_EQ(about->Canvas1()->Backdrop(), nullptr);
    EXPECT_NE(about->Canvas2()->Backdrop(), nullptr);
    EXPECT_NE(Window1::Instance()->Canvas1()->Backdrop(), nullptr);
    EXPECT_EQ(about->StaticText3()->Text(), QStringLiteral("Version 1.0 (intel)"));
}

// A failed load must not be remembered: logo() gives null while the file is missing, and the start
// goes on with empty canvases.
TEST(Pictures, MissingLogoIsTriedAgain)
{
    ProgramRun::Options options;
    options.pictures = ProgramRun::Pictures::WithoutLogo;
    ProgramRun run(options);
    ASSERT_TRUE(run.start());
    EXPECT_EQ(Window1::Instance()->Canvas1()->Backdrop(), nullptr);
    EXPECT_EQ(openAbout()->Canvas2()->Backdrop(), nullptr);
    EXPECT_EQ(logo(), nullptr);
    // Once the file is there, the next call loads it.
    ASSERT_TRUE(QFile::copy(shelltest::binDir() + QStringLiteral("/../Resources/logo.jpg"),
                            run.root() + QStringLiteral("/Resources/logo.jpg")));
    // QFile::copy refuses to overwrite, so its success also proves that the file was absent during
    // the earlier checks.
    EXPECT_NE(logo(), nullptr);
}

}  // namespace
