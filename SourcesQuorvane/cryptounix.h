// The engine's host bindings: the utility object on the heap, the local
// clock and standard file streams, and the file handle on stdio.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "crypto.h"
#include "qorvexport.h"

class TypUtilsUnix : public TypUtils {
public:
    int32_t InitCreate(const char *unused) override;
    char *MyNewPtr(uint32_t size) override;
    char *MyNewPtrUnfilled(uint32_t size) override;
    void MyDisposeptr(char **block, uint32_t size) override;
    void MyBlockMove(const void *source, void *destination, uint64_t count) override;
    TypFileRef *GetFileRefForKeyName(const char *fileName) override;

    // Year suffix of the local date (year - 1900, 100 added when that is 89
    // or less) into `out` (at least 12 bytes).
    virtual void GetYearAsText(char *out);
    virtual void SetKeyFolderPath(const char *path);
    // 40 upper-case hexadecimal digits into `out` (at least 41 bytes);
    // nothing when data or out is null.
    virtual void GetNewMessageID(const char *data, uint32_t length, char *out);
    // The identifier of the three parts one after the other (what
    // GetNewMessageID gives for them in one block); out as there.
    void GetNewMessageIDOf(std::string_view first, std::string_view second, std::string_view third, char *out);
    // 2 x count hexadecimal digits and a NUL; returns out.
    virtual char *Hexadecimalise(const char *data, int64_t count, char *out);
    // Two hexadecimal digits, high half first, no terminator.
    virtual void MySignCharToHex(char byte, char *out);
    // "YYYY-MM-DD hh:mm:ss" of the local time into `out` (at least 64 bytes).
    virtual void GetTimeStamp(char *out);

    const std::string &KeyFolderPath() const { return fKeyFolderPath; }

private:
    std::string fKeyFolderPath;
};

class TypFileRefUnix : public TypFileRef {
public:
    int32_t InitCreate(TypUtils *utils) override;
    int32_t OpenDF(int32_t mode) override;
    int32_t GetLength(int64_t *length) override;
    int32_t SetFilePos(uint64_t position) override;
    int32_t Read(void *buffer, uint64_t count) override;
    int32_t Write(const void *buffer, uint64_t count) override;
    int32_t CloseDF() override;
    int32_t Exists() override;
    int32_t Delete() override;
    int32_t IsOpend() override;
    int32_t LockExclusive() override;
    int32_t Sync() override;
    int32_t Flush() override;
    ~TypFileRefUnix() override;

    // 0 stays 0, -43 stays -43, anything else becomes -1.
    virtual int32_t MacOStoPrivateError(int16_t result);

    int16_t fOpen = 0;
    std::FILE *fStream = nullptr;
};

// Message digest in the RFC 1321 context form, exported by the library.
extern "C" {
typedef struct {
    uint32_t state[4];
    uint32_t count[2];  // number of bits, low word first
    unsigned char buffer[64];
} MD5_CTX;
}

QORV_EXPORT void MD5Init(MD5_CTX *context);
QORV_EXPORT void MD5Update(MD5_CTX *context, const unsigned char *input, unsigned int inputLength);
QORV_EXPORT void MD5Final(unsigned char digest[16], MD5_CTX *context);
