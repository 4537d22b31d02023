/*
 * Undoes an envelope with the engine's own classes: the armour decoder turns the text into bytes,
 * then one cipher object decrypts twice, the second pass taking the first one's output.
 */
#include "support/envelope_unwrap.h"

#include "crypto.h"
#include "cryptounix.h"

namespace testsupport {

Inside Unwrap(const std::string &envelope, const std::string &keyFolder)
{
    Inside in;
    TypUtilsUnix utils;
    utils.InitCreate(nullptr);
    utils.SetKeyFolderPath(keyFolder.c_str());
    TypBinASCII armour;
    armour.InitCreate(&utils);
    TypCryptoUnix cipher;
    cipher.InitCreate(&utils);
    char *bytes = nullptr, *outer = nullptr, *plain = nullptr;
    uint32_t bytesLength = 0, outerLength = 0, plainLength = 0;
    in.status = armour.ASCIIToBin(envelope.data(), static_cast<uint32_t>(envelope.size()), &bytes, &bytesLength);
    // Each step runs only while status is 0, so the first failure is what the caller gets.
    if (in.status == 0)
        in.status = cipher.UnCrypt(bytes, bytesLength, &outer, &outerLength);
    if (in.status == 0)
        in.status = cipher.UnCrypt(outer, outerLength, &plain, &plainLength);
    if (in.status == 0)
        in.plain.assign(plain, plainLength);
    // Reached after a failure too; buffers of skipped steps are still null then.
    utils.MyDisposeptr(&bytes, 0);
    utils.MyDisposeptr(&outer, 0);
    utils.MyDisposeptr(&plain, 0);
    return in;
}

}  // namespace testsupport
