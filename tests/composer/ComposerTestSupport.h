// Writing mail against the local test network: the reader's program run
// (member "cabinet", correspondent "dupont", the master key, the password
// file, the real plugin) with helpers to open and fill compose windows, to
// act on the sending window while it is shown modally, and to read back what
// the server received.
#pragma once

#include "mailbox/ReaderTestSupport.h"

#include "composer/WNouveauMessage.h"
#include "composer/WupLoad.h"

#include <QTimer>

#include <functional>

namespace composetest {

using readertest::Endpoint;

inline const QString kOwnAddress = QStringLiteral("cabinet@medecin.quorvane.test");
inline const QString kDupontAddress = QStringLiteral("dupont@medecin.quorvane.test");

// Runs `step` every 10 ms on the event loop (also inside modal loops) until
// it answers true or the object goes.
class Poll {
public:
    explicit Poll(std::function<bool()> step) : step_(std::move(step))
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (step_())
                timer_.stop();
        });
        timer_.start();
    }
    bool done() const { return !timer_.isActive(); }

private:
    std::function<bool()> step_;
    QTimer timer_;
};

// The open sending window, if any.
inline WupLoad *openUpload()
{
    for (rbf::Window *window : rbf::Window::OpenWindows())
        if (auto *w = dynamic_cast<WupLoad *>(window); w && !w->IsClosed())
            return w;
    return nullptr;
}

// Closes the address book window (a sheet) that a forward opens modally.
inline bool closeAddressBook()
{
    for (rbf::Window *window : rbf::Window::OpenWindows())
        if (window->FrameKind() == rbf::Frame::Sheet && !window->IsClosed())
            window->Close();
    return false;
}

class ComposeRun : public readertest::ReaderRun {
public:
    // Starts the program and waits until the webmail root is known.
    bool startAndList() { return start() && waitForList(0); }

    WNouveauMessage *compose() { return dynamic_cast<WNouveauMessage *>(theApp().NouveauMessage()); }

    static void addRecipient(WNouveauMessage *w, const QString &address, const QString &name = QString())
    {
        w->ListBox1()->AddRow({name, address});
        w->EnableDisableButtons();
    }

    // Decrypts an envelope with the member's keys.
    static QString decrypt(const QByteArray &envelope, int32_t *status = nullptr)
    {
        QuorvaneClass engine;
        QByteArray text, id;
        const int32_t s =
            engine.RBDecrypterMem4(envelope, text, QuorvaneClass::EnginePath(theApp().fkeyfolderpath), id);
        if (status)
            *status = s;
        return QuorvaneClass::TextFromEngine(text);
    }

    std::string keyPath(const char *name) const
    {
        return (run.clefs() + QLatin1Char('/') + QString::fromLatin1(name) + QLatin1Char('.') + shelltest::yearSuffix())
            .toStdString();
    }

    QList<rbf::UIRequest> messageBoxes() const { return run.ui.RequestsOf(rbf::UIRequest::Kind::Message); }
};

}  // namespace composetest
