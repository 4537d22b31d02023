// Folder items over real folders and files, and the file streams.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include "support/qt_temp_dir.h"

#include <sys/stat.h>

#include "rbframework/files.h"
#include "support/temp_dir.h"

using rbf::FolderItem;

namespace {

// A failed ASSERT_TRUE here leaves this helper only: the failure is recorded, but the calling test
// goes on. The file is flushed and closed when f goes out of scope, so a caller can chmod it or
// read it back at once.
void touch(const QString &path, const QByteArray &content = "x")
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// Items are numbered from 1 up to and including Count(). Each Item(i) is dereferenced unchecked,
// so this relies on Count() and Item() agreeing on the range.
QStringList namesOf(const FolderItem &folder)
{
    QStringList names;
    for (int i = 1; i <= folder.Count(); ++i)
        names.append(folder.Item(i)->Name());
    return names;
}

}  // namespace

TEST(FolderItem, ListsByNameFromOneAndSkipsDotNames)
{
    testsupport::QtTempDir dir;
    // Ten entries are made in all, and the three dot names drop out, the .cache folder among them,
    // which leaves seven. Having both "b" and "B" needs a file system that tells letter case
    // apart; they sort side by side, "B" first, so case only breaks ties.
    for (const char *name : {"cabinet.113", "Master.113", ".hidden", "equipe.112", "b", "B", "a.mdp", ".DS_Store"})
        touch(dir.filePath(name));
    QDir(dir.path()).mkdir("Sous dossier");
    QDir(dir.path()).mkdir(".cache");

    const FolderItem folder(dir.path());
    EXPECT_EQ(namesOf(folder),
              (QStringList{"a.mdp", "B", "b", "cabinet.113", "equipe.112", "Master.113", "Sous dossier"}));
    EXPECT_EQ(folder.Count(), 7);
    // 0 and 8 lie just outside the range 1 to 7, and give an empty result rather than a
    // neighbouring item.
    EXPECT_FALSE(folder.Item(0));
    EXPECT_FALSE(folder.Item(8));
    EXPECT_TRUE(folder.Item(7)->Directory());
    EXPECT_EQ(folder.Item(1)->Parent()->AbsolutePath(), folder.AbsolutePath());

    const FolderItem missing = folder.Child("absent");
    EXPECT_FALSE(missing.Exists());
    EXPECT_EQ(missing.Count(), 0);
    EXPECT_FALSE(missing.Item(1));
    EXPECT_EQ(folder.Child("cabinet.113").Count(), 0);  // a file has no items
}

// Writable means: the system grants write access and a write bit is set.
// As root the system grants everything, so the bits decide alone.
TEST(FolderItem, WritableNeedsAccessAndAWriteBit)
{
    testsupport::QtTempDir dir;
    // Other users must be able to pass through the folder, or the unprivileged check below would
    // fail on the folder and not on the bits of the files.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    // The writable column is the answer for root, where a write bit of any class suffices: 0446
    // counts through the bit for others, 0555 has none.
    struct Case {
        const char *name;
        mode_t mode;
        bool directory;
        bool writable;
    } cases[] = {
        {"rw", 0644, false, true},    {"ro", 0444, false, false},   {"none", 0000, false, false},
        {"wo", 0200, false, true},    {"other", 0446, false, true}, {"dir", 0755, true, true},
        {"rodir", 0555, true, false},
    };
    for (const Case &c : cases) {
        const QString path = dir.filePath(c.name);
        if (c.directory)
            QDir(dir.path()).mkdir(c.name);
        else
            touch(path);
        // The mode is set after the file is made, because touch has to open it for writing. chmod
        // also ignores the umask, so the bits are exactly those of the table.
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.mode), 0);
    }
    for (const Case &c : cases) {
        // The table holds for root alone: an ordinary owner of the 0446 file gets the owner's
        // read-only bits, and would be refused where the table says true.
        if (::geteuid() == 0) {
            EXPECT_EQ(FolderItem(dir.filePath(c.name)).IsWritable(), c.writable) << c.name;
        }
    }
    EXPECT_FALSE(FolderItem(dir.filePath("missing")).IsWritable());

    // A user other than the owner: a bit set for the owner alone is not enough.
    const int result = testsupport::RunUnprivileged([&] {
        int bits = 0;
        if (FolderItem(dir.filePath("rw")).IsWritable())
            bits |= 1;  // 0644 owned by someone else: no access
        if (FolderItem(dir.filePath("other")).IsWritable())
            bits |= 2;  // 0446: others may write
        if (FolderItem(dir.filePath("ro")).IsWritable())
            bits |= 4;
        return bits;
    });
    // Exactly 2 means that only "other" was writable: 0446 gives others read and write (6), while
    // 0644 and 0444 give them read alone (4).
    if (::geteuid() == 0) {
        EXPECT_EQ(result, 2);
    }
}

