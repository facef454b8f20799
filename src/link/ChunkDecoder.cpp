#include "link/ChunkDecoder.h"

#include <algorithm>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZIVRA_X86_VECTOR_PATHS 1
#include <immintrin.h>
// GCC 12 warns about the deliberately undefined pass-through operand inside its own AVX-512
// permute intrinsics.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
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

// Where decoded codes go: code n of the chunk (counted from `first`) to plane n % m.
struct PlaneWriter {
    std::int16_t* base;
    std::size_t stride;
    int m;
};

// Walks the planes code by code without a division per code: plane index and position within
// the plane advance together, the plane wrapping to 0 after m.
class PlaneCursor {
  public:
    PlaneCursor(const PlaneWriter& out, std::size_t n)
        : out_(out),
          plane_(n % static_cast<std::size_t>(out.m)),
          index_(n / static_cast<std::size_t>(out.m)) {}

    void put(std::int16_t code) {
        out_.base[plane_ * out_.stride + index_] = code;
        if (++plane_ == static_cast<std::size_t>(out_.m)) {
            plane_ = 0;
            ++index_;
        }
    }

  private:
    const PlaneWriter& out_;
    std::size_t plane_;
    std::size_t index_;
};

// A quartet of sextets s0..s3 is the group b0 = s0<<2 | s1>>4, b1 = (s1&15)<<4 | s2>>2,
// b2 = (s2&3)<<6 | s3, whose codes are code0 = b0 | (b1&15)<<8 and code1 = b2<<4 | b1>>4.
// Decodes quartets [first, quartets); false on a character outside the alphabet.
bool decodeScalar(const unsigned char* text, std::size_t first, std::size_t quartets,
                  const PlaneWriter& out) {
    std::uint8_t bad = 0;
    const unsigned char* in = text + 4 * first;
    PlaneCursor cursor(out, 2 * first);
    for (std::size_t q = first; q < quartets; ++q, in += 4) {
        const std::uint32_t s0 = kSextet[in[0]], s1 = kSextet[in[1]], s2 = kSextet[in[2]],
                            s3 = kSextet[in[3]];
        bad |= static_cast<std::uint8_t>(s0 | s1 | s2 | s3);
        const auto code0 = static_cast<std::int16_t>(((s0 & 63) << 2) | ((s1 & 63) >> 4) |
                                                     (((s2 & 63) >> 2) << 8));
        const auto code1 =
            static_cast<std::int16_t>(((s2 & 3) << 10) | ((s3 & 63) << 4) | (s1 & 0x0F));
        cursor.put(code0);
        cursor.put(code1);
    }
    return (bad & kBad) == 0;
}

#ifdef ZIVRA_X86_VECTOR_PATHS

// ---- AVX2: 32 characters, 16 codes per step ---------------------------------------------------
// A character's high and low nibble each select a set of class bits; they share a bit exactly
// when the character is outside the alphabet. The high nibble also selects the offset to the
// sextet ('/' is moved to its own slot so it differs from '+'). Multiply-add packs the sextets
// into the group v = s0<<18 | s1<<12 | s2<<6 | s3, whose bytes from the lowest are b2 b1 b0; one
// byte shuffle makes the 16-bit words [b0 b1] and [b1 b2], and masking the first and shifting
// the second by 4 gives code0 and code1.

#define ZIVRA_AVX2 __attribute__((target("avx2")))

