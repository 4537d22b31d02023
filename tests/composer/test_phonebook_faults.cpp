// The address book on a book that cannot take a write: a read-only file, a
// file that a second connection is writing or reading, a damaged file and a
// full disk (SQLite's page limit of the window's own connection). "Créer"
// and the import each say once that nothing was stored, a deletion says once
// that nothing was deleted, the file is left as it was, and once the fault
// is gone the book takes entries again. A book that cannot even be prepared
// is not opened at all.
#include "composer/test_phonebook_support.h"

#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>

using booktest::BookRun;

namespace {

const QString kNotStored = QStringLiteral("Cette entrée n'a pas pu être enregistrée dans le carnet d'adresses.");
const QString kImportFailed = QStringLiteral("L'importation a échoué : aucune adresse n'a été enregistrée.");
const QString kNotDeleted =
    QStringLiteral("Les entrées sélectionnées n'ont pas pu être supprimées du carnet d'adresses.");
const QString kAncien = QStringLiteral("ancien@medecin.quorvane.test");

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Sets or clears the file's immutable flag (what makes a file read-only for
// root, who ignores its mode); false when the file system or the process
// cannot.
bool setImmutable(const QString &path, bool on)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
}

// A file that this process cannot write: its mode for a member, the
// immutable flag for root; undone when it ends.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const QString &path) : path_(path)
    {
        ok_ = ::chmod(QFile::encodeName(path).constData(), 0444) == 0 && (::geteuid() != 0 || setImmutable(path, true));
    }
    ~ReadOnlyFile()
    {
        if (::geteuid() == 0)
            setImmutable(path_, false);
        ::chmod(QFile::encodeName(path_).constData(), 0644);
    }
    bool ok() const { return ok_; }

private:
    QString path_;
    bool ok_ = false;
};

QString writeExport(const testsupport::TempDir &dir, int count)
{
    QByteArray text = "<utilisateurs>\n";
    for (int i = 1; i <= count; ++i)
        text += "<utilisateur><nom>Membre " + QByteArray::number(i) + "</nom><ville>Lyon</ville><email>membre" +
                QByteArray::number(i) + "@medecin.quorvane.test</email></utilisateur>\n";
    text += "</utilisateurs>\n";
    const QString path = QString::fromStdString(dir.file("export.xml"));
    writeAll(path, text);
    return path;
}

int pageCount(rbf::SQLiteDatabase &db)
{
    const auto rows = db.Select("pragma page_count");
    return rows && !rows->IsEmpty() ? rows->at(0).Field(qsizetype(0)).toInt() : 0;
}

// What the "-" under the book list meets with a fault.
enum class Deletion {
    Refused,        // nothing deleted, one box
    Done,           // a deletion takes no new page: it goes through
    NothingListed,  // the book cannot be read, so no entry is listed to select
};

struct Fault {
    const char *name;
    Deletion deletion;
    // Made before the window opens the book (the file) or after (a connection).
    std::function<void(BookRun &)> beforeOpening;
    std::function<void(BookRun &, wphonebook *)> afterOpening;
    // Takes the fault away from the open window; none when it cannot.
    std::function<void(wphonebook *)> lift;
};

