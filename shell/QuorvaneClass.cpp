/*
 * Calls the engine's plugin library through typed function pointers and prepares the text it is
 * given. BindPlugin has to succeed before an object can be made; it fills one shared set of
 * pointers, and the engine methods pass their strings through a CallScope and copy results back
 * before it ends. EngineMessageText is a separate path for message text: it turns Unicode into
 * Windows-1252 bytes, keeping the characters that survive the engine's conversion to Mac OS Roman
 * and back, and replacing the others by plain forms or "?". Its tables are built once, on first
 * use.
 */
#include "QuorvaneClass.h"

#include <rbframework/files.h>
#include <rbframework/services.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// One pointer for each declaration, with the object as first argument. A string becomes S, a byref
// string S *, an integer int32_t and a byref integer int32_t *; a declaration without a result
// type gives void. The compiler can't check these types against the texts, so both have to change
// together.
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

// Points into the array without copying, so the array has to outlive the view. Zero bytes inside
// are kept, as the length travels along.
std::string_view view(const QByteArray &bytes)
{
    return {bytes.constData(), size_t(bytes.size())};
}

QByteArray fromHandle(RbfString handle)
{
    // The copy lets the result outlive the call scope and the handle.
    const std::string_view bytes = rbf::CallScope::view(handle);
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

template <class Fn>
void bindOne(const rbf::PluginHost &host, Fn &slot, int index)
{
    // Fn comes from the slot's own type and index picks the text, so a slot paired with the wrong
    // index would still compile. Index 8 looks up "QuorvaneClass.RBSha1 (donnees as String, ByRef
    // resultat as string)".
    slot = host.bind<Fn>(std::string("QuorvaneClass.") + QuorvaneClass::kDeclarations[index]);
}

}  // namespace

void QuorvaneClass::BindPlugin(const std::string &libraryPath)
{
    // Everything is gathered in a local first. If one step throws, the shared binding stays as it
    // was, so IsBound never reports a half-filled set.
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
    // Replaces the former binding and destroys its host, so objects made from it have to be gone
    // by now.
    bound() = std::move(b);
}

bool QuorvaneClass::IsBound()
{
    return bound().cls != nullptr;
}

void QuorvaneClass::UnbindPlugin()
{
    // Destroys the host and clears the pointers. No object may be used after this, as the methods
    // call through them without a test; the constructor is where the binding is checked.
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
    // Both results go in with the caller's present value and by address, so that the library can
    // put another handle in their place. The other methods with byref strings work the same way.
    S result = scope.string(view(rresultat));
    S id = scope.string(view(rmessageid));
    const int32_t status = bound().crypterMem4(object_.get(), scope.string(view(rdonnees)), &result,
                                               scope.string(view(rusername)), scope.string(view(rkeyfolderpath)),
                                               scope.string(view(rfieldto)), scope.string(view(rparam)), &id);
    // Copied back whatever the status says, so after a failure the caller finds what the handles
    // hold then, not necessarily its old values.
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
    // Plain integers need no handle, so the library gets the addresses of the caller's two
    // variables.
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
    // The declaration has no result type, so there is no status to return and resultat is the one
    // outcome.
    bound().sha1(object_.get(), scope.string(view(donnees)), &result);
    resultat = fromHandle(result);
}

