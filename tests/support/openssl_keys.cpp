/*
 * Drives the openssl command line to make RSA keys and to check signatures independently of the
 * engine. RawRsaKey is the root: the encrypted private key and the public key are both derived
 * from its cached file, so they match for a given size. Verification works through files left in
 * the work folder.
 */
#include "support/openssl_keys.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace testsupport {

void MustRun(const std::string &command)
{
    CommandResult r = Shell(command);
    // A fatal assertion returns from this function only, so the caller carries on after the
    // failure is recorded.
    ASSERT_EQ(r.status, 0) << command << "\n" << r.output;
}

std::string RawRsaKey(int bits)
{
    fs::path dir = fs::read_symlink("/proc/self/exe").parent_path() / "rsa-keys";
    fs::create_directories(dir);
    std::string path = (dir / ("raw" + std::to_string(bits) + ".pem")).string();
    // The lock makes other test processes wait here; the existence check below must stay under it,
    // or two of them could generate different keys for one size.
    int lock = ::open((dir / "lock").c_str(), O_RDWR | O_CREAT, 0600);
    if (lock >= 0)
        flock(lock, LOCK_EX);
    if (!fs::exists(path)) {
        // The key is generated under a name of its own and then renamed within the folder, so an
        // interrupted run never leaves a half-written file at the final path.
        std::string partial = path + ".part" + std::to_string(getpid());
        CommandResult r = Shell("openssl genrsa -out '" + partial + "' " + std::to_string(bits));
        if (r.status == 0)
            fs::rename(partial, path);
        else
            ADD_FAILURE() << "openssl genrsa failed: " << r.output;
    }
    // Closing the descriptor also releases the lock.
    if (lock >= 0)
        ::close(lock);
    return path;
}

void WriteSignatureKey(int bits, const std::string &path, const std::string &password)
{
    MustRun("openssl rsa -in '" + RawRsaKey(bits) + "' -traditional -des3 -passout pass:" + password + " -out '" +
            path + "'");
}

std::string RsaPublicKeyFile(const std::string &workFolder, int bits)
{
    std::string path = workFolder + "/public" + std::to_string(bits) + ".pem";
    if (!fs::exists(path))
        MustRun("openssl rsa -in '" + RawRsaKey(bits) + "' -pubout -out '" + path + "'");
    return path;
}

bool OpensslVerifiesRawSha512(const std::string &workFolder, const std::string &base64, const std::string &canonical,
                              int bits)
{
    const std::string canon = workFolder + "/canon.bin", b64 = workFolder + "/sig.b64",
                      digest = workFolder + "/digest.bin", sig = workFolder + "/sig.bin";
    {
        // The inner scope closes both streams, which flushes them before openssl reads the files.
        std::ofstream out(canon, std::ios::binary | std::ios::trunc);
        out.write(canonical.data(), static_cast<std::streamsize>(canonical.size()));
        std::ofstream text(b64, std::ios::binary | std::ios::trunc);
        text << base64 << "\n";
        if (!out || !text)
            return false;
    }
    if (Shell("openssl dgst -sha512 -binary -out '" + digest + "' '" + canon + "'").status != 0)
        return false;
    if (Shell("openssl base64 -d -A -in '" + b64 + "' -out '" + sig + "'").status != 0)
        return false;
    // The signature is as long as the modulus: 256 bytes for 2048 bits.
    if (fs::file_size(sig) != static_cast<uintmax_t>(bits / 8))
        return false;
    CommandResult r = Shell("openssl pkeyutl -verify -pubin -inkey '" + RsaPublicKeyFile(workFolder, bits) + "' -in '" +
                            digest + "' -sigfile '" + sig + "'");
    return r.status == 0 && r.output.find("Signature Verified Successfully") != std::string::npos;
}

}  // namespace testsupport