TEST(PhonebookFaults, NothingIsStoredAndTheMemberIsToldOnceAndTheFileStaysAsItWas)
{
    std::unique_ptr<ReadOnlyFile> readOnly;
    rbf::SQLiteDatabase other;
    const Fault faults[] = {
        {"read-only file", Deletion::Refused,
         [&](BookRun &r) {
             readOnly = std::make_unique<ReadOnlyFile>(r.bookPath());
             ASSERT_TRUE(readOnly->ok());
         },
         nullptr, nullptr},
        {"locked by a second connection", Deletion::Refused, nullptr,
         [&](BookRun &r, wphonebook *) {
             other.SetDatabaseFile(r.bookPath());
             ASSERT_TRUE(other.Connect());
             ASSERT_TRUE(other.Execute("begin immediate"));
         },
         [&](wphonebook *) { other.Rollback(); }},
        // A reader's lock lets the window's transactions begin and fail only
        // at their commit.
        {"read by a second connection", Deletion::Refused, nullptr,
         [&](BookRun &r, wphonebook *) {
             other.SetDatabaseFile(r.bookPath());
             ASSERT_TRUE(other.Connect());
             ASSERT_TRUE(other.Execute("begin"));
             ASSERT_TRUE(other.Select("select * from adresses").has_value());
         },
         [&](wphonebook *) { other.Rollback(); }},
        {"damaged file", Deletion::NothingListed,
         [](BookRun &r) {
             // Every page past the first (the table's and the index's) is noise.
             QByteArray bytes = readAll(r.bookPath());
             ASSERT_GE(bytes.size(), 3 * 4096);
             for (qsizetype i = 4096; i < bytes.size(); ++i)
                 bytes[i] = char(0xA5 ^ (i * 7));
             writeAll(r.bookPath(), bytes);
         },
         nullptr, nullptr},
        {"full disk", Deletion::Done, nullptr,
         [](BookRun &, wphonebook *book) {
             // Not one page more than the file has.
             const int pages = pageCount(*book->fdb);
             ASSERT_GT(pages, 0);
             ASSERT_TRUE(book->fdb->Execute(QStringLiteral("pragma max_page_count = %1").arg(pages)));
         },
         [](wphonebook *book) { book->fdb->Execute("pragma max_page_count = 1000000"); }},
    };
    for (const Fault &fault : faults) {
        SCOPED_TRACE(fault.name);
        BookRun r;
        ASSERT_TRUE(r.started);
        // The file is writable again before the run's folder is removed.
        struct Undo {
            std::unique_ptr<ReadOnlyFile> &file;
            ~Undo() { file.reset(); }
        } undo{readOnly};
        r.fillBook({{"Ancien", kAncien}});
        testsupport::TempDir dir;
        const QString exportPath = writeExport(dir, 300);
        if (fault.beforeOpening)
            fault.beforeOpening(r);
        if (::testing::Test::HasFatalFailure())
            return;
        const QByteArray before = readAll(r.bookPath());
        wphonebook *book = r.bind(r.compose());
        ASSERT_TRUE(book->fdbok);
        if (fault.afterOpening)
            fault.afterOpening(r, book);
        if (::testing::Test::HasFatalFailure())
            return;

        // "Créer": a name long enough to need pages of its own.
        const QString name = QStringLiteral("Nouveau ") + QString(6000, QLatin1Char('n'));
        const QString address = QStringLiteral("nouveau@medecin.quorvane.test");
        book->EditFieldNom()->SetText(name);
        book->EditFieldEmail()->SetText(address);
        book->PushButtoncreer()->Push();
        EXPECT_EQ(r.run.ui.Messages(), QStringList{kNotStored});
        EXPECT_EQ(book->EditFieldNom()->Text(), name);
        EXPECT_EQ(book->EditFieldEmail()->Text(), address);

        // The import: one box for the whole export, and not one entry stored.
        r.run.ui.QueuePath(exportPath);
        book->PushButton2()->Push();
        EXPECT_EQ(r.run.ui.Messages(), (QStringList{kNotStored, kImportFailed}));
        for (rbf::Window *w : rbf::Window::OpenWindows())
            EXPECT_EQ(dynamic_cast<wimport *>(w), nullptr) << "the progress window is still open";
        EXPECT_EQ(readAll(r.bookPath()), before);

        // "-" under the book list on the one stored entry.
        r.run.ui.Clear();
        const bool listed = booktest::rows(book->ListBox1()) == QList<QStringList>{{"Ancien", kAncien}};
        EXPECT_EQ(listed, fault.deletion != Deletion::NothingListed);
        if (listed) {
            book->ListBox1()->SetSelected(0, true);
            book->BevelButton2()->Push();
        }
        if (fault.deletion == Deletion::Refused) {
            EXPECT_EQ(r.run.ui.Messages(), QStringList{kNotDeleted});
            EXPECT_EQ(booktest::rows(book->ListBox1()), (QList<QStringList>{{"Ancien", kAncien}}));
            EXPECT_EQ(readAll(r.bookPath()), before);
        } else {
            EXPECT_TRUE(r.run.ui.Messages().isEmpty());
            EXPECT_EQ(book->ListBox1()->ListCount(), 0);
        }
        const int ancien = fault.deletion == Deletion::Done ? 0 : 1;
        r.run.ui.Clear();

        if (!fault.lift)
            continue;
        // Once the fault is gone, both store again.
        fault.lift(book);
        book->EditFieldNom()->SetText(name);
        book->EditFieldEmail()->SetText(address);
        book->PushButtoncreer()->Push();
        r.run.ui.QueuePath(exportPath);
        book->PushButton2()->Push();
        EXPECT_TRUE(r.run.ui.Messages().isEmpty());
        book->Close();
        rbf::SQLiteDatabase db(r.bookPath());
        ASSERT_TRUE(db.Connect());
        const auto stored = db.Select("select count(*) as n from adresses");
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->at(0).Field("n").toInt(), ancien + 1 + 300);
        other.Close();
    }
}

