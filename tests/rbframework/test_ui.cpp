// The ui seam (message boxes, dialogs, opened addresses, beeps, menus) with
// its test hook, and pictures with white transparency and masks.
#include <gtest/gtest.h>

#include <QImage>
#include "support/qt_temp_dir.h"

#include "rbframework/controls.h"
#include "rbframework/picture.h"
#include "rbframework/ui.h"
#include "rbframework/window.h"
#include "test_http_server.h"
#include "rbf_testing.h"

using rbf::UI;
using rbf::UIRequest;

TEST(UISeam, TheScriptRecordsEveryRequestAndAnswersInOrder)
{
    httptest::ensureApp();
    EXPECT_FALSE(UI::HasTestHook());
    {
        // The block bounds the script's life: the hook has to be there while `ui` exists, and the
        // check after the block relies on its destructor having run.
        rbf::UITestScript ui;
        EXPECT_TRUE(UI::HasTestHook());
        // Answers are queued before the requests. The single yes goes to the first question, and
        // the two paths go in order to the save dialog and the open dialog; the message box in
        // between must not use one up.
        ui.QueueYes(true);
        ui.QueuePath("/tmp/Nouveau dossier");
        ui.QueuePath({});  // the open dialog cancelled
        UI::MsgBox(QStringLiteral("Mot de passe incorrect !! Requête annulée par le serveur"));
        EXPECT_TRUE(UI::AskYesNo(QStringLiteral("Ouverture de l'url suivante : https://site.test/")));
        const auto folder = UI::GetSaveFolderItem("compte-rendu");
        // A fatal check, since the next lines dereference the result.
        ASSERT_TRUE(folder);
        EXPECT_EQ(folder->Name(), QStringLiteral("Nouveau dossier"));
        EXPECT_FALSE(folder->Exists()) << "the dialog creates nothing";
        EXPECT_FALSE(UI::GetOpenFolderItem(rbf::FileType{"XML Files", {".xml"}}));
        EXPECT_FALSE(UI::AskYesNo("encore ?")) << "nothing queued: No";
        UI::ShowURL("http://127.0.0.1:8781/page5/sentorive.html");
        UI::Beep();
        UI::Beep();

        // Message boxes and questions share one list in the order they were shown: one box and two
        // questions give three texts.
        EXPECT_EQ(ui.Messages(),
                  (QStringList{QStringLiteral("Mot de passe incorrect !! Requête annulée par le serveur"),
                               QStringLiteral("Ouverture de l'url suivante : https://site.test/"), "encore ?"}));
        EXPECT_EQ(ui.URLs(), QStringList{"http://127.0.0.1:8781/page5/sentorive.html"});
        EXPECT_EQ(ui.Beeps(), 2);
        const QList<UIRequest> save = ui.RequestsOf(UIRequest::Kind::SaveFolder);
        ASSERT_EQ(save.size(), 1);
        EXPECT_EQ(save[0].text, QStringLiteral("compte-rendu")) << "the proposed name";
        const QList<UIRequest> open = ui.RequestsOf(UIRequest::Kind::OpenFile);
        ASSERT_EQ(open.size(), 1);
        EXPECT_EQ(open[0].fileType.name, QStringLiteral("XML Files"));
        EXPECT_EQ(open[0].fileType.extensions, QStringList{".xml"});
        // One message box, two questions, two dialogs, one address and two beeps: 1 + 2 + 2 + 1 +
        // 2 = 8.
        EXPECT_EQ(ui.Requests().size(), 8);
    }
    EXPECT_FALSE(UI::HasTestHook()) << "the script removes itself";
}

// The hook runs inside the request, so a test can act like the member there,
// for example press a button of a window while a question is asked.
TEST(UISeam, OnRequestAnswersAndMayActOnWindows)
{
    httptest::ensureApp();
    rbf::UITestScript ui;
    QStringList seen;
    // The returned value is the answer to the request: "dites oui" contains "oui" and gives yes,
    // "dites non" does not and gives no.
    ui.OnRequest = [&](const UIRequest &r) {
        seen.append(r.text);
        rbf::UIAnswer a;
        a.yes = r.text.contains("oui");
        return a;
    };
    EXPECT_TRUE(UI::AskYesNo("dites oui"));
    EXPECT_FALSE(UI::AskYesNo("dites non"));
    EXPECT_EQ(seen, (QStringList{"dites oui", "dites non"}));
    // Answering through the handler must not stop the script from recording.
    EXPECT_EQ(ui.Requests().size(), 2);
}

namespace {
QString writePicture(const testsupport::QtTempDir &dir, const QString &name, const QImage &image, const char *format)
{
    const QString path = dir.filePath(name);
    // Not a fatal check, because those need a function that returns void. After a failed save the
    // path is still returned, and the caller's own check on the opened picture fails next.
    EXPECT_TRUE(image.save(path, format));
    return path;
}
}  // namespace

