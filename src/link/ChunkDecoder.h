#pragma once
// Waveform chunks: strict base64 text whose every 3 bytes carry two 12-bit sample codes, dealt
// round-robin over the active channels. Each base64 quartet is exactly one 3-byte group, so the
// decoder goes from text straight to codes, and writes them already separated per channel
// ("planes") into one reusable buffer; copying a plane into its channel's ring is then a plain
// block copy. Nothing reaches a ring before the whole chunk is known to be valid.
//
// Vector paths (AVX2, AVX-512 VBMI) are chosen once at run time from what the CPU offers; every
// path gives identical results, and the tests run each one the machine supports.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zivra {

class ChunkDecoder {
  public:
    enum class Path { Scalar, Avx2, Avx512 };
    static constexpr int kMaxPlanes = 16;

    // Codes of one chunk per channel: code n of the chunk is entry n / channels of plane
    // n % channels.
    struct Planes {
        std::vector<std::int16_t> buffer;  // plane c starts at c * stride
        std::size_t stride = 0;
        int channels = 0;
        std::array<std::size_t, kMaxPlanes> counts{};
        std::size_t total = 0;  // codes in the chunk

        const std::int16_t* plane(int c) const {
            return buffer.data() + static_cast<std::size_t>(c) * stride;
        }
    };

    static Path fastestPath();
    static bool supports(Path path);

    // Decodes text into channels planes (1 ... kMaxPlanes; two codes per whole 3-byte group, the
    // bytes of an incomplete last group are ignored). Fails with out.total 0 when the text is
    // not strict base64. Reuses out's buffer: equal chunks neither allocate nor clear memory.
    static bool decode(std::string_view text, int channels, Planes& out);
    static bool decode(Path path, std::string_view text, int channels, Planes& out);
};

}  // namespace zivra
