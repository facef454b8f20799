// The strict base64 decoder against the waveform chunk decoder on every path the CPU has: they
// must agree on what is valid, and the chunk decoder's codes must be the documented unpacking
// of the decoded bytes. Valid inputs also round-trip through the encoder.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/Base64.h"
#include "link/ChunkDecoder.h"

namespace {
void check(bool ok) {
    if (!ok)
        std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::uint8_t> bytes;
    const bool ok = zivra::base64Decode(text, bytes);
    check(ok || bytes.empty());
    check((zivra::base64DecodedSize(text) >= 0) == (size % 4 == 0));
    if (ok) {
        check(static_cast<std::ptrdiff_t>(bytes.size()) == zivra::base64DecodedSize(text));
        std::vector<std::uint8_t> again;
        check(zivra::base64Decode(zivra::base64Encode(bytes.data(), bytes.size()), again) &&
              again == bytes);
    }

    const int channels = 1 + static_cast<int>(size % 5);
    for (const auto path : {zivra::ChunkDecoder::Path::Scalar, zivra::ChunkDecoder::Path::Avx2,
                            zivra::ChunkDecoder::Path::Avx512}) {
        if (!zivra::ChunkDecoder::supports(path))
            continue;
        zivra::ChunkDecoder::Planes planes;
        check(zivra::ChunkDecoder::decode(path, text, channels, planes) == ok);
        if (!ok)
            continue;
        check(planes.total == bytes.size() / 3 * 2);
        for (std::size_t n = 0; n < planes.total; ++n) {
            const std::size_t g = n / 2 * 3;
            const int expected = n % 2 == 0 ? (bytes[g] | ((bytes[g + 1] & 0x0F) << 8))
                                            : ((bytes[g + 2] << 4) | (bytes[g + 1] >> 4));
            const int c = static_cast<int>(n % static_cast<std::size_t>(channels));
            check(planes.plane(c)[n / static_cast<std::size_t>(channels)] == expected);
        }
    }
    return 0;
}
