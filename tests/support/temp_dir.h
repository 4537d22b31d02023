// Temporary folders and small file helpers for tests.
#pragma once

#include <functional>
#include <string>

#include "support/keyfile_writer.h"

namespace testsupport {

// The private temporary folder of this test process (no final "/"), made
// on first use under the system's temporary folder and removed with
// everything in it when the process ends.
const std::string &RunTempFolder();

// A fresh folder in the process's private temporary folder, removed with
// everything in it when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return path_; }  // no final "/"
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A temporary key folder: a folder holding "Clefs/". path() is the engine's
// key folder path (ending with "/"), clefs() the "Clefs" folder itself.
class KeyFolder {
public:
    KeyFolder();
    std::string path() const { return dir_.path() + "/"; }
    std::string clefs() const { return dir_.path() + "/Clefs/"; }
    std::string write(const KeySpec &spec) const { return WriteKeyFile(clefs(), spec); }
    std::string keyPath(const std::string &fileName) const { return clefs() + fileName; }

private:
    TempDir dir_;
};

std::string ReadFileBytes(const std::string &path);  // throws when unreadable
void WriteFileBytes(const std::string &path, const std::string &bytes);
bool FileExists(const std::string &path);

// Runs fn in a child process that has dropped root rights (as "nobody"), so
// that file permissions apply also when the tests run as root. Returns the
// value fn returned (0-255), or -1000 when the child failed otherwise.
int RunUnprivileged(const std::function<int()> &fn);

}  // namespace testsupport
