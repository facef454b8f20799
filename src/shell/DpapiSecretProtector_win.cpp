// Runs on the user-interface thread.
#include <windows.h>

#include <dpapi.h>

#include "common/BuiltinConfig.h"
#include "shell/DpapiSecretProtector.h"

namespace zivra {
namespace {

// Wraps the string's bytes without copying them, so the blob points into the string and is valid
// only while that string lives. This is why the entropy text is kept in a named local for the
// length of each call.
DATA_BLOB blobOf(const std::string& bytes) {
    DATA_BLOB b;
    b.cbData = static_cast<DWORD>(bytes.size());
    b.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
    return b;
}

// Copies the output buffer that the system allocated, then frees it with LocalFree. With wipe set,
// the buffer is zeroed first, so decrypted clear text does not stay behind in freed memory.
std::optional<std::string> take(DATA_BLOB& out, bool wipe) {
    std::string bytes(reinterpret_cast<const char*>(out.pbData), out.cbData);
    if (wipe)
        SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return bytes;
}

}  // namespace

std::optional<std::string> DpapiSecretProtector::protect(const std::string& clear) const {
    DATA_BLOB in = blobOf(clear);
    const std::string entropyBytes(builtin::kPasswordProtectionEntropy);
    DATA_BLOB entropy = blobOf(entropyBytes);
    DATA_BLOB out{};
    // CRYPTPROTECT_UI_FORBIDDEN makes the call fail rather than prompt. The same entropy must be
    // given to unprotect.
    if (!CryptProtectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out))
        return std::nullopt;
    return take(out, false);
}

std::optional<std::string> DpapiSecretProtector::unprotect(const std::string& blob) const {
    // An empty blob is refused without calling the system.
    if (blob.empty())
        return std::nullopt;
    DATA_BLOB in = blobOf(blob);
    const std::string entropyBytes(builtin::kPasswordProtectionEntropy);
    DATA_BLOB entropy = blobOf(entropyBytes);
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out))
        return std::nullopt;
    return take(out, true);
}

}  // namespace zivra
