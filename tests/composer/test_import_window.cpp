// The import of a user address export through "Importer...": the open
// dialog, the progress window, what is stored, and the refusals.
#include "composer/test_phonebook_support.h"
#include "composer/UserExport.h"

#include <QFile>
#include <QPointer>

#include <gtest/gtest.h>
#include "rbf_testing.h"

using booktest::BookRun;
using booktest::rows;

namespace {

// The QFile is closed, and with that flushed, when it goes out of scope on return, so the file is
// complete before the path reaches the import or QFile::resize. Opening it WriteOnly truncates, so
// two exports in one directory need two names.
QString writeExport(const testsupport::TempDir &dir, const QByteArray &bytes, const char *name = "export.xml")
{
    const QString path = QString::fromStdString(dir.file(name));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

// Names and addresses carry the running number, so no two entries of a text share an address and
// none is dropped as a duplicate: users(3, 5) gives Membre 5 to Membre 7.
QByteArray users(int count, int first = 1)
{
    QByteArray text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<utilisateurs>\n";
    for (int i = first; i < first + count; ++i)
        text += "<utilisateur><nom>Membre " + QByteArray::number(i) + "</nom><ville>Lyon</ville><email>membre" +
                QByteArray::number(i) + "@medecin.quorvane.test</email></utilisateur>\n";
    return text + "</utilisateurs>\n";
}

// Reads the book file through a connection of its own, so the result is what the database holds
// and not what the window lists. A failed connection gives an empty list, which a comparison with
// expected rows reports as a difference.
QStringList storedRows(const QString &bookPath)
{
    rbf::SQLiteDatabase db(bookPath);
    QStringList out;
    if (!db.Connect())
        return out;
    if (const auto rows = db.Select("select nom, email from adresses"))
        for (const rbf::Record &row : *rows)
            out << row.Text("nom") + QLatin1Char('|') + row.Text("email");
    return out;
}

TEST(ImportWindow, StoresEachNewAddressOnceThenShowsTheWholeBook)
{
    BookRun r;
    ASSERT_TRUE(r.started);
    // Both addresses come again in the export, one with "@" and one without, so its entries 1 and
    // 6 must add no row.
    r.fillBook({{"Ancien", "dupont@medecin.quorvane.test"}, {"Sans arobase", "sansarobase"}});
    testsupport::TempDir dir;
    // Of the nine entries, 2, 7 and 8 are stored. 1 and 6 are in the book already, 3 has no
    // address, 4 has no name, 5 repeats the address of 2, and 9 repeats the empty address of 8,
    // which counts as an address like another.
    const QString path = writeExport(
        dir,
        "<utilisateurs>\n"
        "<utilisateur><nom>Dupont</nom><ville>Lyon</ville><email>dupont@medecin.quorvane.test</email></utilisateur>\n"
        "<utilisateur><ville>L\xe2\x80\x99Ha\xc3\xbf</ville><email>durand@quorvane-sante.test</email><nom>O'Neil "
        "\"Jo\"</nom></utilisateur>\n"
        "<utilisateur><nom>Sans adresse</nom></utilisateur>\n"
        "<utilisateur><email>sansnom@medecin.quorvane.test</email></utilisateur>\n"
        "<utilisateur><nom>Durand bis</nom><email>durand@quorvane-sante.test</email></utilisateur>\n"
        "<utilisateur><nom>Nouveau</nom><email>sansarobase</email></utilisateur>\n"
        "<utilisateur><nom>Martin &amp; fils</nom><email>martin@medecin.quorvane.test</email></utilisateur>\n"
        "<utilisateur><nom>Vide</nom><email></email></utilisateur>\n"
        "<utilisateur><nom>Vide bis</nom><email></email></utilisateur>\n"
        "</utilisateurs>\n");
    wphonebook *book = r.bind(r.compose({{"A", "a@x"}}));
    // The filter narrows the list to one row, so the count of 5 after the import shows that the
    // filter is gone and the list was filled anew.
    book->EditFieldNom()->SetText("Anc");
    ASSERT_EQ(book->ListBox1()->ListCount(), 1);

    // The progress window, seen from a timer that runs while the import
    // lets the pending events through.
    QPointer<wimport> progress;
    bool visible = false;
    int seen = 0;
    // Push() returns when the import is over, so the window can be looked at in between from an
    // event handler alone. A timer with interval 0 fires whenever pending events are processed.
    QTimer probe;
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        for (rbf::Window *w : rbf::Window::OpenWindows())
            if (auto *p = dynamic_cast<wimport *>(w); p && p != progress) {
                // Remembering the window keeps it from being counted again at the next tick, so
                // seen is the number of progress windows and not of ticks.
                progress = p;
                visible = rbf::testing::WidgetOf(p)->isVisible();
                ++seen;
            }
    });
    probe.start();
    r.run.ui.QueuePath(path);
    book->PushButton2()->Push();

