// RSA signature keys for tests, made with the openssl command line.
//
//   std::string raw = RawRsaKey(2048);        // plain key, made once per run
//   WriteSignatureKey(2048, folder + "membre.113.key", "mot-de-passe");
#pragma once

#include "support/process.h"

#include <string>

namespace testsupport {

// Shell, with a test failure when the command does not exit with 0.
void MustRun(const std::string &command);

// A plain RSA key of that size, made once with openssl genrsa and kept in
// the build tree beside the test program for its other processes (one
// process is started per test), never in the system's temporary folder.
std::string RawRsaKey(int bits);

// Writes the plain key of that size to `path`, encrypted under the password
// in the traditional PEM form that Mbed TLS 2.28 reads.
void WriteSignatureKey(int bits, const std::string &path, const std::string &password);

// The public key of the plain key of that size, written once into
// workFolder (a folder path without a final "/") as "public<bits>.pem".
std::string RsaPublicKeyFile(const std::string &workFolder, int bits);

// Whether openssl finds base64 to be the PKCS#1 v1.5 signature, with the
// public key of that size, of the raw SHA-512 digest of `canonical` (no
// DigestInfo). Leaves canon.bin, sig.b64, digest.bin and sig.bin in workFolder.
bool OpensslVerifiesRawSha512(const std::string &workFolder, const std::string &base64, const std::string &canonical,
                              int bits);

}  // namespace testsupport
