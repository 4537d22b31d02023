#include "cryptopj.h"

#include <cstdio>
#include <cstring>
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
    Reader(TypUtils &utils, const char *data, uint64_t length, uint64_t position)
        : utils_(utils), data_(data), length_(length), position_(position)
    {
    }
    bool Take(char *destination, uint64_t count)
    {
        uint64_t before = position_;
        utils_.MyExtractFromPtr(data_, length_, destination, count, &position_);
        return position_ - before == count;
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
    const char *data_;
    uint64_t length_;
    uint64_t position_;
};

// The plain file name: the text after the last "/", or the whole text.
std::string_view PlainName(std::string_view name)
{
    size_t slash = name.rfind('/');
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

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

void TypPieceJointe::Serialise(char *buffer, uint64_t *position, int32_t mode)
{
    auto putInt = [&](int32_t value) {
        fUtils->swapqorlong(&value);
        fUtils->MyAppendToPtr(&value, 4, buffer, position, mode);
    };
    fUtils->MyAppendToPtr(kPJMagic, kPJMagicSize, buffer, position, mode);
    putInt(fFormat);
    fUtils->MyAppendToPtr(fSender, kPJSenderSize, buffer, position, mode);
    const int32_t recipientsLength = static_cast<int32_t>(strnlen(fRecipients, kPJRecipientsMax));
    putInt(recipientsLength);
    fUtils->MyAppendToPtr(fRecipients, static_cast<uint64_t>(recipientsLength), buffer, position, mode);
    putInt(fCount);
    for (int32_t i = 0; i < fCount; ++i) {
        TypInfo info = fInfo[i];
        info.fDataSize = fDataLength[i];
        SwapInfoBlock(&info);
        char block[kPJInfoSize];
        InternalFillBufferFromInfo(&info, block);
        fUtils->MyAppendToPtr(block, kPJInfoSize, buffer, position, mode);
        const size_t nameLength = std::strlen(fName[i]);
        putInt(static_cast<int32_t>(nameLength));
        fUtils->MyAppendToPtr(fName[i], nameLength, buffer, position, mode);
        fDataPosition[i] = *position;
        // Reserved data is written by the caller: the place is only kept.
        fUtils->MyAppendToPtr(fData[i], static_cast<uint64_t>(fDataLength[i]), buffer, position, fData[i] ? mode : 0);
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
    Serialise(nullptr, &total, 0);
    if (total + room > UINT32_MAX)
        return kQorErrMemory;
    char *buffer = fUtils->MyNewPtrUnfilled(static_cast<uint32_t>(total + room));
    if (!buffer)
        return kQorErrMemory;
    uint64_t position = 0;
    Serialise(buffer + room, &position, 1);
    *block = buffer;
    *length = static_cast<uint32_t>(total);
    return 0;
}

uint64_t TypPieceJointe::GetDataPositionN(int32_t index) const
{
    return index >= 0 && index < fCount ? fDataPosition[index] : 0;
}

int32_t TypPieceJointe::LoadStruct(const char *data, uint32_t length)
{
    // Only read: the entries get copies.
    return Load(const_cast<char *>(data), length, false);
}

int32_t TypPieceJointe::LoadStructShared(char *data, uint32_t length)
{
    return Load(data, length, true);
}

int32_t TypPieceJointe::Load(char *data, uint32_t length, bool share)
{
    Kill();
    if (!data || length <= kPJMagicSearch)
        return 0;
    const int64_t magic = fUtils->FindSubString(data, kPJMagicSearch, kPJMagic);
    if (magic < 0)
        return 0;

    Reader in(*fUtils, data, length, static_cast<uint64_t>(magic) + kPJMagicSize);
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
        fOwnsData[i] = !share;
        fData[i] = share ? data + in.Position() + static_cast<uint64_t>(nameLength)
                         : fUtils->MyNewPtrUnfilled(static_cast<uint32_t>(fInfo[i].fDataSize));
        fCount = i + 1;
        if (!fName[i] || !fData[i]) {
            Kill();
            return kQorErrMemory;
        }
        in.Take(fName[i], static_cast<uint64_t>(nameLength));
        fName[i][nameLength] = 0;
        in.Take(share ? nullptr : fData[i], static_cast<uint64_t>(fInfo[i].fDataSize));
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

int QORCrypterPieceJointe2(const char *sourceList, const char *destPath, const char *userName,
                           const char *keyFolderPath, const char *recipients, long format, long verbose)
{
    const bool talk = verbose == 1;
    TypUtilsUnix utils;
    if (utils.InitCreate(nullptr) != 0)
        return kQorErrMemory;
    TypPieceJointe *container = new (std::nothrow) TypPieceJointe;
    if (!container)
        return kQorErrMemory;
    container->InitCreate2(&utils, static_cast<int32_t>(format));
    container->SetExpediteur(userName);
    Print(talk, "userKey = %s\n", Str(userName).c_str());

    // A container the reading side would refuse is never written: recipients
    // beyond 9999 bytes or more than 1000 entries give -73, an encrypted
    // file longer than the reading side accepts gives -53.
    int32_t status = container->SetDestinataire(recipients) == 0 ? 0 : kQorErrNoEntries;
    uint64_t projected = kContainerFixed + std::strlen(container->GetDestinataire()) + kLayers;

    // Each listed file in turn: opened read only (a read-only attachment
    // works; only a regular file is taken) and measured; its place in the
    // container is kept, and its bytes are read straight into that place
    // once every file has passed, so that a large file is copied once.
    quorvane::TypFileRefStrict source;
    source.InitCreate(&utils);
    std::vector<std::string> paths;
    auto measure = [&](const std::string &path) -> int32_t {
        Print(talk, "source filename = %s\n", path.c_str());
        if (container->GetNbFiles() >= kPJMaxEntries)
            return kQorErrNoEntries;
        source.fPath = path;
        if (source.OpenDF(kOpenReadOnly) != 0)
            return kQorErrMissing;
        int64_t size = 0;
        int32_t result = source.GetLength(&size) == 0 ? 0 : kQorErrRead;
        source.CloseDF();
        std::string name(path.size() + 1, '\0');
        QORGetFichierNameFromFullPath(name.data(), path.c_str());
        name.resize(std::strlen(name.c_str()));
        if (result == 0) {
            Print(talk, "length = %i\n", static_cast<int>(size));
            projected += kEntryFixed + name.size() + static_cast<uint64_t>(size);
            if (projected > kPJFileMax)
                result = kQorErrTooLong;
        }
        if (result == 0) {
            TypInfo info{};
            info.fFileType = QorFourCharCode("????");
            info.fCreator = QorFourCharCode("????");
            info.fDataSize = static_cast<int32_t>(size);
            result = container->AddBlockReserved(&info, static_cast<int32_t>(size), name.c_str());
        }
        if (result == 0)
            paths.push_back(path);
        return result;
    };

    // Paths are separated by "|"; the last character ends the last path (and
    // is part of it when it is a "|"); a path keeps its first 1023 characters.
    const std::string list = Str(sourceList);
    std::string entry;
    for (size_t i = 0; i < list.size() && status == 0; ++i) {
        const char c = list[i];
        const bool last = i + 1 == list.size();
        if ((c != '|' || last) && entry.size() < kSourceEntryMax)
            entry += c;
        if (c == '|' || last) {
            status = measure(entry);
            entry.clear();
        }
    }

    char *block = nullptr;
    uint32_t serialLength = 0;
    if (status == 0)
        status = container->GetStructAfter(kLayers, &block, &serialLength);
    for (size_t i = 0; i < paths.size() && status == 0; ++i) {
        const int32_t index = static_cast<int32_t>(i);
        char *data = nullptr;
        int32_t length = 0;
        container->GetDataN(index, &data, &length);
        source.fPath = paths[i];
        if (source.OpenDF(kOpenReadOnly) != 0)
            status = kQorErrMissing;
        else if (source.SetFilePos(0) != 0 ||
                 source.Read(block + kLayers + container->GetDataPositionN(index), static_cast<uint64_t>(length)) != 0)
            status = kQorErrRead;
        source.CloseDF();
    }
    source.Kill();
    container->Kill();
    delete container;

    if (status == 0)
        status =
            quorvane::EncryptTwoLayers(utils, block, serialLength, Str(userName), Str(keyFolderPath), false, false);
    if (status == 0) {
        const uint64_t encryptedLength = static_cast<uint64_t>(serialLength) + kLayers;
        status = quorvane::WriteFileReplacing(Str(destPath), block, encryptedLength, kQorErrCreate, kQorErrWrite);
        if (status == 0) {
            Print(talk, "Cryptage OK, fichier resultat : %s, length=%d\n", Str(destPath).c_str(),
                  static_cast<int>(encryptedLength));
            Print(talk, format == kPJFormatCompressed ? "Compression LZO\n" : "Sans Compression \n");
        }
    }
    utils.MyDisposeptr(&block, 0);
    utils.Kill();
    return status;
}

int QORCrypterPieceJointe(const char *sourceList, const char *destPath, const char *userName, const char *keyFolderPath,
                          long format, long verbose)
{
    return QORCrypterPieceJointe2(sourceList, destPath, userName, keyFolderPath, "", format, verbose);
}

// ===========================================================================
// Unpacking

int QORExtractFiles(TypPieceJointe *container, const char *destFolderPath, TypUtils *, long verbose)
{
    const bool talk = verbose == 1;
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

        char *data = nullptr;
        int32_t length = 0;
        container->GetDataN(i, &data, &length);
        // A symbolic link in the folder is never followed nor replaced.
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            return kQorErrCreate;
        // Written whole to a new file beside it first: a failed write leaves
        // nothing under the name, and whatever stood there (a file, a pipe,
        // a second name of a file elsewhere) is replaced, never written through.
        const int32_t status =
            quorvane::WriteFileReplacing(path, data, static_cast<uint64_t>(length), kQorErrCreate, kQorErrWrite);
        if (status == 0)
            Print(talk, "write ok\n");
        if (status != 0)
            return status;
    }
    return 0;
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
        source.Kill();
        return kQorErrMissing;
    }
    quorvane::WholeFileRead how;
    how.maximum = kPJFileMax;
    how.lengthError = kQorErrRead;
    how.tooLongError = kQorErrTooLong;
    how.readError = kQorErrRead;
    how.measured = [&](int32_t measured, int64_t length) {
        if (measured == 0)
            Print(talk, "Source file len : %d\n", static_cast<int>(length));
    };
    char *block = nullptr;
    uint64_t size = 0;
    int32_t status = quorvane::ReadWholeFile(utils, source, how, &block, &size);
    source.CloseDF();
    source.Kill();
    if (status == 0)
        Print(talk, "Lecture OK %d\n", static_cast<int>(size));

    // Both layers come off in place; the container's entries are then read
    // where they lie.
    if (status == 0) {
        status = quorvane::DecryptTwoLayers(utils, block, static_cast<uint32_t>(size), false);
        if (status != 0)
            Print(talk, "Err decrypterbinaireMem2 : %d\n", status);
        else
            Print(talk, "Decryptage OK\n");
    }
    TypPieceJointe *container = nullptr;
    if (status == 0 && !(container = new (std::nothrow) TypPieceJointe))
        status = kQorErrMemory;
    if (status == 0) {
        container->InitCreate(&utils);
        status = container->LoadStructShared(block + kLayers, static_cast<uint32_t>(size - kLayers));
        if (status == 0)
            Print(talk, "LoadStruct OK\n");
    }
    if (status == 0) {
        status = QORExtractFiles(container, destFolderPath, &utils, verbose);
        if (status == 0)
            Print(talk, "QORExtractFiles OK\n");
    }
    if (container) {
        container->Kill();
        delete container;
    }
    utils.MyDisposeptr(&block, 0);
    utils.Kill();
    return status;
}
