// The exchange journal window: the messages sent and received during the
// last seven days as the network's journal service reports them. It posts
// the journal request when it opens and on "Actualiser", and fills both
// lists from the reply.
#pragma once

#include "MenuBar1.h"

#include <rbframework/controls.h>
#include <rbframework/httpsocket.h>
#include <rbframework/listbox.h>
#include <rbframework/window.h>

#include <QByteArray>
#include <QString>

namespace sentorive {
struct JournalRow;
}

class WJournal : public rbf::Window, public MenuBar1Items<WJournal> {
    Q_OBJECT
public:
    rbf::BevelButton *BevelButton1() const { return bevelButton1_; }
    rbf::Label *StatusText() const { return statusText_; }
    rbf::Separator *Separator1() const { return separator1_; }
    rbf::Label *StaticText1() const { return staticText1_; }
    rbf::Listbox *ListBoxemis() const { return listBoxemis_; }
    rbf::Label *StaticText2() const { return staticText2_; }
    rbf::Listbox *ListBoxrecus() const { return listBoxrecus_; }
    rbf::HTTPSocket *HTTPSocketJournal() const { return httpSocketJournal_; }

    // Posts the journal request.
    void launchconnexion();

    bool _FichierFermer_Action();
    void BevelButton1_Action();
    bool BevelButton1_DragEnter();
    void HTTPSocketJournal_Connected();
    void HTTPSocketJournal_ReceiveProgress(qint64 bytesReceived, qint64 totalBytes, QByteArrayView newData);
    void HTTPSocketJournal_Error(int code);
    void HTTPSocketJournal_PageReceived(const QString &address, int httpStatus, const rbf::HTTPHeaders &headers,
                                        const QByteArray &content);

    // The journal service's address: the build setting, unless test code
    // pointed it elsewhere (an empty text goes back to the setting).
    static QString JournalUrl();
    static void SetJournalUrlForTesting(const QString &address);

protected:
    void Layout() override;
    void CreateControls() override;
    void AddMenuHandlers() override;
    void Event_Open() override;

private:
    void _CreateControls0();
    rbf::Listbox *journalList(const char *name, int top, int height, const QString &peerHeading);
    static void fill(rbf::Listbox *list, const QList<sentorive::JournalRow> &rows);

    rbf::BevelButton *bevelButton1_ = nullptr;
    rbf::Label *statusText_ = nullptr;
    rbf::Separator *separator1_ = nullptr;
    rbf::Label *staticText1_ = nullptr;
    rbf::Listbox *listBoxemis_ = nullptr;
    rbf::Label *staticText2_ = nullptr;
    rbf::Listbox *listBoxrecus_ = nullptr;
    rbf::HTTPSocket *httpSocketJournal_ = nullptr;
};
