// Helpers for the shell's tests: the Qt application on the offscreen
// platform, a throw-away application folder (the program's folder with its
// plugin, its "Clefs" and its "Resources") in which the shell starts (the
// engine's plugin class bound, the App object), the credential store probe,
// and waiting on the event loop. The program-level tests start the whole
// program in the same folder (tests/program/ProgramTestSupport.h).
//
//   shelltest::ShellRun run;                   // bin/ with the plugin, Resources/
//   run.writeKey("cabinet");                   // bin/Clefs/cabinet.<year suffix>
//   ASSERT_TRUE(run.start());                  // the shell's start, App's open step
//   EXPECT_EQ(theApp().fkey, "cabinet");
//   // the run ends (every window closed, App deleted) with the object
#pragma once

#include "support/event_loop.h"
#include "support/keyfile_writer.h"
#include "support/plugin_loader.h"
#include "support/qt_app.h"
#include "support/temp_dir.h"

#include "program/PluginPath.h"
#include "sentorive_settings.h"
#include "shell/App.h"
#include "shell/MenuBar1.h"
#include "shell/Pictures.h"
#include "shell/QuorvaneClass.h"
#include "shell/WAbout.h"

#include <rbframework/application.h>
#include <rbframework/credentials.h>
#include <rbframework/files.h>
#include <rbframework/plugin_host.h>
#include <rbframework/ui.h>
#include <rbframework/window.h>

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <sys/stat.h>

namespace shelltest {

using testsupport::ensureApp;
using testsupport::spin;

inline int currentYear()
{
    return QDate::currentDate().year();
}

// The year suffix of key file names: the year minus 1900.
inline QString yearSuffix(int year = currentYear())
{
    return QString::number(year - 1900);
}

// Spins the event loop until the condition holds or the time is up.
inline bool waitUntil(const std::function<bool()> &condition, int milliseconds = 5000)
{
    return testsupport::waitFor(condition, milliseconds);
}

// A name made once per call, so that tests and runs against one keyring never meet.
inline QString uniqueName(const QString &base)
{
    static const QString run = QString::number(QDateTime::currentMSecsSinceEpoch() % 100000000) +
                               QString::number(QCoreApplication::applicationPid());
    static int counter = 0;
    return base + run + QLatin1Char('n') + QString::number(++counter);
}

// Whether the Secret Service of this session answers; a test that needs it
// fails without one (the test command starts one: scripts/with-keyring.sh).
inline bool keyringAnswers()
{
    static const bool answers = [] {
        const QString probe = uniqueName(QStringLiteral("probe")) + QStringLiteral(".mdp");
        return rbf::CredentialStore::Store(probe, QStringLiteral("p")) &&
               rbf::CredentialStore::Read(probe) == QStringLiteral("p");
    }();
    return answers;
}

#define SHELLTEST_NEED_KEYRING()                                                                                       \
    do {                                                                                                               \
        if (!shelltest::keyringAnswers())                                                                              \
            GTEST_FAIL() << "no Secret Service answers in this D-Bus session (scripts/with-keyring.sh)";               \
    } while (0)

inline QString binDir()
{
    const char *bin = std::getenv("SENTORIVE_BIN_DIR");
    return QString::fromLocal8Bit(bin ? bin : ".");
}

// The shell's part of the start step: binds the engine's plugin class beside
// the program and creates the App object with its short version and menu bar.
// False when the plugin cannot be bound.
inline bool startShell()
{
    try {
        QuorvaneClass::BindPlugin(
            sentorive::PluginLibraryPath(rbf::FolderItem::ProgramFolder().NativePath().toStdString()));
    } catch (const rbf::PluginError &error) {
        ADD_FAILURE() << error.what();
        return false;
    }
    App *app = new App;
    app->SetShortVersion(QString::fromUtf8(sentorive::settings::kShortVersion));
    app->SetMenuBar(MenuBar1());
    return true;
}

// Shows the about window as its menu item does; the window shown.
inline WAbout *openAbout()
{
    theApp()._aboutitem_Action();
    return theApp().fwabout.get();
}

// A throw-away application folder: <root>/<bin> is the program's folder (with
// the plugin library beside it), <root>/Resources its resources folder.
class ShellRun {
public:
    enum class Pictures { All, None, WithoutNetworkLogo, WithoutLogo };
    struct Options {
        bool plugin = true;
        Pictures pictures = Pictures::All;
        QString binName = QStringLiteral("bin");
    };

    ShellRun() : ShellRun(Options()) {}
    explicit ShellRun(const Options &options)
    {
        ensureApp();
        root_ = QString::fromStdString(dir_.path());
        bin_ = root_ + QLatin1Char('/') + options.binName;
        QDir().mkpath(bin_);
        if (options.plugin)
            QFile::link(QString::fromStdString(testsupport::QuorvanePluginPath()),
                        QString::fromStdString(sentorive::PluginLibraryPath(bin_.toStdString())));
        if (options.pictures != Pictures::None) {
            const QString resources = root_ + QStringLiteral("/Resources");
            QDir().mkpath(resources);
            QStringList names{QStringLiteral("logo.jpg"), QStringLiteral("logomask.jpg"),
                              QStringLiteral("logoquorvane.jpg"), QStringLiteral("logoquorvanemask.jpg")};
            if (options.pictures == Pictures::WithoutNetworkLogo)
                names.removeAll(QStringLiteral("logoquorvane.jpg"));
            if (options.pictures == Pictures::WithoutLogo)
                names.removeAll(QStringLiteral("logo.jpg"));
            for (const QString &name : names)
                QFile::copy(binDir() + QStringLiteral("/../Resources/") + name, resources + QLatin1Char('/') + name);
        }
        rbf::FolderItem::SetProgramFolderForTesting(bin_);
        ResetPicturesForTesting();  // a new run loads its pictures afresh
    }

    ~ShellRun()
    {
        if (started_)
            rbf::Application::Shutdown();
        rbf::FolderItem::SetProgramFolderForTesting(QString());
    }

    ShellRun(const ShellRun &) = delete;
    ShellRun &operator=(const ShellRun &) = delete;

    const QString &root() const { return root_; }
    const QString &bin() const { return bin_; }
    QString clefs() const { return bin_ + QStringLiteral("/Clefs"); }

    void makeClefs() const { QDir().mkpath(clefs()); }

    // A key file in Clefs (of this year unless told), read-only when asked.
    QString writeKey(const QString &name, int year = currentYear(), bool readOnly = false) const
    {
        makeClefs();
        const testsupport::KeySpec spec =
            testsupport::KeySpec::Named(name.toStdString(), year, testsupport::PatternKey(4096, qHash(name)));
        const QString path = QString::fromStdString(testsupport::WriteKeyFile(clefs().toStdString(), spec));
        if (readOnly)
            ::chmod(QFile::encodeName(path).constData(), 0444);
        return path;
    }

    // Any file in Clefs, with these bytes.
    QString writeFile(const QString &name, const QByteArray &bytes) const
    {
        makeClefs();
        const QString path = clefs() + QLatin1Char('/') + name;
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        f.close();
        return path;
    }

    // Runs the shell's start and the open steps; false when the start failed.
    bool start() { return startWith(startShell); }

    // Runs this start step and the open steps; false when the step failed.
    bool startWith(const std::function<bool()> &step)
    {
        bool result = false;
        started_ = true;
        rbf::Application::Start([&result, &step] { result = step(); });
        return result;
    }

    rbf::UITestScript ui;

private:
    testsupport::TempDir dir_;
    QString root_, bin_;
    bool started_ = false;
};

}  // namespace shelltest
