#pragma once
// The firmware server's own encoders: base64 (RFC 4648 alphabet, "=" padding) and the MD5 of an
// image as lower-case hexadecimal (OpenSSL's libcrypto). Runs on the server's single thread.

#include <cstdint>
#include <string>
#include <vector>

namespace zivra::fwsim {

std::string base64(const std::uint8_t* data, std::size_t size);
std::string md5Text(const std::vector<std::uint8_t>& bytes);

}  // namespace zivra::fwsim
