#pragma once
// Called on the user-interface thread.
//
// What the login asks of the account server client: a login request and taking its reply. The
// program's is the AccountClient (SystemAccountService); tests script the replies.

#include <string>

#include "account/AccountReply.h"

namespace zivra {

class AccountService {
  public:
    virtual ~AccountService() = default;
    // Both texts UTF-8.
    virtual void requestLogin(std::string account, std::string password) = 0;
    // Moves a finished reply out; false when there is none.
    virtual bool takeReply(AccountReply& out) = 0;
};

}  // namespace zivra
