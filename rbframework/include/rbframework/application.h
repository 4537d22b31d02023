// The application object and the program's start and end.
//
// The program's App derives from rbf::Application; exactly one exists. The
// program entry hands Run a start step that creates it and the first windows:
//
//   int main(int argc, char **argv) {
//       return rbf::Application::Run(argc, argv, [] {
//           App *app = new App;                         // registers itself
//           app->SetMenuBar(MenuBar1());
//           app->AddMenuHandler("aboutitem", [app] { return app->_aboutitem_Action(); });
//           Window1::Window1();                         // rbf::New<Window1>() inside
//       });
//   }
//
// Run: creates the Qt application (when there is none), has the toolkit's
// own texts (dialog buttons, file dialogs) in French whatever the system's
// language, runs the start step,
// then the application's open step (Event_Open), then the open steps of the
// windows that the start step built (in the order they were built, each shown
// after its own open step when it is visible), then the event loop until
// Quit; then it closes every window still open (their close steps run),
// deletes the application object and returns the exit code.
//
// Start does the same without the event loop (the Qt application must
// exist) and returns after the open steps (tests); Shutdown then ends the
// run as Run does after its loop.
#pragma once

#include <QHash>
#include <QString>
#include <functional>

namespace rbf {

class MenuBar;

class Application {
public:
    Application();
    virtual ~Application();
    Application(const Application &) = delete;
    Application &operator=(const Application &) = delete;

    // The one application object, or null before it was made / after the end.
    static Application *Instance();

    virtual void Event_Open() {}

    // The application's menu bar (windows set theirs in their Layout).
    void SetMenuBar(MenuBar *bar) { menuBar_ = bar; }
    MenuBar *AppMenuBar() const { return menuBar_; }
    // The application-level handler of a menu item, asked after the front
    // window's own handler (see menus.h).
    void AddMenuHandler(const QString &itemName, std::function<bool()> handler);
    bool HasMenuHandler(const QString &itemName) const { return menuHandlers_.contains(itemName); }
    // Runs the handler; false when there is none or it did not handle the item.
    bool HandleMenuItem(const QString &itemName);

    // The program's short version text (a setting of the build).
    void SetShortVersion(const QString &version) { shortVersion_ = version; }
    const QString &ShortVersion() const { return shortVersion_; }

    static int Run(int &argc, char **argv, const std::function<void()> &startStep);
    static void Start(const std::function<void()> &startStep);
    static void Shutdown();
    // Ends the event loop with that exit code (the first call counts).
    // Without a running Run loop it only records the request.
    static void Quit(int exitCode = 0);
    static bool QuitRequested();
    static int ExitCode();
    // True while the start step runs (windows built then wait for their open step).
    static bool Starting();
    // True from Quit until the run has ended.
    static bool Quitting();
    // Handles the events waiting now (drawing, sockets, timers) but not the
    // member's input, which waits until control is back in the event loop:
    // for long work inside an event handler that shows its progress.
    static void DoEvents();

private:
    MenuBar *menuBar_ = nullptr;
    QHash<QString, std::function<bool()>> menuHandlers_;
    QString shortVersion_;
};

}  // namespace rbf
