// The engine's core classes: key header, file handle base, utility object,
// key-stream cipher and text armour.
//
// Conventions:
// - Every operation that can fail returns an int32_t status: 0 for success,
//   a negative code otherwise (-1 file access, -4 damaged input, -5 missing
//   key, -6 key version, -7 memory or size, -8 key offset or length, ...).
// - Blocks handed out by the engine are made by TypUtils::MyNewPtr and are
//   given back with TypUtils::MyDisposeptr of the same utility object.
// - Lengths are unsigned 32-bit on the interfaces and computed in 64 bits
//   inside; a size that would not fit in 32 bits is refused with -7 before
//   anything is allocated.
// - Objects are created, initialised with InitCreate, used, released with
//   Kill and deleted by their creator; nothing lives from one call to the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "qorvstatus.h"

// ---------------------------------------------------------------------------
// Key header: the first 224 bytes of a key file and of every key-stream layer.
// Integers are big-endian in files and layers, host order in memory.

inline constexpr uint32_t kKeyHeaderSize = 224;
inline constexpr uint32_t kKeyIdSize = 32;
inline constexpr uint32_t kKeyNameSize = 40;
inline constexpr int32_t kKeyNameReadLimit = 63;  // readers accept lenname up to 63
inline constexpr int32_t kFirstKeyYear = 2010;

struct TypKeyHeader {
    int32_t KeyVersion;
    int32_t Year;
    int32_t lenid;
    char ID[kKeyIdSize];
    int32_t lenname;
    char Name[kKeyNameSize];
    int32_t lenkey;
    int32_t offset;
    int32_t nummessage;
    uint32_t crc;
    int32_t reserved[30];
};
static_assert(sizeof(TypKeyHeader) == kKeyHeaderSize);
static_assert(offsetof(TypKeyHeader, Name) == 48);
static_assert(offsetof(TypKeyHeader, lenkey) == 88);
static_assert(offsetof(TypKeyHeader, crc) == 100);
static_assert(offsetof(TypKeyHeader, reserved) == 104);

// Open modes of TypFileRef::OpenDF.
inline constexpr int32_t kOpenReadWrite = 0;  // existing file, read and write
inline constexpr int32_t kOpenReadOnly = 1;   // existing file, read only
inline constexpr int32_t kOpenCreate = 2;     // created or emptied, read and write

class TypUtils;

// ---------------------------------------------------------------------------
// The engine's file handle. This base does nothing (every operation gives 0);
// TypFileRefUnix (cryptounix.h) is the real one. The creator sets fPath
// right after InitCreate.
class TypFileRef {
public:
    TypFileRef() = default;
    TypFileRef(const TypFileRef &) = delete;
    TypFileRef &operator=(const TypFileRef &) = delete;

    virtual int32_t InitCreate(TypUtils *utils);
    virtual int32_t Kill();
    virtual int32_t OpenDF(int32_t mode);
    virtual int32_t GetLength(int64_t *length);
    virtual int32_t SetFilePos(uint64_t position);
    virtual int32_t SetEOF(uint64_t position);
    virtual int32_t Read(void *buffer, uint64_t count);
    virtual int32_t Write(const void *buffer, uint64_t count);
    virtual int32_t CloseDF();
    virtual int32_t Exists();
    virtual int32_t Delete();
    virtual int32_t IsOpend();
    // Key files: an exclusive lock on the open file, held until CloseDF, and
    // a flush of written data down to the storage.
    virtual int32_t LockExclusive();
    virtual int32_t Sync();
    // Written data handed to the system (readable by other handles), not yet synced.
    virtual int32_t Flush();
    virtual ~TypFileRef();

    TypUtils *fUtils = nullptr;  // not owned
    std::string fPath;
};

// ---------------------------------------------------------------------------
// The engine utility object. Platform operations are empty here; only
// TypUtilsUnix (cryptounix.h) is ever created.
class TypUtils {
public:
    TypUtils() = default;
    TypUtils(const TypUtils &) = delete;
    TypUtils &operator=(const TypUtils &) = delete;

