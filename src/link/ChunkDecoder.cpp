#include "link/ChunkDecoder.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "common/Base64.h"
#include "engine/SampleRing.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZIVRA_HAVE_AVX2_PATH 1
#include <immintrin.h>
#endif

namespace zivra {
namespace {

constexpr std::uint8_t kBad = 0x80;

constexpr std::array<std::uint8_t, 256> makeSextets() {
    std::array<std::uint8_t, 256> t{};
    for (auto& v : t)
        v = kBad;
    for (int i = 0; i < 26; ++i) {
        t['A' + i] = static_cast<std::uint8_t>(i);
        t['a' + i] = static_cast<std::uint8_t>(26 + i);
    }
    for (int i = 0; i < 10; ++i)
        t['0' + i] = static_cast<std::uint8_t>(52 + i);
    t['+'] = 62;
    t['/'] = 63;
    return t;
}
constexpr auto kSextet = makeSextets();

// One quartet of sextets s0..s3 is the group b0 = s0<<2 | s1>>4, b1 = (s1&15)<<4 | s2>>2,
// b2 = (s2&3)<<6 | s3; the codes follow from the sextets directly.
inline void quartetToCodes(std::uint32_t s0, std::uint32_t s1, std::uint32_t s2, std::uint32_t s3,
                           std::int16_t* out) {
    out[0] = static_cast<std::int16_t>((s0 << 2) | (s1 >> 4) | ((s2 >> 2) << 8));
    out[1] = static_cast<std::int16_t>(((s2 & 3) << 10) | (s3 << 4) | (s1 & 0x0F));
}

// Scalar decode of whole unpadded quartets [0, quartets) into out; false on a bad character.
bool decodeQuartetsScalar(const unsigned char* in, std::size_t quartets, std::int16_t* out) {
    std::uint8_t bad = 0;
    for (std::size_t q = 0; q < quartets; ++q, in += 4, out += 2) {
        const std::uint8_t s0 = kSextet[in[0]], s1 = kSextet[in[1]], s2 = kSextet[in[2]],
                           s3 = kSextet[in[3]];
        bad |= s0 | s1 | s2 | s3;
        quartetToCodes(s0 & 63, s1 & 63, s2 & 63, s3 & 63, out);
    }
    return (bad & kBad) == 0;
}

#ifdef ZIVRA_HAVE_AVX2_PATH
// 32 characters (8 quartets) per step: range checks translate characters to sextets and flag
// anything outside the alphabet; then each 32-bit lane s0|s1<<8|s2<<16|s3<<24 becomes the two
// codes code0|code1<<16 with shifts and masks.
__attribute__((target("avx2"))) bool decodeQuartetsAvx2(const unsigned char* in,
                                                        std::size_t quartets, std::int16_t* out) {
    const __m256i upperLo = _mm256_set1_epi8('A' - 1), upperHi = _mm256_set1_epi8('Z' + 1);
    const __m256i lowerLo = _mm256_set1_epi8('a' - 1), lowerHi = _mm256_set1_epi8('z' + 1);
    const __m256i digitLo = _mm256_set1_epi8('0' - 1), digitHi = _mm256_set1_epi8('9' + 1);
    const __m256i plus = _mm256_set1_epi8('+'), slash = _mm256_set1_epi8('/');
    const __m256i upperOff = _mm256_set1_epi8(-65), lowerOff = _mm256_set1_epi8(-71);
    const __m256i digitOff = _mm256_set1_epi8(4), plusOff = _mm256_set1_epi8(19);
    const __m256i slashOff = _mm256_set1_epi8(16);
    __m256i invalid = _mm256_setzero_si256();
    std::size_t q = 0;
    for (; q + 8 <= quartets; q += 8, in += 32, out += 16) {
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
        // Signed compares: bytes >= 0x80 are negative and fall outside every range.
        const __m256i isUpper =
            _mm256_and_si256(_mm256_cmpgt_epi8(c, upperLo), _mm256_cmpgt_epi8(upperHi, c));
        const __m256i isLower =
            _mm256_and_si256(_mm256_cmpgt_epi8(c, lowerLo), _mm256_cmpgt_epi8(lowerHi, c));
        const __m256i isDigit =
            _mm256_and_si256(_mm256_cmpgt_epi8(c, digitLo), _mm256_cmpgt_epi8(digitHi, c));
        const __m256i isPlus = _mm256_cmpeq_epi8(c, plus);
        const __m256i isSlash = _mm256_cmpeq_epi8(c, slash);
        __m256i offset = _mm256_and_si256(isUpper, upperOff);
        offset = _mm256_or_si256(offset, _mm256_and_si256(isLower, lowerOff));
        offset = _mm256_or_si256(offset, _mm256_and_si256(isDigit, digitOff));
        offset = _mm256_or_si256(offset, _mm256_and_si256(isPlus, plusOff));
        offset = _mm256_or_si256(offset, _mm256_and_si256(isSlash, slashOff));
        const __m256i valid =
            _mm256_or_si256(_mm256_or_si256(isUpper, isLower),
                            _mm256_or_si256(isDigit, _mm256_or_si256(isPlus, isSlash)));
        invalid = _mm256_or_si256(invalid, _mm256_andnot_si256(valid, _mm256_set1_epi8(-1)));
        const __m256i s = _mm256_and_si256(_mm256_add_epi8(c, offset), _mm256_set1_epi8(0x3F));

        __m256i r =
            _mm256_and_si256(_mm256_slli_epi32(s, 2), _mm256_set1_epi32(0x000000FC));  // s0 << 2
        r = _mm256_or_si256(r, _mm256_and_si256(_mm256_srli_epi32(s, 12),
                                                _mm256_set1_epi32(0x00000003)));  // s1 >> 4
        r = _mm256_or_si256(r, _mm256_and_si256(_mm256_srli_epi32(s, 10),
                                                _mm256_set1_epi32(0x00000F00)));  // (s2 >> 2) << 8
        r = _mm256_or_si256(r, _mm256_and_si256(_mm256_slli_epi32(s, 8),
                                                _mm256_set1_epi32(0x000F0000)));  // (s1 & 15) << 16
        r = _mm256_or_si256(r, _mm256_and_si256(_mm256_srli_epi32(s, 4),
                                                _mm256_set1_epi32(0x03F00000)));  // s3 << 20
        r = _mm256_or_si256(r, _mm256_and_si256(_mm256_slli_epi32(s, 10),
                                                _mm256_set1_epi32(0x0C000000)));  // (s2 & 3) << 26
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), r);
    }
    const bool ok = _mm256_testz_si256(invalid, invalid) != 0;
    return decodeQuartetsScalar(in, quartets - q, out) && ok;
}

