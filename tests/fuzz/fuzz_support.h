// Shared pieces of the fuzz targets and of the regression tests that replay
// their inputs: a key folder, the key layers built from the key files, and a
// sandbox folder that must hold everything a decoder writes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "crypto.h"
#include "cryptounix.h"
#include "support/keyfile_writer.h"
#include "support/temp_dir.h"

namespace fuzzsupport {

// A broken property. The fuzz targets abort (libFuzzer records the input);
// the regression tests install a handler that throws instead.
using FailHandler = void (*)(const char *what);
inline FailHandler &FailHook()
{
    static FailHandler handler = nullptr;
    return handler;
}
inline void Fail(const char *what)
{
    if (FailHandler handler = FailHook())
        handler(what);
    std::fprintf(stderr, "fuzz property broken: %s\n", what);
    std::abort();
}

#define FUZZ_TEXT2(x) #x
#define FUZZ_TEXT(x) FUZZ_TEXT2(x)
#define FUZZ_CHECK(cond)                                                                                               \
    do {                                                                                                               \
        if (!(cond))                                                                                                   \
            ::fuzzsupport::Fail(#cond " (" __FILE__ ":" FUZZ_TEXT(__LINE__) ")");                                      \
    } while (0)

// The key files every target decrypts with: the master key and one member
// key of 2013, of lengths that are not powers of two so that long data
// wraps around the key.
inline constexpr int32_t kKeyYear = 2013;
inline constexpr const char *kMasterKeyFile = "Master.113";
inline constexpr const char *kUserKeyFile = "membre.113";
inline constexpr const char *kUserName = "membre";

class FuzzKeys {
public:
    FuzzKeys()
    {
        testsupport::KeySpec master = testsupport::KeySpec::Named("Master", kKeyYear, testsupport::PatternKey(4093, 1));
        master.id = "MASTER-FUZZ";
        folder_.write(master);
        testsupport::KeySpec user = testsupport::KeySpec::Named(kUserName, kKeyYear, testsupport::PatternKey(2039, 2));
        user.id = "MEMBRE-FUZZ";
        folder_.write(user);
    }
    // The engine's key folder path (ends with "/").
    std::string path() const { return folder_.path(); }

private:
    testsupport::KeyFolder folder_;
};

// Made once per process, removed at its end.
inline const FuzzKeys &Keys()
{
    static FuzzKeys keys;
    return keys;
}

// One key-stream layer over data with the key file `keyFile` of the key
// folder: the key file's header, then the data XOR-ed with the key stream
// the engine's own key walk gives from offset 0 (read only: the key file is
// not advanced, so every run builds the same bytes).
inline std::string Layer(const std::string &keyFolder, const char *keyFile, std::string_view data)
{
    TypUtilsUnix utils;
    utils.InitCreate(nullptr);
    utils.SetKeyFolderPath(keyFolder.c_str());
    TypCryptoUnix cipher;
    cipher.InitCreate(&utils);
    TypFileRef *key = utils.GetFileRefForKeyName(keyFile);
    std::string out(kKeyHeaderSize + data.size(), '\0');
    int32_t status = cipher.GetLinearKey(out.data(), static_cast<uint32_t>(data.size()), key, 0, 0);
    key->Kill();
    delete key;
    cipher.Kill();
    FUZZ_CHECK(status == 0);
    for (size_t i = 0; i < data.size(); ++i)
        out[kKeyHeaderSize + i] = static_cast<char>(out[kKeyHeaderSize + i] ^ data[i]);
    return out;
}

// The master key layer, then the member key layer over it (the order of
// the message envelope and of the encrypted attachment file).
inline std::string TwoLayers(std::string_view data)
{
    const std::string folder = Keys().path();
    return Layer(folder, kUserKeyFile, Layer(folder, kMasterKeyFile, data));
}

// The text armour of data, written by the engine.
inline std::string Armour(std::string_view data)
{
    TypUtilsUnix utils;
    utils.InitCreate(nullptr);
    std::string text(QorArmourTextLength(data.size()), '\0');
    QorWriteArmour(utils, data.data(), static_cast<uint32_t>(data.size()), text.data());
    return text;
}

// A heap copy of exactly the input bytes, so that a read past them is seen
// by AddressSanitizer (withNul adds one terminating zero).
inline std::vector<char> ExactCopy(const uint8_t *data, size_t size, bool withNul)
{
    std::vector<char> copy(size + (withNul ? 1 : 0));
    for (size_t i = 0; i < size; ++i)
        copy[i] = static_cast<char>(data[i]);
    if (withNul)
        copy[size] = 0;
    return copy;
}

// A fresh folder root/ with out/ inside it: the decoder under test is given
// out/ (or paths in it); Check() then asserts that nothing other than out/
// and the files the target put there itself appeared in root/, that nothing
// in out/ is a symbolic link, and empties out/ for the next input.
class Sandbox {
public:
    Sandbox()
    {
        out_ = dir_.path() + "/out/";
        std::filesystem::create_directories(out_);
    }
    const std::string &root() const { return dir_.path(); }
    const std::string &out() const { return out_; }  // ends with "/"
    std::string mkdir(const std::string &sub) const
    {
        std::filesystem::create_directories(out_ + sub);
        return out_ + sub + "/";
    }

    // allowed: names directly in root/ that the target wrote (its input files).
    // Returns the number of regular files found in out/.
    size_t Check(const std::vector<std::string> &allowed = {})
    {
        namespace fs = std::filesystem;
        std::error_code ec;
        for (const fs::directory_entry &entry : fs::directory_iterator(dir_.path(), ec)) {
            const std::string name = entry.path().filename().string();
            bool ok = name == "out";
            for (const std::string &a : allowed)
                ok = ok || name == a;
            if (!ok) {
                std::fprintf(stderr, "written outside the output folder: %s\n", entry.path().c_str());
                Fail("nothing is written outside the output folder");
            }
        }
        size_t files = 0;
        for (auto it = fs::recursive_directory_iterator(out_, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            FUZZ_CHECK(!it->is_symlink());
            if (it->is_regular_file())
                ++files;
        }
        FUZZ_CHECK(!ec);
        for (const fs::directory_entry &entry : fs::directory_iterator(out_, ec))
            fs::remove_all(entry.path());
        return files;
    }

private:
    testsupport::TempDir dir_;
    std::string out_;
};

}  // namespace fuzzsupport
