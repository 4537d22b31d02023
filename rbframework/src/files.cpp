// Folder items and file streams.
#include "rbframework/files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rbf {

namespace {

// Holds the one override path for the whole process; an empty string means none is set. The
// reference is mutable, so SetProgramFolderForTesting assigns straight through it.
QString &programFolderOverride()
{
    static QString path;
    return path;
}

QString executableFolder()
{
    // applicationDirPath needs a live application object. Before one exists, the folder comes from
    // the /proc link to the running executable.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    // canonicalFilePath is empty when the link can't be resolved, and then the working directory
    // stands in.
    return exe.canonicalFilePath().isEmpty() ? QDir::currentPath() : QFileInfo(exe.canonicalFilePath()).path();
}

// An empty path yields the base itself. With base "/opt/app", "data/../x" becomes "/opt/app/x".
QString cleanAbsolute(const QString &path, const QString &base)
{
    QString p = path;
    if (p.isEmpty())
        p = base;
    else if (!QDir::isAbsolutePath(p))
        p = base + QLatin1Char('/') + p;
    return QDir::cleanPath(p);
}

// Names equal but for case fall back to a case-sensitive compare, so "A" and "a" still have a
// fixed order and an index into the listing doesn't depend on what order the disk returns.
bool namesLess(const QString &a, const QString &b)
{
    const int c = a.compare(b, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a < b;
}

QStringList listing(const QString &path)
{
    QDir dir(path);
    if (!dir.exists())
        return {};
    QStringList names =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    // Dot names are dropped here by their spelling, whatever the filters above let through.
    names.erase(
        std::remove_if(names.begin(), names.end(), [](const QString &n) { return n.startsWith(QLatin1Char('.')); }),
        names.end());
    std::sort(names.begin(), names.end(), namesLess);
    return names;
}

}  // namespace

namespace {
QString programFolderPath()
{
    const QString &over = programFolderOverride();
    return QDir::cleanPath(over.isEmpty() ? executableFolder() : over);
}
}  // namespace

// Relative and empty paths resolve against the program folder, not the working directory. Other
// methods rely on path_ being absolute and clean, with no trailing slash except for the root
// itself.
FolderItem::FolderItem(const QString &path)
    : path_(QDir::isAbsolutePath(path) ? QDir::cleanPath(path) : cleanAbsolute(path, programFolderPath()))
{
}

FolderItem FolderItem::ProgramFolder()
{
    return FolderItem(programFolderPath());
}

// Looks beside the program folder, not inside it: for "/opt/app/bin" the candidate is
// "/opt/app/Resources".
std::optional<FolderItem> FolderItem::ResourcesFolder()
{
    std::optional<FolderItem> parent = ProgramFolder().Parent();
    if (!parent)
        return std::nullopt;
    FolderItem resources = parent->Child(QStringLiteral("Resources"));
    if (!resources.Directory())
        return std::nullopt;
    return resources;
}

FolderItem FolderItem::TemporaryFolder()
{
    return FolderItem(QDir::tempPath());
}

// An empty path removes the override. A relative one is fixed against the working directory at the
// time of this call, so later directory changes don't move it. Items built earlier keep their
// paths.
void FolderItem::SetProgramFolderForTesting(const QString &path)
{
    programFolderOverride() = path.isEmpty() ? QString() : QDir::cleanPath(QDir(path).absolutePath());
}

FolderItem FolderItem::Child(const QString &name) const
{
    FolderItem item = *this;
    // Cleaning also covers the root, where joining gives "//x" and the result is "/x". An empty
    // name gives the same folder back.
    item.path_ = QDir::cleanPath(path_ + QLatin1Char('/') + name);
    return item;
}

std::optional<FolderItem> FolderItem::Parent() const
{
    if (path_ == QLatin1String("/"))
        return std::nullopt;
    FolderItem item = *this;
    const qsizetype slash = path_.lastIndexOf(QLatin1Char('/'));
    // For "/usr" the last slash is at 0, and left(0) would be empty, so the root is named
    // outright. "/usr/lib" has it at 4 and gives "/usr".
    item.path_ = slash <= 0 ? QStringLiteral("/") : path_.left(slash);
    return item;
}

// Reads the folder afresh on each call, as Item does, so indexes may shift if entries come or go
// in between.
int FolderItem::Count() const
{
    return int(listing(path_).size());
}

std::optional<FolderItem> FolderItem::Item(int index) const
{
    const QStringList names = listing(path_);
    // Indexes start at 1 and run to Count(): 1 picks names[0], while 0 or Count() + 1 gives
    // nothing.
    if (index < 1 || index > names.size())
        return std::nullopt;
    return Child(names.at(index - 1));
}

bool FolderItem::Exists() const
{
    return QFileInfo::exists(path_);
}

bool FolderItem::Directory() const
{
    return QFileInfo(path_).isDir();
}

bool FolderItem::IsWritable() const
{
    const QByteArray native = QFile::encodeName(path_);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0)
        return false;
    // The superuser passes access() even on a file with no write bits, so the mode is checked
    // first to report such a file as not writable.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return false;
    return ::access(native.constData(), W_OK) == 0;
}

