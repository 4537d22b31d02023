#include "QuorvaneClass.h"

#include <rbframework/files.h>
#include <rbframework/services.h>

#include <memory>
#include <string_view>

// The declaration texts, byte for byte as the library registers them; one
// blank more or less and the method is not found.
const char *const QuorvaneClass::kDeclarations[13] = {
    "RBCrypterMem4(rdonnees as string, byref rresultat as string, rusername as string, rkeyfolderpath as string, "
    "rfieldto as string, rparam as string, byref rmessageid as string) as integer",
    "RBDecrypterMem4(rdonnees as string, byref rresultat as string, rkeyfolderpath as string,  byref rmessageid as "
    "string) as integer",
    "RBCrypterPieceJointe2(rfileNameSourceFile as string, rfileNameDestFile as string,rusername as string, "
    "rkeyfolderpath as string, rfieldto as string, format as integer) as integer",
    "RBDecrypterPieceJointe2(rfileNameSourceFile as string, rpathDestFiles as string,rkeyfolderpath as string ) as "
    "integer",
    "RBGetCRC32(rusername as string, rkeyfolderpath as string, ryearverif as integer ,byref crcshouldbe as "
    "integer,byref rcrcfound as integer) as integer",
    "RBQorSignature2(rdonnees as string, byref rresultat as string, rusername as string, rkeyfolderpath as string, "
    "rpassword as string, rintelligent as integer,  rnotaire as integer) as integer",
    "RBQorSignature3(rdonnees as string, byref rresultat as string, rusername as string, rkeyfolderpath as string, "
    "rpassword as string, rintelligent as integer,  rnotaire as integer) as integer",
    "RBDEMIMER (medonnees as string, mailfolder as string, htmlfolder as string, pjfolder as string, "
    "foldersarefiles as integer) As integer",
    "RBSha1 (donnees as String, ByRef resultat as string)",
    "RBCheminParDefaut (ByRef chemin As String, numero As Integer = 1) As Integer",
    "RBClefParDefaut(chemin As String, ByRef nomCle As String) As Integer",
    "decimalFromHexa(hexa As String, ByRef cleControle As Integer) As String",
    "RBDeISOChaine (donnees as string, byref resultat as string) ",
};

