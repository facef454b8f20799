#pragma once
// Where the firmware server is looked for: the lines of the user's candidate file, then the
// built-in candidates, the last server that answered moved to the front. Pure functions, any
// thread.

#include <string>
#include <string_view>
#include <vector>

namespace zivra {

class FwServerCandidates {
  public:
    // The file is read up to this many bytes; the rest is ignored.
    static constexpr std::size_t kMaxFileBytes = 2047;

    // Taken lines of the candidate file, in file order, duplicates included. Lines end at every
    // CR or LF and are trimmed of spaces and tabs; a line is taken when it has a colon that is
    // not its first character and 1 to 5 ASCII digits after the first colon, valued 1..65535.
    static std::vector<std::string> parseFile(std::string_view bytes);

    // The file's lines, then each built-in candidate not already among them.
    static std::vector<std::string> build(std::vector<std::string> fileLines,
                                          const std::vector<std::string>& builtins);

    // Moves the candidate equal to lastGood (when there is one) to the front; the others keep
    // their order.
    static void preferLastGood(std::vector<std::string>& candidates, const std::string& lastGood);

    // "无法连接升级服务器（a、b）": the text of a search that reached no candidate.
    static std::wstring unreachableText(const std::vector<std::string>& candidates);
    // "无法连接升级服务器（host:port）": the text of one server that stopped answering.
    static std::wstring serverText(const std::string& server);

    // Splits "host:port" at its first colon; false when the port part is not 1..65535.
    static bool split(const std::string& candidate, std::string& host, std::uint16_t& port);
};

}  // namespace zivra
