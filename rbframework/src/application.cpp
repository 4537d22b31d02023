// The application object, the start-up order and the end of the run.
#include "rbframework/application.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>
#include <stdexcept>

#include "layer_internal.h"
#include "rbframework/window.h"

namespace rbf {

namespace {
// Set by the constructor and deleted by Shutdown(), so the object has to be created with new.
Application *s_instance = nullptr;
bool s_starting = false;
bool s_quitRequested = false;
bool s_loopRunning = false;
int s_exitCode = 0;

QList<QPointer<Window>> &deferredOpens()
{
    // Guarded pointers: a window destroyed before its turn becomes null and is skipped.
    static QList<QPointer<Window>> list;
    return list;
}

// Qt's own texts (the buttons of message boxes, the file dialogs) in French
// whatever the system's language: the toolkit's French catalogue from its
// folder of translations, installed once per Qt application; without the
// catalogue they stay as the toolkit has them.
void installToolkitFrench()
{
    static QTranslator *installed = nullptr;
    if (installed || !QCoreApplication::instance())
        return;
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_fr"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return;
    }
    QCoreApplication::installTranslator(translator);
    installed = translator;
    // The translator dies with its Qt application; clearing the pointer lets the next application
    // install a new one.
    QObject::connect(translator, &QObject::destroyed, [] { installed = nullptr; });
}

}  // namespace

void DeferWindowOpen(Window *window)
{
    deferredOpens().append(window);
}

Application::Application()
{
    if (s_instance)
        throw std::logic_error("rbf::Application: there is already an application object");
    s_instance = this;
}

Application::~Application()
{
    if (s_instance == this)
        s_instance = nullptr;
}

Application *Application::Instance()
{
    return s_instance;
}

void Application::AddMenuHandler(const QString &itemName, std::function<bool()> handler)
{
    // A second handler for the same name replaces the first.
    menuHandlers_.insert(itemName, std::move(handler));
    for (Window *w : Window::OpenWindows())
        w->updateMenuEnabling();
}

bool Application::HandleMenuItem(const QString &itemName)
{
    auto it = menuHandlers_.constFind(itemName);
    if (it == menuHandlers_.constEnd() || !*it)
        return false;
    // Copied so that the handler may replace its own entry while it runs.
    const std::function<bool()> handler = *it;
    return handler();
}

void Application::Start(const std::function<void()> &startStep)
{
    s_quitRequested = false;
    s_exitCode = 0;
    s_starting = true;
    installToolkitFrench();
    try {
        if (startStep)
            startStep();
    } catch (...) {
        // Without this a failed start step would leave Starting() true.
        s_starting = false;
        throw;
    }
    s_starting = false;
    if (s_instance)
        s_instance->Event_Open();
    // The list is emptied before any window opens, so a window deferred meanwhile goes into the
    // new list and does not disturb this loop.
    const QList<QPointer<Window>> waiting = std::exchange(deferredOpens(), {});
    for (const QPointer<Window> &w : waiting) {
        if (!w || w->IsClosed())
            continue;
        w->runOpen();
        w->showBuilt();
    }
}

int Application::Run(int &argc, char **argv, const std::function<void()> &startStep)
{
    std::unique_ptr<QApplication> own;
    // An application object that already exists is used as it is and outlives this call.
    if (!QCoreApplication::instance())
        own = std::make_unique<QApplication>(argc, argv);
    // Closing the last window does not end the run; Quit() does.
    QApplication::setQuitOnLastWindowClosed(false);
    Start(startStep);
    int code = 0;
    // A Quit() during the start must skip the loop, because asking Qt to exit before exec() has no
    // effect.
    if (!s_quitRequested) {
        s_loopRunning = true;
        code = QApplication::exec();
        s_loopRunning = false;
    }
    // Read here because Shutdown() resets the exit code.
    if (s_quitRequested)
        code = s_exitCode;
    Shutdown();
    return code;
}

void Application::Shutdown()
{
    s_quitRequested = true;  // close steps that ask to quit again change nothing
    for (Window *w : Window::OpenWindows())
        w->Close();
    ModalScope::FlushPending();
    // The event loop has ended, so objects waiting for deferred deletion are deleted by this
    // explicit call, while the application object still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete s_instance;
    s_instance = nullptr;
    deferredOpens().clear();
    s_quitRequested = false;
    s_exitCode = 0;
    s_starting = false;
}

void Application::Quit(int exitCode)
{
    // The first request wins, so a later one cannot change the exit code.
    if (s_quitRequested)
        return;
    s_quitRequested = true;
    s_exitCode = exitCode;
    if (s_loopRunning)
        QCoreApplication::exit(exitCode);
}

bool Application::QuitRequested()
{
    return s_quitRequested;
}

int Application::ExitCode()
{
    return s_exitCode;
}

bool Application::Starting()
{
    return s_starting;
}

bool Application::Quitting()
{
    return s_quitRequested;
}

void Application::DoEvents()
{
    // Clicks and keys stay queued, so the user cannot re-enter the calling code; timers and other
    // events are handled.
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace rbf