qint64 FolderItem::Length() const
{
    const QFileInfo info(path_);
    return info.isFile() ? info.size() : 0;
}

std::optional<FileIdentity> FolderItem::Identity() const
{
    struct stat st {};
    // lstat doesn't follow links, so a symbolic link has its own identity, distinct from its
    // target's. An inode number is unique only within a device, hence the pair.
    if (::lstat(QFile::encodeName(path_).constData(), &st) != 0)
        return std::nullopt;
    return FileIdentity{quint64(st.st_dev), quint64(st.st_ino)};
}

QString FolderItem::Name() const
{
    if (path_ == QLatin1String("/"))
        return path_;
    return path_.mid(path_.lastIndexOf(QLatin1Char('/')) + 1);
}

QString FolderItem::NativePath() const
{
    return QDir::toNativeSeparators(path_);
}

QString FolderItem::ShellPath() const
{
    static const QString special = QStringLiteral(" \t\\'\"`$&|;<>()[]{}*?!#~");
    QString out;
    out.reserve(path_.size() + 8);
    for (QChar c : path_) {
        if (special.contains(c))
            out.append(QLatin1Char('\\'));
        out.append(c);
    }
    return out;
}

QString FolderItem::URLPath() const
{
    QString p = path_;
    if (Directory() && !p.endsWith(QLatin1Char('/')))
        p.append(QLatin1Char('/'));
    return QUrl::fromLocalFile(p).toString(QUrl::FullyEncoded);
}

bool FolderItem::Delete() const
{
    const QFileInfo info(path_);
    // isDir follows links, so a link to a folder is excluded here and removed below as a file,
    // leaving its target alone. rmdir succeeds only on an empty folder.
    if (info.isDir() && !info.isSymLink())
        return QDir().rmdir(path_);
    // exists() is false for a link whose target is gone; the second test keeps such a link
    // deletable.
    if (!info.exists() && !info.isSymLink())
        return false;
    return QFile::remove(path_);
}

bool FolderItem::CreateAsFolder() const
{
    // Makes one level only: it fails if the parent is missing or the folder already exists.
    return QDir().mkdir(path_);
}

bool FolderItem::CreateNewPrivateFile() const
{
    // O_EXCL makes creation fail if the name is taken, even by a dangling link. The owner-only
    // mode applies from the moment the file appears.
    const int fd = ::open(QFile::encodeName(path_).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          S_IRUSR | S_IWUSR);
    if (fd < 0)
        return false;
    return ::close(fd) == 0;
}

// ---------------------------------------------------------------- text streams

std::unique_ptr<TextInputStream> TextInputStream::Open(const FolderItem &file)
{
    if (file.Directory())
        return nullptr;
    auto s = std::unique_ptr<TextInputStream>(new TextInputStream);
    s->file_.setFileName(file.AbsolutePath());
    if (!s->file_.open(QIODevice::ReadOnly))
        return nullptr;
    return s;
}

QByteArray TextInputStream::ReadAllBytes()
{
    return file_.isOpen() ? file_.readAll() : QByteArray();
}

QString TextInputStream::ReadAll()
{
    return QString::fromUtf8(ReadAllBytes());
}

// Ends a line at LF, CR or CRLF and leaves the ending out. Bytes are gathered first and decoded
// together, so multi-byte characters stay whole. An empty result can be a blank line or the end of
// the file; EndOfFile tells them apart.
QString TextInputStream::ReadLine()
{
    QByteArray line;
    char c = 0;
    while (file_.isOpen() && file_.getChar(&c)) {
        if (c == '\n')
            break;
        if (c == '\r') {
            char next = 0;
            // Peeking leaves a byte that isn't LF unread, so "a\rb" gives "a" then "b", and
            // "a\r\nb" doesn't produce a blank line between them.
            if (file_.peek(&next, 1) == 1 && next == '\n')
                file_.getChar(&next);
            break;
        }
        line.append(c);
    }
    return QString::fromUtf8(line);
}

