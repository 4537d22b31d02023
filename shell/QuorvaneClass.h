// The program's side of the engine's plugin class: one object per engine
// operation, its 13 methods bound at start by "QuorvaneClass." followed by
// each method's declaration text.
//
//   QuorvaneClass::BindPlugin(libraryPath);          // once, at start; throws rbf::PluginError
//   QuorvaneClass engine;
//   QByteArray text, id;
//   int32_t status = engine.RBDecrypterMem4(envelope, text, keyFolderPath, id);
//
// Strings cross as bytes: the engine reads each argument up to its first NUL
// byte, and results come back as the bytes the engine gave. Paths and texts
// are converted for the engine by the three functions below, and nowhere else.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <string>

#include <rbframework/plugin_host.h>

class QuorvaneClass {
public:
    // Loads the plugin library, binds the 13 methods and the object's
    // initializer and finalizer. Throws rbf::PluginError with a clear message
    // when the library, the class or one declaration text is missing.
    static void BindPlugin(const std::string &libraryPath);
    static bool IsBound();
    // Lets the library go (the end of the run, or tests).
    static void UnbindPlugin();

    // Each declaration text as the library registers it.
    static const char *const kDeclarations[13];

    // A native path (a key folder, a file, a destination folder) as the engine
    // takes it.
    static QByteArray EnginePath(const QString &nativePath);
    // A text as the engine reads it (Windows-1252; "?" for a character that
    // it cannot hold), and back. For names, lists and pass phrases.
    static QByteArray EngineText(const QString &text);
    static QString TextFromEngine(const QByteArray &bytes);

    // A message text as it travels, in one pass: the Windows-1252 byte of
    // every character that the engine's charset filters give back as itself
    // (its byte through the Mac OS Roman filter and back again; "‘" and "’"
    // arrive as "'"), the plain form of the others (no-break space as a
    // blank, "‚" as ",", "Š" as "S"...), "?" for a character that has
    // neither; those are added once each, in order, to `cannotTravel`. NUL
    // is dropped: the engine reads up to the first one.
    static QByteArray EngineMessageText(const QString &text, QString *cannotTravel = nullptr);
    // Whether the engine's filters give the character back as itself.
    static bool EngineCarries(char32_t c);
    // A plain form of the character in ASCII ("œ" "oe", "€" "EUR", "≤" "<=",
    // a no-break space " "), or nullptr when it has none. Read where the
    // character cannot travel as itself.
    static const char *PlainForm(char32_t c);

    // Requires BindPlugin to have succeeded.
    QuorvaneClass();
    ~QuorvaneClass();
    QuorvaneClass(const QuorvaneClass &) = delete;
    QuorvaneClass &operator=(const QuorvaneClass &) = delete;

    int32_t RBCrypterMem4(const QByteArray &rdonnees, QByteArray &rresultat, const QByteArray &rusername,
                          const QByteArray &rkeyfolderpath, const QByteArray &rfieldto, const QByteArray &rparam,
                          QByteArray &rmessageid);
    int32_t RBDecrypterMem4(const QByteArray &rdonnees, QByteArray &rresultat, const QByteArray &rkeyfolderpath,
                            QByteArray &rmessageid);
    int32_t RBCrypterPieceJointe2(const QByteArray &rfileNameSourceFile, const QByteArray &rfileNameDestFile,
                                  const QByteArray &rusername, const QByteArray &rkeyfolderpath,
                                  const QByteArray &rfieldto, int32_t format);
    int32_t RBDecrypterPieceJointe2(const QByteArray &rfileNameSourceFile, const QByteArray &rpathDestFiles,
                                    const QByteArray &rkeyfolderpath);
    int32_t RBGetCRC32(const QByteArray &rusername, const QByteArray &rkeyfolderpath, int32_t ryearverif,
                       int32_t &crcshouldbe, int32_t &rcrcfound);
    int32_t RBQorSignature2(const QByteArray &rdonnees, QByteArray &rresultat, const QByteArray &rusername,
                            const QByteArray &rkeyfolderpath, const QByteArray &rpassword, int32_t rintelligent,
                            int32_t rnotaire);
    int32_t RBQorSignature3(const QByteArray &rdonnees, QByteArray &rresultat, const QByteArray &rusername,
                            const QByteArray &rkeyfolderpath, const QByteArray &rpassword, int32_t rintelligent,
                            int32_t rnotaire);
    int32_t RBDEMIMER(const QByteArray &medonnees, const QByteArray &mailfolder, const QByteArray &htmlfolder,
                      const QByteArray &pjfolder, int32_t foldersarefiles);
    void RBSha1(const QByteArray &donnees, QByteArray &resultat);
    int32_t RBCheminParDefaut(QByteArray &chemin, int32_t numero = 1);
    int32_t RBClefParDefaut(const QByteArray &chemin, QByteArray &nomCle);
    QByteArray decimalFromHexa(const QByteArray &hexa, int32_t &cleControle);
    void RBDeISOChaine(const QByteArray &donnees, QByteArray &resultat);

private:
    rbf::PluginObject object_;
};
