// The demo mailbox of the run command: the test network program started
// with --demo, making the key folder beside the program of a ProgramRun and
// serving its demo messages on a free loopback port.
#pragma once

#include "program/ProgramTestSupport.h"

#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace demotest {

// Starts the demo network; its root address ("http://127.0.0.1:<port>/"),
// or "" when it did not start (with a test failure).
inline QString StartDemoNetwork(QProcess &net, const programtest::ProgramRun &run)
{
    net.setProcessChannelMode(QProcess::SeparateChannels);
    net.start(QStringLiteral(SENTORIVE_TESTNET_EXE),
              {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--demo"), run.bin(),
               QStringLiteral("--make-keys"), QStringLiteral("--member"), QStringLiteral("cabinet"),
               QStringLiteral("--correspondent"), QStringLiteral("dupont"), QStringLiteral("--plugin"),
               shelltest::binDir() + QStringLiteral("/libquorvaneplugin.so")});
    if (!net.waitForStarted(10000)) {
        ADD_FAILURE() << "the test network did not start";
        return QString();
    }
    QByteArray out;
    while (!out.contains('\n') && net.waitForReadyRead(20000))
        out += net.readAllStandardOutput();
    const auto m = QRegularExpression(QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+/)"))
                       .match(QString::fromLatin1(out));
    if (!m.hasMatch()) {
        ADD_FAILURE() << out.toStdString() << net.readAllStandardError().toStdString();
        return QString();
    }
    return m.captured(1);
}

}  // namespace demotest
