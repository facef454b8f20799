#pragma once
// Called on the user-interface thread.

#include "account/AccountClient.h"
#include "shell/AccountService.h"

namespace zivra {

// The login's account server: the program's AccountClient.
class SystemAccountService final : public AccountService {
  public:
    explicit SystemAccountService(AccountClient& client) : client_(client) {}

    void requestLogin(std::string account, std::string password) override {
        client_.requestLogin(std::move(account), std::move(password));
    }
    bool takeReply(AccountReply& out) override { return client_.takeReply(out); }

  private:
    AccountClient& client_;
};

}  // namespace zivra
