// Files and folders: FolderItem, a value over a path, and the text and
// binary streams opened on it.
//
//   rbf::FolderItem keys = rbf::FolderItem::ProgramFolder().Child("Clefs");
//   for (int i = 1; i <= keys.Count(); ++i) { rbf::FolderItem f = keys.Item(i); ... }
//   if (auto in = rbf::TextInputStream::Open(keys.Child("cabinet.mdp"))) QByteArray all = in->ReadAllBytes();
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <memory>
#include <optional>

namespace rbf {

// Which file system object a path names: its device and inode numbers.
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    bool operator==(const FileIdentity &other) const { return device == other.device && inode == other.inode; }
    bool operator!=(const FileIdentity &other) const { return !(*this == other); }
};

class FolderItem {
public:
    // A relative path is taken from the program's folder.
    explicit FolderItem(const QString &path);

    // The folder that holds the program's executable (test code may move it).
    static FolderItem ProgramFolder();
    // "Resources" in the parent of the program's folder; none when missing.
    static std::optional<FolderItem> ResourcesFolder();
    // The system's temporary folder.
    static FolderItem TemporaryFolder();
    // Test code only: the folder that ProgramFolder() gives from now on
    // (an empty text goes back to the executable's folder).
    static void SetProgramFolderForTesting(const QString &path);

    // The item of that name inside this folder (it need not exist).
    FolderItem Child(const QString &name) const;
    // The folder that holds this item; none for the root.
    std::optional<FolderItem> Parent() const;

    // The folder's items, sorted by name (letter case ignored, then exact),
    // without the names that begin with "."; Item counts from 1 and gives
    // none out of range. A missing or unreadable folder has no items.
    int Count() const;
    std::optional<FolderItem> Item(int index) const;

    bool Exists() const;
    bool Directory() const;
    // The system grants this process write access AND a write permission bit
    // (owner, group or other) is set. As root the system grants everything;
    // the permission bits still decide then.
    bool IsWritable() const;
    qint64 Length() const;  // bytes of a file; 0 for a folder or a missing file
    // The device and inode of what stands at the path now (a symbolic link
    // itself, not followed); none when nothing does. A file replaced under
    // the same name has another identity.
    std::optional<FileIdentity> Identity() const;

    // The last component of the path ("/" for the root).
    QString Name() const;
    QString DisplayName() const { return Name(); }
    // Absolute paths: plain, with the host's separators (the same on Linux),
    // in the form a command shell takes (blanks and shell characters escaped
    // with "\"), and as a file:// address.
    QString AbsolutePath() const { return path_; }
    QString NativePath() const;
    QString ShellPath() const;
    QString URLPath() const;

    // Removes a file or an empty folder; true when it is gone.
    bool Delete() const;
    // Creates this folder (its parent must exist); true when it was made.
    bool CreateAsFolder() const;
    // Creates this file empty, readable and writable by its owner only
    // (0600), and only when nothing stands at its path yet, not even a
    // symbolic link (which is not followed); true when this call made it.
    bool CreateNewPrivateFile() const;

    bool operator==(const FolderItem &other) const { return path_ == other.path_; }

private:
    QString path_;  // absolute and clean
};

// Reads a whole text file (or line by line).
class TextInputStream {
public:
    static std::unique_ptr<TextInputStream> Open(const FolderItem &file);  // none when it cannot be read
    QByteArray ReadAllBytes();                                             // the rest of the file, bytes as stored
    QString ReadAll();                                                     // the rest of the file as UTF-8 text
    QString ReadLine();  // the next line as UTF-8, without its line end (CR, LF or CR LF)
    bool EndOfFile() const;
    void SetPosition(qint64 position);
    void Close();

private:
    QFile file_;
};

// Writes a text file (created, or emptied when it exists).
class TextOutputStream {
public:
    static std::unique_ptr<TextOutputStream> Create(const FolderItem &file);
    bool Write(const QString &text);  // as UTF-8
    bool WriteLine(const QString &text);
    bool WriteBytes(const QByteArray &bytes);
    void Close();

private:
    QFile file_;
};

// Reads and writes a binary file.
class BinaryStream {
public:
    // Creates the file (an existing one is emptied); none when it cannot be.
    // The file type code of some systems has no place here and is not kept.
    static std::unique_ptr<BinaryStream> Create(const FolderItem &file, const QString &typeCode = {});
    // Creates a new file that only its owner may read and write (mode 0600);
    // none when anything of that name exists already, a symbolic link
    // included (it is never followed), or the file cannot be made.
    static std::unique_ptr<BinaryStream> CreateNew(const FolderItem &file, const QString &typeCode = {});
    static std::unique_ptr<BinaryStream> Open(const FolderItem &file, bool writable = false);
    QByteArray Read(qint64 count);
    QByteArray ReadAll();
    bool Write(const QByteArray &bytes);  // true when every byte was written
    qint64 Position() const;
    void SetPosition(qint64 position);
    qint64 Length() const;
    bool EndOfFile() const;
    // Flushes and closes; false when the data could not all be written out.
    bool Close();

private:
    QFile file_;
    bool failed_ = false;
};

// A native path as the bytes the system's file calls take (the file-name
// encoding of the host).
QByteArray PathBytes(const QString &nativePath);

}  // namespace rbf