bool cpuHasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

using QuartetDecoder = bool (*)(const unsigned char*, std::size_t, std::int16_t*);

bool decodeWith(std::string_view text, std::vector<std::int16_t>& codes,
                QuartetDecoder decodeQuartets) {
    codes.clear();
    if (text.size() % 4 != 0)
        return false;
    if (text.empty())
        return true;
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t quartets = text.size() / 4;
    // The last quartet may be padded; it then holds less than one group and gives no codes,
    // but its characters must still be valid.
    const std::size_t last = quartets - 1;
    const unsigned char* tail = in + 4 * last;
    const bool padded = tail[3] == '=';
    if (padded) {
        const bool twoPads = tail[2] == '=';
        const bool ok = !(kSextet[tail[0]] & kBad) && !(kSextet[tail[1]] & kBad) &&
                        (twoPads || !(kSextet[tail[2]] & kBad));
        if (!ok)
            return false;
    }
    const std::size_t whole = padded ? last : quartets;
    codes.resize(2 * whole);
    if (!decodeQuartets(in, whole, codes.data())) {
        codes.clear();
        return false;
    }
    return true;
}

template <int M>
void dealFixed(const std::int16_t* codes, std::size_t n, SampleRing* const* rings) {
    for (int c = 0; c < M; ++c) {
        SampleRing* ring = rings[c];
        if (ring == nullptr || ring->codes.empty() || static_cast<std::size_t>(c) >= n)
            continue;
        std::int16_t* dst = ring->codes.data();
        const std::size_t size = ring->codes.size();
        std::size_t w = static_cast<std::size_t>(ring->writeIndex % size);
        std::size_t remaining = (n - static_cast<std::size_t>(c) + M - 1) / M;
        const std::size_t total = remaining;
        const std::int16_t* src = codes + c;
        while (remaining > 0) {
            const std::size_t run = std::min(remaining, size - w);
            for (std::size_t j = 0; j < run; ++j)
                dst[w + j] = src[j * M];
            src += run * M;
            w += run;
            if (w == size)
                w = 0;
            remaining -= run;
        }
        ring->writeIndex = w;
        ring->filled = std::min<std::uint64_t>(ring->filled + total, size);
    }
}

}  // namespace

bool ChunkDecoder::decodeScalar(std::string_view text, std::vector<std::int16_t>& codes) {
    return decodeWith(text, codes, &decodeQuartetsScalar);
}

bool ChunkDecoder::decode(std::string_view text, std::vector<std::int16_t>& codes) {
#ifdef ZIVRA_HAVE_AVX2_PATH
    if (cpuHasAvx2())
        return decodeWith(text, codes, &decodeQuartetsAvx2);
#endif
    return decodeWith(text, codes, &decodeQuartetsScalar);
}

void ChunkDecoder::deal(const std::int16_t* codes, std::size_t n, SampleRing* const* rings,
                        int count) {
    if (codes == nullptr || n == 0 || rings == nullptr || count <= 0)
        return;
    switch (count) {
        case 1:
            return dealFixed<1>(codes, n, rings);
        case 2:
            return dealFixed<2>(codes, n, rings);
        case 3:
            return dealFixed<3>(codes, n, rings);
        case 4:
            return dealFixed<4>(codes, n, rings);
        default:
            break;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (SampleRing* ring = rings[i % static_cast<std::size_t>(count)])
            ring->append(codes[i]);
    }
}

}  // namespace zivra
