// Exported entry points of the engine: key file checks and the message
// cipher. Texts and paths are NUL-terminated byte strings; every status is 0
// for success or a negative code. Buffers handed out belong to the caller,
// who frees them with QorvDisposePtr.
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

// Frees a buffer handed out by an entry point; null is ignored.
QORV_EXPORT void QorvDisposePtr(char *buffer);
// Position of the first `part` in `text`, or -1; an empty part is found at 0.
QORV_EXPORT long MyPos(const char *text, const char *part);
// Upper-cases the ASCII letters of `text` in place; returns its length.
QORV_EXPORT long Myupperstring(char *text);
