#pragma once
// Runs on the command-line client's thread.
//
// Text from outside (an instrument's name, a USB product string) on its way to a terminal:
// control characters could move the cursor, clear the screen or forge whole report lines, and
// bidirectional overrides could reorder what is shown. They are written as visible escapes.

#include <string>
#include <string_view>

namespace zivra {

// UTF-8 with C0 controls and DEL as \xHH, and C1 controls and the bidirectional embedding,
// override and isolate characters as \uHHHH. Everything else is kept as it is, backslashes
// included (instance ids are full of them and are copied from this output).
std::string terminalText(std::wstring_view text);

}  // namespace zivra
