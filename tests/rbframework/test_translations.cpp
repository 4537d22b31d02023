// The toolkit's own texts in French under a system language that is not:
// the buttons of the question box and the labels of the file dialog.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <cstdlib>

#include "rbframework/application.h"
#include "rbframework/ui.h"
#include "test_http_server.h"

namespace {

// Waits for the next modal dialog, keeps the texts of its visible buttons
// and labels (without their "&"), then presses the button that reads
// `press`, or closes the dialog when none does.
class NextDialog {
public:
    explicit NextDialog(QString press) : press_(std::move(press))
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
        timer_.start();
    }
    QStringList buttons, labels;

private:
    void look()
    {
        QWidget *dialog = QApplication::activeModalWidget();
        if (!dialog)
            return;
        timer_.stop();
        QAbstractButton *toPress = nullptr;
        for (QAbstractButton *b : dialog->findChildren<QAbstractButton *>()) {
            const QString text = b->text().remove(QLatin1Char('&'));
            if (text.isEmpty() || !b->isVisible())
                continue;
            buttons.append(text);
            if (text == press_)
                toPress = b;
        }
        for (QLabel *l : dialog->findChildren<QLabel *>())
            if (l->isVisible() && !l->text().isEmpty())
                labels.append(l->text().remove(QLatin1Char('&')));
        // Kept only where asked, never in the system's temporary folder.
        const QString folder = qEnvironmentVariable("SENTORIVE_SCREENSHOT_DIR");
        if (!folder.isEmpty())
            dialog->grab().toImage().save(folder + QStringLiteral("/sentorive-") + dialog->metaObject()->className() +
                                          QStringLiteral(".png"));
        if (toPress)
            toPress->click();
        else
            dialog->close();
    }
    QString press_;
    QTimer timer_;
};

class ToolkitTexts : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // A system language other than French, before the toolkit starts.
        setenv("LANG", "C", 1);
        setenv("LC_ALL", "C", 1);
        unsetenv("LANGUAGE");
        httptest::ensureApp();
    }
    void SetUp() override { rbf::Application::Start({}); }
    void TearDown() override { rbf::Application::Shutdown(); }
};

TEST_F(ToolkitTexts, TheQuestionBoxAsksOuiOrNon)
{
    NextDialog no(QStringLiteral("Non"));
    EXPECT_FALSE(rbf::UI::AskYesNo(QStringLiteral("Ouverture de l'url suivante : https://site.test/")));
    EXPECT_EQ(no.buttons, QStringList({QStringLiteral("Oui"), QStringLiteral("Non")}));

    NextDialog yes(QStringLiteral("Oui"));
    EXPECT_TRUE(rbf::UI::AskYesNo(QStringLiteral("Encore ?")));
}

TEST_F(ToolkitTexts, TheSaveDialogReadsFrench)
{
    NextDialog cancel(QStringLiteral("Annuler"));
    EXPECT_FALSE(rbf::UI::GetSaveFolderItem(QStringLiteral("compte-rendu")));
    EXPECT_TRUE(cancel.buttons.contains(QStringLiteral("Annuler"))) << cancel.buttons.join(u'|').toStdString();
    EXPECT_TRUE(cancel.buttons.contains(QStringLiteral("Enregistrer"))) << cancel.buttons.join(u'|').toStdString();
    EXPECT_FALSE(cancel.labels.contains(QStringLiteral("File name:"))) << cancel.labels.join(u'|').toStdString();
}

}  // namespace