TEST(Pictures, WhiteTransparencyAndMaskGiveTheAlpha)
{
    httptest::ensureApp();
    testsupport::QtTempDir dir;
    QImage logo(4, 1, QImage::Format_RGB32);
    // Each column is one case: 0 is pure white, 1 and 2 share a colour so that the mask alone can
    // tell them apart, and 3 is one step of red away from white.
    logo.setPixel(0, 0, qRgb(255, 255, 255));
    logo.setPixel(1, 0, qRgb(10, 20, 30));
    logo.setPixel(2, 0, qRgb(10, 20, 30));
    logo.setPixel(3, 0, qRgb(254, 255, 255));
    QImage mask(4, 1, QImage::Format_RGB32);
    mask.setPixel(0, 0, qRgb(0, 0, 0));
    mask.setPixel(1, 0, qRgb(255, 255, 255));
    mask.setPixel(2, 0, qRgb(128, 128, 128));
    mask.setPixel(3, 0, qRgb(0, 0, 0));

    // PNG keeps the exact pixel values, which the difference between 254 and 255 depends on.
    auto picture = rbf::Picture::Open(rbf::FolderItem(writePicture(dir, "logo.png", logo, "PNG")));
    auto maskPicture = rbf::Picture::Open(rbf::FolderItem(writePicture(dir, "logomask.png", mask, "PNG")));
    ASSERT_TRUE(picture && maskPicture);
    EXPECT_EQ(picture->Width(), 4);
    EXPECT_EQ(rbf::testing::Rendered(*picture).pixel(0, 0) >> 24, 255u) << "opaque until made transparent";

    picture->SetTransparent(1);
    EXPECT_EQ(qAlpha(rbf::testing::Rendered(*picture).pixel(0, 0)), 0) << "pure white is see-through";
    EXPECT_EQ(qAlpha(rbf::testing::Rendered(*picture).pixel(3, 0)), 255) << "near white is not";

    // Asking with false must not create a mask, so this comes before the plain call, which does
    // create one.
    EXPECT_EQ(picture->Mask(false), nullptr);
    rbf::Picture *m = picture->Mask();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(qAlpha(rbf::testing::Rendered(*picture).pixel(1, 0)), 255) << "a new mask is all opaque";
    // Drawing into the mask is enough: the next rendering of the picture has to show it. Alpha is
    // the inverse of the mask's brightness, so grey 128 gives 255 - 128 = 127, with one step
    // allowed for rounding.
    m->Graphics().DrawPicture(*maskPicture, 0, 0);
    const QImage shown = rbf::testing::Rendered(*picture);
    // The mask is black here, which alone would be opaque, so white transparency must still count
    // once a mask exists.
    EXPECT_EQ(qAlpha(shown.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(shown.pixel(1, 0)), 0) << "white in the mask: transparent";
    EXPECT_NEAR(qAlpha(shown.pixel(2, 0)), 127, 1) << "grey: in between";
    EXPECT_EQ(qAlpha(shown.pixel(3, 0)), 255) << "black: opaque";
    // The colour must come through unchanged under partial alpha: 10, 20, 30 is 0A, 14, 1E in
    // hexadecimal.
    EXPECT_EQ(QColor(shown.pixel(2, 0)).rgb() & 0xFFFFFF, 0x0A141Eu);
}

TEST(Pictures, MissingOrUnreadableFilesGiveNoPicture)
{
    httptest::ensureApp();
    testsupport::QtTempDir dir;
    EXPECT_FALSE(rbf::Picture::Open(rbf::FolderItem(dir.filePath("logo.jpg"))));
    QFile text(dir.filePath("logoquorvane.jpg"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
    // Closing flushes the text, so the next line reads a file with content that is no picture, not
    // an empty one.
    text.close();
    EXPECT_FALSE(rbf::Picture::Open(rbf::FolderItem(dir.filePath("logoquorvane.jpg"))));
    EXPECT_FALSE(rbf::Picture::Open(rbf::FolderItem(dir.path())));

    QImage jpeg(67, 68, QImage::Format_RGB32);
    jpeg.fill(qRgb(20, 60, 140));
    // This creates the very name that had to be missing in the first check, so it must stay after
    // it. JPEG is lossy, hence the size is compared and not the pixels.
    auto picture = rbf::Picture::Open(rbf::FolderItem(writePicture(dir, "logo.jpg", jpeg, "JPEG")));
    ASSERT_TRUE(picture) << "JPEG pictures load";
    EXPECT_EQ(picture->Width(), 67);
    EXPECT_EQ(picture->Height(), 68);
}
