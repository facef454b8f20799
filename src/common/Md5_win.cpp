/*
 * Computes MD5 with the CNG API, opening and closing the MD5 provider on each call and hashing the
 * whole input in one BCryptHash call.
 */
#include <windows.h>

#include <bcrypt.h>

#include <climits>

#include "common/Md5.h"

namespace zivra {

std::optional<std::string> md5Hex(const std::uint8_t* data, std::size_t size) {
    // BCryptHash takes the length as a ULONG, so larger inputs are refused rather than truncated.
    if (size > ULONG_MAX || (data == nullptr && size != 0))
        return std::nullopt;
    BCRYPT_ALG_HANDLE alg = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&alg, BCRYPT_MD5_ALGORITHM, nullptr, 0))) {
        return std::nullopt;
    }
    std::uint8_t digest[16] = {};
    static std::uint8_t empty = 0;  // CNG wants a valid pointer even for zero bytes
    const NTSTATUS status = BCryptHash(alg, nullptr, 0, const_cast<PUCHAR>(size ? data : &empty),
                                       static_cast<ULONG>(size), digest, sizeof digest);
    // The provider is closed before the status is checked, so a failed hash does not leave it
    // open.
    BCryptCloseAlgorithmProvider(alg, 0);
    if (!BCRYPT_SUCCESS(status))
        return std::nullopt;
    return md5DigestToHex(digest);
}

}  // namespace zivra
