// The 13 methods of QuorvaneClass as the program binds them: the declaration
// texts (exact to the byte) and the C signature each text stands for
// (object first; "as string" is RbfString, "byref ... as string" RbfString *,
// "as integer" int32_t, "byref ... as integer" int32_t *).
#pragma once

#include <cstdint>

#include "rbframework/plugin_api.h"

namespace testsupport::quorvane {

inline constexpr char kClassName[] = "QuorvaneClass";

// Spacing and letter case belong to the text, such as the missing space before rusername in
// kCrypterPieceJointe2 or the double space before rintelligent in kQorSignature2, so tidying one
// changes what is bound. CrypterMem4Fn mirrors this text: the object, then seven arguments, with
// pointers for the two byref strings.
inline constexpr char kCrypterMem4[] =
    "RBCrypterMem4(rdonnees as string, byref rresultat as string, rusername as string, rkeyfolderpath as string, "
    "rfieldto as string, rparam as string, byref rmessageid as string) as integer";
inline constexpr char kDecrypterMem4[] =
    "RBDecrypterMem4(rdonnees as string, byref rresultat as string, rkeyfolderpath as string,  byref rmessageid as "
    "string) as integer";
// Has no byref parameter, so the int32_t is all that comes back through the C signature.
inline constexpr char kCrypterPieceJointe2[] =
    "RBCrypterPieceJointe2(rfileNameSourceFile as string, rfileNameDestFile as string,rusername as string, "
    "rkeyfolderpath as string, rfieldto as string, format as integer) as integer";
inline constexpr char kDecrypterPieceJointe2[] =
    "RBDecrypterPieceJointe2(rfileNameSourceFile as string, rpathDestFiles as string,rkeyfolderpath as string ) as "
    "integer";
// The year goes in by value, while the two byref integers are passed as int32_t pointers.
inline constexpr char kGetCRC32[] =
    "RBGetCRC32(rusername as string, rkeyfolderpath as string, ryearverif as integer ,byref crcshouldbe as "
    "integer,byref rcrcfound as integer) as integer";
inline constexpr char kQorSignature2[] =
    "RBQorSignature2(rdonnees as string, byref rresultat as string, rusername as string, rkeyfolderpath as string, "
    "rpassword as string, rintelligent as integer,  rnotaire as integer) as integer";
// Differs from kQorSignature2 in the method name alone, which is why both are called through
// QorSignatureFn; a parameter changed in one of them would need a type of its own.
inline constexpr char kQorSignature3[] =
    "RBQorSignature3(rdonnees as string, byref rresultat as string, rusername as string, rkeyfolderpath as string, "
    "rpassword as string, rintelligent as integer,  rnotaire as integer) as integer";
inline constexpr char kDEMIMER[] =
    "RBDEMIMER (medonnees as string, mailfolder as string, htmlfolder as string, pjfolder as string, "
    "foldersarefiles as integer) As integer";
// No return type follows the parameters, so Sha1Fn returns void and the result comes back through
// the byref string. kDeISOChaine has the same shape.
inline constexpr char kSha1[] = "RBSha1 (donnees as String, ByRef resultat as string)";
// The default "= 1" exists in the text alone: a C function pointer has no default arguments, so a
// call through CheminParDefautFn must pass numero even when it is 1.
inline constexpr char kCheminParDefaut[] =
    "RBCheminParDefaut (ByRef chemin As String, numero As Integer = 1) As Integer";
inline constexpr char kClefParDefaut[] = "RBClefParDefaut(chemin As String, ByRef nomCle As String) As Integer";
// The one declaration here that returns a string, so DecimalFromHexaFn gives an RbfString and
// hands back the integer through its pointer.
inline constexpr char kDecimalFromHexa[] = "decimalFromHexa(hexa As String, ByRef cleControle As Integer) As String";
inline constexpr char kDeISOChaine[] = "RBDeISOChaine (donnees as string, byref resultat as string) ";

// The bound 13 is written out: a fourteenth entry does not compile, but removing one leaves a null
// pointer at the end, so change the bound with the list.
inline constexpr const char *kAllDeclarations[13] = {
    kCrypterMem4, kDecrypterMem4,   kCrypterPieceJointe2, kDecrypterPieceJointe2,
    kGetCRC32,    kQorSignature2,   kQorSignature3,       kDEMIMER,
    kSha1,        kCheminParDefaut, kClefParDefaut,       kDecimalFromHexa,
    kDeISOChaine,
};

using CrypterMem4Fn = int32_t (*)(RbfObject, RbfString, RbfString *, RbfString, RbfString, RbfString, RbfString,
                                  RbfString *);
using DecrypterMem4Fn = int32_t (*)(RbfObject, RbfString, RbfString *, RbfString, RbfString *);
using CrypterPieceJointe2Fn = int32_t (*)(RbfObject, RbfString, RbfString, RbfString, RbfString, RbfString, int32_t);
using DecrypterPieceJointe2Fn = int32_t (*)(RbfObject, RbfString, RbfString, RbfString);
using GetCRC32Fn = int32_t (*)(RbfObject, RbfString, RbfString, int32_t, int32_t *, int32_t *);
using QorSignatureFn = int32_t (*)(RbfObject, RbfString, RbfString *, RbfString, RbfString, RbfString, int32_t,
                                   int32_t);
using DEMIMERFn = int32_t (*)(RbfObject, RbfString, RbfString, RbfString, RbfString, int32_t);
using Sha1Fn = void (*)(RbfObject, RbfString, RbfString *);
using CheminParDefautFn = int32_t (*)(RbfObject, RbfString *, int32_t);
using ClefParDefautFn = int32_t (*)(RbfObject, RbfString, RbfString *);
using DecimalFromHexaFn = RbfString (*)(RbfObject, RbfString, int32_t *);
using DeISOChaineFn = void (*)(RbfObject, RbfString, RbfString *);

}  // namespace testsupport::quorvane
