// The reading road end to end: the real start step in a throw-away
// application folder, with real key files (the member "cabinet", the
// correspondent "dupont" and the master key), the member's password file,
// the real plugin, and the local test network on a free loopback port that
// the main window's directory request is pointed at.
//
//   ReaderRun r;                 // keys, password file, network listening
//   ASSERT_TRUE(r.start());      // start step; the directory request is posted
//   int id = r.addEncrypted("Sujet", "corps", /*read*/ false);
//   ASSERT_TRUE(r.waitForList(1));
#pragma once

#include "program/ProgramTestSupport.h"

#include "mailbox/Window1.h"
#include "shell/QuorvaneClass.h"
#include "shell/WindowLog.h"
#include "testnet/testnetwork.h"

#include <rbframework/services.h>

#include <QFile>
#include <QSet>
#include <QTimer>

#include <functional>

namespace readertest {

using sentorive::testnet::Endpoint;
using sentorive::testnet::TestNetwork;

inline constexpr char kMember[] = "cabinet";
inline constexpr char kCorrespondent[] = "dupont";
inline constexpr char kPassword[] = "mot-de-passe-42";
inline constexpr char kSender[] = "dupont@medecin.quorvane.test";

// Watches for windows of type W while it lives (also inside modal loops) and
// acts on each new one once; by default it closes it.
template <class W>
class WindowWatch {
public:
    explicit WindowWatch(std::function<void(W *)> act = [](W *w) { w->Close(); }) : act_(std::move(act))
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            for (rbf::Window *window : rbf::Window::OpenWindows()) {
                auto *w = dynamic_cast<W *>(window);
                if (!w || w->IsClosed() || seen_.contains(w))
                    continue;
                seen_.insert(w);
                ++count_;
                act_(w);
            }
        });
        timer_.start();
    }
    int count() const { return count_; }

private:
    std::function<void(W *)> act_;
    QTimer timer_;
    QSet<const void *> seen_;
    int count_ = 0;
};

using testsupport::AppFirst;

class ReaderRun {
public:
    ReaderRun()
    {
        net.setMember(QString::fromLatin1(kMember), QByteArray(kPassword));
        listening = net.listen();
        Window1::SetDirectoryUrlForTesting(net.directoryUrl());
        const int year = shelltest::currentYear();
        const std::string clefs = run.clefs().toStdString();
        run.makeClefs();
        uint32_t seed = 7;
        for (const char *name : {kMember, kCorrespondent, "Master"})
            testsupport::WriteKeyFile(
                clefs, testsupport::KeySpec::Named(name, year, testsupport::PatternKey(1 << 18, ++seed)));
        run.writeFile(QString::fromLatin1(kMember) + QStringLiteral(".mdp"), QByteArray(kPassword));
    }
    ~ReaderRun() { Window1::SetDirectoryUrlForTesting(QString()); }

    bool start()
    {
        if (!listening || !run.start())
            return false;
        w = Window1::Instance();
        return w != nullptr;
    }

    // An envelope from the correspondent to the member, made by the real engine.
    QByteArray encrypt(const QString &text) const
    {
        QuorvaneClass engine;
        QByteArray envelope, id;
        const int32_t status =
            engine.RBCrypterMem4(rbf::Encode(text, rbf::Encoding::WindowsLatin1), envelope, kCorrespondent,
                                 QuorvaneClass::EnginePath(theApp().fkeyfolderpath), kMember, QByteArray(), id);
        EXPECT_EQ(status, 0) << "encryption failed";
        return envelope;
    }

    int addEncrypted(const QString &subject, const QString &text, bool read,
                     QList<sentorive::testnet::Attachment> attachments = {})
    {
        return net.addEnvelopeMessage(QStringLiteral("19/12/2026 09:30"), QString::fromLatin1(kSender), subject,
                                      encrypt(text), read, attachments);
    }

    // Waits until the list shows `rows` rows after a list reply.
    bool waitForList(int rows, int ms = 8000)
    {
        return shelltest::waitUntil(
            [&] {
                return !net.log(Endpoint::List).isEmpty() && w->ListBox1()->ListCount() == rows &&
                       w->StatusText()->Text() == QStringLiteral("Prêt ");
            },
            ms);
    }

    // Waits until the message reply has been handled ("Prêt" in the status line).
    bool waitForMessage(int requests = 1, int ms = 8000)
    {
        return shelltest::waitUntil(
            [&] {
                return net.log(Endpoint::Message).size() >= requests &&
                       w->StatusText()->Text() == QStringLiteral("Prêt");
            },
            ms);
    }

    QString logText() const
    {
        WindowLog *log = theApp().fwindowlog.get();
        return log ? log->logtext()->Text() : QString();
    }

    AppFirst first;   // the Qt application before the network object
    TestNetwork net;  // outlives the program run
    programtest::ProgramRun run;
    bool listening = false;
    Window1 *w = nullptr;
};

}  // namespace readertest
