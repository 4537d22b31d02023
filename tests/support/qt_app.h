// The one application object of a test process: a QApplication on the
// offscreen platform (widget tests may share any executable), made on first
// use and kept until the process ends.
#pragma once

#include <QApplication>
#include <QCoreApplication>

namespace testsupport {

inline void ensureApp()
{
    if (QCoreApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "sentorive-test";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

// A member to put before those that need the application object.
struct AppFirst {
    AppFirst() { ensureApp(); }
};

}  // namespace testsupport
