#pragma once
// Called on the user-interface thread. Windows only.

#include "shell/SecretProtector.h"

namespace zivra {

// The operating system's per-user data protection (CryptProtectData): only the same user on
// the same machine can unprotect the blob. Never shows a prompt.
class DpapiSecretProtector final : public SecretProtector {
  public:
    std::optional<std::string> protect(const std::string& clear) const override;
    std::optional<std::string> unprotect(const std::string& blob) const override;
};

}  // namespace zivra
