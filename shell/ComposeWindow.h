// The compose window as the shell and the reader reach it. The composer
// provides the window; the start step registers the factory that makes one.
#pragma once

#include <QString>

#include <functional>

class ComposeWindow {
public:
    virtual ~ComposeWindow() = default;
    // Fills the new window from a shown message: its date, its sender (empty
    // for a forward), its plain body and its subject.
    virtual void setmessage(const QString &date, const QString &sender, const QString &body,
                            const QString &subject) = 0;
};

// Makes a new compose window, shown without waiting.
using ComposeWindowFactory = std::function<ComposeWindow *()>;