template <int M>
ZIVRA_AVX2 bool decodeAvx2(const unsigned char* text, std::size_t quartets,
                           const PlaneWriter& out) {
    const __m256i lutHi =
        _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                         0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                         0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    const __m256i lutLo =
        _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                         0x1B, 0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                         0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m256i lutRoll =
        _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4,
                         -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i words = _mm256_setr_epi8(2, 1, 1, 0, 6, 5, 5, 4, 10, 9, 9, 8, 14, 13, 13, 12, 2,
                                           1, 1, 0, 6, 5, 5, 4, 10, 9, 9, 8, 14, 13, 13, 12);
    // Per 128-bit lane, codes of one channel together: for two channels evens then odds, for
    // four channels the pairs (0,4) (1,5) (2,6) (3,7).
    const __m256i split2 = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15, 0,
                                            1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
    const __m256i split4 = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0,
                                            1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    const __m256i gather4 = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i slash = _mm256_set1_epi8('/');
    const __m256i pairs = _mm256_set1_epi32(0x01400140);
    const __m256i groups = _mm256_set1_epi32(0x00011000);
    const __m256i twelveBits = _mm256_set1_epi16(0x0FFF);
    __m256i invalid = _mm256_setzero_si256();
    std::size_t q = 0;
    for (std::size_t block = 0; q + 8 <= quartets; q += 8, ++block) {
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + 4 * q));
        const __m256i hi = _mm256_and_si256(_mm256_srli_epi32(c, 4), nibble);
        const __m256i lo = _mm256_and_si256(c, nibble);
        invalid = _mm256_or_si256(invalid, _mm256_and_si256(_mm256_shuffle_epi8(lutLo, lo),
                                                            _mm256_shuffle_epi8(lutHi, hi)));
        const __m256i roll =
            _mm256_shuffle_epi8(lutRoll, _mm256_add_epi8(_mm256_cmpeq_epi8(c, slash), hi));
        const __m256i v =
            _mm256_madd_epi16(_mm256_maddubs_epi16(_mm256_add_epi8(c, roll), pairs), groups);
        const __m256i w = _mm256_shuffle_epi8(v, words);
        const __m256i codes =
            _mm256_blend_epi16(_mm256_and_si256(w, twelveBits), _mm256_srli_epi16(w, 4), 0xAA);
        if constexpr (M == 1) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.base + 16 * block), codes);
        } else if constexpr (M == 2) {
            const __m256i s = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(codes, split2), 0xD8);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out.base + 8 * block),
                             _mm256_castsi256_si128(s));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out.base + out.stride + 8 * block),
                             _mm256_extracti128_si256(s, 1));
        } else {
            const __m256i s =
                _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(codes, split4), gather4);
            const __m128i low = _mm256_castsi256_si128(s);
            const __m128i high = _mm256_extracti128_si256(s, 1);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out.base + 4 * block), low);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out.base + out.stride + 4 * block),
                             _mm_unpackhi_epi64(low, low));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out.base + 2 * out.stride + 4 * block),
                             high);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out.base + 3 * out.stride + 4 * block),
                             _mm_unpackhi_epi64(high, high));
        }
    }
    const bool ok = _mm256_testz_si256(invalid, invalid) != 0;
    // q is a whole number of blocks, so the scalar rest continues the round-robin seamlessly.
    return decodeScalar(text, q, quartets, out) && ok;
}

// ---- AVX-512 (BW + VBMI): 64 characters, 32 codes per step ------------------------------------
// One two-table byte permute maps every 7-bit character to its sextet or to 0x80; OR-ing with
// the input flags both that and any byte >= 0x80. The rest is the AVX2 scheme on wider
// registers, with one word permute to separate the channels.

#define ZIVRA_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))

template <int M>
ZIVRA_AVX512 bool decodeAvx512(const unsigned char* text, std::size_t quartets,
                               const PlaneWriter& out) {
    std::int8_t table[128];
    for (int i = 0; i < 128; ++i)
        table[i] = static_cast<std::int8_t>(kSextet[static_cast<std::size_t>(i)]);
    const __m512i lut0 = _mm512_loadu_si512(table);
    const __m512i lut1 = _mm512_loadu_si512(table + 64);
    std::int8_t order[64];
    for (int i = 0; i < 64; i += 4) {
        order[i] = static_cast<std::int8_t>(i + 2);
        order[i + 1] = static_cast<std::int8_t>(i + 1);
        order[i + 2] = static_cast<std::int8_t>(i + 1);
        order[i + 3] = static_cast<std::int8_t>(i);
    }
    const __m512i words = _mm512_loadu_si512(order);
    // Word k of the result is code (k % (32 / M)) * M + k / (32 / M): the channels one after
    // the other.
    std::int16_t gatherIdx[32];
    for (int k = 0; k < 32; ++k)
        gatherIdx[k] = static_cast<std::int16_t>((k % (32 / M)) * M + k / (32 / M));
    const __m512i gather = _mm512_loadu_si512(gatherIdx);
    const __m512i pairs = _mm512_set1_epi32(0x01400140);
    const __m512i groups = _mm512_set1_epi32(0x00011000);
    const __m512i twelveBits = _mm512_set1_epi16(0x0FFF);
    constexpr int kPer = 32 / M;
    __m512i invalid = _mm512_setzero_si512();
    std::size_t q = 0;
    for (std::size_t block = 0; q + 16 <= quartets; q += 16, ++block) {
        const __m512i c = _mm512_loadu_si512(text + 4 * q);
        const __m512i sextets = _mm512_permutex2var_epi8(lut0, c, lut1);
        invalid = _mm512_or_si512(invalid, _mm512_or_si512(c, sextets));
        const __m512i v = _mm512_madd_epi16(_mm512_maddubs_epi16(sextets, pairs), groups);
        const __m512i w = _mm512_permutexvar_epi8(words, v);
        __m512i codes = _mm512_mask_blend_epi16(0xAAAAAAAA, _mm512_and_si512(w, twelveBits),
                                                _mm512_srli_epi16(w, 4));
        if constexpr (M != 1)
            codes = _mm512_permutexvar_epi16(gather, codes);
        // Channel c's codes are words [c * kPer, (c + 1) * kPer). Plain stores of the register's
        // halves or quarters: masked stores are slow on some CPUs.
        std::int16_t* at = out.base + kPer * block;
        if constexpr (M == 1) {
            _mm512_storeu_si512(at, codes);
        } else if constexpr (M == 2) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), _mm512_castsi512_si256(codes));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + out.stride),
                                _mm512_extracti64x4_epi64(codes, 1));
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm512_castsi512_si128(codes));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at + out.stride),
                             _mm512_extracti32x4_epi32(codes, 1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 2 * out.stride),
                             _mm512_extracti32x4_epi32(codes, 2));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 3 * out.stride),
                             _mm512_extracti32x4_epi32(codes, 3));
        }
    }
    const bool ok = _mm512_movepi8_mask(invalid) == 0;
    return decodeScalar(text, q, quartets, out) && ok;
}

