// The plugin library: registers QuorvaneClass with the framework and turns
// each of its 13 methods into a call of an engine entry point. Framework
// strings arrive as host handles; each argument is taken as its bytes up to
// the first NUL, each result is built as a new handle from the result bytes.
#include <dirent.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "Qorsignature2.h"
#include "cryptinterface.h"
#include "cryptopj.h"
#include "cryptounix.h"
#include "keynames.h"
#include "engineclock.h"
#include "mimeCorbinel.h"
#include "qorsha1.h"
#include "qorvexport.h"
#include "qorvstatus.h"
#include "rbframework/plugin_api.h"

using quorvane::kQorErrFailure;
using quorvane::kQorErrMemory;
using quorvane::kQorErrNoYearKey;

// The definitions at the end of the file carry no export mark; they take C linkage and default
// visibility from these declarations, so the two must keep the same signatures. RBSha1 also needs
// Hexadecimalise declared before its use.
QORV_EXPORT int32_t REALPluginMain(RbfResolver resolver);
QORV_EXPORT void MySignCharToHex(char byte, char *out);
QORV_EXPORT char *Hexadecimalise(const char *data, long count, char *out);

namespace {

// --- Framework services, looked up by name on first use ---------------------

RbfResolver gResolver = nullptr;

using StringGetCStringFn = const char *(*)(RbfString);
using BuildStringFn = RbfString (*)(const char *, int32_t);
using InstanceDataFn = void *(*)(RbfObject, RbfClassDefinition *);
using RegisterVersionFn = void (*)(int32_t);
using RegisterClassFn = int32_t (*)(RbfClassDefinition *);

// Caches filled by Service. Null means not looked up yet or not found, and REALPluginMain clears
// them when it is given a resolver.
StringGetCStringFn gStringGetCString = nullptr;
BuildStringFn gBuildString = nullptr;
InstanceDataFn gInstanceData = nullptr;

// Looks the service up only while cache is null, so a failed lookup is tried again on the next
// use. Returns null when there is no resolver or the name is unknown, and callers must test for
// that. Fn has to match the real signature of the named service, because the cast cannot check it.
template <class Fn>
Fn Service(Fn &cache, const char *name)
{
    if (!cache && gResolver)
        cache = reinterpret_cast<Fn>(gResolver(name));
    return cache;
}

// The bytes of a framework string up to its first NUL ("" for none).
const char *Text(RbfString s)
{
    StringGetCStringFn get = Service(gStringGetCString, "StringGetCString");
    const char *text = (get && s) ? get(s) : nullptr;
    return text ? text : "";
}

// Gives a null handle when the framework lacks the service. The length parameter is 32 bits, so
// longer input is cut at INT32_MAX; SetResult, SetMeasuredResult and CallSignature turn such a
// text into an error beforehand instead of letting it be cut.
RbfString MakeString(std::string_view bytes)
{
    BuildStringFn build = Service(gBuildString, "REALBuildString");
    if (!build)
        return nullptr;
    return build(bytes.data(), static_cast<int32_t>(std::min<size_t>(bytes.size(), INT32_MAX)));
}

// A null ref means there is nowhere to put the result, so no handle is built for it.
void SetString(RbfString *ref, std::string_view bytes)
{
    if (ref)
        *ref = MakeString(bytes);
}

// Largest result a framework string can carry.
bool FitsString(const char *text)
{
    return std::strlen(text) <= static_cast<size_t>(INT32_MAX);
}

// A text handed out by the engine as the result string, measured once:
// *status becomes -7 when a framework string cannot carry it, and the
// result is then "".
void SetResult(RbfString *ref, int *status, const char *text)
{
    // text may be null when the call failed, so it is measured and read only while status is 0.
    const size_t length = *status == 0 ? std::strlen(text) : 0;
    if (*status == 0 && length > static_cast<size_t>(INT32_MAX))
        *status = kQorErrMemory;
    SetString(ref, *status == 0 ? std::string_view(text, length) : std::string_view(""));
}

// SetResult for a text whose length the engine gave (the envelope holds no NUL).
void SetMeasuredResult(RbfString *ref, int *status, const char *text, uint64_t length)
{
    // Taking the engine's length avoids another pass over a text that may be large. As in
    // SetResult, text is not touched unless status is 0.
    if (*status == 0 && length > static_cast<uint64_t>(INT32_MAX))
        *status = kQorErrMemory;
    SetString(ref, *status == 0 ? std::string_view(text, length) : std::string_view(""));
}

// Declared ahead because the initializer and finalizer need its address, while its definition in
// turn needs theirs and the method table.
extern RbfClassDefinition QuorvaneClassDefinition;

// --- Constructor and destructor: the class keeps no state -------------------

void QuorvaneClassInitializer(RbfObject self)
{
    InstanceDataFn data = Service(gInstanceData, "RbfGetInstanceData");
    if (data)
        (void)data(self, &QuorvaneClassDefinition);
}

void QuorvaneClassFinalizer(RbfObject self)
{
    InstanceDataFn data = Service(gInstanceData, "RbfGetInstanceData");
    if (data)
        (void)data(self, &QuorvaneClassDefinition);
}

// --- The 13 methods -----------------------------------------------------------

int32_t RBCrypterMem4(RbfObject, RbfString rdonnees, RbfString *rresultat, RbfString rusername,
                      RbfString rkeyfolderpath, RbfString rfieldto, RbfString rparam, RbfString *rmessageid)
{
    // Zeroed so that it is a valid empty string even if the engine writes nothing into it.
    char messageId[255] = {};
    char *envelope = nullptr;
    uint64_t length = 0;
    int status = quorvane::CrypterMem4Measured(Text(rdonnees), &envelope, &length, Text(rusername),
                                               Text(rkeyfolderpath), Text(rfieldto), "", "", Text(rparam), messageId);
    // Must run before the message id is set: it can change status to -7 for an oversized envelope,
    // and the caller then gets both strings empty together with the error code.
    SetMeasuredResult(rresultat, &status, envelope, length);
    SetString(rmessageid, status == 0 ? messageId : "");
    // Released last, since the result string is built from these bytes, and released on failure as
    // well as success.
    QorvDisposePtr(envelope);
    return status;
}

int32_t RBDecrypterMem4(RbfObject, RbfString rdonnees, RbfString *rresultat, RbfString rkeyfolderpath,
                        RbfString *rmessageid)
{
    char messageId[255] = {};
    char *body = nullptr;
    int status = decrypterMem4(Text(rdonnees), &body, Text(rkeyfolderpath), messageId);
    // This engine call gives no length, so the body is measured up to its NUL. As in
    // RBCrypterMem4, this step may still change status and so comes before the message id and the
    // release.
    SetResult(rresultat, &status, body);
    SetString(rmessageid, status == 0 ? messageId : "");
    QorvDisposePtr(body);
    return status;
}

int32_t RBCrypterPieceJointe2(RbfObject, RbfString rfileNameSourceFile, RbfString rfileNameDestFile,
                              RbfString rusername, RbfString rkeyfolderpath, RbfString rfieldto, int32_t format)
{
    // Source and destination are files named by path, so there is no buffer to hand back or
    // release here; the engine's status goes to the caller unchanged.
    return QORCrypterPieceJointe2(Text(rfileNameSourceFile), Text(rfileNameDestFile), Text(rusername),
                                  Text(rkeyfolderpath), Text(rfieldto), format, 0);
}

int32_t RBDecrypterPieceJointe2(RbfObject, RbfString rfileNameSourceFile, RbfString rpathDestFiles,
                                RbfString rkeyfolderpath)
{
    return QORDecrypterPJ(Text(rfileNameSourceFile), Text(rpathDestFiles), Text(rkeyfolderpath), 0);
}

int32_t RBGetCRC32(RbfObject, RbfString rusername, RbfString rkeyfolderpath, int32_t ryearverif, int32_t *crcshouldbe,
                   int32_t *rcrcfound)
{
    // Start at 0 so that the caller's integers are defined even when the call fails, as they are
    // written whatever the status.
    uint32_t stored = 0, computed = 0;
    int status = GetCRC32(Text(rusername), Text(rkeyfolderpath), ryearverif, &stored, &computed);
    if (crcshouldbe)
        *crcshouldbe = static_cast<int32_t>(stored);
    if (rcrcfound)
        *rcrcfound = static_cast<int32_t>(computed);
    return status;
}

// The signed text on success, else "". rkeyfolderpath is the folder that
// holds the signature key file itself.
int32_t CallSignature(int (*sign)(const char *, char **, const char *, const char *, const char *, long, long),
                      RbfString rdonnees, RbfString *rresultat, RbfString rusername, RbfString rkeyfolderpath,
                      RbfString rpassword, int32_t rintelligent, int32_t rnotaire)
{
    // Owned here once sign has set it, and released below on success and failure alike.
    char *signedText = nullptr;
    int status = sign(Text(rdonnees), &signedText, Text(rusername), Text(rkeyfolderpath), Text(rpassword), rintelligent,
                      rnotaire);
    // Success without a text, or with one too long for a framework string, is reported as -127,
    // the signature module's own memory code, not the -7 that SetResult uses.
    if (status == 0 && (!signedText || !FitsString(signedText)))
        status = kQorSigNoMemory;
    SetString(rresultat, status == 0 ? signedText : "");
    QorvDisposePtr(signedText);
    return status;
}

int32_t RBQorSignature2(RbfObject, RbfString rdonnees, RbfString *rresultat, RbfString rusername,
                        RbfString rkeyfolderpath, RbfString rpassword, int32_t rintelligent, int32_t rnotaire)
{
    return CallSignature(&Qorsignature2, rdonnees, rresultat, rusername, rkeyfolderpath, rpassword, rintelligent,
                         rnotaire);
}

// The signature key id without the year suffix.
int32_t RBQorSignature3(RbfObject, RbfString rdonnees, RbfString *rresultat, RbfString rusername,
                        RbfString rkeyfolderpath, RbfString rpassword, int32_t rintelligent, int32_t rnotaire)
{
    return CallSignature(&Qorsignature3, rdonnees, rresultat, rusername, rkeyfolderpath, rpassword, rintelligent,
                         rnotaire);
}

int32_t RBDEMIMER(RbfObject, RbfString medonnees, RbfString mailfolder, RbfString htmlfolder, RbfString pjfolder,
                  int32_t foldersarefiles)
{
    // The mode integer is widened to long and passed through as it is. The mail is read up to its
    // first NUL, as Text gives a C string.
    return CorbinelDemimer(Text(medonnees), Text(mailfolder), Text(htmlfolder), Text(pjfolder), foldersarefiles);
}

// Hashes the bytes before the first NUL and returns the digest as hexadecimal text; the method has
// no status to return.
void RBSha1(RbfObject, RbfString donnees, RbfString *resultat)
{
    const char *text = Text(donnees);
    unsigned char digest[quorvane::kSha1Size] = {};
    if (!quorvane::Sha1({std::string_view(text)}, digest))
        std::memset(digest, 0, sizeof digest);
    // Two digits for each of the 20 bytes plus the NUL, 41 in all. SetString reads hex as a C
    // string, so the terminator matters.
    char hex[2 * quorvane::kSha1Size + 1];
    Hexadecimalise(reinterpret_cast<const char *>(digest), quorvane::kSha1Size, hex);
    SetString(resultat, hex);
}

// Only 1 and 2 name a path; any other number gives "" and -1. The default of 1 when the argument
// is left out comes from the declaration string in the method table, not from here.
int32_t RBCheminParDefaut(RbfObject, RbfString *chemin, int32_t numero)
{
    switch (numero) {
    case 1:
        SetString(chemin, "/Applications/quorvane service/");
        return 0;
    case 2:
        SetString(chemin, "/Bibliotheque/Preferences/quorvane/");
        return 0;
    default:
        SetString(chemin, "");
        return kQorErrFailure;
    }
}

// The first member key file of the current year in the key folder of chemin.
int32_t RBClefParDefaut(RbfObject, RbfString chemin, RbfString *nomCle)
{
    const std::string yearText = std::to_string(quorvane::EngineLocalTime().tm_year);
    std::string folder = Text(chemin);
    // A path that contains "Clefs" anywhere is taken to be the key folder itself. Otherwise the
    // folder name is appended, with a "/" only where one is lacking: "/a" and "/a/" lead to the
    // same place.
    if (folder.find("Clefs") == std::string::npos)
        folder += ((!folder.empty() && folder.back() == '/') ? "" : "/") + std::string(quorvane::kKeyFilesFolder);

    DIR *dir = opendir(folder.c_str());
    // -1 tells the caller that the folder could not be opened; -2, set below, that it was read but
    // held no matching name.
    if (!dir) {
        SetString(nomCle, "");
        return kQorErrFailure;
    }
    int32_t status = kQorErrNoYearKey;
    std::string found;
    while (dirent *entry = readdir(dir)) {
        std::string_view name(entry->d_name);
        // The leading dot rules out ".", ".." and hidden files. The minimum of 4 keeps the size()
        // - 4 further down from wrapping below zero.
        if (name.empty() || name[0] == '.' || name.size() < 4)
            continue;
        // The length is compared first because the subtraction is unsigned and would wrap for a
        // name shorter than the year text; the rest tests that the name ends with that text.
        if (name.size() < yearText.size() || name.substr(name.size() - yearText.size()) != yearText)
            continue;
        if (name.find("Master") != std::string_view::npos)
            continue;
        // Copied into a string because name points into the directory entry, which closedir
        // invalidates. The last four characters are dropped from the returned name.
        found = std::string(name.substr(0, name.size() - 4));
        status = 0;
        // The first match wins, in the order readdir gives, which is not sorted; with several
        // matching files the choice depends on the file system.
        break;
    }
    closedir(dir);
    // found is still empty when nothing matched, so the caller gets "" along with -2.
    SetString(nomCle, found);
    return status;
}

// Adds up the digits from right to left, with power as the weight of the current one. For "1a": 10
// * 1 + 1 * 16 = 26, and the control key is 97 - 26 = 71. An empty text gives "0" and key 97.
RbfString decimalFromHexa(RbfObject, RbfString hexa, int32_t *cleControle)
{
    const char *text = Text(hexa);
    uint64_t value = 0, power = 1;
    // The decrement inside the test lets an unsigned index reach 0 without wrapping, and skips the
    // loop for an empty text.
    for (size_t i = std::strlen(text); i-- > 0;) {
        int64_t c = static_cast<signed char>(text[i]);
        int64_t count = c > 96 ? c - 87 : c - 48;
        value += static_cast<uint64_t>(count) * power;
        // Unsigned and so modulo 2^64: after 16 digits power becomes 0, and digits further left
        // add nothing.
        power *= 16;
    }
    if (cleControle)
        *cleControle = static_cast<int32_t>(97 - value % 97);
    return MakeString(std::to_string(value));
}

// The encoded words of donnees decoded, up to the first NUL they give.
void RBDeISOChaine(RbfObject, RbfString donnees, RbfString *resultat)
{
    const char *text = Text(donnees);
    const size_t length = std::strlen(text);
    // The test keeps length + 100 from wrapping to a tiny allocation. LowDeISOChaine needs at
    // least length + 1 bytes, as the decoded text is no longer than its source.
    char *buffer = length <= SIZE_MAX - 100 ? static_cast<char *>(std::malloc(length + 100)) : nullptr;
    if (!buffer) {
        SetString(resultat, "");
        return;
    }
    // The charset code it returns is dropped, because this method has no return value to carry it.
    LowDeISOChaine(text, buffer);
    SetString(resultat, buffer);
    std::free(buffer);
}

// --- Class definition ----------------------------------------------------------

template <class Fn>
void (*Entry(Fn fn))(void)
{
    // Erases the signature so that functions of different types fit one table. A call is valid
    // only through the original type, so the framework has to rely on the declaration string
    // beside each entry.
    return reinterpret_cast<void (*)(void)>(fn);
}

// Each declaration string must match its function: the leading RbfObject is left out, "byref"
// becomes a pointer, "string" an RbfString and "integer" an int32_t. Change both together, since
// the cast in Entry hides a mismatch from the compiler. Counted from 0, the position here is the
// method number used elsewhere: RBDEMIMER is 7 and RBDeISOChaine 12.
RbfMethodEntry QuorvaneClassMethods[] = {
    {Entry(&RBCrypterMem4), nullptr,
     "RBCrypterMem4(rdonnees as string, byref rresultat as string, rusername as string, rkeyfolderpath as string, "
     "rfieldto as string, rparam as string, byref rmessageid as string) as integer",
     RBF_FLAG_CONSOLE_SAFE},
    {Entry(&RBDecrypterMem4), nullptr,
     "RBDecrypterMem4(rdonnees as string, byref rresultat as string, rkeyfolderpath as string,  byref rmessageid "
     "as string) as integer",
     RBF_FLAG_CONSOLE_SAFE},
    {Entry(&RBCrypterPieceJointe2), nullptr,
     "RBCrypterPieceJointe2(rfileNameSourceFile as string, rfileNameDestFile as string,rusername as string, "
     "rkeyfolderpath as string, rfieldto as string, format as integer) as integer",
     RBF_FLAG_CONSOLE_SAFE},
    {Entry(&RBDecrypterPieceJointe2), nullptr,
     "RBDecrypterPieceJointe2(rfileNameSourceFile as string, rpathDestFiles as string,rkeyfolderpath as string ) "
     "as integer",
     RBF_FLAG_CONSOLE_SAFE},
    {Entry(&RBGetCRC32), nullptr,
     "RBGetCRC32(rusername as string, rkeyfolderpath as string, ryearverif as integer ,byref crcshouldbe as "
     "integer,byref rcrcfound as integer) as integer",
     RBF_FLAG_CONSOLE_SAFE},
    {Entry(&RBQorSignature2), nullptr,
     "RBQorSignature2(rdonnees as string, byref rresultat as string, rusername as string, rkeyfolderpath as "
     "string, rpassword as string, rintelligent as integer,  rnotaire as integer) as integer",
     RBF_FLAG_CONSOLE_SAFE},
    {Entry(&RBQorSignature3), nullptr,
     "RBQorSignature3(rdonnees as string, byref rresultat as string, rusername as string, rkeyfolderpath as "
     "string, rpassword as string, rintelligent as integer,  rnotaire as integer) as integer",
     RBF_FLAG_CONSOLE_SAFE},
    {Entry(&RBDEMIMER), nullptr,
     "RBDEMIMER (medonnees as string, mailfolder as string, htmlfolder as string, pjfolder as string, "
     "foldersarefiles as integer) As integer",
     RBF_FLAG_CONSOLE_SAFE},
    {Entry(&RBSha1), nullptr, "RBSha1 (donnees as String, ByRef resultat as string)", RBF_FLAG_CONSOLE_SAFE},
    {Entry(&RBCheminParDefaut), nullptr, "RBCheminParDefaut (ByRef chemin As String, numero As Integer = 1) As Integer",
     RBF_FLAG_CONSOLE_SAFE},
    {Entry(&RBClefParDefaut), nullptr, "RBClefParDefaut(chemin As String, ByRef nomCle As String) As Integer",
     RBF_FLAG_CONSOLE_SAFE},
    {Entry(&decimalFromHexa), nullptr, "decimalFromHexa(hexa As String, ByRef cleControle As Integer) As String",
     RBF_FLAG_CONSOLE_SAFE},
    {Entry(&RBDeISOChaine), nullptr, "RBDeISOChaine (donnees as string, byref resultat as string) ",
     RBF_FLAG_CONSOLE_SAFE},
};

// Standard C++ has no zero-length arrays, so each of these unused tables has one blank element,
// while the class definition gives its count as 0. Adding a real entry means raising that count by
// hand; only the count of QuorvaneClassMethods is computed.
RbfPropertyEntry QuorvaneClassProperties[1] = {};
RbfEventEntry QuorvaneClassEvents[1] = {};
RbfConstantEntry QuorvaneClassConstants[1] = {};
RbfPropertyEntry QuorvaneClassSharedProperties[1] = {};
RbfMethodEntry QuorvaneClassSharedMethods[1] = {};

// The values are positional and must follow the field order of RbfClassDefinition. The object is
// not const because PluginEntry writes its flags, and it has static storage, so the pointer given
// to the framework stays valid after registration.
RbfClassDefinition QuorvaneClassDefinition = {
    RBF_CLASS_DEFINITION_VERSION,
    "QuorvaneClass",
    nullptr,  // no superclass
    1,        // instance data: the class keeps no state
    &QuorvaneClassInitializer,
    &QuorvaneClassFinalizer,
    QuorvaneClassProperties,
    0,
    QuorvaneClassMethods,
    sizeof QuorvaneClassMethods / sizeof QuorvaneClassMethods[0],
    QuorvaneClassEvents,
    0,
    nullptr,
    0,   // event instances
    "",  // interfaces
    QuorvaneClassConstants,
    0,
    0,  // flags: set by PluginEntry
    QuorvaneClassSharedProperties,
    0,
    QuorvaneClassSharedMethods,
    0,
};

int32_t PluginEntry()
{
    // Set before registration, so that the framework sees the flag when it is handed the
    // definition.
    QuorvaneClassDefinition.flags = RBF_FLAG_CONSOLE_SAFE;
    RegisterClassFn registerClass = nullptr;
    // A local serves as the cache because this lookup is needed once per load. Without the service
    // the class cannot be registered and the result is -1; otherwise the framework's own code is
    // returned.
    registerClass = Service(registerClass, "PluginRegisterClass");
    if (!registerClass)
        return kQorErrFailure;
    return registerClass(&QuorvaneClassDefinition);
}

}  // namespace

// --- Exports --------------------------------------------------------------------

int32_t REALPluginMain(RbfResolver resolver)
{
    // Has to come first, as the lookups below go through it. The caches are cleared so that no
    // pointer obtained from an earlier resolver stays in use.
    gResolver = resolver;
    gStringGetCString = nullptr;
    gBuildString = nullptr;
    gInstanceData = nullptr;
    RegisterVersionFn registerVersion = nullptr;
    // The version is announced before the class is registered. A framework without this service is
    // tolerated, whereas a missing PluginRegisterClass makes PluginEntry fail.
    if ((registerVersion = Service(registerVersion, "RegisterPluginVersion")))
        registerVersion(RBF_PLUGIN_VERSION);
    return PluginEntry();
}

void MySignCharToHex(char byte, char *out)
{
    TypUtilsUnix utils;
    utils.MySignCharToHex(byte, out);
}

// C entry point over the TypUtilsUnix method of the same name, using a temporary object. The
// caller supplies out; RBSha1 passes two characters per byte plus one for the NUL.
char *Hexadecimalise(const char *data, long count, char *out)
{
    TypUtilsUnix utils;
    return utils.Hexadecimalise(data, count, out);
}