    virtual int32_t InitCreate(const char *unused);
    // A block of `size` bytes, every byte a space; nullptr when memory is
    // exhausted. A size of 0 gives a usable (empty) block.
    virtual char *MyNewPtr(uint32_t size);
    // Frees *block and sets it to nullptr; a null address is ignored.
    virtual void MyDisposeptr(char **block, uint32_t size);
    virtual void MyBlockMove(const void *source, void *destination, uint64_t count);
    // Decimal text of the number into `text` (at least 12 bytes).
    virtual void MyNumToString(int32_t number, char *text);
    // A new closed handle for key folder path + "Clefs/" + fileName.
    virtual TypFileRef *GetFileRefForKeyName(const char *fileName);
    // Copies `count` bytes at *position into destination (or skips them when
    // destination is null) and advances *position; nothing happens when the
    // bytes are not all inside the data. Returns *position.
    virtual uint64_t MyExtractFromPtr(const char *data, uint64_t dataLength, char *destination, uint64_t count,
                                      uint64_t *position);
    // Mode 1 copies `count` bytes to buffer + *position; every mode adds
    // `count` to *position (mode 0 measures a layout, mode 1 writes it).
    virtual void MyAppendToPtr(const void *source, uint64_t count, char *buffer, uint64_t *position, int32_t mode);
    // The key file a header (host order) names, or nullptr. The name comes
    // from received data and is reduced to a plain file name.
    virtual TypFileRef *GetKeyFileRef(TypKeyHeader *header);
    virtual void PushqorlongHexaAtAddress(uint32_t value, char **writePointer);
    virtual uint32_t PopHexaFromAddress(const char **readPointer);
    // Byte search in the first `length` bytes; -1 when absent. An empty part
    // is found at 0 (from the start) or at `length` (from the end).
    virtual int64_t FindSubString(const char *data, uint64_t length, const char *part);
    virtual int64_t FindSubStringFromEnd(const char *data, uint64_t length, const char *part);
    virtual void swapqorlong(int32_t *value);
    virtual void swapUnsignedqorlong(uint32_t *value);
    virtual void swapshort(int16_t *value);
    // Windows-1252 to Mac OS Roman with LF to CR, in place.
    virtual int32_t FiltrerTexte(char *buffer, uint32_t length);
    // The same filter from `in` into `out` (length bytes each; they may be the same).
    void FiltrerTexteInto(const char *in, uint32_t length, char *out);
    // Mac OS Roman to Windows-1252 with CR to LF, into a new block that
    // replaces *buffer.
    virtual int32_t FiltrerTexteInverse(char **buffer, uint32_t *length);
    // The same filter from `in` into `out` (length bytes each; they may be the same).
    void FiltrerTexteInverseInto(const char *in, uint32_t length, char *out);
    virtual const char *GetEOLCar();
    virtual int32_t ShouldSwapBytes();
    virtual char *MyNewPtrRef(uint32_t size);
    virtual char *RetrievePtr(char *block);
    virtual void DeletePtrRef(char **block);
    // A block like MyNewPtr's but left unfilled, for callers that write every
    // byte of it; given back with MyDisposeptr.
    virtual char *MyNewPtrUnfilled(uint32_t size);
    virtual ~TypUtils();

    int32_t Kill();
    // The key name of a header (host order) into `out` (at least 64 bytes).
    void GetKeyNameFromKeyHeader(const TypKeyHeader *header, char *out);

    // Key header and CRC-32.
    uint32_t Reflect(uint32_t value, int32_t count);
    void Init_CRC32_Table();
    uint32_t Get_CRC(const void *data, uint64_t length);
    int32_t SetCRC(TypFileRef *file, uint32_t value);
    void ConvertHeaderForLocalOS(TypKeyHeader *header);
    int32_t VerifyCRC(TypFileRef *file, uint32_t *stored, uint32_t *computed);

    // Plain message: marker pairs, destination block, body cut.
    void GetParam(const char *data, uint32_t length, const char *name, char *value);
    int32_t ExistParam(const char *data, uint32_t length, const char *name);
    int32_t RemoveParamFromMessage(const char *data, uint32_t length, char **result, uint32_t *resultLength);
    int32_t GetAllParamFromMessage(const char *data, uint32_t length, char **result, uint32_t *resultLength);
    int32_t AddDestToMessage(const char *data, uint32_t length, char **result, uint32_t *resultLength, const char *to,
                             const char *cc, const char *bcc);
    int32_t AddParamToMessage(const char *data, uint32_t length, char **result, uint32_t *resultLength,
                              const char *text);

    char fEOL[2] = {'\n', 0};
    uint32_t fCRCTable[256] = {};
};

// Largest value GetParam hands out (its caller's buffer holds 250 bytes).
inline constexpr uint32_t kParamValueMax = 249;

// ---------------------------------------------------------------------------
// Raw key-stream helpers, shared by every cipher of the engine.

// out[i] = in[i] XOR key[(start + i) % keyLength] for i < count, by machine
// words over contiguous runs of the key. in and out may be the same buffer.
// keyLength must be at least 1 and start below keyLength.
void QorXorKeyStream(const char *in, char *out, uint64_t count, const char *key, uint32_t keyLength, uint32_t start);