int32_t QuorvaneClass::RBCheminParDefaut(QByteArray &chemin, int32_t numero)
{
    rbf::CallScope scope;
    S path = scope.string(view(chemin));
    // The declaration text gives numero a default of 1, but a function pointer has none, so the
    // value is passed each time.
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
    // The returned handle is copied within this expression, before scope is destroyed.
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

// ---------------------------------------------------------------- the characters of a message text

namespace {

// The bytes each filter leaves as they are although the tables map them,
// and the single quotation marks, which the forward filter makes "'".
constexpr std::array<uint8_t, 11> kWindowsKept = {0x82, 0x84, 0x95, 0x98, 0xA0, 0xAA, 0xAF, 0xB4, 0xB7, 0xB8, 0xBA};
constexpr std::array<uint8_t, 11> kMacKept = {0xA5, 0xAB, 0xBB, 0xBC, 0xCA, 0xE1, 0xE2, 0xE3, 0xF7, 0xF8, 0xFC};
constexpr uint8_t kLeftQuote = 0x91, kRightQuote = 0x92;

// Plain forms, by code point.
struct Plain {
    char32_t c;
    const char *form;
};
// PlainForm searches by halving, so the entries have to stay in rising order of code point. A form
// may be longer than its character, up to three bytes here, which is why EngineMessageText can
// need to grow its buffer.
constexpr Plain kPlainForms[] = {
    {0x00A0, " "},  {0x00A6, "|"},  {0x00AA, "a"},  {0x00B4, "'"},  {0x00BC, "1/4"}, {0x00BD, "1/2"}, {0x00BE, "3/4"},
    {0x00D0, "D"},  {0x00DD, "Y"},  {0x0152, "OE"}, {0x0153, "oe"}, {0x0160, "S"},   {0x0161, "s"},   {0x0178, "Y"},
    {0x017D, "Z"},  {0x017E, "z"},  {0x0192, "f"},  {0x02C6, "^"},  {0x02DC, "~"},   {0x2002, " "},   {0x2003, " "},
    {0x2004, " "},  {0x2005, " "},  {0x2006, " "},  {0x2007, " "},  {0x2008, " "},   {0x2009, " "},   {0x200A, " "},
    {0x2010, "-"},  {0x2011, "-"},  {0x2012, "-"},  {0x2013, "-"},  {0x2014, "-"},   {0x2015, "-"},   {0x2018, "'"},
    {0x2019, "'"},  {0x201A, ","},  {0x201C, "\""}, {0x201D, "\""}, {0x201E, "\""},  {0x2022, "-"},   {0x2026, "..."},
    {0x202F, " "},  {0x2032, "'"},  {0x2033, "\""}, {0x2039, "<"},  {0x203A, ">"},   {0x2044, "/"},   {0x20AC, "EUR"},
    {0x2122, "TM"}, {0x2190, "<-"}, {0x2192, "->"}, {0x2212, "-"},  {0x2264, "<="},  {0x2265, ">="},
};

struct CharsetTables {
    // By code point, in pages of 256: the byte sent when the character
    // travels as itself, else 0. Only the pages that hold such a character
    // are there (U+00xx, U+01xx, U+02xx, U+20xx, U+21xx).
    std::array<std::array<uint8_t, 256>, 5> pages{};
    std::array<const uint8_t *, 256> page{};  // by the code point's high byte; none: no such character
};

// The high halves (bytes 0x80-0xFF) of the two sets, as the layer's
// encodings read them. The engine's filters use the same tables but for the
// five bytes that Windows-1252 leaves undefined, which the layer reads as the
// C1 controls of the same number: no Mac OS Roman character is one, so they
// pair with nothing either way.
using HighHalf = std::array<char16_t, 128>;

HighHalf highHalf(rbf::Encoding set)
{
    HighHalf half{};
    // b is an int because a uint8_t could never reach 0x100 and the loop wouldn't end.
    for (int b = 0x80; b < 0x100; ++b)
        half[size_t(b - 0x80)] = rbf::CharacterOf(uint8_t(b), set);
    return half;
}

uint8_t findByte(const HighHalf &table, char16_t c, uint8_t fallback)
{
    // The position in the table gives the byte: the sixth entry, at position 5, is 0x85. A
    // character the set lacks gives fallback.
    const auto it = std::find(table.begin(), table.end(), c);
    return it == table.end() ? fallback : uint8_t(0x80 + (it - table.begin()));
}

// Whether the Windows-1252 byte (from 0x80) comes back as itself.
bool roundTrips(const HighHalf &windows, const HighHalf &mac, uint8_t b)
{
    if (b == kLeftQuote || b == kRightQuote)
        return true;  // arrives as "'", which is what the filter means them to be
    // b has to be 0x80 or more. For "é", 0xE9, the Mac OS Roman byte is 0x8E, which leads back to
    // 0xE9, so it travels. "¾", 0xBE, is not in Mac OS Roman and keeps its byte; there 0xBE is
    // "æ", which comes back as 0xE6, so the answer is false.
    uint8_t m = findByte(mac, windows[b - 0x80], b);
    // The kept bytes overrule the table, so this comes after the lookup; the way back does the
    // same with kMacKept.
    if (std::find(kWindowsKept.begin(), kWindowsKept.end(), b) != kWindowsKept.end())
        m = b;
    if (m < 0x80)
        return false;
    uint8_t back = findByte(windows, mac[m - 0x80], m);
    if (std::find(kMacKept.begin(), kMacKept.end(), m) != kMacKept.end())
        back = m;
    return back == b;
}

CharsetTables buildCharsetTables()
{
    const HighHalf windows = highHalf(rbf::Encoding::WindowsLatin1);
    const HighHalf mac = highHalf(rbf::Encoding::MacRoman);
    CharsetTables t;
    const uint8_t pageOf[] = {0x00, 0x01, 0x02, 0x20, 0x21};
    for (size_t p = 0; p < std::size(pageOf); ++p)
        t.page[pageOf[p]] = t.pages[p].data();
    uint8_t *low = t.pages[0].data();
    // Starts at 1, so that NUL keeps the 0 that means "does not travel". From 0xA0 on,
    // Windows-1252 bytes equal their code points, so the next loop uses one number as index and
    // byte.
    for (int c = 1; c < 0x80; ++c)
        low[c] = uint8_t(c);
    // U+0080-U+009F are control characters, not the Windows-1252 bytes.
    for (int c = 0xA0; c < 0x100; ++c)
        low[c] = roundTrips(windows, mac, uint8_t(c)) ? uint8_t(c) : 0;
    for (int b = 0x80; b < 0xA0; ++b) {
        // An undefined byte (the layer reads it as a C1 control) stands for
        // no character the engine carries.
        const char16_t c = windows[b - 0x80];
        if (c < 0xA0 || !roundTrips(windows, mac, uint8_t(b)))
            continue;
        // pageOf has to hold the high byte of each character that gets here, else p would be 5,
        // past the last page. U+2026, byte 0x85, finds 0x20 at position 3 and is stored in
        // pages[3][0x26].
        const size_t p = size_t(std::find(std::begin(pageOf), std::end(pageOf), c >> 8) - std::begin(pageOf));
        t.pages[p][c & 0xFF] = uint8_t(b);
    }
    return t;
}

const CharsetTables &charsetTables()
{
    static const CharsetTables tables = buildCharsetTables();
    return tables;
}

uint8_t carriedByte(const CharsetTables &t, char32_t c)
{
    if (c > 0xFFFF)
        return 0;
    const uint8_t *page = t.page[c >> 8];
    return page ? page[c & 0xFF] : 0;
}

void addOnce(QString *list, char32_t c)
{
    if (!list)
        return;
    // Above U+FFFF this makes a surrogate pair, so the search compares the whole character, not
    // one half. The list keeps the order of first appearance.
    const QString one = QString::fromUcs4(&c, 1);
    if (!list->contains(one))
        *list += one;
}

}  // namespace

bool QuorvaneClass::EngineCarries(char32_t c)
{
    return c != 0 && carriedByte(charsetTables(), c) != 0;
}

const char *QuorvaneClass::PlainForm(char32_t c)
{
    // lower_bound stops at the first entry not below c, which may be a larger one or the end, so
    // both are tested.
    const auto it = std::lower_bound(std::begin(kPlainForms), std::end(kPlainForms), c,
                                     [](const Plain &p, char32_t v) { return p.c < v; });
    return it != std::end(kPlainForms) && it->c == c ? it->form : nullptr;
}

// Copies ASCII in blocks where SSE2 is there and takes other characters one at a time: first as
// the byte that travels, then as a plain form, else as "?" with a note in cannotTravel, which may
// be null. NUL is dropped.
QByteArray QuorvaneClass::EngineMessageText(const QString &text, QString *cannotTravel)
{
    const char16_t *in = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype n = text.size();
    // One byte per character at most, but for a plain form longer than its
    // character (rare): the buffer grows only then.
    QByteArray out(n, Qt::Uninitialized);
    const CharsetTables &tables = charsetTables();
    // Writes go through o without a test, which holds as long as at least n - i bytes are free
    // from o on. The buffer starts with n, and the plain forms, which can write more than was
    // read, restore this below.
    char *o = out.data();
    char *end = o + out.size();
    qsizetype i = 0;
    while (i < n) {
#if defined(__SSE2__)
        // Sixteen characters at a time while they are ASCII without NUL.
        const __m128i high = _mm_set1_epi16(short(0xFF80));
        const __m128i zero = _mm_setzero_si128();
        while (i + 16 <= n) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i + 8));
            // A lane is all ones where the upper nine bits are clear and the value isn't zero;
            // andnot inverts its first operand.
            const __m128i okA =
                _mm_andnot_si128(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(_mm_and_si128(a, high), zero));
            const __m128i okB =
                _mm_andnot_si128(_mm_cmpeq_epi16(b, zero), _mm_cmpeq_epi16(_mm_and_si128(b, high), zero));
            // Signed packing turns all ones into 0xFF and zero into 0, so bit k stands for
            // character i + k.
            const unsigned plain = unsigned(_mm_movemask_epi8(_mm_packs_epi16(okA, okB)));  // a bit a character
            // Stored whole: at least sixteen bytes are free, as every
            // character left takes one; what follows the ASCII run is
            // written over.
            _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm_packus_epi16(a, b));
            if (plain == 0xFFFF) {
                o += 16;
                i += 16;
                continue;
            }
            // Counts the ASCII characters before the first other one: if the fifth is "é" after
            // four letters, the low bits are 01111 and the run is 4. ~plain is never zero, as
            // __builtin_ctz requires, since plain isn't 0xFFFF here.
            const int run = __builtin_ctz(~plain);
            o += run;
            i += run;
            break;
        }
        // The blocks may have used up the text exactly; reading on would take the terminator as a
        // character.
        if (i >= n)
            break;