namespace {

using S = RbfString;
using O = RbfObject;

struct Bound {
    std::unique_ptr<rbf::PluginHost> host;
    const rbf::PluginClass *cls = nullptr;
    int32_t (*crypterMem4)(O, S, S *, S, S, S, S, S *) = nullptr;
    int32_t (*decrypterMem4)(O, S, S *, S, S *) = nullptr;
    int32_t (*crypterPJ2)(O, S, S, S, S, S, int32_t) = nullptr;
    int32_t (*decrypterPJ2)(O, S, S, S) = nullptr;
    int32_t (*getCRC32)(O, S, S, int32_t, int32_t *, int32_t *) = nullptr;
    int32_t (*signature2)(O, S, S *, S, S, S, int32_t, int32_t) = nullptr;
    int32_t (*signature3)(O, S, S *, S, S, S, int32_t, int32_t) = nullptr;
    int32_t (*demimer)(O, S, S, S, S, int32_t) = nullptr;
    void (*sha1)(O, S, S *) = nullptr;
    int32_t (*cheminParDefaut)(O, S *, int32_t) = nullptr;
    int32_t (*clefParDefaut)(O, S, S *) = nullptr;
    S (*decimalFromHexa)(O, S, int32_t *) = nullptr;
    void (*deISOChaine)(O, S, S *) = nullptr;
};

Bound &bound()
{
    static Bound b;
    return b;
}

std::string_view view(const QByteArray &bytes)
{
    return {bytes.constData(), size_t(bytes.size())};
}

QByteArray fromHandle(RbfString handle)
{
    const std::string bytes = rbf::CallScope::bytes(handle);
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

template <class Fn>
void bindOne(const rbf::PluginHost &host, Fn &slot, int index)
{
    slot = host.bind<Fn>(std::string("QuorvaneClass.") + QuorvaneClass::kDeclarations[index]);
}

}  // namespace

void QuorvaneClass::BindPlugin(const std::string &libraryPath)
{
    Bound b;
    b.host = std::make_unique<rbf::PluginHost>(libraryPath);
    b.cls = &b.host->pluginClass("QuorvaneClass");
    const rbf::PluginHost &h = *b.host;
    h.bind("QuorvaneClass.__init");
    h.bind("QuorvaneClass.__exit");
    bindOne(h, b.crypterMem4, 0);
    bindOne(h, b.decrypterMem4, 1);
    bindOne(h, b.crypterPJ2, 2);
    bindOne(h, b.decrypterPJ2, 3);
    bindOne(h, b.getCRC32, 4);
    bindOne(h, b.signature2, 5);
    bindOne(h, b.signature3, 6);
    bindOne(h, b.demimer, 7);
    bindOne(h, b.sha1, 8);
    bindOne(h, b.cheminParDefaut, 9);
    bindOne(h, b.clefParDefaut, 10);
    bindOne(h, b.decimalFromHexa, 11);
    bindOne(h, b.deISOChaine, 12);
    bound() = std::move(b);
}

bool QuorvaneClass::IsBound()
{
    return bound().cls != nullptr;
}

void QuorvaneClass::UnbindPlugin()
{
    bound() = Bound();
}

QuorvaneClass::QuorvaneClass()
{
    if (!IsBound())
        throw rbf::PluginError("The engine's plugin class is not bound");
    object_ = bound().cls->newObject();
}

QuorvaneClass::~QuorvaneClass() = default;

int32_t QuorvaneClass::RBCrypterMem4(const QByteArray &rdonnees, QByteArray &rresultat, const QByteArray &rusername,
                                     const QByteArray &rkeyfolderpath, const QByteArray &rfieldto,
                                     const QByteArray &rparam, QByteArray &rmessageid)
{
    rbf::CallScope scope;
    S result = scope.string(view(rresultat));
    S id = scope.string(view(rmessageid));
    const int32_t status = bound().crypterMem4(object_.get(), scope.string(view(rdonnees)), &result,
                                               scope.string(view(rusername)), scope.string(view(rkeyfolderpath)),
                                               scope.string(view(rfieldto)), scope.string(view(rparam)), &id);
    rresultat = fromHandle(result);
    rmessageid = fromHandle(id);
    return status;
}

int32_t QuorvaneClass::RBDecrypterMem4(const QByteArray &rdonnees, QByteArray &rresultat,
                                       const QByteArray &rkeyfolderpath, QByteArray &rmessageid)
{
    rbf::CallScope scope;
    S result = scope.string(view(rresultat));
    S id = scope.string(view(rmessageid));
    const int32_t status = bound().decrypterMem4(object_.get(), scope.string(view(rdonnees)), &result,
                                                 scope.string(view(rkeyfolderpath)), &id);
    rresultat = fromHandle(result);
    rmessageid = fromHandle(id);
    return status;
}

int32_t QuorvaneClass::RBCrypterPieceJointe2(const QByteArray &rfileNameSourceFile, const QByteArray &rfileNameDestFile,
                                             const QByteArray &rusername, const QByteArray &rkeyfolderpath,
                                             const QByteArray &rfieldto, int32_t format)
{
    rbf::CallScope scope;
    return bound().crypterPJ2(object_.get(), scope.string(view(rfileNameSourceFile)),
                              scope.string(view(rfileNameDestFile)), scope.string(view(rusername)),
                              scope.string(view(rkeyfolderpath)), scope.string(view(rfieldto)), format);
}

int32_t QuorvaneClass::RBDecrypterPieceJointe2(const QByteArray &rfileNameSourceFile, const QByteArray &rpathDestFiles,
                                               const QByteArray &rkeyfolderpath)
{
    rbf::CallScope scope;
    return bound().decrypterPJ2(object_.get(), scope.string(view(rfileNameSourceFile)),
                                scope.string(view(rpathDestFiles)), scope.string(view(rkeyfolderpath)));
}

int32_t QuorvaneClass::RBGetCRC32(const QByteArray &rusername, const QByteArray &rkeyfolderpath, int32_t ryearverif,
                                  int32_t &crcshouldbe, int32_t &rcrcfound)
{
    rbf::CallScope scope;
    return bound().getCRC32(object_.get(), scope.string(view(rusername)), scope.string(view(rkeyfolderpath)),
                            ryearverif, &crcshouldbe, &rcrcfound);
}

int32_t QuorvaneClass::RBQorSignature2(const QByteArray &rdonnees, QByteArray &rresultat, const QByteArray &rusername,
                                       const QByteArray &rkeyfolderpath, const QByteArray &rpassword,
                                       int32_t rintelligent, int32_t rnotaire)
{
    rbf::CallScope scope;
    S result = scope.string(view(rresultat));
    const int32_t status =
        bound().signature2(object_.get(), scope.string(view(rdonnees)), &result, scope.string(view(rusername)),
                           scope.string(view(rkeyfolderpath)), scope.string(view(rpassword)), rintelligent, rnotaire);
    rresultat = fromHandle(result);
    return status;
}

int32_t QuorvaneClass::RBQorSignature3(const QByteArray &rdonnees, QByteArray &rresultat, const QByteArray &rusername,
                                       const QByteArray &rkeyfolderpath, const QByteArray &rpassword,
                                       int32_t rintelligent, int32_t rnotaire)
{
    rbf::CallScope scope;
    S result = scope.string(view(rresultat));
    const int32_t status =
        bound().signature3(object_.get(), scope.string(view(rdonnees)), &result, scope.string(view(rusername)),
                           scope.string(view(rkeyfolderpath)), scope.string(view(rpassword)), rintelligent, rnotaire);
    rresultat = fromHandle(result);
    return status;
}

int32_t QuorvaneClass::RBDEMIMER(const QByteArray &medonnees, const QByteArray &mailfolder,
                                 const QByteArray &htmlfolder, const QByteArray &pjfolder, int32_t foldersarefiles)
{
    rbf::CallScope scope;
    return bound().demimer(object_.get(), scope.string(view(medonnees)), scope.string(view(mailfolder)),
                           scope.string(view(htmlfolder)), scope.string(view(pjfolder)), foldersarefiles);
}

void QuorvaneClass::RBSha1(const QByteArray &donnees, QByteArray &resultat)
{
    rbf::CallScope scope;
    S result = scope.string(view(resultat));
    bound().sha1(object_.get(), scope.string(view(donnees)), &result);
    resultat = fromHandle(result);
}

int32_t QuorvaneClass::RBCheminParDefaut(QByteArray &chemin, int32_t numero)
{
    rbf::CallScope scope;
    S path = scope.string(view(chemin));
    const int32_t status = bound().cheminParDefaut(object_.get(), &path, numero);
    chemin = fromHandle(path);
    return status;
}

int32_t QuorvaneClass::RBClefParDefaut(const QByteArray &chemin, QByteArray &nomCle)
{
    rbf::CallScope scope;
    S name = scope.string(view(nomCle));
    const int32_t status = bound().clefParDefaut(object_.get(), scope.string(view(chemin)), &name);
    nomCle = fromHandle(name);
    return status;
}

QByteArray QuorvaneClass::decimalFromHexa(const QByteArray &hexa, int32_t &cleControle)
{
    rbf::CallScope scope;
    return fromHandle(bound().decimalFromHexa(object_.get(), scope.string(view(hexa)), &cleControle));
}

void QuorvaneClass::RBDeISOChaine(const QByteArray &donnees, QByteArray &resultat)
{
    rbf::CallScope scope;
    S result = scope.string(view(resultat));
    bound().deISOChaine(object_.get(), scope.string(view(donnees)), &result);
    resultat = fromHandle(result);
}

QByteArray QuorvaneClass::EnginePath(const QString &nativePath)
{
    return rbf::PathBytes(nativePath);
}

QByteArray QuorvaneClass::EngineText(const QString &text)
{
    return rbf::Encode(text, rbf::Encoding::WindowsLatin1);
}

QString QuorvaneClass::TextFromEngine(const QByteArray &bytes)
{
    return rbf::Decode(bytes, rbf::Encoding::WindowsLatin1);
}
