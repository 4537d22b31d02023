// The attachment reply's "PJBASE64" block turned into the bytes of the
// encrypted attachment file: any text decodes to at most three quarters of
// its length or is refused, what decodes encodes and decodes back to the
// same bytes, and the block is found where the tag reader finds it.
#pragma once

#include <cstdint>

#include <QByteArray>
#include <QString>

#include "AttachmentReply.h"
#include "TagReader.h"
#include "fuzz/fuzz_support.h"

namespace fuzzentries {

// Input: the reply bytes; the whole input is also decoded as a block's text.
inline int FuzzPJBase64(const uint8_t *data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));

    const std::optional<QByteArray> decoded = sentorive::DecodePJBase64(bytes);
    if (decoded) {
        FUZZ_CHECK(decoded->size() <= bytes.size() * 3 / 4);
        // The toolkit's decoder, strict, on the text without its blanks.
        QByteArray plain = bytes.toByteArray();
        plain.removeIf([](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
        const auto strict = QByteArray::fromBase64Encoding(plain, QByteArray::AbortOnBase64DecodingErrors);
        FUZZ_CHECK(!strict || *strict == *decoded);
        const std::optional<QByteArray> again = sentorive::DecodePJBase64(decoded->toBase64());
        FUZZ_CHECK(again && *again == *decoded);
    }

    // The block as the tag reader reads the first "PJBASE64" from the start.
    const std::optional<sentorive::ByteBlock> block = sentorive::FindReplyBlock(bytes, "PJBASE64");
    QString value;
    int pos = 1;
    const bool found =
        sentorive::ExtractXMLBlock(QString::fromLatin1(bytes), QStringLiteral("PJBASE64"), 1, value, pos);
    FUZZ_CHECK(found == block.has_value());
    if (block) {
        FUZZ_CHECK(block->offset >= 0 && block->length >= 0 && block->offset + block->length <= bytes.size());
        FUZZ_CHECK(QString::fromLatin1(bytes.sliced(block->offset, block->length)) == value);
        // Decoded in the reply's own block: the same bytes as decoded apart.
        const std::optional<QByteArray> file = sentorive::ReadAttachmentReply(bytes.toByteArray());
        FUZZ_CHECK(file == sentorive::DecodePJBase64(bytes.sliced(block->offset, block->length)));
        FUZZ_CHECK(!file || file->size() <= block->length * 3 / 4);
    } else {
        FUZZ_CHECK(!sentorive::ReadAttachmentReply(bytes.toByteArray()));
    }
    return 0;
}

}  // namespace fuzzentries
