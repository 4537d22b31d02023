// Attachments: the attachment container "QORV-200" (sender, recipients and
// up to 1000 files in one byte sequence, integers big-endian) and the
// encrypted attachment file (that container under the binary cipher's two
// key layers), made from files on disk and taken apart into a folder.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "crypto.h"
#include "qorvexport.h"

inline constexpr char kPJMagic[] = "QORV-200";
inline constexpr uint32_t kPJMagicSize = 8;
inline constexpr uint32_t kPJMagicSearch = 72;  // the magic lies wholly in the first 72 bytes
inline constexpr int32_t kPJMaxEntries = 1000;
inline constexpr uint32_t kPJSenderSize = 64;  // a text of at most 63 bytes and zeros
inline constexpr int32_t kPJRecipientsMax = 9999;
inline constexpr uint32_t kPJInfoSize = 48;
inline constexpr int32_t kPJFormatPlain = 1;
inline constexpr int32_t kPJFormatCompressed = 2;  // refused by this engine
inline constexpr uint64_t kPJFileMax = 199999999;  // longest encrypted attachment file read
inline constexpr uint32_t kPJNameMax = 200;        // extracted names are cut to this

// A four-character code as the 32-bit value whose most significant byte is
// its first character.
constexpr uint32_t QorFourCharCode(const char (&code)[5])
{
    return (static_cast<uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
           (static_cast<uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
           static_cast<uint32_t>(static_cast<unsigned char>(code[3]));
}

// The information block of one packed file: its fields in the order of the
// 48-byte form (the padding places are written as zeros and skipped).
// Only the data size is read back; the rest is written as zero, with file
// type and creator "????".
struct TypInfo {
    int16_t fReserved1;
    int16_t fReserved2;
    int16_t fReserved3;
    int32_t fReserved4;  // at 8, after 2 bytes of padding
    int16_t fReserved5;
    int16_t fReserved6;
    int16_t fReserved7;
    int32_t fReserved8;  // at 20, after 2 bytes of padding
    uint32_t fFileType;
    uint32_t fCreator;
    int32_t fReserved9;
    int32_t fReserved10;
    int32_t fDataSize;
    int32_t fReserved11;
};
static_assert(sizeof(TypInfo) == kPJInfoSize);
static_assert(offsetof(TypInfo, fReserved4) == 8 && offsetof(TypInfo, fReserved8) == 20);
static_assert(offsetof(TypInfo, fFileType) == 24 && offsetof(TypInfo, fDataSize) == 40);

// An attachment container in memory. Entries own their data and name.
class TypPieceJointe {
public:
    TypPieceJointe() = default;
    TypPieceJointe(const TypPieceJointe &) = delete;
    TypPieceJointe &operator=(const TypPieceJointe &) = delete;

    // As InitCreate; the format is not used (this engine writes format 1).
    virtual int32_t InitCreate2(TypUtils *utils, int32_t format);
    // At most 63 bytes are kept; the rest of the field stays zero.
    virtual void SetExpediteur(const char *sender);
    // The sender text into `out` (at least 65 bytes).
    virtual void GetExpediteur(char *out);
    // 0, or -1 for a text longer than 9999 bytes (the recipients stay as they were).
    virtual int32_t SetDestinataire(const char *recipients);
    // Appends an entry: a copy of the block (its data size set to `length`),
    // the data (the container owns it from here, also when the call fails)
    // and a copy of the name. -16 in format 2 (the data is dropped), -73 when
    // the container is full, -7 without memory, -1 for a negative length.
    virtual int32_t AddBlock(const TypInfo *info, char *data, int32_t length, const char *name);
    // Fills the container from serialised bytes. 0 also when nothing is
    // recognised (no magic in the first 72 bytes, recipients length out of
    // range, no entries) or when the bytes do not hold together (a length
    // or count that runs past the data, more than 1000 entries): then no
    // entry is loaded. -16 for a format 2 container with entries (loaded),
    // -7 without memory (nothing loaded).
    virtual int32_t LoadStruct(const char *data, uint32_t length);
    // The serialised container in a new block the caller frees with the
    // utility object. -7 when it cannot be had (too long for 32 bits, or no
    // memory); *buffer is then nullptr.
    virtual int32_t GetStruct(char **buffer, uint32_t *length);
    // Frees every entry's name and data.
    virtual int32_t Kill();
    virtual int32_t GetNbFiles();
    // The data of entry `index` (still owned by the container) and its
    // length; -1 and nothing set for an index outside 0 to count - 1.
    virtual int32_t GetDataN(int32_t index, char **data, int32_t *length);
    virtual void InternalFillInfoFromBuffer(const char *buffer, TypInfo *info);
    virtual void InternalFillBufferFromInfo(const TypInfo *info, char *buffer);
    // Host order to big-endian and back (the same operation).
    virtual void SwapInfoBlock(TypInfo *info);
    // Keeps the utility object; format 1, empty sender and recipients, no entries.
    virtual int32_t InitCreate(TypUtils *utils);
    virtual ~TypPieceJointe();

    int32_t GetFormat() const { return fFormat; }
    const char *GetDestinataire() const { return fRecipients; }
    // Name and information block (host order) of an entry, nullptr outside the range.
    const char *GetNameN(int32_t index) const;
    const TypInfo *GetInfoN(int32_t index) const;

    // For large files, which are then copied once only:
    // - an entry of `length` bytes whose data the caller writes into the
    //   serialised form itself, at GetDataPositionN (statuses of AddBlock);
    int32_t AddBlockReserved(const TypInfo *info, int32_t length, const char *name);
    // - GetStruct into a block with `room` free bytes in front of the
    //   container (*length: the container's length, without the room);
    int32_t GetStructAfter(uint32_t room, char **block, uint32_t *length);
    // - where an entry's data starts in the serialised form (after GetStruct);
    uint64_t GetDataPositionN(int32_t index) const;
    // - the serialised form with the reserved entries' data left out
    //   (*length: the whole form's length; entry i's data belongs at
    //   GetDataPositionN(i) of it), for writing it out piece by piece;
    int32_t GetStructWithoutReserved(std::string *bytes, uint32_t *length);
    // - LoadStruct from a serialised form of `length` bytes that `read`
    //   gives piece by piece (read(position, destination, count) copies
    //   bytes that lie wholly inside it; false when they cannot be had):
    //   the entries get no data, only its place (GetDataPositionN) and
    //   length, for reading it from the source later.
    using ReadAt = std::function<bool(uint64_t position, char *destination, uint64_t count)>;
    int32_t LoadStructFrom(uint64_t length, const ReadAt &read);

private:
    enum class LoadMode { Copy, Place };
    void Serialise(char *buffer, uint64_t *position, int32_t mode, bool leaveOutReserved);
    int32_t LoadFrom(uint64_t length, const ReadAt &read, LoadMode mode);

    int32_t fFormat = kPJFormatPlain;
    char fSender[kPJSenderSize] = {};
    char fRecipients[kPJRecipientsMax + 1] = {};
    int32_t fCount = 0;
    TypUtils *fUtils = nullptr;  // not owned
    char *fData[kPJMaxEntries] = {};
    bool fOwnsData[kPJMaxEntries] = {};
    uint64_t fDataPosition[kPJMaxEntries] = {};
    int32_t fDataLength[kPJMaxEntries] = {};
    char *fName[kPJMaxEntries] = {};
    TypInfo fInfo[kPJMaxEntries] = {};
};

// --- Entry points ------------------------------------------------------------
// Paths and texts are NUL-terminated. The key folder path is the folder that
// holds "Clefs", ending with "/". Diagnostics go to standard output only
// when verbose is exactly 1.

// Packs the files of sourceList (paths separated by "|") with userName as
// sender and the recipients text into a container, encrypts it with the
// master key and the key userName of the current year, and writes it to
// destPath. format only chooses a verbose line (nothing is compressed).
QORV_EXPORT int QORCrypterPieceJointe2(const char *sourceList, const char *destPath, const char *userName,
                                       const char *keyFolderPath, const char *recipients, long format, long verbose);
// QORCrypterPieceJointe2 with empty recipients.
QORV_EXPORT int QORCrypterPieceJointe(const char *sourceList, const char *destPath, const char *userName,
                                      const char *keyFolderPath, long format, long verbose);
// Decrypts the encrypted attachment file at sourcePath and writes its files
// into the folder destFolderPath (given with its final "/").
QORV_EXPORT int QORDecrypterPJ(const char *sourcePath, const char *destFolderPath, const char *keyFolderPath,
                               long verbose);
// Writes every entry of a loaded container into destFolderPath, each under
// its plain file name (cut to 200 bytes); stops at the first failure. An
// existing file of an entry's name that this process may not write
// (enginefiles.h, MayWrite) is left as it is, and that entry fails with -13.
QORV_EXPORT int QORExtractFiles(TypPieceJointe *container, const char *destFolderPath, TypUtils *utils, long verbose);
// result = the text after the last "/" at a position from 1 on, or the whole
// path when there is none or it is the last character (result holds at
// least strlen(path) + 1 bytes).
QORV_EXPORT void QORGetFichierNameFromFullPath(char *result, const char *path);
// result = the text after the last "." at a position from 1 on, or "" (result
// holds at least strlen(name) + 1 bytes).
QORV_EXPORT void QORGetExtension(const char *name, char *result);
