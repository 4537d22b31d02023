// The binary cipher: any bytes under the master key layer and the user key
// layer, and off again, with nothing else around them (no charset filter,
// no destination block, no armour). The encrypted form is the data + 448
// bytes: the user key header, the master key header under the user key,
// then the data under both keys.
//
// Exported entry points take NUL-terminated paths and names; a key folder
// path is the folder that holds "Clefs", ending with "/". Buffers handed
// out belong to the caller, who frees them with QorvDisposePtr. Verbose
// output goes to standard output for any verbose value other than 0.
#pragma once

#include <cstdint>
#include <string>

#include "cryptounix.h"
#include "qorvexport.h"

// Encrypts dataLength bytes with the master key and the key userName of the
// current year. *result / *resultLength: the encrypted form (data + 448
// bytes) after success, nullptr / 0 otherwise.
QORV_EXPORT int crypterbinaireMem2(const char *data, unsigned long dataLength, char **result,
                                   unsigned long *resultLength, const char *userName, const char *keyFolderPath,
                                   long verbose);
// Decrypts a buffer made by crypterbinaireMem2 with the key files its two
// layer headers name. The caller's buffer is left as it was.
QORV_EXPORT int decrypterbinaireMem2(char *data, unsigned long dataLength, char **result,
                                     unsigned long *resultLength, const char *keyFolderPath, long verbose);
// Encrypts the file at sourcePath into sourcePath + ".qob".
QORV_EXPORT int crypterbinaire(const char *sourcePath, const char *userName, const char *keyFolderPath, long verbose);
// Encrypts the file at sourcePath into targetPath.
QORV_EXPORT int crypterbinaire2(const char *sourcePath, const char *targetPath, const char *userName,
                                const char *keyFolderPath, long verbose);
// Decrypts the file at sourcePath into sourcePath without its last four
// characters (the ".qob" that crypterbinaire added).
QORV_EXPORT int decrypterbinaire(const char *sourcePath, const char *keyFolderPath, long verbose);

namespace quorvane {

// The file handle the binary cipher and the attachment files use for the
// files they read and write:
// - mode 1 (read only) opens only a regular file (a folder, a device or a
//   pipe is refused as a file that cannot be opened);
// - mode 2 (create) never follows a symbolic link at the path's last step.
class TypFileRefStrict : public TypFileRefUnix {
public:
    int32_t OpenDF(int32_t mode) override;
};

// Writes `length` bytes to `target` through a new file in the same folder
// that is renamed over the target only once every write and the close
// succeeded: a failed run leaves an existing target as it was, and a
// symbolic link at the target is replaced, never followed. Gives
// createError when the new file cannot be made or put in place,
// writeError when it cannot be written.
int32_t WriteFileReplacing(const std::string &target, const char *data, uint64_t length, int32_t createError,
                           int32_t writeError);

// Room the two layers take in front of the data.
inline constexpr uint32_t kTwoLayersSize = 448;

// Both layers over the data at block + 448 (length bytes; the block holds
// length + 448): the master layer goes at block + 224, the user layer over
// it at block. Nothing is copied. verbose prints the lines of the binary
// cipher; masterErrorLine adds the line of a failed master layer.
int32_t EncryptTwoLayers(TypUtils &utils, char *block, uint32_t length, const std::string &userName,
                         const std::string &keyFolderPath, bool verbose, bool masterErrorLine);

// Both layers off the encrypted form in block (length bytes), in place, with
// the key files the layers name (the utility object holds the key folder
// path). On success the plain data is at block + 448, length - 448 bytes.
int32_t DecryptTwoLayers(TypUtils &utils, char *block, uint32_t length, bool verbose);

}  // namespace quorvane