    const QList<rbf::UIRequest> dialogs = r.run.ui.RequestsOf(rbf::UIRequest::Kind::OpenFile);
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0].fileType.name, QStringLiteral("XML Files"));
    EXPECT_EQ(dialogs[0].fileType.extensions, QStringList{QStringLiteral(".xml")});
    EXPECT_TRUE(r.run.ui.Messages().isEmpty());
    // The progress window was shown during the import and is closed now,
    // its counter at the entry last stored, counting every entry from 1.
    EXPECT_EQ(seen, 1);
    EXPECT_TRUE(visible);
    ASSERT_FALSE(progress.isNull());
    EXPECT_TRUE(progress->IsClosed());
    EXPECT_EQ(progress->Title(), QStringLiteral("Importation..."));
    EXPECT_EQ(progress->compteur()->Text(), QStringLiteral("8"));

    EXPECT_EQ(
        storedRows(r.bookPath()),
        (QStringList{QStringLiteral("Ancien|dupontàmedecin.quorvane.test"), QStringLiteral("Sans arobase|sansarobase"),
                     QStringLiteral("O Neil  Jo , L Haÿ|durandàquorvane-sante.test"),
                     QStringLiteral("Martin &amp; fils, |martinàmedecin.quorvane.test"), QStringLiteral("Vide, |")}));
    // The fields are emptied and the whole book is listed; the working copy stays.
    EXPECT_EQ(book->EditFieldNom()->Text(), QString());
    EXPECT_EQ(book->ListBox1()->ListCount(), 5);
    EXPECT_EQ(book->ListBox1()->Cell(2, 1), QStringLiteral("durand@quorvane-sante.test"));
    EXPECT_EQ(rows(book->ListBox3()), (QList<QStringList>{{"A", "a@x"}}));
}

TEST(ImportWindow, TheCounterMovesWhileTheImportRuns)
{
    BookRun r;
    ASSERT_TRUE(r.started);
    testsupport::TempDir dir;
    // Enough users for the import to last many times the counter's interval.
    const QString path = writeExport(dir, users(100000));
    wphonebook *book = r.bind(r.compose());
    QStringList seen;
    QTimer probe;
    probe.setInterval(0);
    // Keeps a counter text when it differs from the last one kept, so many ticks between two
    // updates add one value and the strict comparison below can hold.
    QObject::connect(&probe, &QTimer::timeout, [&] {
        for (rbf::Window *w : rbf::Window::OpenWindows())
            if (auto *p = dynamic_cast<wimport *>(w); p && rbf::testing::WidgetOf(p)->isVisible() &&
                                                      !p->compteur()->Text().isEmpty() &&
                                                      (seen.isEmpty() || seen.last() != p->compteur()->Text()))
                seen << p->compteur()->Text();
    });
    probe.start();
    r.run.ui.QueuePath(path);
    book->PushButton2()->Push();
    probe.stop();
    ASSERT_GE(seen.size(), 2) << "the counter was seen moving " << seen.size() << " times";
    for (qsizetype i = 1; i < seen.size(); ++i)
        EXPECT_LT(seen[i - 1].toInt(), seen[i].toInt());
    EXPECT_EQ(book->ListBox1()->ListCount(), 100000);
    EXPECT_EQ(storedRows(r.bookPath()).size(), 100000);
}

TEST(ImportWindow, TooLargeCancelledOrUnreadableFilesImportNothing)
{
    BookRun r;
    ASSERT_TRUE(r.started);
    r.fillBook({{"Ancien", "ancien@medecin.quorvane.test"}});
    testsupport::TempDir dir;
    const QString large = writeExport(dir, users(1), "grand.xml");
    // The file starts with a well-formed user, so an import that read it would store a row; its
    // size, one byte over the limit, is what refuses it.
    ASSERT_TRUE(QFile::resize(large, sentorive::kMaxUserExportBytes + 1));
    wphonebook *book = r.bind(r.compose());
    booktest::WindowWatch<wimport> progress;

    // An import empties this field, so "zzz" still standing there shows that neither the refusal
    // nor the cancelled dialog went that way.
    book->EditFieldNom()->SetText("zzz");
    r.run.ui.QueuePath(large);
    book->PushButton2()->Push();
    EXPECT_EQ(r.run.ui.Messages(),
              QStringList{QStringLiteral("Ce fichier est trop volumineux pour être importé (64 Mo au plus).")});
    EXPECT_EQ(book->EditFieldNom()->Text(), QStringLiteral("zzz"));  // nothing happened

    // Drops the recorded message and request, so the one request counted next is the dialog
    // itself; with no path queued it ends as cancelled.
    r.run.ui.Clear();
    book->PushButton2()->Push();  // cancelled
    EXPECT_EQ(r.run.ui.Requests().size(), 1);
    EXPECT_EQ(book->EditFieldNom()->Text(), QStringLiteral("zzz"));

    // A file that cannot be opened: nothing imported, then as after an import.
    r.run.ui.QueuePath(QString::fromStdString(dir.file("absent.xml")));
    book->PushButton2()->Push();
    EXPECT_EQ(book->EditFieldNom()->Text(), QString());
    EXPECT_EQ(book->ListBox1()->ListCount(), 1);
    EXPECT_EQ(progress.count(), 0);
    EXPECT_EQ(storedRows(r.bookPath()), QStringList{QStringLiteral("Ancien|ancienàmedecin.quorvane.test")});
}

}  // namespace
