/*
 * Gives the engine's templates two operation sets with the same names and signatures. Portable
 * treats one float as a one-lane vector and reaches its bits through memcpy into int32. Sse2 maps
 * each operation to one or two SSE2 intrinsics on four lanes. Both also provide a Pair type whose
 * lanes 0 and 1 carry the two channels of the serial recursions, plus interleave, deinterleave and
 * pairSlot, which move between per-channel vectors and frame pairs. VARNOK_ENGINE_X86 decides
 * whether Sse2 is compiled at all.
 */
#pragma once

// The baseline instruction sets of the engine's vector passes, as operation structs for the
// templates of EngineSimd.h: Sse2 on x86 (every x86-64 CPU has it) and Portable, one float as
// a vector of one lane, for everything else. They live in an unnamed namespace on purpose: each
// file that instantiates the passes gets its own copies, so code compiled for different
// instruction sets is never merged by the linker.

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
 // Set when the target has SSE2. GCC and Clang define __SSE2__; MSVC defines _M_X64 on x64, or
 // _M_IX86_FP of 2 or more on 32-bit x86.
 #define VARNOK_ENGINE_X86 1
 #include <emmintrin.h>
#else
 #define VARNOK_ENGINE_X86 0
#endif

namespace varnok::engine
{
namespace
{
// One float as a vector of one lane: the same algorithms for platforms without SSE2.
struct Portable
{
    using V = float;
    using I = std::int32_t;
    // The passes step by width. With 1, every vector loop covers all samples and their scalar tail
    // loops run zero times.
    static constexpr int width = 1;

    // memcpy reinterprets the bits without breaking aliasing rules. abs, the masks and the
    // exponent tricks of the log and exp are built on asInt and asFloat.
    static I asInt (V v) noexcept { I i; std::memcpy (&i, &v, sizeof i); return i; }
    static V asFloat (I i) noexcept { V v; std::memcpy (&v, &i, sizeof v); return v; }

    static V load (const float* p) noexcept { return *p; }
    static V loadAligned (const float* p) noexcept { return *p; }
    static void store (float* p, V v) noexcept { *p = v; }
    static V splat (float v) noexcept { return v; }
    static V add (V a, V b) noexcept { return a + b; }
    static V sub (V a, V b) noexcept { return a - b; }
    static V mul (V a, V b) noexcept { return a * b; }
    static V div (V a, V b) noexcept { return a / b; }
    // When either operand is NaN, min and max return b, the same as minps and maxps. So the
    // NaN-skipping in levelToDbFront and peakMagnitude holds on this set too.
    static V min (V a, V b) noexcept { return a < b ? a : b; }
    static V max (V a, V b) noexcept { return a > b ? a : b; }
    static V sqrt (V a) noexcept { return std::sqrt (a); }
    // Clearing the sign bit turns -0 into +0 and leaves a NaN a NaN, which a compare-and-negate
    // would not do.
    static V abs (V a) noexcept { return asFloat (asInt (a) & 0x7fffffff); }
    static V bitAnd (V a, V b) noexcept { return asFloat (asInt (a) & asInt (b)); }
    static V bitOr (V a, V b) noexcept { return asFloat (asInt (a) | asInt (b)); }
    // A true mask has all bits set, which as a float is a NaN pattern. select, bitAnd and
    // pairAllSet only test or combine its bits and never compare it as a float.
    static V mask (bool b) noexcept { return asFloat (b ? -1 : 0); }
    // Any nonzero bit picks a. Masks from mask() are all-or-nothing, so this agrees with the
    // bitwise select of the vector sets.
    static V select (V m, V a, V b) noexcept { return asInt (m) != 0 ? a : b; }
    static V cmpgt (V a, V b) noexcept { return mask (a > b); }
    static V cmpge (V a, V b) noexcept { return mask (a >= b); }
    static V cmplt (V a, V b) noexcept { return mask (a < b); }
    static V cmple (V a, V b) noexcept { return mask (a <= b); }
    static I splatInt (std::int32_t v) noexcept { return v; }
    // Integer add, subtract and left shift go through unsigned so that wraparound is defined,
    // matching the modular epi32 instructions.
    static I addInt (I a, I b) noexcept { return (I) ((std::uint32_t) a + (std::uint32_t) b); }
    static I subInt (I a, I b) noexcept { return (I) ((std::uint32_t) a - (std::uint32_t) b); }
    // This is a zero-filling shift. shiftRightArith23 keeps the sign, which levelToDbFront needs:
    // x = 0.5 minus 0x3f3504f4 is negative, so it gives e = -1, and the masked mantissa plus that
    // bound is 1.0.
    static I shiftRight23 (I a) noexcept { return (I) ((std::uint32_t) a >> 23); }
    static I shiftRightArith23 (I a) noexcept { return a >> 23; } // arithmetic on every compiler we build with
    static I bitAndInt (I a, I b) noexcept { return a & b; }
    static I shiftLeft23 (I a) noexcept { return (I) ((std::uint32_t) a << 23); }
    static V toFloat (I a) noexcept { return (float) a; }
    // std::lrint uses the current rounding mode, which is nearest-even by default, the same as
    // _mm_cvtps_epi32 under the default MXCSR.
    static I roundToInt (V a) noexcept { return (I) std::lrint (a); } // nearest, ties to even

