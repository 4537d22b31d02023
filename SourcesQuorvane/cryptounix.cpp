/*
 * Gives the cipher engine its platform services: memory blocks, key file handles, time texts,
 * message IDs, file access over stdio, and MD5. A utility object keeps the key folder path, which
 * has to be set before key file handles are asked for, because each handle gets its full path when
 * it is made. A handle starts closed; OpenDF gives it a stream that positioning, reading, writing,
 * locking and syncing share until CloseDF. File calls return 0 or a status, folded by
 * MacOStoPrivateError nearly everywhere. The MD5 functions keep their whole state in the caller's
 * context and borrow a library context for each call.
 */
#include "cryptounix.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mbedtls/md5.h>

#include "keynames.h"
#include "engineclock.h"
#include "qorsha1.h"
#include "qorvstatus.h"

using quorvane::kQorErrFailure;
using quorvane::kQorErrMissing;
using quorvane::kQorOK;
using quorvane::kQorErrNotOpen;

// ===========================================================================
// TypUtilsUnix

int32_t TypUtilsUnix::InitCreate(const char *)
{
    fKeyFolderPath.clear();
    return 0;
}

// The block comes filled with spaces, not zeros. A zero-byte request still gets one byte, which is
// why one byte is filled then.
char *TypUtilsUnix::MyNewPtr(uint32_t size)
{
    char *block = MyNewPtrUnfilled(size);
    if (block)
        std::memset(block, ' ', size ? size : 1);
    return block;
}

char *TypUtilsUnix::MyNewPtrUnfilled(uint32_t size)
{
    // Large blocks (layers of big attachments) are asked for in huge pages:
    // a fresh block of many megabytes otherwise costs more in page faults
    // than the cipher's own pass over it. Every block is freed with free().
    constexpr size_t kHugePage = 2u << 20;
    // From 4 MiB up the block is aligned to 2 MiB so that whole huge pages fit. For 5 MiB the
    // advice covers the first 4 MiB and the last 1 MiB stays on ordinary pages. The advice is only
    // a hint, so its result is not checked.
    if (size >= 2 * kHugePage) {
        void *block = nullptr;
        if (posix_memalign(&block, kHugePage, size) != 0)
            return nullptr;
        // Whole huge pages only: a tail of a few bytes (a layer's header
        // beyond a round size) is not worth a zeroed 2 MiB page.
        madvise(block, size / kHugePage * kHugePage, MADV_HUGEPAGE);
        return static_cast<char *>(block);
    }
    // A zero-byte request still gives a block, so that empty data works.
    return static_cast<char *>(std::malloc(size ? size : 1));
}

// The caller's pointer is cleared, so a second call on the same variable does nothing.
void TypUtilsUnix::MyDisposeptr(char **block, uint32_t)
{
    if (!block)
        return;
    std::free(*block);
    *block = nullptr;
}

// The ranges may overlap. With a count of 0 the pointers are not touched.
void TypUtilsUnix::MyBlockMove(const void *source, void *destination, uint64_t count)
{
    if (count)
        std::memmove(destination, source, count);
}

// The handle is returned unopened and belongs to the caller. Its path is fixed here: a later
// SetKeyFolderPath does not change it.
TypFileRef *TypUtilsUnix::GetFileRefForKeyName(const char *fileName)
{
    auto *file = new TypFileRefUnix;
    file->InitCreate(this);
    file->fPath = quorvane::KeyFilePath(fKeyFolderPath, fileName ? fileName : "");
    return file;
}

// `out` must hold the suffix and its terminating zero, which the + 1 copies.
void TypUtilsUnix::GetYearAsText(char *out)
{
    std::string suffix = QorYearSuffix();
    std::memcpy(out, suffix.c_str(), suffix.size() + 1);
}

void TypUtilsUnix::SetKeyFolderPath(const char *path)
{
    fKeyFolderPath = path ? path : "";
}

void TypUtilsUnix::GetNewMessageID(const char *data, uint32_t length, char *out)
{
    if (!data || !out)
        return;
    GetNewMessageIDOf(std::string_view(data, length), {}, {}, out);
}

// The ID is the SHA-1 over the pieces and the local time, as 40 hexadecimal digits, so `out` needs
// 41 bytes. It is the empty string when hashing fails.
void TypUtilsUnix::GetNewMessageIDOf(std::string_view first, std::string_view second, std::string_view third, char *out)
{
    std::tm t = quorvane::EngineLocalTime();
    // Raw tm fields without padding: 5 March 2024, 09:07:02 gives "12425972" (year 124, month 2,
    // then 5, 9, 7, 2).
    char digits[80];
    int n = std::snprintf(digits, sizeof digits, "%d%d%d%d%d%d", t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min,
                          t.tm_sec);
    unsigned char digest[quorvane::kSha1Size];
    if (!quorvane::Sha1({first, second, third, std::string_view(digits, static_cast<size_t>(n))}, digest)) {
        out[0] = 0;
        return;
    }
    Hexadecimalise(reinterpret_cast<const char *>(digest), 20, out);
}