bool TextInputStream::EndOfFile() const
{
    return !file_.isOpen() || file_.atEnd();
}

void TextInputStream::SetPosition(qint64 position)
{
    if (file_.isOpen())
        file_.seek(position);
}

void TextInputStream::Close()
{
    file_.close();
}

std::unique_ptr<TextOutputStream> TextOutputStream::Create(const FolderItem &file)
{
    if (file.Directory())
        return nullptr;
    auto s = std::unique_ptr<TextOutputStream>(new TextOutputStream);
    s->file_.setFileName(file.AbsolutePath());
    if (!s->file_.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return nullptr;
    return s;
}

bool TextOutputStream::WriteBytes(const QByteArray &bytes)
{
    // A short write counts as failure, as does the -1 that write returns on error.
    return file_.isOpen() && file_.write(bytes) == bytes.size();
}

bool TextOutputStream::Write(const QString &text)
{
    return WriteBytes(text.toUtf8());
}

bool TextOutputStream::WriteLine(const QString &text)
{
    return Write(text + QLatin1Char('\n'));
}

void TextOutputStream::Close()
{
    file_.close();
}

// ---------------------------------------------------------------- binary stream

std::unique_ptr<BinaryStream> BinaryStream::Create(const FolderItem &file, const QString &typeCode)
{
    Q_UNUSED(typeCode);  // Linux keeps no file type codes
    if (file.Directory())
        return nullptr;
    auto s = std::unique_ptr<BinaryStream>(new BinaryStream);
    s->file_.setFileName(file.AbsolutePath());
    if (!s->file_.open(QIODevice::ReadWrite | QIODevice::Truncate))
        return nullptr;
    return s;
}

std::unique_ptr<BinaryStream> BinaryStream::CreateNew(const FolderItem &file, const QString &typeCode)
{
    Q_UNUSED(typeCode);
    const QByteArray path = PathBytes(file.AbsolutePath());
    // Creation and opening are one step, and the descriptor is handed on below, so the file is
    // never reopened by name.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    auto s = std::unique_ptr<BinaryStream>(new BinaryStream);
    // On success the stream owns the descriptor and closes it; on failure ownership stays here, so
    // it must be closed by hand.
    if (!s->file_.open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return nullptr;
    }
    return s;
}

std::unique_ptr<BinaryStream> BinaryStream::Open(const FolderItem &file, bool writable)
{
    // Opening for read and write would create a missing file, so existence is checked first.
    if (file.Directory() || !file.Exists())
        return nullptr;
    auto s = std::unique_ptr<BinaryStream>(new BinaryStream);
    s->file_.setFileName(file.AbsolutePath());
    if (!s->file_.open(writable ? QIODevice::ReadWrite : QIODevice::ReadOnly))
        return nullptr;
    return s;
}

QByteArray BinaryStream::Read(qint64 count)
{
    return file_.isOpen() ? file_.read(count) : QByteArray();
}

QByteArray BinaryStream::ReadAll()
{
    return file_.isOpen() ? file_.readAll() : QByteArray();
}

bool BinaryStream::Write(const QByteArray &bytes)
{
    const bool ok = file_.isOpen() && file_.write(bytes) == bytes.size();
    // The failure is remembered and never reset here, so a caller may skip checking each write and
    // rely on the result of Close.
    if (!ok)
        failed_ = true;
    return ok;
}

qint64 BinaryStream::Position() const
{
    return file_.pos();
}

void BinaryStream::SetPosition(qint64 position)
{
    if (file_.isOpen())
        file_.seek(position);
}

qint64 BinaryStream::Length() const
{
    return file_.size();
}

bool BinaryStream::EndOfFile() const
{
    return !file_.isOpen() || file_.atEnd();
}

bool BinaryStream::Close()
{
    if (!file_.isOpen())
        return !failed_;
    // Writes may still sit in the buffer, so a full disk can first show up here. The result has to
    // be taken before close, and error() is read afterwards to catch a failing close as well.
    const bool flushed = file_.flush();
    file_.close();
    return flushed && !failed_ && file_.error() == QFileDevice::NoError;
}

QByteArray PathBytes(const QString &nativePath)
{
    return QFile::encodeName(nativePath);
}

}  // namespace rbf
