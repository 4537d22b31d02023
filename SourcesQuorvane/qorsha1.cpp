#include "qorsha1.h"

#include <mbedtls/sha1.h>

namespace quorvane {

bool Sha1(std::initializer_list<std::string_view> parts, unsigned char digest[kSha1Size])
{
    mbedtls_sha1_context sha;
    mbedtls_sha1_init(&sha);
    int rc = mbedtls_sha1_starts_ret(&sha);
    for (std::string_view part : parts)
        if (rc == 0)
            rc = mbedtls_sha1_update_ret(&sha, reinterpret_cast<const unsigned char *>(part.data()), part.size());
    if (rc == 0)
        rc = mbedtls_sha1_finish_ret(&sha, digest);
    mbedtls_sha1_free(&sha);
    return rc == 0;
}

}  // namespace quorvane