// `out` needs 2 * count + 1 bytes.
char *TypUtilsUnix::Hexadecimalise(const char *data, int64_t count, char *out)
{
    char *o = out;
    for (int64_t i = 0; i < count; ++i, o += 2)
        MySignCharToHex(data[i], o);
    *o = 0;
    return out;
}

void TypUtilsUnix::MySignCharToHex(char byte, char *out)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    // Without the unsigned form a byte from 0x80 up could be negative, and the shift would index
    // outside the table. 0xA7 gives 'A' and '7'.
    unsigned char b = static_cast<unsigned char>(byte);
    out[0] = kHex[b >> 4];
    out[1] = kHex[b & 15];
}

void TypUtilsUnix::GetTimeStamp(char *out)
{
    std::tm t = quorvane::EngineLocalTime();
    std::snprintf(out, 64, "%d-%.2d-%.2d %.2d:%.2d:%.2d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                  t.tm_min, t.tm_sec);
}

// ===========================================================================
// TypFileRefUnix

int32_t TypFileRefUnix::InitCreate(TypUtils *utils)
{
    fUtils = utils;
    fOpen = 0;
    fStream = nullptr;
    return 0;
}

int32_t TypFileRefUnix::MacOStoPrivateError(int16_t result)
{
    if (result == 0 || result == kQorErrMissing)
        return result;
    return kQorErrFailure;
}

// A handle that is already open reports success and keeps its first mode and position, whatever
// mode is asked for now. Read-write needs an existing file; create empties one that exists.
int32_t TypFileRefUnix::OpenDF(int32_t mode)
{
    if (fOpen)
        return 0;
    const char *how = nullptr;
    switch (mode) {
    case kOpenReadWrite:
        how = "r+b";
        break;
    case kOpenReadOnly:
        how = "rb";
        break;
    case kOpenCreate:
        how = "w+b";
        break;
    default:
        return MacOStoPrivateError(kQorErrFailure);
    }
    fStream = std::fopen(fPath.c_str(), how);
    if (!fStream)
        return MacOStoPrivateError(kQorErrFailure);
    // Unbuffered: the engine reads and writes whole headers and runs of
    // key or file bytes, so a stream buffer would only add a copy, and a
    // seek would refill it with bytes that are never read.
    std::setvbuf(fStream, nullptr, _IONBF, 0);
    fOpen = 1;
    return 0;
}

int32_t TypFileRefUnix::GetLength(int64_t *length)
{
    if (!fOpen)
        return MacOStoPrivateError(kQorErrFailure);
    // This moves the position to the end of the file, so SetFilePos has to come before the next
    // read.
    if (fseeko(fStream, 0, SEEK_END) != 0)
        return MacOStoPrivateError(kQorErrFailure);
    off_t end = ftello(fStream);
    if (end < 0)
        return MacOStoPrivateError(kQorErrFailure);
    *length = end;
    return 0;
}

int32_t TypFileRefUnix::SetFilePos(uint64_t position)
{
    // off_t is signed, so a larger position would turn negative in the cast.
    if (!fOpen || position > static_cast<uint64_t>(INT64_MAX))
        return MacOStoPrivateError(kQorErrFailure);
    return MacOStoPrivateError(fseeko(fStream, static_cast<off_t>(position), SEEK_SET) == 0 ? kQorOK : kQorErrFailure);
}

int32_t TypFileRefUnix::Read(void *buffer, uint64_t count)
{
    if (!fOpen)
        return MacOStoPrivateError(kQorErrFailure);
    if (count == 0)
        return 0;
    // A short read is a failure, although the buffer may already be partly filled.
    return MacOStoPrivateError(std::fread(buffer, 1, count, fStream) == count ? kQorOK : kQorErrFailure);
}

// Reads and writes share one position, and stdio wants a SetFilePos between a read and a following
// write.
int32_t TypFileRefUnix::Write(const void *buffer, uint64_t count)
{
    if (!fOpen)
        return MacOStoPrivateError(kQorErrFailure);
    if (count == 0)
        return 0;
    return MacOStoPrivateError(std::fwrite(buffer, 1, count, fStream) == count ? kQorOK : kQorErrFailure);
}

int32_t TypFileRefUnix::CloseDF()
{
    int result = 0;
    if (fOpen)
        result = std::fclose(fStream);
    // The handle counts as closed even when fclose fails, since the stream may not be used again
    // either way. Closing an unopened handle succeeds.
    fOpen = 0;
    fStream = nullptr;
    return MacOStoPrivateError(result == 0 ? kQorOK : kQorErrFailure);
}

int32_t TypFileRefUnix::Exists()
{
    std::FILE *f = std::fopen(fPath.c_str(), "rb");
    if (!f)
        return MacOStoPrivateError(kQorErrFailure);
    std::fclose(f);
    return 0;
}

int32_t TypFileRefUnix::Delete()
{
    // Removing a file depends on the folder's permissions, so this opening tests the file's own;
    // "r+b" neither creates nor empties it.
    std::FILE *f = std::fopen(fPath.c_str(), "r+b");
    if (!f)
        return 0;  // missing or not writable: nothing to remove
    std::fclose(f);
    return MacOStoPrivateError(std::remove(fPath.c_str()) == 0 ? kQorOK : kQorErrFailure);
}

int32_t TypFileRefUnix::IsOpend()
{
    return fOpen ? 0 : kQorErrNotOpen;
}

// Waits until the lock is free, starting again when a signal interrupts. The lock is advisory and
// belongs to this opening of the file, so a second handle on the same path waits too.
int32_t TypFileRefUnix::LockExclusive()
{
    if (!fOpen)
        return MacOStoPrivateError(kQorErrFailure);
    int fd = fileno(fStream);
    int rc;
    do {
        rc = flock(fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    return MacOStoPrivateError(rc == 0 ? kQorOK : kQorErrFailure);
}

int32_t TypFileRefUnix::Flush()
{
    if (!fOpen)
        return MacOStoPrivateError(kQorErrFailure);
    return MacOStoPrivateError(std::fflush(fStream) == 0 ? kQorOK : kQorErrFailure);
}

int32_t TypFileRefUnix::Sync()
{
    if (!fOpen)
        return MacOStoPrivateError(kQorErrFailure);
    // fsync only covers what the system has already received, so the stream is flushed first.
    if (std::fflush(fStream) != 0)
        return MacOStoPrivateError(kQorErrFailure);
    return MacOStoPrivateError(fsync(fileno(fStream)) == 0 ? kQorOK : kQorErrFailure);
}

TypFileRefUnix::~TypFileRefUnix()
{
    // Kill does not close the stream; a handle deleted while open must not leak it.
    if (fOpen && fStream)
        std::fclose(fStream);
}

// ===========================================================================
// MD5 in the RFC 1321 context form, over Mbed TLS.

namespace {

// The context counts bits, low word first, while the library counts bytes. Counts {0, 1} are 2^32
// bits, so the total becomes 0x20000000 bytes. The library also finds its place in the 64-byte
// buffer from this total.
void LoadContext(const MD5_CTX *from, mbedtls_md5_context *to)
{
    mbedtls_md5_init(to);
    uint64_t bits = (static_cast<uint64_t>(from->count[1]) << 32) | from->count[0];
    uint64_t bytes = bits >> 3;
    to->total[0] = static_cast<uint32_t>(bytes);
    to->total[1] = static_cast<uint32_t>(bytes >> 32);
    std::memcpy(to->state, from->state, sizeof to->state);
    std::memcpy(to->buffer, from->buffer, sizeof to->buffer);
}

void StoreContext(const mbedtls_md5_context *from, MD5_CTX *to)
{
    uint64_t bytes = (static_cast<uint64_t>(from->total[1]) << 32) | from->total[0];
    uint64_t bits = bytes << 3;
    to->count[0] = static_cast<uint32_t>(bits);
    to->count[1] = static_cast<uint32_t>(bits >> 32);
    std::memcpy(to->state, from->state, sizeof to->state);
    std::memcpy(to->buffer, from->buffer, sizeof to->buffer);
}

}  // namespace

void MD5Init(MD5_CTX *context)
{
    mbedtls_md5_context md5;
    mbedtls_md5_init(&md5);
    mbedtls_md5_starts_ret(&md5);
    std::memset(context, 0, sizeof *context);
    StoreContext(&md5, context);
    mbedtls_md5_free(&md5);
}

void MD5Update(MD5_CTX *context, const unsigned char *input, unsigned int inputLength)
{
    mbedtls_md5_context md5;
    LoadContext(context, &md5);
    mbedtls_md5_update_ret(&md5, input, inputLength);
    StoreContext(&md5, context);
    mbedtls_md5_free(&md5);
}

// The cleared context is not a valid starting state: MD5Init must run before it takes another
// message.
void MD5Final(unsigned char digest[16], MD5_CTX *context)
{
    mbedtls_md5_context md5;
    LoadContext(context, &md5);
    mbedtls_md5_finish_ret(&md5, digest);
    mbedtls_md5_free(&md5);
    // The reference form clears the context once the digest is out.
    std::memset(context, 0, sizeof *context);
}
