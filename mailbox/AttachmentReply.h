// The attachment download's pure steps: the expected size of a listed
// attachment, the folder name proposed for it, and the "PJBASE64" block of
// the attachment reply turned into the bytes of the encrypted attachment file.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>

namespace sentorive {

// The listed size read as a decimal number (0 when it does not begin with
// one) times 1.333333, the fraction dropped; held within 32 bits.
int32_t ExpectedAttachmentSize(const QString &listedSize);

// The receive percentage for the bytes received of the expected size,
// rounded to a whole number and held within 0 to 100 (the expected size is
// an estimate: the reply also holds its tags and line breaks, and a reply
// that is no attachment may run on to the reply bound); nullopt while the
// expected size is 0 or less.
std::optional<qint64> ReceivePercent(qint64 received, qint64 expected);
// The status line while a reply arrives: "Réception en cours : " and the percentage and " %".
QString ReceivingText(qint64 percent);

// The text before the last "." found at position 2 or later of the name,
// else "DossierSansTitre"; reduced to a plain name (no "/", no NUL, not "."
// or "..": what is left after the last "/", or "DossierSansTitre").
QString DefaultFolderName(const QString &attachmentName);

// Where the first block of `tag` lies in a tag reply held as bytes, found as
// App::ExtractXMLBlock finds its first occurrence from the start (names
// matched ignoring ASCII letter case, a longer name also matches). The block
// is [offset, offset + length).
struct ByteBlock {
    qsizetype offset = 0;
    qsizetype length = 0;
};
std::optional<ByteBlock> FindReplyBlock(QByteArrayView content, QByteArrayView tag);

// Standard Base64 with "=" padding; CR, LF, blanks and tabs are skipped.
// Any other character outside the alphabet, a "=" before the end or a
// length that cannot be Base64 gives nullopt. The empty text gives no bytes.
std::optional<QByteArray> DecodePJBase64(QByteArrayView text);

// The encrypted attachment file of an attachment reply: its first
// "PJBASE64" block decoded; nullopt when there is none or it is unusable.
// The bytes are decoded in the content's own block (move a large reply in).
std::optional<QByteArray> ReadAttachmentReply(QByteArray content);

}  // namespace sentorive