    // Frame pairs: a vector of each channel as (a0 b0) pairs, and back; pairSlot[k] is where
    // frame k of eight ends up.
    static void interleave (V a, V b, V& lo, V& hi) noexcept { lo = a; hi = b; }
    // With one lane, lo and hi are simply the two channels' values of one frame. interleave stores
    // them at 2k and 2k + 1, so deinterleave only has to hand them back.
    static void deinterleave (V lo, V hi, V& a, V& b) noexcept { a = lo; b = hi; }
    // This is the identity: frame k's pair already sits at offset 2k, because the one-lane stores
    // of lo and hi alternate a and b.
    static constexpr int pairSlot[8] = { 0, 1, 2, 3, 4, 5, 6, 7 };

    // Two floats, one per channel, carry the recursions here. Each pair operation applies the
    // one-lane operation to a and to b separately.
    struct Pair { float a, b; };
    static Pair pairSplat (float a) noexcept { return { a, a }; }
    static Pair pairLoad (const float* a, const float* b) noexcept { return { *a, *b }; }
    static void pairStore (float* a, float* b, Pair p) noexcept { *a = p.a; *b = p.b; }
    static Pair pairLoadAdjacent (const float* p) noexcept { return { p[0], p[1] }; }
    static void pairStoreAdjacent (float* p, Pair v) noexcept { p[0] = v.a; p[1] = v.b; }
    static Pair pairAdd (Pair x, Pair y) noexcept { return { x.a + y.a, x.b + y.b }; }
    static Pair pairSub (Pair x, Pair y) noexcept { return { x.a - y.a, x.b - y.b }; }
    static Pair pairMul (Pair x, Pair y) noexcept { return { x.a * y.a, x.b * y.b }; }
    static Pair pairMin (Pair x, Pair y) noexcept { return { min (x.a, y.a), min (x.b, y.b) }; }
    static Pair pairMax (Pair x, Pair y) noexcept { return { max (x.a, y.a), max (x.b, y.b) }; }
    static Pair pairGreater (Pair x, Pair y) noexcept { return { cmpgt (x.a, y.a), cmpgt (x.b, y.b) }; }
    static Pair pairSelect (Pair m, Pair x, Pair y) noexcept { return { select (m.a, x.a, y.a), select (m.b, x.b, y.b) }; }
    // A lane is finite when its magnitude is at most FLT_MAX. NaN fails the compare and infinity
    // exceeds it, so both give a zero mask.
    static Pair pairFinite (Pair x) noexcept { return { cmple (abs (x.a), FLT_MAX), cmple (abs (x.b), FLT_MAX) }; }
    static Pair pairAnd (Pair x, Pair y) noexcept { return { bitAnd (x.a, y.a), bitAnd (x.b, y.b) }; }
    // True only when both channels' masks are set. The detector front uses a false result to take
    // that sample again per channel.
    static bool pairAllSet (Pair m) noexcept { return asInt (m.a) != 0 && asInt (m.b) != 0; }
    static float lane0 (Pair p) noexcept { return p.a; }
    static float lane1 (Pair p) noexcept { return p.b; }
};

#if VARNOK_ENGINE_X86
// Four lanes wide. loadAligned needs 16-byte alignment, which the alignas (32) constant tables
// meet; load and store accept any address.
struct Sse2
{
    using V = __m128;
    using I = __m128i;
    static constexpr int width = 4;

