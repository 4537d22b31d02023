/*
 * Builds the menu bar on the first call and hands the same object to every later caller; the first
 * text of each entry is its lookup name, the second what the user sees.
 */
#include "MenuBar1.h"

rbf::MenuBar *MenuBar1()
{
    // A function-local static is initialised once, even with several threads calling. The bar is
    // not deleted here, so the pointer stays valid for the run.
    static rbf::MenuBar *bar = [] {
        using Kind = rbf::MenuItem::Kind;
        auto *b = new rbf::MenuBar;
        // MenuBar1Items finds the entries by these names, so a renamed one makes its accessor
        // return null.
        rbf::MenuItem *file = b->AppendMenu(QStringLiteral("FileMenu"), QStringLiteral("Fichier"));
        file->Append(QStringLiteral("aboutitem"), QStringLiteral("À propos de Sentorive..."), {}, Kind::Application);
        file->Append(QStringLiteral("FichierDetail"), QStringLiteral("Détail des actions..."));
        file->Append(QStringLiteral("FichierFermer"), QStringLiteral("Fermer"), QStringLiteral("Cmd+W"));
        file->Append(QStringLiteral("UntitledItem"), QStringLiteral("-"), {}, Kind::Application);
        file->Append(QStringLiteral("FileQuit"), QStringLiteral("Quitter"), QStringLiteral("Cmd+Q"), Kind::Quit);

        rbf::MenuItem *edit = b->AppendMenu(QStringLiteral("EditMenu"), QStringLiteral("Édition"));
        edit->Append(QStringLiteral("EditUndo"), QStringLiteral("Annuler"), QStringLiteral("Cmd+Z"));
        edit->Append(QStringLiteral("UntitledMenu1"), QStringLiteral("-"));
        edit->Append(QStringLiteral("EditCut"), QStringLiteral("Couper"), QStringLiteral("Cmd+X"));
        edit->Append(QStringLiteral("EditCopy"), QStringLiteral("Copier"), QStringLiteral("Cmd+C"));
        edit->Append(QStringLiteral("EditPaste"), QStringLiteral("Coller"), QStringLiteral("Cmd+V"));
        edit->Append(QStringLiteral("EditClear"), QStringLiteral("Effacer"));
        edit->Append(QStringLiteral("UntitledMenu0"), QStringLiteral("-"));
        edit->Append(QStringLiteral("EditSelectAll"), QStringLiteral("Tout Sélectionner"), QStringLiteral("Cmd+A"));
        return b;
    }();
    return bar;
}
