// The desktop's protected credential store (the Secret Service, through
// libsecret). Entries are texts kept under an entry name such as "cabinet.mdp".
//
// Calls are synchronous and run on the calling thread. Nothing here writes a
// file, and no value ever reaches a log: a store that does not answer, is
// locked or refuses simply reads as "no entry" or as a failed write.
#pragma once

#include <QString>
#include <optional>

namespace rbf {

class CredentialStore {
public:
    // Stores the value under the entry name, replacing an earlier value; an
    // empty value is stored as such. False when the store refused or is absent.
    static bool Store(const QString &entry, const QString &value);

    // The value stored under the entry name; none when there is no such entry
    // or the store cannot be reached.
    static std::optional<QString> Read(const QString &entry);
};

}  // namespace rbf
