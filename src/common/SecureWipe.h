#pragma once
// Any thread.
// Overwrites a secret (a password, a request that carries one) before its memory is given
// back, so that it does not linger in freed heap blocks. Best effort: copies the library made
// on its own are not reached.

#include <string>

namespace zivra {

inline void secureWipe(std::string& secret) {
    volatile char* bytes = secret.data();
    for (std::size_t i = 0; i < secret.size(); ++i)
        bytes[i] = 0;
    secret.clear();
}

}  // namespace zivra