TEST(FolderItem, PathForms)
{
    testsupport::QtTempDir dir;
    QDir(dir.path()).mkdir("Cle USB");
    // Child only names a path, so "Medecin" need not exist yet; CreateAsFolder then makes it
    // inside the existing "Cle USB".
    const FolderItem folder = FolderItem(dir.path()).Child("Cle USB").Child("Medecin");
    ASSERT_TRUE(folder.CreateAsFolder());
    EXPECT_FALSE(folder.CreateAsFolder()) << "it exists already";
    EXPECT_TRUE(folder.Directory());
    EXPECT_EQ(folder.Name(), QStringLiteral("Medecin"));
    EXPECT_EQ(folder.DisplayName(), QStringLiteral("Medecin"));
    EXPECT_EQ(folder.NativePath(), dir.path() + "/Cle USB/Medecin");
    EXPECT_EQ(folder.ShellPath(), dir.path() + "/Cle\\ USB/Medecin");
    EXPECT_EQ(folder.URLPath(), "file://" + dir.path() + "/Cle%20USB/Medecin/");
    // Neither a nor b exists here, so ".." is resolved from the text of the path alone, and the
    // closing slash is dropped.
    EXPECT_EQ(FolderItem(dir.path() + "/a/../b/").AbsolutePath(), dir.path() + "/b");
    EXPECT_EQ(FolderItem("/").Name(), QStringLiteral("/"));
    EXPECT_FALSE(FolderItem("/").Parent());
    EXPECT_EQ(FolderItem("/tmp").Parent()->AbsolutePath(), QStringLiteral("/"));
    EXPECT_EQ(FolderItem(QStringLiteral("/x/it's (1)")).ShellPath(), QStringLiteral("/x/it\\'s\\ \\(1\\)"));
    EXPECT_TRUE(folder.Delete());
    EXPECT_FALSE(folder.Exists());
    EXPECT_FALSE(folder.Delete());
}

TEST(FolderItem, ProgramAndResourcesFolders)
{
    testsupport::QtTempDir dir;
    QDir(dir.path()).mkpath("Sentorive/bin");
    // This setting is shared by the whole process. Relative names such as "Clefs" are then
    // resolved against this folder, not against the current directory.
    FolderItem::SetProgramFolderForTesting(dir.path() + "/Sentorive/bin");
    EXPECT_EQ(FolderItem::ProgramFolder().AbsolutePath(), dir.path() + "/Sentorive/bin");
    EXPECT_EQ(FolderItem("Clefs").AbsolutePath(), dir.path() + "/Sentorive/bin/Clefs");
    // The Resources folder is looked for beside bin at each call: none is found before mkpath
    // makes it, and the next call sees it.
    EXPECT_FALSE(FolderItem::ResourcesFolder());
    QDir(dir.path()).mkpath("Sentorive/Resources");
    ASSERT_TRUE(FolderItem::ResourcesFolder());
    EXPECT_EQ(FolderItem::ResourcesFolder()->AbsolutePath(), dir.path() + "/Sentorive/Resources");
    // An empty path takes the override back, so that later tests do not resolve names inside a
    // temporary folder that is gone.
    FolderItem::SetProgramFolderForTesting({});
    EXPECT_NE(FolderItem::ProgramFolder().AbsolutePath(), dir.path() + "/Sentorive/bin");
    EXPECT_TRUE(FolderItem::TemporaryFolder().Directory());
}

TEST(Streams, BinaryFileWrittenAndReadBack)
{
    testsupport::QtTempDir dir;
    const FolderItem file = FolderItem(dir.path()).Child("piece.qoz");
    QByteArray bytes;
    // Since 7 is odd, the values run through all 256 bytes, NUL and line ends included, so any
    // text conversion or stop at a NUL would show.
    for (int i = 0; i < 70000; ++i)
        bytes.append(char(i * 7));
    {
        auto out = rbf::BinaryStream::Create(file, "QOZ ");
        ASSERT_TRUE(out);
        EXPECT_TRUE(out->Write(bytes));
        EXPECT_TRUE(out->Close());
    }
    EXPECT_EQ(file.Length(), bytes.size());
    auto in = rbf::BinaryStream::Open(file);
    ASSERT_TRUE(in);
    EXPECT_EQ(in->Read(3), bytes.left(3));
    // Positions count from zero and are absolute, whatever was read before: from 65536, the last
    // 4464 of the 70000 bytes remain.
    in->SetPosition(65536);
    EXPECT_EQ(in->ReadAll(), bytes.mid(65536));
    EXPECT_TRUE(in->EndOfFile());
    in->Close();

    // Creating over an existing file empties it; a folder or a missing parent cannot be created.
    auto again = rbf::BinaryStream::Create(file);
    ASSERT_TRUE(again);
    again->Close();
    EXPECT_EQ(file.Length(), 0);
    EXPECT_FALSE(rbf::BinaryStream::Create(FolderItem(dir.path())));
    EXPECT_FALSE(rbf::BinaryStream::Create(FolderItem(dir.path()).Child("no/such/file")));
    EXPECT_FALSE(rbf::BinaryStream::Open(FolderItem(dir.path()).Child("missing")));
}

