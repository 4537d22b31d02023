// Exported entry points of the engine: key file checks and the message
// cipher with its file, reply-to and shorter variants. Texts and paths are NUL-terminated byte strings; every status is
// 0 for success or a negative code. Buffers handed out belong to the caller, who frees them with QorvDisposePtr.
#pragma once

#include <cstdint>

#include "qorvexport.h"

// --- Key files -------------------------------------------------------------
// keyFolderPath is the folder that holds "Clefs", ending with "/".

// Stored and computed CRC-32 of the key file keyName of `year` (0: the
// current year, else a full year). Both are 0 unless the file was read.
QORV_EXPORT int GetCRC32(const char *keyName, const char *keyFolderPath, int32_t year, uint32_t *stored,
                         uint32_t *computed);
// 0 when the key file at `path` is sound and its checksum matches, -3000 when
// the checksum differs, -43 when missing, else the check's code.
QORV_EXPORT int VerificationCRCClefs(const char *path);
// Writes the computed checksum into the key file's header, after every check passed.
QORV_EXPORT int SetCRC32(const char *keyName, const char *keyFolderPath, int32_t year);
// Writes a report of the key file to standard output; a non-zero flag adds
// the reserved words.
QORV_EXPORT int infoclefs(const char *path, int32_t flag);

// --- Message cipher --------------------------------------------------------

// Makes the message envelope of `message` with the master key and the key
// `userName` of the current year. *result: the NUL-terminated envelope, or
// nullptr on failure. messageId: null (no identifier) or at least 41 bytes.
QORV_EXPORT int crypterMem4(const char *message, char **result, const char *userName, const char *keyFolderPath,
                            const char *to, const char *cc, const char *bcc, const char *param, char *messageId);
// Decrypts an envelope into its body and its parameter part (from the first
// "#DESTBEGIN#" on); both nullptr on failure.
QORV_EXPORT int decrypterMem3(const char *envelope, char **body, const char *keyFolderPath, char **param);
// decrypterMem3, with the message identifier into messageId (at least 250 bytes).
QORV_EXPORT int decrypterMem4(const char *envelope, char **body, const char *keyFolderPath, char *messageId);

// --- Variants of the message cipher ----------------------------------------
// A verbose value other than 0 prints the steps to standard output. An empty
// key folder path looks the keys up in "Clefs/" of the working directory.
//
// File members: the source file is only read; the target is written to a
// new file beside it that replaces the target only once every step has
// succeeded, so after a failure an existing target is as it was. An
// existing target that cannot be written to is not replaced (-1).
// Encrypted file: the envelope without a closing NUL. Decrypted file: the
// body of the message (before its destination block).

// Encrypts the message text in sourcePath into targetPath; `unused` is ignored.
QORV_EXPORT int crypter4(const char *sourcePath, const char *targetPath, const char *userName,
                         const char *keyFolderPath, const char *to, const char *cc, const char *bcc, const char *unused,
                         long verbose);
QORV_EXPORT int crypter3(const char *sourcePath, const char *targetPath, const char *userName,
                         const char *keyFolderPath, const char *to, const char *cc, const char *bcc, long verbose);
// Target: sourcePath + ".qor".
QORV_EXPORT int crypter2(const char *sourcePath, const char *userName, const char *keyFolderPath, const char *to,
                         const char *cc, const char *bcc, long verbose);
QORV_EXPORT int crypter(const char *sourcePath, const char *userName, const char *to, const char *cc, const char *bcc);
// crypter4 with "#REPLYTOBEGIN#" replyTo "#REPLYTOEND#" after the destination
// block (nothing for an empty address). An address over 249 bytes, which the
// reading side could not give back, is refused with -1 before anything is done.
QORV_EXPORT int crypterPriv3(const char *sourcePath, const char *targetPath, const char *userName,
                             const char *keyFolderPath, const char *to, const char *cc, const char *bcc,
                             const char *replyTo, long verbose);
// Decrypts the envelope in sourcePath into targetPath (empty: sourcePath + ".txt").
QORV_EXPORT int decrypter3(const char *sourcePath, const char *targetPath, const char *keyFolderPath, long verbose);
QORV_EXPORT int decrypter2(const char *sourcePath, const char *keyFolderPath, long verbose);
QORV_EXPORT int decrypter(const char *sourcePath);
// decrypter3; replyTo (at least 250 bytes) is emptied first and, on success,
// receives the value of the message's "#REPLYTO" pair.
QORV_EXPORT int decrypterPriv3(const char *sourcePath, const char *targetPath, const char *keyFolderPath, char *replyTo,
                               long verbose);

// crypterMem4 without an identifier (the message carries no "#ID" pair).
QORV_EXPORT int crypterMem3(const char *message, char **result, const char *userName, const char *keyFolderPath,
                            const char *to, const char *cc, const char *bcc, const char *param);
QORV_EXPORT int crypterMem2(const char *message, char **result, const char *userName, const char *keyFolderPath,
                            const char *to, const char *cc, const char *bcc);
QORV_EXPORT int crypterMem(const char *message, char **result, const char *userName, const char *to, const char *cc,
                           const char *bcc);
// crypterMem3 with the reply-to pair as parameter text; an address over 249
// bytes is refused with -1 before any key file is touched.
QORV_EXPORT int crypterMemPriv3(const char *message, char **result, const char *userName, const char *keyFolderPath,
                                const char *to, const char *cc, const char *bcc, const char *replyTo);
// decrypterMem3 without the parameter part.
QORV_EXPORT int decrypterMem2(const char *envelope, char **body, const char *keyFolderPath);
QORV_EXPORT int decrypterMem(const char *envelope, char **body);
// decrypterMem3; replyTo (at least 250 bytes) is emptied first and, on
// success, receives the value of the "#REPLYTO" pair ("" when none).
QORV_EXPORT int decrypterMemPriv3(const char *envelope, char **body, const char *keyFolderPath, char *replyTo);

// The acknowledgement record of `identifier` with the local time into
// result (at least strlen(identifier) + 73 bytes); "" for an empty
// identifier. `unused` is ignored; a null result does nothing.
QORV_EXPORT void GenererAccuse(const char *unused, const char *identifier, char *result);
// Placeholders kept for the interface: the first does nothing, the second
// empties the name buffer. Both return 0.
QORV_EXPORT int QORCheminParDefaut(char *path);
QORV_EXPORT int QORClefParDefaut(const char *folderPath, char *name);

// Frees a buffer handed out by an entry point; null is ignored.
QORV_EXPORT void QorvDisposePtr(char *buffer);

namespace quorvane {
// crypterMem4 that also gives the envelope's length (without its closing
// NUL; 0 on failure), so that the caller need not measure it.
int CrypterMem4Measured(const char *message, char **result, uint64_t *length, const char *userName,
                        const char *keyFolderPath, const char *to, const char *cc, const char *bcc, const char *param,
                        char *messageId);
}  // namespace quorvane
// Position of the first `part` in `text`, or -1; an empty part is found at 0.
QORV_EXPORT long MyPos(const char *text, const char *part);
// Upper-cases the ASCII letters of `text` in place; returns its length.
QORV_EXPORT long Myupperstring(char *text);
