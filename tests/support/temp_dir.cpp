#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {

std::string makeFolder(const std::string &pattern)
{
    std::string path = pattern;
    if (!mkdtemp(path.data()))
        throw std::runtime_error("cannot create a temporary folder");
    return path;
}

// Gives back write rights that a test may have taken away, then removes.
void removeAll(const std::string &path)
{
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        chmod(it->path().c_str(), 0700);
    chmod(path.c_str(), 0700);
    std::filesystem::remove_all(path, ec);
}

// The private folder of this test process under the system's temporary
// folder: every TempDir lies in it, and it goes with whatever is left in it
// when the process ends (a child made by fork leaves it alone). Others may
// pass through it, as through the system's folder, for the tests that drop
// root rights.
class RunFolder {
public:
    RunFolder()
        : path_(makeFolder((std::filesystem::temp_directory_path() / "sentorive-run-XXXXXX").string())),
          owner_(getpid())
    {
        chmod(path_.c_str(), 0755);
    }
    ~RunFolder()
    {
        if (getpid() == owner_)
            removeAll(path_);
    }
    const std::string &path() const { return path_; }

private:
    std::string path_;
    pid_t owner_;
};

}  // namespace

const std::string &RunTempFolder()
{
    static const RunFolder folder;
    return folder.path();
}

TempDir::TempDir() : path_(makeFolder(RunTempFolder() + "/test-XXXXXX")) {}

TempDir::~TempDir()
{
    removeAll(path_);
}

KeyFolder::KeyFolder()
{
    std::filesystem::create_directory(clefs());
}

std::string ReadFileBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

bool FileExists(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

int RunUnprivileged(const std::function<int()> &fn)
{
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0)
        return -1000;
    if (pid == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(254);
        int result = fn();
        std::fflush(nullptr);
        _exit(result & 0xFF);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1000;
    return WEXITSTATUS(status);
}

}  // namespace testsupport