    static V load (const float* p) noexcept { return _mm_loadu_ps (p); }
    static V loadAligned (const float* p) noexcept { return _mm_load_ps (p); }
    static void store (float* p, V v) noexcept { _mm_storeu_ps (p, v); }
    static V splat (float v) noexcept { return _mm_set1_ps (v); }
    static V add (V a, V b) noexcept { return _mm_add_ps (a, b); }
    static V sub (V a, V b) noexcept { return _mm_sub_ps (a, b); }
    static V mul (V a, V b) noexcept { return _mm_mul_ps (a, b); }
    static V div (V a, V b) noexcept { return _mm_div_ps (a, b); }
    static V min (V a, V b) noexcept { return _mm_min_ps (a, b); }
    static V max (V a, V b) noexcept { return _mm_max_ps (a, b); }
    static V sqrt (V a) noexcept { return _mm_sqrt_ps (a); }
    static V abs (V a) noexcept { return _mm_and_ps (a, _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff))); }
    static V bitAnd (V a, V b) noexcept { return _mm_and_ps (a, b); }
    static V bitOr (V a, V b) noexcept { return _mm_or_ps (a, b); }
    // b ^ (m & (a ^ b)): two operations in a loop where a and b do not change.
    static V select (V m, V a, V b) noexcept { return _mm_xor_ps (b, _mm_and_ps (m, _mm_xor_ps (a, b))); }
    // These are ordered compares, so any NaN lane gives a zero mask. finiteOrZero and pairFinite
    // rely on that.
    static V cmpgt (V a, V b) noexcept { return _mm_cmpgt_ps (a, b); }
    static V cmpge (V a, V b) noexcept { return _mm_cmpge_ps (a, b); }
    static V cmplt (V a, V b) noexcept { return _mm_cmplt_ps (a, b); }
    static V cmple (V a, V b) noexcept { return _mm_cmple_ps (a, b); }
    static I asInt (V a) noexcept { return _mm_castps_si128 (a); }
    static V asFloat (I a) noexcept { return _mm_castsi128_ps (a); }
    static I splatInt (int v) noexcept { return _mm_set1_epi32 (v); }
    static I addInt (I a, I b) noexcept { return _mm_add_epi32 (a, b); }
    static I subInt (I a, I b) noexcept { return _mm_sub_epi32 (a, b); }
    static I shiftRight23 (I a) noexcept { return _mm_srli_epi32 (a, 23); }
    static I shiftRightArith23 (I a) noexcept { return _mm_srai_epi32 (a, 23); }
    static I bitAndInt (I a, I b) noexcept { return _mm_and_si128 (a, b); }
    // Places k + 126 in the exponent field to build 2^(k-1) for dbToGainFront. For example, k = 1
    // gives 127 << 23, the float 1.0, and the doubled polynomial restores the factor of 2.
    static I shiftLeft23 (I a) noexcept { return _mm_slli_epi32 (a, 23); }
    static V toFloat (I a) noexcept { return _mm_cvtepi32_ps (a); }
    static I roundToInt (V a) noexcept { return _mm_cvtps_epi32 (a); } // nearest, ties to even

