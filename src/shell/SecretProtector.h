#pragma once
// Called on the user-interface thread.

#include <optional>
#include <string>

namespace zivra {

// Protects a secret for the current user before it is stored (on Windows DPAPI). The protected
// form is opaque bytes; nothing of the clear text may be readable in it.
class SecretProtector {
  public:
    virtual ~SecretProtector() = default;
    // Empty when protection failed; the secret is then not stored at all.
    virtual std::optional<std::string> protect(const std::string& clear) const = 0;
    // Empty when the bytes are not a protected secret of this user (tampered, foreign, old).
    virtual std::optional<std::string> unprotect(const std::string& blob) const = 0;
};

}  // namespace zivra
