// The address book window over a real compose window: the real start step
// in a throw-away application folder with the member's key (so the
// Quorvane folder, the program's folder, is writable), or without a key
// (no Quorvane folder: the temporary book). The system's temporary folder
// is pointed at a private folder for the run, so the temporary book stays
// inside it.
#pragma once

#include "program/ProgramTestSupport.h"
#include "mailbox/ReaderTestSupport.h"

#include "composer/AddressBook.h"
#include "composer/WNouveauMessage.h"
#include "composer/wimport.h"
#include "composer/wphonebook.h"

#include <rbframework/database.h>
#include <rbframework/listbox.h>

namespace booktest {

inline constexpr char kCannotCreate[] = "Impossible de créer un carnet d'adresse !";

// Acts once on every new window of a kind (by default: closes it).
using readertest::WindowWatch;

class BookRun {
public:
    explicit BookRun(bool withKey = true)
    {
        savedTmp_ = qgetenv("TMPDIR");
        qputenv("TMPDIR", QByteArray::fromStdString(tmp_.path()));
        if (withKey) {
            const QString member = shelltest::uniqueName(QStringLiteral("cabinet"));
            run.writeKey(QStringLiteral("Master"));
            run.writeKey(member);
            run.writeFile(member + QStringLiteral(".mdp"), "motdepasse");
        }
        started = run.start();
    }
    ~BookRun()
    {
        for (rbf::Window *w : rbf::Window::OpenWindows())
            if (dynamic_cast<wphonebook *>(w))
                w->Close();
        if (savedTmp_.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", savedTmp_);
    }

    QString bookPath() const { return run.bin() + QStringLiteral("/AnnuaireA2.rdb"); }
    QString temporaryBookPath() const { return QString::fromStdString(tmp_.file("SentorAnnuaire2.db")); }
    QString tmp() const { return QString::fromStdString(tmp_.path()); }

    // A new compose window with these recipient rows (name, address).
    WNouveauMessage *compose(const QList<QStringList> &rows = {})
    {
        auto *w = dynamic_cast<WNouveauMessage *>(theApp().NouveauMessage());
        if (w)
            for (const QStringList &row : rows)
                w->ListBox1()->AddRow(row);
        return w;
    }

    // The address book bound to the compose window as "À" binds it, not shown.
    wphonebook *bind(WNouveauMessage *window)
    {
        auto *book = rbf::New<wphonebook>();
        window->fphonebook = book;
        book->initcreate(window);
        return book;
    }

    // Entries written straight into the persistent book (name, address).
    void fillBook(const QList<QStringList> &entries) const
    {
        rbf::SQLiteDatabase db(bookPath());
        if (!db.Connect())
            db.CreateDatabaseFile();
        sentorive::PrepareBookTables(db);
        for (const QStringList &e : entries)
            sentorive::InsertBookEntry(db, e.value(0), sentorive::BookStoredAddress(e.value(1)));
    }

    programtest::ProgramRun run;
    bool started = false;

private:
    testsupport::TempDir tmp_;
    QByteArray savedTmp_;
};

inline QList<QStringList> rows(const rbf::Listbox *list)
{
    QList<QStringList> out;
    for (int r = 0; r < list->ListCount(); ++r)
        out.append({list->Cell(r, 0), list->Cell(r, 1)});
    return out;
}

}  // namespace booktest