    static void interleave (V a, V b, V& lo, V& hi) noexcept
    {
        // unpacklo gives a0 b0 a1 b1 and unpackhi gives a2 b2 a3 b3, so lo and hi hold frames 0 to
        // 3 in order as channel pairs.
        lo = _mm_unpacklo_ps (a, b);
        hi = _mm_unpackhi_ps (a, b);
    }
    static void deinterleave (V lo, V hi, V& a, V& b) noexcept
    {
        // Shuffle (2, 0, 2, 0) takes the even lanes of lo and then hi, giving a0 a1 a2 a3; (3, 1,
        // 3, 1) takes the odd lanes for b.
        a = _mm_shuffle_ps (lo, hi, _MM_SHUFFLE (2, 0, 2, 0));
        b = _mm_shuffle_ps (lo, hi, _MM_SHUFFLE (3, 1, 3, 1));
    }
    // This is the identity because the 128-bit unpacks keep frames in order. The eight-lane set
    // needs a permuted table instead.
    static constexpr int pairSlot[8] = { 0, 1, 2, 3, 4, 5, 6, 7 };

    // Lanes 0 and 1 of a register carry the two channels of the recursions.
    using Pair = __m128;
    static Pair pairSplat (float a) noexcept { return _mm_set1_ps (a); }
    // load_ss zeroes lanes 1 to 3, so the unpack gives a, b, 0, 0. Only lanes 0 and 1 are ever
    // read back.
    static Pair pairLoad (const float* a, const float* b) noexcept { return _mm_unpacklo_ps (_mm_load_ss (a), _mm_load_ss (b)); }
    // The shuffle copies lane 1 into lane 0 so that store_ss can write channel b.
    static void pairStore (float* a, float* b, Pair p) noexcept { _mm_store_ss (a, p); _mm_store_ss (b, _mm_shuffle_ps (p, p, _MM_SHUFFLE (1, 1, 1, 1))); }
    // Through the integer type, which may alias the floats.
    static Pair pairLoadAdjacent (const float* p) noexcept { return _mm_castsi128_ps (_mm_loadl_epi64 (static_cast<const __m128i*> (static_cast<const void*> (p)))); }
    // Only the low 64 bits are written, that is lanes 0 and 1 into p[0] and p[1], leaving the next
    // frame pair in the scratch untouched.
    static void pairStoreAdjacent (float* p, Pair v) noexcept { _mm_storel_epi64 (static_cast<__m128i*> (static_cast<void*> (p)), _mm_castps_si128 (v)); }
    static Pair pairAdd (Pair x, Pair y) noexcept { return _mm_add_ps (x, y); }
    static Pair pairSub (Pair x, Pair y) noexcept { return _mm_sub_ps (x, y); }
    static Pair pairMul (Pair x, Pair y) noexcept { return _mm_mul_ps (x, y); }
    static Pair pairMin (Pair x, Pair y) noexcept { return _mm_min_ps (x, y); }
    static Pair pairMax (Pair x, Pair y) noexcept { return _mm_max_ps (x, y); }
    static Pair pairGreater (Pair x, Pair y) noexcept { return _mm_cmpgt_ps (x, y); }
    static Pair pairSelect (Pair m, Pair x, Pair y) noexcept { return select (m, x, y); }
    static Pair pairFinite (Pair x) noexcept { return _mm_cmple_ps (abs (x), _mm_set1_ps (FLT_MAX)); }
    static Pair pairAnd (Pair x, Pair y) noexcept { return _mm_and_ps (x, y); }
    // movemask gathers the four lanes' sign bits, and only bits 0 and 1, the two channels, count.
    static bool pairAllSet (Pair m) noexcept { return (_mm_movemask_ps (m) & 3) == 3; }
    static float lane0 (Pair p) noexcept { return _mm_cvtss_f32 (p); }
    // lane1 shuffles lane 1 down to lane 0 and reads it as a scalar.
    static float lane1 (Pair p) noexcept { return _mm_cvtss_f32 (_mm_shuffle_ps (p, p, _MM_SHUFFLE (1, 1, 1, 1))); }
};
#endif
} // namespace
} // namespace varnok::engine
