#pragma once
// MD5 digest through the operating system's cryptography provider (CNG on Windows, OpenSSL's
// libcrypto elsewhere), written as 32 lower-case hexadecimal characters.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zivra {

// Empty optional when the provider cannot be opened or the hash fails.
std::optional<std::string> md5Hex(const std::uint8_t* data, std::size_t size);
std::optional<std::string> md5Hex(std::string_view bytes);

// Hex text of a 16-byte digest, high nibble first ("0123456789abcdef").
std::string md5DigestToHex(const std::uint8_t (&digest)[16]);

}  // namespace zivra
