/*
 * Computes MD5 with OpenSSL's EVP interface, using a fresh digest context per call that its
 * unique_ptr frees on every return, then formats the 16-byte result with md5DigestToHex.
 */
#include <openssl/evp.h>

#include <memory>

#include "common/Md5.h"

namespace zivra {

std::optional<std::string> md5Hex(const std::uint8_t* data, std::size_t size) {
    if (data == nullptr && size != 0)
        return std::nullopt;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx)
        return std::nullopt;
    std::uint8_t digest[16] = {};
    unsigned int length = 0;
    // Any failing step, or a digest length other than 16, gives an empty optional.
    if (EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), data, size) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1 || length != sizeof digest) {
        return std::nullopt;
    }
    return md5DigestToHex(digest);
}

}  // namespace zivra
