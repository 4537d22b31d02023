// The sender information window: a small drawer beside the main window that
// shows the webmail server's page about the sender of the selected message.
// The main window opens, loads, empties and closes it.
#pragma once

#include <rbframework/controls.h>
#include <rbframework/window.h>

#include <QString>

class WInfosEmetteur : public rbf::Window {
    Q_OBJECT
public:
    rbf::HTMLViewer *HTMLViewer1() const { return htmlViewer1_; }
    rbf::Label *StaticText1() const { return staticText1_; }

    // Shows "Recherche en cours..." and loads the sender's page.
    void LoadSenderInfos(const QString &sender);
    // The sender page's address: the webmail root, "getinfosender.php?sender="
    // and the address as ISO-8859-1 bytes, each byte outside the unreserved
    // characters percent-encoded.
    static QString SenderPageAddress(const QString &webmailRoot, const QString &sender);

    void HTMLViewer1_DocumentComplete(const QString &address);
    void HTMLViewer1_Error(int errorNumber, const QString &errorText);
    bool HTMLViewer1_CancelLoad(const QString &address);
    void StaticText1_Close();

protected:
    void Layout() override;
    void CreateControls() override;

private:
    void _CreateControls0();
    rbf::HTMLViewer *htmlViewer1_ = nullptr;
    rbf::Label *staticText1_ = nullptr;
};