// The key bytes a key walk read for one layer: stream byte i is
// key[(start + i) % keyLength] (no key is needed for an empty stream).
struct TypKeyStreamView {
    const char *key = nullptr;
    uint32_t keyLength = 0;
    uint32_t start = 0;
};

// Two layers in one pass: out[i] = in[i] XOR byte (aFrom + i) of stream a
// XOR byte (bFrom + i) of stream b, for i < count. in and out may be the
// same buffer; both streams must hold the bytes asked for.
void QorXorTwoKeyStreams(const char *in, char *out, uint64_t count, const TypKeyStreamView &a, uint64_t aFrom,
                         const TypKeyStreamView &b, uint64_t bFrom);

// Data from this length on has its key header synced beside the XOR.
inline constexpr uint64_t kQorSyncBesideXor = 4u << 20;

// ---------------------------------------------------------------------------
// The key-stream cipher: one layer = the key file's header (big-endian)
// followed by the data XOR-ed with the key bytes from the header's offset on.
class TypCrypto {
public:
    TypCrypto() = default;
    TypCrypto(const TypCrypto &) = delete;
    TypCrypto &operator=(const TypCrypto &) = delete;

    virtual int32_t InitCreate(TypUtils *utils);
    virtual int32_t Kill();
    // A placeholder kept for the interface: ignores its data.
    virtual int32_t DecrypterPJ(const char *data, uint32_t length, char **result, uint32_t *resultLength, char *text);
    // Fills buffer with the key header (big-endian) and `count` key bytes.
    // Encrypting (non-zero): from the key file's own offset, and the key
    // header is written back advanced. Decrypting: from startOffset, read only.
    virtual int32_t GetLinearKey(char *buffer, uint32_t count, TypFileRef *keyFile, int32_t startOffset,
                                 long encrypting);
    // Applies one layer: *result = new block of length + 224 bytes.
    virtual int32_t Crypt(const char *data, uint32_t length, char **result, uint32_t *resultLength,
                          TypFileRef *keyFile);
    // Removes one layer, with the key file its header names. The layer's
    // header is left in host order in the caller's buffer.
    virtual int32_t UnCrypt(char *layer, uint32_t length, char **result, uint32_t *resultLength);
    virtual int32_t GetKeyKeyHeader(TypKeyHeader *header, TypFileRef *keyFile);
    virtual void ConvertHeaderForLocalOS(TypKeyHeader *header);
    virtual void ConvertHeaderToStandard(TypKeyHeader *header);
    // The key comment line of a key file into `line` (at least 107 bytes).
    virtual int32_t GetKeyComment(char *line, TypFileRef *keyFile);
    // The same line for a key header in host order (as a walk leaves it).
    void KeyCommentOf(const TypKeyHeader &header, char *line);
    // The key name a layer's header names into `name` (at least 41 bytes).
    virtual int32_t GetCryptedFor(char *layer, uint32_t length, char *name);
    virtual ~TypCrypto();

    TypUtils *fUtils = nullptr;  // not owned

    // What a walk over a key file found: its header and the key bytes needed.
    struct KeyWalk {
        explicit KeyWalk(TypUtils *u) : utils(u) {}
        ~KeyWalk();
        KeyWalk(const KeyWalk &) = delete;
        KeyWalk &operator=(const KeyWalk &) = delete;

        TypUtils *utils;
        TypKeyHeader header{};  // host order, stored offset; new message count when encrypting
        bool headerRead = false;
        char *key = nullptr;  // owned; key stream byte i is key[(keyStart + i) % keyLength]
        uint32_t keyLength = 0;
        uint32_t keyStart = 0;

        // A walk over much data may leave the sync and close of the advanced
        // header to a thread of its own, which runs while the data is XOR-ed;
        // FinishSync waits for it and gives its status. With syncAtOnce the
        // deferred sync is made before the walk returns (for little data a
        // thread costs more than it saves), its status still kept for
        // FinishSync.
        bool deferSync = false;
        bool syncAtOnce = false;
        std::thread syncer;
        int32_t syncStatus = 0;  // where the thread puts its status
        int32_t FinishSync();
        TypKeyStreamView Stream() const { return {key, keyLength, keyStart}; }
    };
    // The key walk (key header, limits, key bytes from the start offset on
    // for `count` data bytes); encrypting, the advanced header is written
    // and synced (or left syncing when walk.deferSync asks for it).
    int32_t WalkKey(TypFileRef *keyFile, bool encrypting, int32_t startOffset, uint64_t count, KeyWalk &walk);

private:
    int32_t PutLayer(const char *data, uint32_t length, char *out, TypFileRef *keyFile, TypKeyHeader *header,
                     bool *headerRead);
    int32_t TakeLayerOff(const char *layer, uint32_t length, TypKeyHeader *header,
                         const std::function<char *()> &target);
};

