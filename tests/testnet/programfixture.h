// Tests that run sentorive-testnet as a program: it is started with the
// test's options, what it prints is read as it comes, and it is stopped at
// the end of the test.
#pragma once

#include "testnet/testclient.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

namespace sentorive::testnet::client {

class ProgramFixture : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (proc.state() != QProcess::NotRunning) {
            proc.kill();
            proc.waitForFinished(5000);
        }
    }

    // Starts it and reads its output until `until` shows up (or the time is
    // up); false when it did not start.
    bool startProgram(const QStringList &args, const QByteArray &until, int timeoutMs = 20000)
    {
        proc.start(QStringLiteral(SENTORIVE_TESTNET_EXE), args);
        if (!proc.waitForStarted(5000))
            return false;
        readOutputUntil(proc, output, until, timeoutMs);
        return true;
    }

    QProcess proc;
    QByteArray output;
};

}  // namespace sentorive::testnet::client