#endif
        char32_t c = in[i++];
        if (c < 0x80) {
            if (c != 0)
                *o++ = char(c);
            continue;
        }
        // A surrogate pair is joined to one code point and so gives one replacement. A half
        // without its partner stays as it is, has no page and ends up as "?".
        if (QChar::isHighSurrogate(c) && i < n && QChar::isLowSurrogate(in[i]))
            c = QChar::surrogateToUcs4(char16_t(c), in[i++]);
        if (const uint8_t byte = carriedByte(tables, c)) {
            *o++ = char(byte);
            continue;
        }
        const char *plain = PlainForm(c);
        if (!plain) {
            addOnce(cannotTravel, c);
            plain = "?";
        }
        const qsizetype length = qsizetype(std::char_traits<char>::length(plain));
        // What is left of the input needs at most one byte a character.
        const qsizetype need = (o - out.data()) + length + (n - i);
        // For the text "¾" alone the buffer has 1 byte and need is 0 + 3 + 0 = 3, so it grows to
        // 3.
        if (out.data() + need > end) {
            // resize may move the bytes, so the position is kept as an offset and o and end are
            // set anew. Growing by at least half keeps a run of long forms from causing a copy
            // each time.
            const qsizetype written = o - out.data();
            out.resize(std::max(need, out.size() + out.size() / 2));
            o = out.data() + written;
            end = out.data() + out.size();
        }
        o = std::copy_n(plain, length, o);
    }
    out.truncate(o - out.data());
    return out;
}