class TypCryptoUnix : public TypCrypto {};

inline constexpr uint32_t kKeyCommentSize = 107;

// ---------------------------------------------------------------------------
// Text armour: bytes to lines of printable symbols between "#BINASCII1#" and
// "#ENDBINASCII1#", with the length in front and a checksum behind.

// The 64 symbols; a symbol's value is its position. Holds the hexadecimal
// digits and none of < > & # blank or quotes.
inline constexpr char kSafe[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-_";
static_assert(sizeof(kSafe) == 65);

// Length of the armour text of `length` data bytes.
uint64_t QorArmourTextLength(uint64_t length);
// Writes the armour text of the data at out, which holds QorArmourTextLength bytes.
void QorWriteArmour(TypUtils &utils, const char *data, uint32_t length, char *out);

// The same armour written in parts, for bytes that are made as they are
// coded: QorArmourGroups codes whole groups of three bytes at their place
// in the armour text at out (parts may come in any order, each group
// once), and QorArmourEnd then writes the length field, the last partial
// group, the checksum and the end marker, and gives the text's length
// (QorArmourTextLength of the data's length).
//
// `bytes` gives `count` bytes of the data from `from` on: a pointer to
// them, or to `scratch` (room for count bytes) after writing them there.
// It is called for runs of at most kQorArmourRun bytes, from two threads
// at once when `twoThreads` is set.
using QorArmourBytes = std::function<const char *(uint64_t from, uint64_t count, char *scratch)>;
inline constexpr uint64_t kQorArmourRun = 48u << 10;
// Data from this length on is worth coding on two threads.
inline constexpr uint64_t kQorArmourTwoThreadsFrom = 2u << 20;
// Groups [fromGroup, toGroup); gives the XOR of their bytes.
uint8_t QorArmourGroups(const QorArmourBytes &bytes, uint64_t fromGroup, uint64_t toGroup, bool twoThreads, char *out);
// fold: the XOR of every byte of the whole groups (QorArmourGroups' results).
uint64_t QorArmourEnd(TypUtils &utils, const QorArmourBytes &bytes, uint32_t length, uint8_t fold, char *out);

class TypBinASCII {
public:
    TypBinASCII() = default;
    TypBinASCII(const TypBinASCII &) = delete;
    TypBinASCII &operator=(const TypBinASCII &) = delete;

    virtual int32_t InitCreate(TypUtils *utils);
    // The armour text of the data in a new block (not NUL-terminated).
    virtual int32_t BinToASCII(const char *data, uint32_t length, char **text, uint32_t *textLength);
    // Decodes the first armour of the text: 0, -3 (checksum differs; the
    // bytes are handed out all the same) or -4 (no data).
    virtual int32_t ASCIIToBin(const char *text, uint32_t textLength, char **data, uint32_t *dataLength);
    virtual int32_t Kill();
    virtual ~TypBinASCII();

    TypUtils *fUtils = nullptr;  // not owned
};

namespace quorvane {

// Decodes the first armour of the text as TypBinASCII::ASCIIToBin does
// (same statuses; the bytes are handed out with 0 and -3): its first
// min(length, headLength) bytes go to head, the others to a new block at
// *rest, which has one byte more than they take. *length: the data's
// whole length.
int32_t ReadArmour(TypUtils &utils, const char *text, uint32_t textLength, char *head, uint32_t headLength, char **rest,
                   uint32_t *length);

// How ReadWholeFile places the file and what it answers for each failure.
struct WholeFileRead {
    uint32_t before = 0;                   // free bytes in front of the file's bytes
    uint32_t after = 0;                    // free bytes behind them
    uint64_t minimum = 0;                  // a shorter file gives shortError
    uint64_t maximum = UINT32_MAX;         // file + free bytes beyond it give tooLongError
    int32_t lengthError = kQorErrFailure;  // the length cannot be had
    int32_t shortError = kQorErrFailure;
    int32_t tooLongError = kQorErrMemory;
    int32_t readError = kQorErrFailure;  // positioning or reading failed
    // Told the outcome of measuring the file and its length (0 on failure).
    std::function<void(int32_t status, int64_t length)> measured;
};

// Reads the whole of an open file into a new block of before + length +
// after bytes (*length: the file's length). On failure *block is nullptr.
// The file stays open.
int32_t ReadWholeFile(TypUtils &utils, TypFileRef &file, const WholeFileRead &how, char **block, uint64_t *length);

}  // namespace quorvane
