#include "cryptopj.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include "cryptinterface2.h"
#include "cryptounix.h"
#include "enginefiles.h"
#include "entrycommon.h"
#include "qorvstatus.h"

using quorvane::Print;
using quorvane::Str;
using quorvane::kQorErrFailure;
using quorvane::kQorErrMemory;
using quorvane::kQorErrCreate;
using quorvane::kQorErrCompressed;
using quorvane::kQorErrRead;
using quorvane::kQorErrWrite;
using quorvane::kQorErrMissing;
using quorvane::kQorErrTooLong;
using quorvane::kQorErrNoEntries;

namespace {

constexpr uint32_t kSourceEntryMax = 1023;  // characters kept of one listed path
constexpr uint64_t kContainerFixed = kPJMagicSize + 4 + kPJSenderSize + 4 + 4 + 4;  // 88 with no entry
constexpr uint64_t kEntryFixed = kPJInfoSize + 4;                                   // block and name length
constexpr uint64_t kLayers = 2 * kKeyHeaderSize;

// Sequential reads of serialised bytes: a field is taken only when it lies
// wholly inside the data; otherwise nothing moves and the read fails.
class Reader {
public:
    Reader(TypUtils &utils, const TypPieceJointe::ReadAt &read, uint64_t length, uint64_t position)
        : utils_(utils), read_(read), length_(length), position_(position)
    {
    }
    bool Take(char *destination, uint64_t count)
    {
        if (position_ > length_ || count > length_ - position_)
            return false;
        if (destination && !read_(position_, destination, count))
            return false;
        position_ += count;
        return true;
    }
    bool Int32(int32_t *value)
    {
        if (!Take(reinterpret_cast<char *>(value), 4))
            return false;
        utils_.swapqorlong(value);
        return true;
    }
    uint64_t Position() const { return position_; }

private:
    TypUtils &utils_;
    const TypPieceJointe::ReadAt &read_;
    uint64_t length_;
    uint64_t position_;
};

// The plain file name: the text after the last "/", or the whole text.
std::string_view PlainName(std::string_view name)
{
    size_t slash = name.rfind('/');
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// Attachments pass through both layers a piece of this size at a time, in
// one block that stays in the processor's cache.
constexpr uint64_t kPieceSize = 512u << 10;

// The container's bytes on their way to the encrypted file: gathered into
// the piece block, put under both layers and written when it is full.
class PieceWriter {
public:
    PieceWriter(TypUtils &utils, const quorvane::TwoLayerKeys &keys, quorvane::ReplacingFile &output)
        : utils_(utils), keys_(keys), output_(output), piece_(utils.MyNewPtrUnfilled(kPieceSize))
    {
        if (!piece_)
            status_ = kQorErrMemory;
    }
    ~PieceWriter() { utils_.MyDisposeptr(&piece_, 0); }
    PieceWriter(const PieceWriter &) = delete;
    PieceWriter &operator=(const PieceWriter &) = delete;

    void Put(const char *data, uint64_t count)
    {
        while (count > 0 && status_ == 0) {
            uint64_t room = 0;
            char *place = Room(&room);
            const uint64_t n = std::min(room, count);
            std::memcpy(place, data, n);
            Took(n);
            data += n;
            count -= n;
        }
    }
    // The free part of the piece block, to be filled and then told with Took.
    char *Room(uint64_t *room)
    {
        if (filled_ == kPieceSize)
            Flush();
        *room = kPieceSize - filled_;
        return piece_ + filled_;
    }
    void Took(uint64_t count) { filled_ += count; }
    int32_t Finish()
    {
        Flush();
        return status_;
    }
    int32_t Status() const { return status_; }

private:
    void Flush()
    {
        if (status_ == 0 && filled_ > 0) {
            keys_.Xor(piece_, piece_, filled_, position_);
            if (!output_.Write(piece_, filled_))
                status_ = kQorErrWrite;
        }
        position_ += filled_;
        filled_ = 0;
    }

    TypUtils &utils_;
    const quorvane::TwoLayerKeys &keys_;
    quorvane::ReplacingFile &output_;
    char *piece_;
    uint64_t filled_ = 0;    // bytes in the piece block
    uint64_t position_ = 0;  // the container position of the piece block's first byte
    int32_t status_ = 0;
};

}  // namespace

// ===========================================================================
// TypPieceJointe

int32_t TypPieceJointe::InitCreate(TypUtils *utils)
{
    fUtils = utils;
    fFormat = kPJFormatPlain;
    std::memset(fSender, 0, sizeof fSender);
    std::memset(fRecipients, 0, sizeof fRecipients);
    fCount = 0;
    return 0;
}

int32_t TypPieceJointe::InitCreate2(TypUtils *utils, int32_t)
{
    return InitCreate(utils);
}

void TypPieceJointe::SetExpediteur(const char *sender)
{
    std::memset(fSender, 0, sizeof fSender);
    if (sender)
        std::memcpy(fSender, sender, std::min<size_t>(std::strlen(sender), kPJSenderSize - 1));
}

void TypPieceJointe::GetExpediteur(char *out)
{
    size_t n = strnlen(fSender, kPJSenderSize);
    std::memcpy(out, fSender, n);
    out[n] = 0;
}

int32_t TypPieceJointe::SetDestinataire(const char *recipients)
{
    size_t n = recipients ? std::strlen(recipients) : 0;
    if (n > static_cast<size_t>(kPJRecipientsMax))
        return kQorErrFailure;
    std::memcpy(fRecipients, recipients ? recipients : "", n);
    fRecipients[n] = 0;
    return 0;
}

int32_t TypPieceJointe::AddBlock(const TypInfo *info, char *data, int32_t length, const char *name)
{
    if (fCount >= kPJMaxEntries || length < 0) {
        fUtils->MyDisposeptr(&data, 0);
        return length < 0 ? kQorErrFailure : kQorErrNoEntries;
    }
    const char *text = name ? name : "";
    size_t nameLength = std::strlen(text);
    char *copy = nameLength < UINT32_MAX ? fUtils->MyNewPtrUnfilled(static_cast<uint32_t>(nameLength + 1)) : nullptr;
    if (!copy) {
        fUtils->MyDisposeptr(&data, 0);
        return kQorErrMemory;
    }
    std::memcpy(copy, text, nameLength + 1);

    const int32_t i = fCount++;
    fName[i] = copy;
    fInfo[i] = *info;
    // The block's data size always tells the length of the data kept.
    if (fFormat == kPJFormatCompressed) {
        fUtils->MyDisposeptr(&data, 0);
        fData[i] = nullptr;
        fDataLength[i] = 0;
        fInfo[i].fDataSize = 0;
        return kQorErrCompressed;
    }
    fData[i] = data;
    fOwnsData[i] = true;
    fDataLength[i] = length;
    fInfo[i].fDataSize = length;
    return 0;
}

int32_t TypPieceJointe::AddBlockReserved(const TypInfo *info, int32_t length, const char *name)
{
    if (length < 0)
        return kQorErrFailure;
    if (fFormat == kPJFormatCompressed)
        return AddBlock(info, nullptr, length, name);
    char *none = nullptr;
    int32_t status = AddBlock(info, none, 0, name);
    if (status == 0) {
        fDataLength[fCount - 1] = length;
        fInfo[fCount - 1].fDataSize = length;
        fOwnsData[fCount - 1] = false;
    }
    return status;
}

void TypPieceJointe::Serialise(char *buffer, uint64_t *position, int32_t mode, bool leaveOutReserved)
{
    uint64_t leftOut = 0;  // reserved data bytes not in the buffer so far
    auto put = [&](const void *source, uint64_t count, int32_t how) {
        uint64_t at = *position - leftOut;
        fUtils->MyAppendToPtr(source, count, buffer, &at, how);
        *position += count;
    };
    auto putInt = [&](int32_t value) {
        fUtils->swapqorlong(&value);
        put(&value, 4, mode);
    };
    put(kPJMagic, kPJMagicSize, mode);
    putInt(fFormat);
    put(fSender, kPJSenderSize, mode);
    const int32_t recipientsLength = static_cast<int32_t>(strnlen(fRecipients, kPJRecipientsMax));
    putInt(recipientsLength);
    put(fRecipients, static_cast<uint64_t>(recipientsLength), mode);
    putInt(fCount);
    for (int32_t i = 0; i < fCount; ++i) {
        TypInfo info = fInfo[i];
        info.fDataSize = fDataLength[i];
        SwapInfoBlock(&info);
        char block[kPJInfoSize];
        InternalFillBufferFromInfo(&info, block);
        put(block, kPJInfoSize, mode);
        const size_t nameLength = std::strlen(fName[i]);
        putInt(static_cast<int32_t>(nameLength));
        put(fName[i], nameLength, mode);
        fDataPosition[i] = *position;
        // Reserved data is written by the caller: the place is only kept.
        const uint64_t dataLength = static_cast<uint64_t>(fDataLength[i]);
        if (!fData[i] && leaveOutReserved) {
            *position += dataLength;
            leftOut += dataLength;
        } else {
            put(fData[i], dataLength, fData[i] ? mode : 0);
        }
    }
    putInt(0);
}

int32_t TypPieceJointe::GetStruct(char **buffer, uint32_t *length)
{
    return GetStructAfter(0, buffer, length);
}

int32_t TypPieceJointe::GetStructAfter(uint32_t room, char **block, uint32_t *length)
{
    *block = nullptr;
    *length = 0;
    uint64_t total = 0;
    Serialise(nullptr, &total, 0, false);
    if (total + room > UINT32_MAX)
        return kQorErrMemory;
    char *buffer = fUtils->MyNewPtrUnfilled(static_cast<uint32_t>(total + room));
    if (!buffer)
        return kQorErrMemory;
    uint64_t position = 0;
    Serialise(buffer + room, &position, 1, false);
    *block = buffer;
    *length = static_cast<uint32_t>(total);
    return 0;
}

int32_t TypPieceJointe::GetStructWithoutReserved(std::string *bytes, uint32_t *length)
{
    bytes->clear();
    *length = 0;
    uint64_t total = 0, reserved = 0;
    Serialise(nullptr, &total, 0, false);
    for (int32_t i = 0; i < fCount; ++i)
        if (!fData[i])
            reserved += static_cast<uint64_t>(fDataLength[i]);
    if (total > UINT32_MAX)
        return kQorErrMemory;
    try {
        bytes->resize(total - reserved);
    } catch (const std::bad_alloc &) {
        return kQorErrMemory;
    }
    uint64_t position = 0;
    Serialise(bytes->data(), &position, 1, true);
    *length = static_cast<uint32_t>(total);
    return 0;
}

uint64_t TypPieceJointe::GetDataPositionN(int32_t index) const
{
    return index >= 0 && index < fCount ? fDataPosition[index] : 0;
}

int32_t TypPieceJointe::LoadStruct(const char *data, uint32_t length)
{
    if (!data) {
        Kill();
        return 0;
    }
    // Only read: the entries get copies.
    const ReadAt read = [data](uint64_t position, char *destination, uint64_t count) {
        std::memcpy(destination, data + position, count);
        return true;
    };
    return LoadFrom(length, read, LoadMode::Copy);
}

int32_t TypPieceJointe::LoadStructFrom(uint64_t length, const ReadAt &read)
{
    return LoadFrom(length, read, LoadMode::Place);
}

int32_t TypPieceJointe::LoadFrom(uint64_t length, const ReadAt &read, LoadMode mode)
{
    Kill();
    if (length <= kPJMagicSearch || length > UINT32_MAX)
        return 0;
    char start[kPJMagicSearch];
    if (!read(0, start, kPJMagicSearch))
        return 0;
    const int64_t magic = fUtils->FindSubString(start, kPJMagicSearch, kPJMagic);
    if (magic < 0)
        return 0;

    Reader in(*fUtils, read, length, static_cast<uint64_t>(magic) + kPJMagicSize);
    int32_t format = 0;
    if (!in.Int32(&format))
        return 0;
    fFormat = format;
    if (!in.Take(fSender, kPJSenderSize))
        return 0;
    int32_t recipientsLength = 0;
    if (!in.Int32(&recipientsLength) || recipientsLength < 0 || recipientsLength > kPJRecipientsMax)
        return 0;
    if (!in.Take(fRecipients, static_cast<uint64_t>(recipientsLength)))
        return 0;
    fRecipients[recipientsLength] = 0;
    int32_t count = 0;
    if (!in.Int32(&count) || count <= 0 || count > kPJMaxEntries)
        return 0;

    // Every length is checked against the data before anything is made: a
    // container that does not hold together loads no entry at all.
    {
        Reader check = in;
        for (int32_t i = 0; i < count; ++i) {
            char block[kPJInfoSize];
            int32_t nameLength = 0;
            if (!check.Take(block, kPJInfoSize))
                return 0;
            TypInfo info;
            InternalFillInfoFromBuffer(block, &info);
            SwapInfoBlock(&info);
            if (info.fDataSize < 0 || !check.Int32(&nameLength) || nameLength < 0 ||
                !check.Take(nullptr, static_cast<uint64_t>(nameLength)) ||
                !check.Take(nullptr, static_cast<uint64_t>(info.fDataSize)))
                return 0;
        }
    }

    for (int32_t i = 0; i < count; ++i) {
        char block[kPJInfoSize];
        int32_t nameLength = 0;
        in.Take(block, kPJInfoSize);
        InternalFillInfoFromBuffer(block, &fInfo[i]);
        SwapInfoBlock(&fInfo[i]);
        in.Int32(&nameLength);
        fName[i] = fUtils->MyNewPtrUnfilled(static_cast<uint32_t>(nameLength) + 1);
        const uint64_t dataPosition = in.Position() + static_cast<uint64_t>(nameLength);
        fOwnsData[i] = mode == LoadMode::Copy;
        fDataPosition[i] = dataPosition;
        fData[i] =
            mode == LoadMode::Copy ? fUtils->MyNewPtrUnfilled(static_cast<uint32_t>(fInfo[i].fDataSize)) : nullptr;
        fCount = i + 1;
        if (!fName[i] || (mode != LoadMode::Place && !fData[i])) {
            Kill();
            return kQorErrMemory;
        }
        // The bytes were all within reach in the check; a source that fails
        // now (a file cut meanwhile) loads nothing.
        if (!in.Take(fName[i], static_cast<uint64_t>(nameLength))) {
            Kill();
            return 0;
        }
        fName[i][nameLength] = 0;
        if (!in.Take(mode == LoadMode::Copy ? fData[i] : nullptr, static_cast<uint64_t>(fInfo[i].fDataSize))) {
            Kill();
            return 0;
        }
        fDataLength[i] = fInfo[i].fDataSize;
    }
    return fFormat == kPJFormatCompressed ? kQorErrCompressed : 0;
}

int32_t TypPieceJointe::Kill()
{
    for (int32_t i = 0; i < fCount; ++i) {
        if (fOwnsData[i])
            fUtils->MyDisposeptr(&fData[i], 0);
        fData[i] = nullptr;
        fOwnsData[i] = false;
        fDataPosition[i] = 0;
        fUtils->MyDisposeptr(&fName[i], 0);
        fDataLength[i] = 0;
        fInfo[i] = TypInfo{};
    }
    fCount = 0;
    return 0;
}

int32_t TypPieceJointe::GetNbFiles()
{
    return fCount;
}

int32_t TypPieceJointe::GetDataN(int32_t index, char **data, int32_t *length)
{
    if (index < 0 || index >= fCount)
        return kQorErrFailure;
    *data = fData[index];
    *length = fDataLength[index];
    return 0;
}

const char *TypPieceJointe::GetNameN(int32_t index) const
{
    return index >= 0 && index < fCount ? fName[index] : nullptr;
}

const TypInfo *TypPieceJointe::GetInfoN(int32_t index) const
{
    return index >= 0 && index < fCount ? &fInfo[index] : nullptr;
}

void TypPieceJointe::InternalFillBufferFromInfo(const TypInfo *info, char *buffer)
{
    uint64_t position = 0;
    const int16_t zero16 = 0;
    auto put = [&](const void *field, uint64_t size) { fUtils->MyAppendToPtr(field, size, buffer, &position, 1); };
    put(&info->fReserved1, 2);
    put(&info->fReserved2, 2);
    put(&info->fReserved3, 2);
    put(&zero16, 2);
    put(&info->fReserved4, 4);
    put(&info->fReserved5, 2);
    put(&info->fReserved6, 2);
    put(&info->fReserved7, 2);
    put(&zero16, 2);
    put(&info->fReserved8, 4);
    put(&info->fFileType, 4);
    put(&info->fCreator, 4);
    put(&info->fReserved9, 4);
    put(&info->fReserved10, 4);
    put(&info->fDataSize, 4);
    put(&info->fReserved11, 4);
}

void TypPieceJointe::InternalFillInfoFromBuffer(const char *buffer, TypInfo *info)
{
    uint64_t position = 0;
    auto get = [&](void *field, uint64_t size) {
        fUtils->MyExtractFromPtr(buffer, kPJInfoSize, static_cast<char *>(field), size, &position);
    };
    *info = TypInfo{};
    get(&info->fReserved1, 2);
    get(&info->fReserved2, 2);
    get(&info->fReserved3, 2);
    get(nullptr, 2);
    get(&info->fReserved4, 4);
    get(&info->fReserved5, 2);
    get(&info->fReserved6, 2);
    get(&info->fReserved7, 2);
    get(nullptr, 2);
    get(&info->fReserved8, 4);
    get(&info->fFileType, 4);
    get(&info->fCreator, 4);
    get(&info->fReserved9, 4);
    get(&info->fReserved10, 4);
    get(&info->fDataSize, 4);
    get(&info->fReserved11, 4);
}

void TypPieceJointe::SwapInfoBlock(TypInfo *info)
{
    fUtils->swapshort(&info->fReserved1);
    fUtils->swapshort(&info->fReserved2);
    fUtils->swapshort(&info->fReserved3);
    fUtils->swapqorlong(&info->fReserved4);
    fUtils->swapshort(&info->fReserved5);
    fUtils->swapshort(&info->fReserved6);
    fUtils->swapshort(&info->fReserved7);
    fUtils->swapqorlong(&info->fReserved8);
    fUtils->swapUnsignedqorlong(&info->fFileType);
    fUtils->swapUnsignedqorlong(&info->fCreator);
    fUtils->swapqorlong(&info->fReserved9);
    fUtils->swapqorlong(&info->fReserved10);
    fUtils->swapqorlong(&info->fDataSize);
    fUtils->swapqorlong(&info->fReserved11);
}

TypPieceJointe::~TypPieceJointe()
{
    if (fUtils)
        Kill();
}

// ===========================================================================
// Names

void QORGetFichierNameFromFullPath(char *result, const char *path)
{
    std::string_view text = path ? path : "";
    size_t slash = text.rfind('/');
    if (slash != std::string_view::npos && slash >= 1 && slash + 1 < text.size())
        text = text.substr(slash + 1);
    std::memmove(result, text.data(), text.size());
    result[text.size()] = 0;
}

void QORGetExtension(const char *name, char *result)
{
    std::string_view text = name ? name : "";
    size_t dot = text.rfind('.');
    text = dot == std::string_view::npos || dot < 1 ? text.substr(text.size()) : text.substr(dot + 1);
    std::memmove(result, text.data(), text.size());
    result[text.size()] = 0;
}

// ===========================================================================
// Packing

namespace {

// Deletes a container when a call ends.
struct ContainerDelete {
    void operator()(TypPieceJointe *container) const
    {
        container->Kill();
        delete container;
    }
};
using ContainerPtr = std::unique_ptr<TypPieceJointe, ContainerDelete>;

// The files listed for packing, measured: each opened read only (a read-only
// attachment works; only a regular file is taken) and given its place in the
// container, whose bytes are read straight into that place later.
struct PackSources {
    std::vector<std::string> paths;
    std::vector<uint64_t> sizes;
};

// Measures the file at `path` and reserves its entry. `projected` is the
// length of the encrypted file so far: an encrypted file longer than the
// reading side accepts gives -53, more than 1000 entries -73.
int32_t MeasureSource(TypPieceJointe &container, quorvane::TypFileRefStrict &source, const std::string &path, bool talk,
                      uint64_t *projected, PackSources &sources)
{
    Print(talk, "source filename = %s\n", path.c_str());
    if (container.GetNbFiles() >= kPJMaxEntries)
        return kQorErrNoEntries;
    source.fPath = path;
    if (source.OpenDF(kOpenReadOnly) != 0)
        return kQorErrMissing;
    int64_t size = 0;
    const bool measured = source.GetLength(&size) == 0;
    source.CloseDF();
    if (!measured)
        return kQorErrRead;
    std::string name(path.size() + 1, '\0');
    QORGetFichierNameFromFullPath(name.data(), path.c_str());
    name.resize(std::strlen(name.c_str()));
    Print(talk, "length = %i\n", static_cast<int>(size));
    *projected += kEntryFixed + name.size() + static_cast<uint64_t>(size);
    if (*projected > kPJFileMax)
        return kQorErrTooLong;
    TypInfo info{};
    info.fFileType = QorFourCharCode("????");
    info.fCreator = QorFourCharCode("????");
    info.fDataSize = static_cast<int32_t>(size);
    if (const int32_t status = container.AddBlockReserved(&info, static_cast<int32_t>(size), name.c_str()))
        return status;
    sources.paths.push_back(path);
    sources.sizes.push_back(static_cast<uint64_t>(size));
    return 0;
}

// Measures every path of the list. Paths are separated by "|"; the last
// character ends the last path (and is part of it when it is a "|"); a path
// keeps its first 1023 characters. Stops at the first failure.
int32_t MeasureSources(TypPieceJointe &container, quorvane::TypFileRefStrict &source, const std::string &list,
                       bool talk, uint64_t *projected, PackSources &sources)
{
    std::string entry;
    for (size_t i = 0; i < list.size(); ++i) {
        const char c = list[i];
        const bool last = i + 1 == list.size();
        if ((c != '|' || last) && entry.size() < kSourceEntryMax)
            entry += c;
        if (c == '|' || last) {
            if (const int32_t status = MeasureSource(container, source, entry, talk, projected, sources))
                return status;
            entry.clear();
        }
    }
    return 0;
}

// One source file's bytes into the writer, read straight into its piece block.
int32_t PassSource(PieceWriter &writer, quorvane::TypFileRefStrict &source, const std::string &path, uint64_t size)
{
    source.fPath = path;
    int32_t status = 0;
    if (source.OpenDF(kOpenReadOnly) != 0)
        status = kQorErrMissing;
    else if (source.SetFilePos(0) != 0)
        status = kQorErrRead;
    for (uint64_t left = size; status == 0 && writer.Status() == 0 && left > 0;) {
        uint64_t room = 0;
        char *place = writer.Room(&room);
        const uint64_t n = std::min(room, left);
        if (source.Read(place, n) != 0)
            status = kQorErrRead;
        else
            writer.Took(n);
        left -= n;
    }
    source.CloseDF();
    return status != 0 ? status : writer.Status();
}

// The container's bytes into the writer: its serialised form without the
// files' data (head), each file's data read from the file at its place.
int32_t PassContainer(PieceWriter &writer, quorvane::TypFileRefStrict &source, const std::string &head,
                      const PackSources &sources, const std::vector<uint64_t> &dataPositions)
{
    uint64_t headDone = 0, dataDone = 0;  // bytes of head and of the files passed on
    for (size_t i = 0; i < sources.paths.size(); ++i) {
        const uint64_t upTo = dataPositions[i] - dataDone;
        writer.Put(head.data() + headDone, upTo - headDone);
        headDone = upTo;
        if (const int32_t status = PassSource(writer, source, sources.paths[i], sources.sizes[i]))
            return status;
        dataDone += sources.sizes[i];
    }
    writer.Put(head.data() + headDone, head.size() - headDone);
    return 0;
}

}  // namespace

int QORCrypterPieceJointe2(const char *sourceList, const char *destPath, const char *userName,
                           const char *keyFolderPath, const char *recipients, long format, long verbose)
{
    const bool talk = verbose == 1;
    TypUtilsUnix utils;
    if (utils.InitCreate(nullptr) != 0)
        return kQorErrMemory;
    ContainerPtr container(new (std::nothrow) TypPieceJointe);
    if (!container)
        return kQorErrMemory;
    container->InitCreate2(&utils, static_cast<int32_t>(format));
    container->SetExpediteur(userName);
    Print(talk, "userKey = %s\n", Str(userName).c_str());

    // A container the reading side would refuse is never written: recipients
    // beyond 9999 bytes or more than 1000 entries give -73, an encrypted
    // file longer than the reading side accepts gives -53.
    if (container->SetDestinataire(recipients) != 0)
        return kQorErrNoEntries;
    uint64_t projected = kContainerFixed + std::strlen(container->GetDestinataire()) + kLayers;
    quorvane::TypFileRefStrict source;
    source.InitCreate(&utils);
    PackSources sources;
    if (const int32_t status = MeasureSources(*container, source, Str(sourceList), talk, &projected, sources))
        return status;

    // The container without the files' bytes, which go straight from each
    // file through both layers to the output, a piece at a time.
    std::string head;
    uint32_t serialLength = 0;
    if (const int32_t status = container->GetStructWithoutReserved(&head, &serialLength))
        return status;
    std::vector<uint64_t> dataPositions;
    for (size_t i = 0; i < sources.paths.size(); ++i)
        dataPositions.push_back(container->GetDataPositionN(static_cast<int32_t>(i)));
    container.reset();

    // The output is made before the keys advance, so that a folder that
    // takes no file costs no key bytes; any later failure removes it (and
    // the keys' header syncs are waited for first).
    quorvane::ReplacingFile output;
    if (const int32_t status = output.Open(Str(destPath), kQorErrCreate))
        return status;
    quorvane::TwoLayerKeys keys(utils);
    char layers[kLayers];
    if (const int32_t status =
            keys.Encrypt(serialLength, Str(userName), Str(keyFolderPath), false, false, nullptr, nullptr, layers))
        return status;
    if (!output.Write(layers, kLayers))
        return kQorErrWrite;
    PieceWriter writer(utils, keys, output);
    if (const int32_t status = writer.Status())
        return status;
    if (const int32_t status = PassContainer(writer, source, head, sources, dataPositions))
        return status;
    if (const int32_t status = writer.Finish())
        return status;
    if (const int32_t status = keys.FinishSyncs())
        return status;
    if (const int32_t status = output.Commit(kQorErrCreate, kQorErrWrite))
        return status;

    const uint64_t encryptedLength = static_cast<uint64_t>(serialLength) + kLayers;
    Print(talk, "Cryptage OK, fichier resultat : %s, length=%d\n", Str(destPath).c_str(),
          static_cast<int>(encryptedLength));
    Print(talk, format == kPJFormatCompressed ? "Compression LZO\n" : "Sans Compression \n");
    return 0;
}

int QORCrypterPieceJointe(const char *sourceList, const char *destPath, const char *userName, const char *keyFolderPath,
                          long format, long verbose)
{
    return QORCrypterPieceJointe2(sourceList, destPath, userName, keyFolderPath, "", format, verbose);
}

// ===========================================================================
// Unpacking

namespace {

// Writes every entry of a loaded container into the folder, each under its
// plain file name (cut to 200 bytes), through write(index, path); stops at
// the first failure.
int ExtractEntries(TypPieceJointe *container, const char *destFolderPath, bool talk,
                   const std::function<int32_t(int32_t, const std::string &)> &write)
{
    const int32_t count = container->GetNbFiles();
    Print(talk, "nb file(s) ds .qoz : %d\n", count);
    if (count <= 0)
        return kQorErrNoEntries;
    const std::string folder = Str(destFolderPath);

    for (int32_t i = 0; i < count; ++i) {
        std::string_view stored = container->GetNameN(i);
        Print(talk, "filename[%d] len: %d\n", i, static_cast<int>(stored.size()));
        if (stored.size() > kPJNameMax) {
            stored = stored.substr(0, kPJNameMax);
            Print(talk, "filename[%d] len limit : %d\n", i, static_cast<int>(kPJNameMax));
        }
        Print(talk, "filename[%d] : %s\n", i, std::string(stored).c_str());
        // Names are received data: only a plain file name inside the folder
        // is ever written.
        const std::string_view name = PlainName(stored);
        if (name.empty() || name == "." || name == "..")
            return kQorErrCreate;
        const std::string path = folder + std::string(name);
        Print(talk, "filename[%d] : %s\n", i, path.c_str());

        // A symbolic link in the folder is never followed nor replaced.
        struct stat st;
        const bool exists = lstat(path.c_str(), &st) == 0;
        if (exists && S_ISLNK(st.st_mode))
            return kQorErrCreate;
        // A file that could not have been written into stays as it is: the
        // rename below needs only the folder's permission.
        if (exists && S_ISREG(st.st_mode) && !quorvane::MayWrite(path, st))
            return kQorErrCreate;
        // Written whole to a new file beside it first: a failed write leaves
        // nothing under the name, and whatever stood there (a file, a pipe,
        // a second name of a file elsewhere) is replaced, never written through.
        const int32_t status = write(i, path);
        if (status == 0)
            Print(talk, "write ok\n");
        if (status != 0)
            return status;
    }
    return 0;
}

}  // namespace

int QORExtractFiles(TypPieceJointe *container, const char *destFolderPath, TypUtils *, long verbose)
{
    return ExtractEntries(container, destFolderPath, verbose == 1, [&](int32_t i, const std::string &path) {
        char *data = nullptr;
        int32_t length = 0;
        container->GetDataN(i, &data, &length);
        return quorvane::WriteFileReplacing(path, data, static_cast<uint64_t>(length), kQorErrCreate, kQorErrWrite);
    });
}

int QORDecrypterPJ(const char *sourcePath, const char *destFolderPath, const char *keyFolderPath, long verbose)
{
    const bool talk = verbose == 1;
    Print(talk, "QORDecrypterPJ\n");
    TypUtilsUnix utils;
    if (utils.InitCreate(nullptr) != 0)
        return kQorErrMemory;
    utils.SetKeyFolderPath(keyFolderPath);
    quorvane::TypFileRefStrict source;
    source.InitCreate(&utils);
    source.fPath = Str(sourcePath);
    Print(talk, "Source file : %s\n", source.fPath.c_str());

    // Read only, and only a regular file; the length is checked before a
    // byte is read.
    if (source.OpenDF(kOpenReadOnly) != 0) {
        Print(talk, "Err opendf");
        return kQorErrMissing;
    }
    int64_t measured = 0;
    if (source.GetLength(&measured) != 0)
        return kQorErrRead;
    Print(talk, "Source file len : %d\n", static_cast<int>(measured));
    if (measured < 0 || static_cast<uint64_t>(measured) > kPJFileMax)
        return kQorErrTooLong;
    const uint64_t size = static_cast<uint64_t>(measured);

    // The file is read a piece at a time: both layers' headers first, then
    // the container's fields and each entry's data where they lie, each
    // piece taken out of both layers in one pass.
    char layers[kLayers] = {};
    const uint64_t headLength = std::min<uint64_t>(size, kLayers);
    if (source.SetFilePos(0) != 0 || source.Read(layers, headLength) != 0)
        return kQorErrRead;
    Print(talk, "Lecture OK %d\n", static_cast<int>(size));
    quorvane::TwoLayerKeys keys(utils);
    if (const int32_t status = keys.Decrypt(layers, size, false)) {
        Print(talk, "Err decrypterbinaireMem2 : %d\n", status);
        return status;
    }
    Print(talk, "Decryptage OK\n");
    // Bytes [position, position + count) of the container, out of both layers.
    auto readPlain = [&](uint64_t position, char *destination, uint64_t count) {
        if (source.SetFilePos(kLayers + position) != 0 || source.Read(destination, count) != 0)
            return false;
        keys.Xor(destination, destination, count, position);
        return true;
    };

    ContainerPtr container(new (std::nothrow) TypPieceJointe);
    if (!container)
        return kQorErrMemory;
    container->InitCreate(&utils);
    bool unreadable = false;
    if (const int32_t status =
            container->LoadStructFrom(size - kLayers, [&](uint64_t position, char *destination, uint64_t count) {
                unreadable = unreadable || !readPlain(position, destination, count);
                return !unreadable;
            }))
        return status;
    if (unreadable)
        return kQorErrRead;
    Print(talk, "LoadStruct OK\n");

    // The piece outlives its guard's scope: declared first, freed last.
    char *piece = nullptr;
    quorvane::Blocks blocks(utils);
    blocks.own(&piece);
    piece = utils.MyNewPtrUnfilled(kPieceSize);
    if (!piece)
        return kQorErrMemory;
    const int32_t status =
        ExtractEntries(container.get(), destFolderPath, talk, [&](int32_t i, const std::string &path) {
            quorvane::ReplacingFile output;
            int32_t result = output.Open(path, kQorErrCreate);
            const uint64_t from = container->GetDataPositionN(i);
            char *none = nullptr;
            int32_t length = 0;
            container->GetDataN(i, &none, &length);
            for (uint64_t done = 0; result == 0 && done < static_cast<uint64_t>(length);) {
                const uint64_t n = std::min<uint64_t>(kPieceSize, static_cast<uint64_t>(length) - done);
                if (!readPlain(from + done, piece, n))
                    result = kQorErrRead;
                else if (!output.Write(piece, n))
                    result = kQorErrWrite;
                done += n;
            }
            return result == 0 ? output.Commit(kQorErrCreate, kQorErrWrite) : result;
        });
    if (status != 0)
        return status;
    Print(talk, "QORExtractFiles OK\n");
    return 0;
}