TEST(Streams, TextFileReadWholeOrByLine)
{
    testsupport::QtTempDir dir;
    const FolderItem file = FolderItem(dir.path()).Child("cabinet.mdp");
    // The literal is split before the 4, which would otherwise be taken as a further hex digit of
    // \xA9. The content mixes CRLF, CR and LF line ends.
    const QByteArray content = "mot de passe\r\nl2\rl3\nl\xC3\xA9"
                               "4\n";
    touch(file.AbsolutePath(), content);

    auto all = rbf::TextInputStream::Open(file);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->ReadAllBytes(), content) << "bytes as stored, line ends kept";
    // The first read left the stream at its end, so it must be rewound before the same content can
    // be read as text.
    all->SetPosition(0);
    EXPECT_EQ(all->ReadAll(), QString::fromUtf8(content));

    auto lines = rbf::TextInputStream::Open(file);
    QStringList got;
    // CRLF counts as one line end, and the last LF opens no further line: four lines come out,
    // none of them empty.
    while (!lines->EndOfFile())
        got.append(lines->ReadLine());
    EXPECT_EQ(got, (QStringList{"mot de passe", "l2", "l3", QStringLiteral("lé4")}));

    EXPECT_FALSE(rbf::TextInputStream::Open(FolderItem(dir.path()).Child("missing")));
    EXPECT_FALSE(rbf::TextInputStream::Open(FolderItem(dir.path())));

    const FolderItem out = FolderItem(dir.path()).Child("out.txt");
    auto w = rbf::TextOutputStream::Create(out);
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->WriteLine(QStringLiteral("é")));
    EXPECT_TRUE(w->Write("x"));
    w->Close();
    // WriteLine adds a single LF and Write adds nothing; "é" is stored as its two UTF-8 bytes.
    EXPECT_EQ(rbf::TextInputStream::Open(out)->ReadAllBytes(), QByteArray("\xC3\xA9\nx"));
}

// A new file of our own: mode 0600, never over an existing file, never
// through a symbolic link.
TEST(Streams, CreateNewMakesOnlyAFreshPrivateFile)
{
    testsupport::TempDir dir;
    const QString base = QString::fromStdString(dir.path());
    const FolderItem fresh(base + QStringLiteral("/piece.qoz"));
    {
        auto out = rbf::BinaryStream::CreateNew(fresh, QStringLiteral("QOZ "));
        ASSERT_NE(out, nullptr);
        EXPECT_TRUE(out->Write("QORV"));
        EXPECT_TRUE(out->Close());
    }
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(fresh.NativePath()).constData(), &st), 0);
    // The mask drops the file type but keeps the set-id and sticky bits, so these must be off as
    // well.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(fresh.Length(), 4);

    EXPECT_EQ(rbf::BinaryStream::CreateNew(fresh), nullptr);  // exists: left as it is
    // Still the four bytes of "QORV": the refused call did not empty the file.
    EXPECT_EQ(fresh.Length(), 4);

    const QString target = base + QStringLiteral("/ailleurs");
    // The link points to a file that does not exist. An open that followed it would create the
    // target, which the check after the call rules out.
    ASSERT_TRUE(QFile::link(target, base + QStringLiteral("/lien.qoz")));
    EXPECT_EQ(rbf::BinaryStream::CreateNew(FolderItem(base + QStringLiteral("/lien.qoz"))), nullptr);
    EXPECT_FALSE(QFile::exists(target));

    EXPECT_EQ(rbf::BinaryStream::CreateNew(FolderItem(base)), nullptr);
    EXPECT_EQ(rbf::BinaryStream::CreateNew(FolderItem(base + QStringLiteral("/absent/x.qoz"))), nullptr);
}
