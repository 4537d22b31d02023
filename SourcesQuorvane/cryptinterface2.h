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
QORV_EXPORT int decrypterbinaireMem2(char *data, unsigned long dataLength, char **result, unsigned long *resultLength,
                                     const char *keyFolderPath, long verbose);
// Encrypts the file at sourcePath into sourcePath + ".qob".
QORV_EXPORT int crypterbinaire(const char *sourcePath, const char *userName, const char *keyFolderPath, long verbose);
// Encrypts the file at sourcePath into targetPath.
QORV_EXPORT int crypterbinaire2(const char *sourcePath, const char *targetPath, const char *userName,
                                const char *keyFolderPath, long verbose);
// Decrypts the file at sourcePath into sourcePath without its last four
// characters (the ".qob" that crypterbinaire added).
QORV_EXPORT int decrypterbinaire(const char *sourcePath, const char *keyFolderPath, long verbose);

namespace quorvane {

// Room the two layers take in front of the data.
inline constexpr uint32_t kTwoLayersSize = 448;

// Both layers over the data at block + 448 (length bytes; the block holds
// length + 448): the master layer goes at block + 224, the user layer over
// it at block. Nothing is copied. verbose prints the lines of the binary
// cipher; masterErrorLine adds the line of a failed master layer. The key
// comment lines read after each advance go to masterComment and
// userComment (kKeyCommentSize bytes each) when they are given.
int32_t EncryptTwoLayers(TypUtils &utils, char *block, uint32_t length, const std::string &userName,
                         const std::string &keyFolderPath, bool verbose, bool masterErrorLine,
                         char *masterComment = nullptr, char *userComment = nullptr);

// The keys of both layers walked once for data of a known length, so that
// both layers go on or come off in one pass over the data, whole or piece
// by piece: data byte p (counted from the data's start, after the 448
// bytes) meets master key stream byte p and user key stream byte 224 + p.
class TwoLayerKeys {
public:
    explicit TwoLayerKeys(TypUtils &utils);
    // Waits for the key header syncs still running.
    ~TwoLayerKeys();
    TwoLayerKeys(const TwoLayerKeys &) = delete;
    TwoLayerKeys &operator=(const TwoLayerKeys &) = delete;

    // Encrypting `length` data bytes: walks the master key, then the user
    // key, each advanced on its file (statuses, verbose lines and comment
    // lines of EncryptTwoLayers). On success head (448 bytes) holds the user
    // layer's header and the master layer's header under the user key; the
    // encryption succeeds only once FinishSyncs gives 0 too.
    int32_t Encrypt(uint32_t length, const std::string &userName, const std::string &keyFolderPath, bool verbose,
                    bool masterErrorLine, char *masterComment, char *userComment, char *head);
    // Decrypting an encrypted form of `length` bytes whose first
    // min(448, length) bytes are at head: walks the key the user header
    // names, takes the master header from under it (in place, at head +
    // 224), then walks the key the master header names (statuses and
    // verbose lines of DecryptTwoLayers).
    int32_t Decrypt(char *head, uint64_t length, bool verbose);
    // out = in XOR both key streams, for the data bytes from `position` on.
    void Xor(const char *in, char *out, uint64_t count, uint64_t position) const;
    // Waits for the key header syncs: 0, or the user key's failure, then the
    // master key's. The user layer's verbose lines come here, after its sync.
    int32_t FinishSyncs();

private:
    TypUtils &utils_;
    TypCryptoUnix cipher_;
    TypFileRef *masterFile_ = nullptr;  // owned
    TypFileRef *userFile_ = nullptr;    // owned
    TypCrypto::KeyWalk master_;
    TypCrypto::KeyWalk user_;
    // The user layer's lines, told once its header is synced.
    std::string userPath_;
    uint64_t userLayerLength_ = 0;
    bool verbose_ = false;
    const char *userComment_ = nullptr;
};

// Both layers off the encrypted form in block (length bytes), in place, with
// the key files the layers name (the utility object holds the key folder
// path). On success the plain data is at block + 448, length - 448 bytes.
int32_t DecryptTwoLayers(TypUtils &utils, char *block, uint32_t length, bool verbose);

}  // namespace quorvane
