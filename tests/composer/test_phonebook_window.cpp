// The address book window on a real compose window and a real SQLite book
// beside the key folder: opening, the button rules, search, adding,
// deleting, the working copy and its write-back, and the temporary book.
#include "composer/test_phonebook_support.h"

#include "shell/wwarning.h"

#include <QFile>
#include <QFileInfo>
#include <QWidget>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include "rbf_testing.h"

using booktest::BookRun;
using booktest::rows;

namespace {

// The two forms of address the book accepts: a "medecin" host under quorvane.test, and
// quorvane-sante.test. Both are written with "@", while the table holds "à" in its place, so the
// expected rows also check the conversion back.
const QString kDupont = QStringLiteral("dupont@medecin.quorvane.test");
const QString kDurand = QStringLiteral("durand@quorvane-sante.test");

TEST(PhonebookWindow, OpensWithTheRecipientsAndTheWholeBookAndItsButtonsDisabled)
{
    BookRun r;
    ASSERT_TRUE(r.started);
    r.fillBook({{"Dupont", kDupont}, {"Durand", kDurand}, {"Martin", "martin@medecin.quorvane.test"}});
    // Two identical recipients on purpose: the copy made at opening must keep both, although "À
    // ->" later skips a row that is already there.
    WNouveauMessage *compose = r.compose({{"A", "a@x"}, {"A", "a@x"}});
    ASSERT_NE(compose, nullptr);
    wphonebook *book = r.bind(compose);

    EXPECT_EQ(book->Title(), QStringLiteral("Carnet d'adresse"));
    EXPECT_EQ(book->Width(), 800);
    EXPECT_EQ(book->Height(), 369);
    // The three flags together describe the normal state with a key: database open, persistent
    // book, writing allowed. Without a key the last two are reversed.
    EXPECT_TRUE(book->fdbok && book->fannuairelocal && !book->freadonly);
    // The working copy keeps the rows and their order, duplicates included.
    EXPECT_EQ(rows(book->ListBox3()), (QList<QStringList>{{"A", "a@x"}, {"A", "a@x"}}));
    EXPECT_EQ(
        rows(book->ListBox1()),
        (QList<QStringList>{{"Dupont", kDupont}, {"Durand", kDurand}, {"Martin", "martin@medecin.quorvane.test"}}));
    EXPECT_EQ(book->ListBox1()->SelCount(), 0);
    EXPECT_EQ(book->EditFieldNom()->Text(), QString());
    EXPECT_FALSE(book->BevelA()->Enabled());
    EXPECT_FALSE(book->PushButtoncreer()->Enabled());
    EXPECT_TRUE(r.run.ui.Messages().isEmpty());

    // "Créer" follows the address field only.
    book->EditFieldNom()->SetText("Du");
    // The name alone leaves the button disabled; one character in the address, even an invalid
    // address such as "d", is enough to enable it. The address itself is judged only when the
    // button is pushed.
    EXPECT_FALSE(book->PushButtoncreer()->Enabled());
    book->EditFieldEmail()->SetText("d");
    EXPECT_TRUE(book->PushButtoncreer()->Enabled());
    book->EditFieldEmail()->SetText("");
    EXPECT_FALSE(book->PushButtoncreer()->Enabled());
    // "À ->" follows the selection of the book list.
    book->EditFieldNom()->SetText("");
    // With both fields empty again the list is back to its three rows, so row 1 is Durand.
    book->ListBox1()->SetSelected(1, true);
    EXPECT_TRUE(book->BevelA()->Enabled());
    book->ListBox1()->SetSelected(1, false);
    EXPECT_FALSE(book->BevelA()->Enabled());
}

TEST(PhonebookWindow, FirstOpeningCreatesTheBookAndCreerStoresEntriesForTheNextOpening)
{
    BookRun r;
    ASSERT_TRUE(r.started);
    // The file must be absent here, otherwise its presence after the binding would not show that
    // opening the window creates it.
    ASSERT_FALSE(QFileInfo::exists(r.bookPath()));
    WNouveauMessage *compose = r.compose();
    wphonebook *book = r.bind(compose);
    ASSERT_TRUE(QFileInfo::exists(r.bookPath()));
    {
        // A second connection on the same file, limited to this block so that it is gone before
        // the window starts writing entries.
        rbf::SQLiteDatabase db(r.bookPath());
        ASSERT_TRUE(db.Connect());
        const auto schema = db.Select("select sql from sqlite_master where type = 'table'");
        // The count is checked before at(0) is read. One table is expected, with email before nom,
        // the reverse of the order in the list's columns.
        ASSERT_TRUE(schema && schema->RecordCount() == 1);
        EXPECT_EQ(schema->at(0).Text("sql"), QStringLiteral("CREATE TABLE adresses (email varchar,nom varchar)"));
    }
    EXPECT_EQ(book->ListBox1()->ListCount(), 0);

    // Typed with blanks, "<", ">" and "mailto:": stored without them, "@" as "à".
    book->EditFieldNom()->SetText("Émile");
    book->EditFieldEmail()->SetText("<mailto:Dupont @medecin.quorvane.test>");
    book->PushButtoncreer()->Push();
    // The list shows "@" again, and the capital of "Dupont" is kept: cleaning the address does not
    // change its letter case.
    EXPECT_EQ(rows(book->ListBox1()), (QList<QStringList>{{"Émile", "Dupont@medecin.quorvane.test"}}));
    // The list shows the book through the search: a name with a blank is
    // listed after "Créer", as the search removes the blanks of both sides.
    book->EditFieldNom()->SetText("Émile Dupont");
    book->EditFieldEmail()->SetText("edupont@medecin.quorvane.test");
    book->PushButtoncreer()->Push();
    // One row although the book now holds two: the fields still contain what was typed, and the
    // search keeps only the entry matching both.
    EXPECT_EQ(rows(book->ListBox1()), (QList<QStringList>{{"Émile Dupont", "edupont@medecin.quorvane.test"}}));
    // An empty name is stored as it is.
    book->EditFieldNom()->SetText("");
    book->EditFieldEmail()->SetText(kDurand);
    book->PushButtoncreer()->Push();
    // The same address under another name is refused with the box.
    book->EditFieldNom()->SetText("Autre");
    book->EditFieldEmail()->SetText("Dupont@medecin.quorvane.test");
    book->PushButtoncreer()->Push();
    // The messages are never cleared in this test, so this exact list also proves that the three
    // earlier additions said nothing.
    EXPECT_EQ(r.run.ui.Messages(), QStringList{QStringLiteral("Cette adresse est déjà dans l'annuaire...")});
    // Another letter case is another address.
    book->EditFieldNom()->SetText("");
    book->EditFieldEmail()->SetText("DUPONT@medecin.quorvane.test");
    book->PushButtoncreer()->Push();
    book->Close();

    {
        rbf::SQLiteDatabase db(r.bookPath());
        ASSERT_TRUE(db.Connect());
        // There is no "order by": the expected list relies on SQLite reading this plain table in
        // insertion order.
        const auto stored = db.Select("select nom, email from adresses");
        ASSERT_TRUE(stored.has_value());
        QStringList emails;
        for (const rbf::Record &row : *stored)
            emails << row.Text("nom") + QLatin1Char('|') + row.Text("email");
        EXPECT_EQ(emails, (QStringList{QStringLiteral("Émile|Dupontàmedecin.quorvane.test"),
                                       QStringLiteral("Émile Dupont|edupontàmedecin.quorvane.test"),
                                       QStringLiteral("|durandàquorvane-sante.test"),
                                       QStringLiteral("|DUPONTàmedecin.quorvane.test")}));
    }
    wphonebook *again = r.bind(r.compose());
    // Five pushes on "Créer", one refused as a duplicate, so four entries. With empty fields the
    // new window lists them all.
    EXPECT_EQ(again->ListBox1()->ListCount(), 4);
}

TEST(PhonebookWindow, OnlyNetworkAddressesAreAccepted)
{
    BookRun r;
    ASSERT_TRUE(r.started);
    struct Case {
        const char *address;
        bool accepted;
    } cases[] = {
        {"a@medecin.quorvane.test", true},
        {"a@MEDECIN.Quorvane.TEST", true},
        {"a@quorvane-sante.test", true},
        {"a@medecin.ailleurs.fr.quorvane.test", true},  // both texts of the first test are there
        {"a@medecin.ailleurs.fr", false},
        {"a@quorvane.test", false},
        {"quorvane-sante.test", false},
        {"", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(wphonebook::isquorvaneadd(QString::fromUtf8(c.address)), c.accepted) << c.address;

    wphonebook *book = r.bind(r.compose());
    QStringList warnings;
    // The watch has to be in place before the push, because the warning opens and is answered
    // while Push runs. The text is read before the button is pressed, while the window is still
    // open.
    booktest::WindowWatch<wwarning> watch([&](wwarning *w) {
        warnings << w->StaticText2()->Text();
        w->PushButton1()->Push();
    });
    book->EditFieldNom()->SetText("Ailleurs");
    book->EditFieldEmail()->SetText("a@ailleurs.fr");
    book->PushButtoncreer()->Push();
    EXPECT_EQ(watch.count(), 1);
    EXPECT_EQ(warnings,
              QStringList{QStringLiteral("Attention, seule une adresse quorvane peut être ajoutée à cet annuaire !")});
    EXPECT_EQ(r.run.ui.Beeps(), 1);
    EXPECT_EQ(book->ListBox1()->ListCount(), 0);
    // A refused address stays in its field, so the member can correct it instead of typing it
    // again.
    EXPECT_EQ(book->EditFieldEmail()->Text(), QStringLiteral("a@ailleurs.fr"));
}

TEST(PhonebookWindow, SearchNarrowsAtEveryKeystrokeAndXShowsTheWholeBook)
{
    BookRun r;
    ASSERT_TRUE(r.started);
    r.fillBook({{"Émile Zola", "ezola@medecin.quorvane.test"},
                {"émile durand", "edurand@medecin.quorvane.test"},
                {"Emma", "emma@medecin.quorvane.test"},
                {"Zoé", "zoe@quorvane-sante.test"}});
    wphonebook *book = r.bind(r.compose());
    // Reads the list afresh on each call, so every check sees the rows left by the latest change
    // of a field.
    auto names = [&] {
        QStringList out;
        for (const QStringList &row : rows(book->ListBox1()))
            out << row[0];
        return out;
    };
    book->EditFieldNom()->SetText("E");
    // The match is made at the start of the name: "Émile Zola" also contains a plain "e", at the
    // end of its first word, and is still left out.
    EXPECT_EQ(names(), QStringList{"Emma"});  // "E" is not "É"
    book->EditFieldNom()->SetText("ÉM");
    // Letter case is ignored for accented letters too: "ÉM" finds both "Émile" and "émile".
    EXPECT_EQ(names(), (QStringList{"Émile Zola", "émile durand"}));
    book->EditFieldEmail()->SetText("ed");
    // Both fields apply together: "ÉM" is still in the name field, and "ed" then removes "ezola"
    // and keeps "edurand".
    EXPECT_EQ(names(), QStringList{"émile durand"});
    book->EditFieldNom()->SetText("");
    // The search text goes through the same conversion as the stored addresses, otherwise its "@"
    // would never match the "à" in the table.
    book->EditFieldEmail()->SetText("zoe@QUORVANE");
    EXPECT_EQ(rows(book->ListBox1()), (QList<QStringList>{{"Zoé", "zoe@quorvane-sante.test"}}));
    book->BevelButton3()->Push();
    EXPECT_EQ(names().size(), 4);
    EXPECT_EQ(book->EditFieldNom()->Text(), QString());
    EXPECT_EQ(book->EditFieldEmail()->Text(), QString());
    EXPECT_FALSE(book->PushButtoncreer()->Enabled());
}

TEST(PhonebookWindow, WorkingCopyAppendsInBookOrderWithoutDuplicatesAndRemovesTheSelection)
{
    BookRun r;
    ASSERT_TRUE(r.started);
    r.fillBook({{"Dupont", kDupont},
                {"Durand", "<durand @quorvane-sante.test>"},
                {"Martin", "m@medecin.quorvane.test"},
                {"Autre Dupont", kDupont}});
    wphonebook *book = r.bind(r.compose({{"DUPONT", "Dupont@Medecin.quorvane.test"}}));
    rbf::Listbox *list = book->ListBox1();
    // No selection: nothing appended.
    book->BevelA_Action();
    EXPECT_EQ(book->ListBox3()->ListCount(), 1);
    // Selected in the order 3, 0, 1 but appended in list order. Row 0 is skipped as already
    // present, so rows 1 and 3 follow the first recipient, which makes three.
    for (int row : {3, 0, 1})
        list->SetSelected(row, true);
    book->BevelA()->Push();
    // Dupont is there in another letter case; the same address under another
    // name is a row of its own; the blank, "<" and ">" are cleaned away.
    EXPECT_EQ(rows(book->ListBox3()), (QList<QStringList>{{"DUPONT", "Dupont@Medecin.quorvane.test"},
                                                          {"Durand", "durand@quorvane-sante.test"},
                                                          {"Autre Dupont", kDupont}}));
    // A double click acts on the selection as the button does.
    list->SetListIndex(2);
    book->ListBox1_DoubleClick();
    EXPECT_EQ(book->ListBox3()->ListCount(), 4);

    // "-" with no selection changes nothing; with some, removes all of them.
    book->BevelButton1()->Push();
    EXPECT_EQ(book->ListBox3()->ListCount(), 4);
    // Rows 0 and 2 out of four are removed together, leaving the former rows 1 and 3. Deleting
    // from the top with unadjusted indexes would take Martin instead of "Autre Dupont".
    book->ListBox3()->SetSelected(0, true);
    book->ListBox3()->SetSelected(2, true);
    book->ListBox3_DoubleClick();
    EXPECT_EQ(rows(book->ListBox3()),
              (QList<QStringList>{{"Durand", "durand@quorvane-sante.test"}, {"Martin", "m@medecin.quorvane.test"}}));
    EXPECT_EQ(list->ListCount(), 4);  // the book is not touched
}

TEST(PhonebookWindow, DeletingBookEntriesAsksNothingAndRemovesEveryMatchingRow)
{
    BookRun r;
    ASSERT_TRUE(r.started);
    r.fillBook({{"Dupont", kDupont}, {"Durand", kDurand}, {"Dupont", kDupont}, {"Martin", "m@medecin.quorvane.test"}});
    wphonebook *book = r.bind(r.compose({{"Dupont", kDupont}}));
    book->BevelButton2()->Push();  // nothing selected
    EXPECT_EQ(book->ListBox1()->ListCount(), 4);
    book->ListBox1()->SetSelected(0, true);
    // Rows 0 and 3 are selected, but row 2 has the same name and address as row 0 and goes with
    // it, so only Durand is left of the four.
    book->ListBox1()->SetSelected(3, true);
    book->BevelButton2()->Push();
    EXPECT_EQ(rows(book->ListBox1()), (QList<QStringList>{{"Durand", kDurand}}));
    EXPECT_TRUE(r.run.ui.Requests().isEmpty());
    // Deleting from the book does not reach the recipients: Dupont is still in the working copy
    // after leaving the book.
    EXPECT_EQ(book->ListBox3()->ListCount(), 1);
}

// Every way of closing writes the working copy back once and closes the
// database once; the compose window's "À" then opens a new book.
TEST(PhonebookWindow, TermineAndTheCloseBoxWriteTheRecipientsBackOnce)
{
    BookRun r;
    ASSERT_TRUE(r.started);
    r.fillBook({{"Dupont", kDupont}, {"Durand", kDurand}});
    for (const bool closeBox : {false, true}) {
        SCOPED_TRACE(closeBox ? "close box" : "Terminé");
        WNouveauMessage *compose = r.compose({{"A", "a@x"}});
        wphonebook *seen = nullptr;
        // Set up before "À", which does not return until the book has closed, so everything done
        // in the book must happen in this callback. It is held by pointer so that it can be
        // removed before the second opening, where it would otherwise run again.
        auto watch = std::make_unique<booktest::WindowWatch<wphonebook>>([&](wphonebook *book) {
            seen = book;
            EXPECT_EQ(compose->fphonebook.get(), book);
            EXPECT_TRUE(rbf::testing::WidgetOf(book)->isVisible());
            book->ListBox1()->SetSelected(1, true);
            book->BevelA()->Push();
            if (closeBox)
                rbf::testing::WidgetOf(book)->close();
            else
                book->PushButton1()->Push();
        });
        compose->BevelButton1_Action();  // "À": returns once the book has closed
        ASSERT_EQ(watch->count(), 1);
        watch.reset();
        EXPECT_FALSE(compose->fphonebook);
        EXPECT_EQ(rows(compose->ListBox1()), (QList<QStringList>{{"A", "a@x"}, {"Durand", kDurand}}));
        EXPECT_TRUE(compose->PushButtonEnvoyer()->Enabled());
        // A second close does nothing more: no second write-back.
        compose->ListBox1()->DeleteAllRows();
        seen->Close();
        EXPECT_EQ(compose->ListBox1()->ListCount(), 0);

        // This watch has no callback and just closes the new book, which lets the action return.
        booktest::WindowWatch<wphonebook> next;
        compose->BevelButton1_Action();
        EXPECT_EQ(next.count(), 1);
        compose->Close();
    }
}

TEST(PhonebookWindow, WithoutAQuorvaneFolderTheBookIsTemporaryEmptyAndReadOnly)
{
    BookRun r(/*withKey*/ false);
    ASSERT_TRUE(r.started);
    // Drops whatever the start without a key may have recorded, since the exact list of messages
    // is compared below.
    r.run.ui.Clear();
    ASSERT_FALSE(theApp().fquorvanefolder.has_value());
    // Two openings on the same path: the second meets the file left by the first and must still
    // give an empty, private book.
    for (int opening = 0; opening < 2; ++opening) {
        wphonebook *book = r.bind(r.compose({{"A", "a@x"}}));
        EXPECT_TRUE(book->freadonly);
        EXPECT_FALSE(book->fannuairelocal);
        ASSERT_TRUE(book->fdbok);
        struct stat st {};
        // lstat describes the entry itself; stat would follow a symbolic link and report on its
        // target. The mask keeps the permission bits, and 0600 is read and write for the owner
        // only.
        ASSERT_EQ(::lstat(QFile::encodeName(r.temporaryBookPath()).constData(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(book->ListBox1()->ListCount(), 0);
        // Nothing is stored, and nothing is said.
        book->EditFieldEmail()->SetText(kDupont);
        book->PushButtoncreer()->Push();
        // The read-only rule holds in addentry too, not only behind the button: a direct call
        // returns 0 and adds nothing.
        EXPECT_EQ(book->addentry(kDurand, "Durand, Lyon", 1), 0);
        EXPECT_EQ(book->ListBox1()->ListCount(), 0);
        // The import is refused before any dialog.
        book->PushButton2()->Push();
        EXPECT_EQ(r.run.ui.Messages(), QStringList{QStringLiteral("readonly")});
        EXPECT_TRUE(r.run.ui.RequestsOf(rbf::UIRequest::Kind::OpenFile).isEmpty());
        r.run.ui.Clear();
        // The working copy still goes back.
        book->ListBox3()->AddRow({"B", "b@x"});
        // Fetched before "Terminé", because the book is closed by that push and the compose window
        // is still needed for the count.
        WNouveauMessage *compose = book->fwindow.get();
        book->PushButton1()->Push();
        EXPECT_EQ(compose->ListBox1()->ListCount(), 2);
    }
    rbf::SQLiteDatabase db(r.temporaryBookPath());
    ASSERT_TRUE(db.Connect());
    EXPECT_EQ(db.Select("select * from adresses")->RecordCount(), 0);
}

TEST(PhonebookWindow, APlantedLinkAtTheTemporaryBookIsNotFollowed)
{
    BookRun r(/*withKey*/ false);
    ASSERT_TRUE(r.started);
    const QString target = r.tmp() + QStringLiteral("/cible");
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("ne pas toucher");
    }
    // The link takes the very name the temporary book will use, so opening the book without
    // removing it would write into "cible".
    ASSERT_TRUE(QFile::link(target, r.temporaryBookPath()));
    wphonebook *book = r.bind(r.compose());
    EXPECT_TRUE(book->fdbok);
    EXPECT_FALSE(QFileInfo(r.temporaryBookPath()).isSymLink());
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("ne pas toucher"));
    book->Close();

    // Something that cannot be removed stands there: the book is not opened.
    QFile::remove(r.temporaryBookPath());
    // A directory with something in it cannot be deleted by a plain remove or rmdir, so the name
    // cannot be freed for the book.
    ASSERT_TRUE(QDir().mkpath(r.temporaryBookPath() + QStringLiteral("/plein")));
    r.run.ui.Clear();
    WNouveauMessage *compose = r.compose({{"A", "a@x"}});
    book = r.bind(compose);
    EXPECT_FALSE(book->fdbok);
    EXPECT_EQ(r.run.ui.Messages(), QStringList{QString::fromUtf8(booktest::kCannotCreate)});
    // Empties the working copy to make a write-back detectable: after a failed opening closing
    // must skip it, or the compose window would lose its recipient.
    book->ListBox3()->DeleteAllRows();
    book->PushButton1()->Push();
    EXPECT_EQ(compose->ListBox1()->ListCount(), 1);  // kept as it was
}

TEST(PhonebookWindow, AFileThatIsNotADatabaseIsLeftAloneAndTheBookStaysClosed)
{
    BookRun r;
    ASSERT_TRUE(r.started);
    {
        QFile f(r.bookPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 4096 bytes of "x" do not begin with the header of a SQLite file, so the file exists but
        // cannot be used as a database.
        f.write(QByteArray(4096, 'x'));
    }
    r.run.ui.Clear();
    WNouveauMessage *compose = r.compose({{"A", "a@x"}});
    wphonebook *book = r.bind(compose);
    EXPECT_FALSE(book->fdbok);
    EXPECT_EQ(r.run.ui.Messages(), QStringList{QString::fromUtf8(booktest::kCannotCreate)});
    EXPECT_EQ(book->ListBox1()->ListCount(), 0);
    book->EditFieldEmail()->SetText(kDupont);
    book->PushButtoncreer()->Push();
    book->PushButton2()->Push();  // does nothing while the book is closed
    // The one request is the box shown at opening; neither "Créer" nor the import added another.
    EXPECT_EQ(r.run.ui.Requests().size(), 1);
    book->ListBox3()->DeleteAllRows();
    book->Close();
    EXPECT_EQ(compose->ListBox1()->ListCount(), 1);
    QFile f(r.bookPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray(4096, 'x'));
}

}  // namespace

namespace {

// A forward opens the address book over the prefilled compose window; a
// reply does not.
TEST(PhonebookWindow, AForwardOpensTheAddressBook)
{
    BookRun r;
    ASSERT_TRUE(r.started);
    r.fillBook({{"Dupont", kDupont}});
    QList<QList<QStringList>> booksSeen;
    // One watch covers both messages, so its count adds up: 0 after the reply, 1 after the
    // forward.
    booktest::WindowWatch<wphonebook> watch([&](wphonebook *book) {
        booksSeen.append(rows(book->ListBox1()));
        book->ListBox1()->SetListIndex(0);
        book->BevelA()->Push();
        book->PushButton1()->Push();
    });
    WNouveauMessage *reply = r.compose();
    reply->setmessage(QStringLiteral("19/12/2026 09:30"), kDurand, QStringLiteral("Corps"), QStringLiteral("Objet"));
    // Gives a book that opened late the time to appear; without the wait, a count of 0 would prove
    // little.
    shelltest::spin(50);
    EXPECT_EQ(watch.count(), 0);

    WNouveauMessage *forward = r.compose();
    // The empty address is the only argument that differs from the reply's, and it is what makes
    // this a forward. The book opens and closes within this call, hence no wait before the count.
    forward->setmessage(QStringLiteral("19/12/2026 09:30"), QString(), QStringLiteral("Corps"),
                        QStringLiteral("Objet"));
    EXPECT_EQ(watch.count(), 1);
    EXPECT_EQ(booksSeen, (QList<QList<QStringList>>{{{"Dupont", kDupont}}}));
    EXPECT_EQ(rows(forward->ListBox1()), (QList<QStringList>{{"Dupont", kDupont}}));
    EXPECT_TRUE(forward->PushButtonEnvoyer()->Enabled());
}

}  // namespace
