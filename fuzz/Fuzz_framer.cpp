// Framing and message readers on arbitrary streams, and the property the canonical chunk
// shortcut relies on: a {"D":"..."} message whose inner text decodes as strict base64 parses to
// an object holding exactly that string under "D" and nothing else.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "link/ChunkDecoder.h"
#include "link/MessageCodec.h"
#include "link/MessageFramer.h"

namespace {

void check(bool ok) {
    if (!ok)
        std::abort();
}

void examine(const std::string& m) {
    check(m.size() >= 2 && m.front() == '{' && m.back() == '}');
    nlohmann::json j;
    const bool parsed = zivra::tryParseMessage(m, j);
    (void)zivra::intField(j, "M", -1);
    (void)zivra::boolField(j, "S");
    (void)zivra::nameField(j);
    (void)zivra::parseIdentity(m);

    if (const auto payload = zivra::canonicalDataChunk(m)) {
        zivra::ChunkDecoder::Planes planes;
        if (zivra::ChunkDecoder::decode(*payload, 2, planes)) {
            check(parsed && j.is_object() && j.size() == 1);
            const auto d = j.find("D");
            check(d != j.end() && d->is_string() && d->get_ref<const std::string&>() == *payload);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // The first byte chooses the read size, as a serial port's reads vary.
    const std::size_t piece = 1 + data[0] % 64;
    const auto* text = reinterpret_cast<const char*>(data + 1);
    const std::size_t n = size - 1;
    zivra::MessageFramer framer;
    std::string m;
    for (std::size_t pos = 0; pos < n; pos += piece) {
        const std::size_t len = std::min(piece, n - pos);
        framer.append(text + pos, len);
        check(framer.buffered() <= zivra::MessageFramer::kMaxBuffered + len);
        while (framer.next(m))
            examine(m);
    }
    // The whole input as one message, too.
    examine("{" + std::string(text, n) + "}");
    return 0;
}