// A deletion of several entries that fails at one of them deletes none: the
// entries deleted before it come back, and the list shows all of them.
TEST(PhonebookFaults, ADeletionThatFailsPartWayDeletesNothing)
{
    BookRun r;
    ASSERT_TRUE(r.started);
    const QList<QStringList> entries{
        {"Alpha", "alpha@medecin.quorvane.test"}, {"Bloqué", kAncien}, {"Gamma", "gamma@medecin.quorvane.test"}};
    r.fillBook(entries);
    {
        // The book itself refuses to lose the middle entry.
        rbf::SQLiteDatabase db(r.bookPath());
        ASSERT_TRUE(db.Connect());
        ASSERT_TRUE(db.Execute(QStringLiteral("create trigger refus before delete on adresses when old.nom = "
                                              "'Bloqué' begin select raise(abort, 'refus'); end")));
    }
    wphonebook *book = r.bind(r.compose());
    ASSERT_EQ(booktest::rows(book->ListBox1()), entries);
    r.run.ui.Clear();
    for (int row = 0; row < 3; ++row)
        book->ListBox1()->SetSelected(row, true);
    book->BevelButton2()->Push();
    EXPECT_EQ(r.run.ui.Messages(), QStringList{kNotDeleted});
    EXPECT_EQ(booktest::rows(book->ListBox1()), entries);
    book->Close();
    rbf::SQLiteDatabase db(r.bookPath());
    ASSERT_TRUE(db.Connect());
    EXPECT_EQ(db.Select("select * from adresses")->RecordCount(), 3);
}

// A book file without the table that cannot take one is not used: the
// window tells once that it has no book, lists and stores nothing, hands the
// recipients back untouched, and leaves the file as it was.
TEST(PhonebookFaults, ABookThatCannotTakeItsTableIsNotOpened)
{
    // A database file with no table at all.
    const auto emptyDatabase = [](BookRun &r) {
        rbf::SQLiteDatabase db(r.bookPath());
        ASSERT_TRUE(db.CreateDatabaseFile());
        ASSERT_TRUE(db.Execute("pragma user_version = 7"));
    };
    std::unique_ptr<ReadOnlyFile> readOnly;
    rbf::SQLiteDatabase other;
    const struct {
        const char *name;
        std::function<void(BookRun &)> make;
    } faults[] = {
        {"read-only file",
         [&](BookRun &r) {
             emptyDatabase(r);
             readOnly = std::make_unique<ReadOnlyFile>(r.bookPath());
             ASSERT_TRUE(readOnly->ok());
         }},
        {"locked by a second connection",
         [&](BookRun &r) {
             emptyDatabase(r);
             other.SetDatabaseFile(r.bookPath());
             ASSERT_TRUE(other.Connect());
             ASSERT_TRUE(other.Execute("begin immediate"));
         }},
        {"damaged file",
         [](BookRun &r) {
             // The pages of a dropped table wait on the free list, which is
             // then noise: the first page, the schema, still reads.
             {
                 rbf::SQLiteDatabase db(r.bookPath());
                 ASSERT_TRUE(db.CreateDatabaseFile());
                 ASSERT_TRUE(db.Execute("create table autre (x blob)"));
                 for (int i = 0; i < 8; ++i)
                     ASSERT_TRUE(db.Execute("insert into autre values (?)", {QByteArray(3000, 'x')}));
                 ASSERT_TRUE(db.Execute("drop table autre"));
             }
             QByteArray bytes = readAll(r.bookPath());
             ASSERT_GE(bytes.size(), 3 * 4096);
             for (qsizetype i = 4096; i < bytes.size(); ++i)
                 bytes[i] = char(0xA5 ^ (i * 7));
             writeAll(r.bookPath(), bytes);
         }},
    };
    for (const auto &fault : faults) {
        SCOPED_TRACE(fault.name);
        BookRun r;
        ASSERT_TRUE(r.started);
        struct Undo {
            std::unique_ptr<ReadOnlyFile> &file;
            rbf::SQLiteDatabase &other;
            ~Undo()
            {
                file.reset();
                other.Close();
            }
        } undo{readOnly, other};
        fault.make(r);
        if (::testing::Test::HasFatalFailure())
            return;
        const QByteArray before = readAll(r.bookPath());
        r.run.ui.Clear();

        WNouveauMessage *compose = r.compose({{"A", "a@x"}});
        wphonebook *book = r.bind(compose);
        EXPECT_FALSE(book->fdbok);
        EXPECT_EQ(r.run.ui.Messages(), QStringList{QString::fromUtf8(booktest::kCannotCreate)});
        EXPECT_EQ(book->ListBox1()->ListCount(), 0);
        book->EditFieldEmail()->SetText(kAncien);
        book->PushButtoncreer()->Push();
        book->PushButton2()->Push();  // does nothing while the book is closed
        EXPECT_EQ(r.run.ui.Requests().size(), 1);
        book->ListBox3()->DeleteAllRows();
        book->PushButton1()->Push();
        EXPECT_EQ(booktest::rows(compose->ListBox1()), (QList<QStringList>{{"A", "a@x"}}));
        EXPECT_EQ(readAll(r.bookPath()), before);
    }
}

}  // namespace
