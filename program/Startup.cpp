/*
 * Binds the plugin library from the program's own folder first, so that no application object or
 * window exists if that fails. On success it builds the App, gives it its menus and compose window
 * factory, and makes the main window last.
 */
#include "Startup.h"

#include "App.h"
#include "MenuBar1.h"
#include "QuorvaneClass.h"
#include "WNouveauMessage.h"
#include "Window1.h"
#include "sentorive_settings.h"

#include <rbframework/files.h>
#include <rbframework/plugin_host.h>
#include <rbframework/ui.h>

#include <cstdio>

namespace sentorive {

QString PluginLibraryPath()
{
    return QString::fromStdString(rbf::PluginHost::libraryPath(
        rbf::FolderItem::ProgramFolder().NativePath().toStdString(), "quorvaneplugin"));
}

bool StartStep()
{
    try {
        QuorvaneClass::BindPlugin(PluginLibraryPath().toStdString());
    } catch (const rbf::PluginError &error) {
        std::fprintf(stderr, "Sentorive: %s\n", error.what());
        rbf::UI::MsgBox(QStringLiteral("Sentorive ne peut pas démarrer : la bibliothèque de cryptage "
                                       "quorvaneplugin est absente ou incomplète.\n") +
                        QString::fromUtf8(error.what()));
        // The caller in main ignores the result, so this request is what ends the run; the event
        // loop has not started yet, and Quit only records it.
        rbf::Application::Quit(1);
        return false;
    }

    // Registers itself and is deleted by the layer at the end of the run, so the handlers below
    // can hold the bare pointer.
    App *app = new App;
    app->SetShortVersion(QString::fromUtf8(settings::kShortVersion));
    app->SetMenuBar(MenuBar1());
    app->AddMenuHandler(QStringLiteral("aboutitem"), [app] { return app->_aboutitem_Action(); });
    app->AddMenuHandler(QStringLiteral("FichierDetail"), [app] { return app->_FichierDetail_Action(); });
    app->SetComposeWindowFactory([] {
        auto *w = rbf::New<WNouveauMessage>();
        w->Show();
        return w;
    });
    // Built during the start step, the window gets its open step only after the application's own.
    Window1::Instance();
    return true;
}

}  // namespace sentorive
