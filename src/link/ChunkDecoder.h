#pragma once
// Waveform chunks: strict base64 text whose every 3 bytes carry two 12-bit sample codes,
// dealt round-robin over the active channels. Decoding goes straight from text to codes (each
// base64 quartet is exactly one 3-byte group) so that streaming needs no buffers besides the
// caller's reusable code vector.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zivra {

struct SampleRing;

class ChunkDecoder {
  public:
    // Decodes text into codes (two per whole 3-byte group; bytes of an incomplete last group
    // are ignored). Fails without output when the text is not strict base64.
    static bool decode(std::string_view text, std::vector<std::int16_t>& codes);
    // Portable reference of decode, used on CPUs without AVX2 and by the tests.
    static bool decodeScalar(std::string_view text, std::vector<std::int16_t>& codes);

    // Code n goes to rings[n % count]; a null entry drops its codes.
    static void deal(const std::int16_t* codes, std::size_t n, SampleRing* const* rings, int count);

    // The two codes of one group.
    static void unpackGroup(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::int16_t& code0,
                            std::int16_t& code1) {
        code0 = static_cast<std::int16_t>(b0 | ((b1 & 0x0F) << 8));
        code1 = static_cast<std::int16_t>((b2 << 4) | (b1 >> 4));
    }
};

}  // namespace zivra