#endif  // ZIVRA_X86_VECTOR_PATHS

bool decodeQuartets(ChunkDecoder::Path path, const unsigned char* text, std::size_t quartets,
                    const PlaneWriter& out) {
#ifdef ZIVRA_X86_VECTOR_PATHS
    if (path == ChunkDecoder::Path::Avx512) {
        switch (out.m) {
            case 1:
                return decodeAvx512<1>(text, quartets, out);
            case 2:
                return decodeAvx512<2>(text, quartets, out);
            case 4:
                return decodeAvx512<4>(text, quartets, out);
            default:
                break;
        }
    }
    if (path != ChunkDecoder::Path::Scalar) {
        switch (out.m) {
            case 1:
                return decodeAvx2<1>(text, quartets, out);
            case 2:
                return decodeAvx2<2>(text, quartets, out);
            case 4:
                return decodeAvx2<4>(text, quartets, out);
            default:
                break;
        }
    }
#else
    (void)path;
#endif
    return decodeScalar(text, 0, quartets, out);
}

}  // namespace

bool ChunkDecoder::supports(Path path) {
    switch (path) {
        case Path::Scalar:
            return true;
#ifdef ZIVRA_X86_VECTOR_PATHS
        case Path::Avx2: {
            static const bool has = __builtin_cpu_supports("avx2");
            return has;
        }
        case Path::Avx512: {
            static const bool has = __builtin_cpu_supports("avx512f") &&
                                    __builtin_cpu_supports("avx512bw") &&
                                    __builtin_cpu_supports("avx512vbmi");
            return has;
        }
#endif
        default:
            return false;
    }
}

ChunkDecoder::Path ChunkDecoder::fastestPath() {
    static const Path best = supports(Path::Avx512) ? Path::Avx512
                             : supports(Path::Avx2) ? Path::Avx2
                                                    : Path::Scalar;
    return best;
}

bool ChunkDecoder::decode(std::string_view text, int channels, Planes& out) {
    return decode(fastestPath(), text, channels, out);
}

bool ChunkDecoder::decode(Path path, std::string_view text, int channels, Planes& out) {
    if (!supports(path))
        path = Path::Scalar;
    const int m = std::clamp(channels, 1, kMaxPlanes);
    out.channels = m;
    out.total = 0;
    out.counts.fill(0);
    if (text.empty())
        return true;
    if (text.size() % 4 != 0)
        return false;

    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t quartets = text.size() / 4;
    // A padded last quartet holds less than one group and gives no codes, but its characters
    // must still be valid.
    const unsigned char* tail = in + 4 * (quartets - 1);
    const bool padded = tail[3] == '=';
    if (padded) {
        const bool twoPads = tail[2] == '=';
        if ((kSextet[tail[0]] & kBad) || (kSextet[tail[1]] & kBad) ||
            (!twoPads && (kSextet[tail[2]] & kBad))) {
            return false;
        }
    }
    const std::size_t whole = padded ? quartets - 1 : quartets;
    const std::size_t total = 2 * whole;
    const std::size_t stride =
        (total + static_cast<std::size_t>(m) - 1) / static_cast<std::size_t>(m);
    // Growing only happens until the buffer has its working size.
    if (out.buffer.size() < stride * static_cast<std::size_t>(m))
        out.buffer.resize(stride * static_cast<std::size_t>(m));
    out.stride = stride;
    if (!decodeQuartets(path, in, whole, PlaneWriter{out.buffer.data(), stride, m}))
        return false;
    out.total = total;
    for (int c = 0; c < m; ++c) {
        const auto cc = static_cast<std::size_t>(c);
        out.counts[cc] = total > cc ? (total - cc + static_cast<std::size_t>(m) - 1) /
                                          static_cast<std::size_t>(m)
                                    : 0;
    }
    return true;
}

}  // namespace zivra
