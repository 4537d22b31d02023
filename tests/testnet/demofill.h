// The demo fill of sentorive-testnet: a few messages for the member, plain
// and encrypted, unread and read, one with an attachment, and a journal.
// The encryption is the real engine's, reached through the plugin library
// (the server library itself holds no engine code).
#pragma once

#include <QString>
#include <QStringList>

namespace sentorive::testnet {

class TestNetwork;

inline constexpr char demoMailDomain[] = "medecin.quorvane.test";

struct DemoOptions {
    QString quorvaneFolder;  // the folder that holds "Clefs"
    QString member;          // the member's key name (the recipient)
    QString correspondent;   // the key name of the sender of the encrypted messages
    QString pluginPath;      // the plugin library; empty: the one of this build
};

// Makes a demo key folder in <quorvaneFolder>/Clefs: the master key, the
// member's key and the correspondent's key of the current year (random key
// bytes) and the member's password file <member>.mdp holding a random
// password. Files that exist already are kept. Notes say what was made.
bool makeDemoKeys(const DemoOptions &options, QStringList *notes, QString *error);

// Adds the demo messages and journal to the network. Encrypting advances
// the headers of the correspondent's and the master key files, as sending
// does. Notes say what was added.
bool fillDemo(TestNetwork &network, const DemoOptions &options, QStringList *notes, QString *error);

}  // namespace sentorive::testnet
