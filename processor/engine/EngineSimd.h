#pragma once

// The engine's vector passes, written once over `O`, an instruction set's operations (a struct
// with the vector type V, its integer type I, `width` and static functions: EngineOps.h,
// EngineOpsAvx2.h). Included by the EngineKernels*.cpp files and by the engine tests' own
// tables, each file compiled for its own instruction set; everything here is a template over
// O, so none of that code is shared between them. (EngineConstants.cpp defines the constant
// tables declared here, and nothing else.)
//
// The log and exp are our own, so that they vectorise; they agree with the C library to about
// two float ulps. No fast-math anywhere: the finiteness checks rely on IEEE compares.

#include "EngineKernels.h"
#include "GainComputer.h"

#include <algorithm>
#include <cfloat>
#include <cstddef>
#include <initializer_list>

// For the detector's steps: each must be inlined into its loop, so that the compilers see that
// the pipeline's state is never stored through the arrays' pointers.
#if defined(_MSC_VER) && ! defined(__clang__)
 #define VARNOK_ENGINE_INLINE __forceinline
#else
 #define VARNOK_ENGINE_INLINE inline __attribute__ ((always_inline))
#endif

namespace varnok::engine::simd
{

template <class O>
inline typename O::V rampAt (const Ramp& r, int i) noexcept
{
    return r.values != nullptr ? O::load (r.values + i) : O::splat (r.constant);
}

template <class O>
inline float rampScalar (const Ramp& r, int i) noexcept
{
    return r.values != nullptr ? r.values[i] : r.constant;
}

// NaN and +-inf become 0; finite values pass bit for bit.
template <class O>
inline typename O::V finiteOrZero (typename O::V x) noexcept
{
    return O::bitAnd (x, O::cmple (O::abs (x), O::splat (FLT_MAX)));
}

template <class O>
inline float finiteOrZeroScalar (float x) noexcept
{
    return (x < 0.0f ? -x : x) <= FLT_MAX ? x : 0.0f;
}

// The conversions' constants as whole vectors in memory: the compilers take them as operands
// straight from there, instead of building each in a register again for every use once the
// registers run out (SSE2 has no broadcast, so that costs two instructions a time).
struct alignas (32) Lanes
{
    float v[8];
};

constexpr Lanes lanes (float x) noexcept { return { { x, x, x, x, x, x, x, x } }; }

template <class O>
inline typename O::V operand (const Lanes& c) noexcept { return O::loadAligned (c.v); }

namespace k
{
extern const Lanes lowestLevel;
extern const Lanes one;
extern const Lanes two;
extern const Lanes lnH2;
extern const Lanes lnH1;
extern const Lanes lnH0;
extern const Lanes dbPerOctaveLow;
extern const Lanes dbPerOctaveHigh;
extern const Lanes dbPerNeper;
extern const Lanes floorDb;
extern const Lanes twentieth;
extern const Lanes largestExponent;
extern const Lanes log2Of10;
extern const Lanes log10Of2High;
extern const Lanes log10Of2Low;
extern const Lanes exp6;
extern const Lanes exp5;
extern const Lanes exp4;
extern const Lanes exp3;
extern const Lanes exp2;
extern const Lanes exp1;
extern const Lanes silenceDb;
} // namespace k

// max (20 log10 v, -120), and -120 for v <= 0. Clamping the argument to 1e-6 first gives the
// same result (anything below ends on the floor) and keeps zero, denormals and negatives away
// from the exponent trick. +inf gives about 770 dB, never inf.
//
// The conversions come in two halves each, so that the detector can run them on different
// groups of samples: a long chain of dependent operations keeps the core's schedulers filled
// with work that waits, while two short ones, a group apart, leave room for everything else.
// levelToDb and dbToGain are the two halves joined; a split run gives the very same values.
template <class O>
struct LogParts
{
    typename O::V e, f, s;
};

template <class O>
inline LogParts<O> levelToDbFront (typename O::V v) noexcept
{
    using V = typename O::V;
    const V x = O::max (v, operand<O> (k::lowestLevel)); // NaN picks the second operand

    // x = 2^e * m with m in [sqrt(0.5), sqrt(2)), so that the series argument stays small: with
    // the bits of the lower end subtracted, the exponent field is e and the rest m's mantissa.
    // (The lower end is the float after sqrt(0.5): a mantissa above 1.41421354f is halved.)
    const auto lowestM = O::splatInt (0x3f3504f4);
    const auto bits = O::subInt (O::asInt (x), lowestM);
    const V e = O::toFloat (O::shiftRightArith23 (bits));
    const V m = O::asFloat (O::addInt (O::bitAndInt (bits, O::splatInt (0x007fffff)), lowestM));

    // ln m = f - s (f - z h(z)), with f = m - 1 (exact), s = f / (2 + f) and z = s^2: the series of
    // 2 atanh(s), arranged so that the leading term f carries no rounding.
    const V f = O::sub (m, operand<O> (k::one));
    return { e, f, O::div (f, O::add (f, operand<O> (k::two))) };
}

template <class O>
inline typename O::V levelToDbBack (const LogParts<O>& p) noexcept
{
    using V = typename O::V;

    // h is a near-minimax quadratic for 2/3 + 2z/5 + 2z^2/7 + ... over |s| <= 0.1716 (error below
    // 1e-9 in ln m).
    const V z = O::mul (p.s, p.s);
    V h = O::add (O::mul (operand<O> (k::lnH2), z), operand<O> (k::lnH1));
    h = O::add (O::mul (h, z), operand<O> (k::lnH0));
    const V lnMantissa = O::sub (p.f, O::mul (p.s, O::sub (p.f, O::mul (z, h))));

    // dB = e * 20 log10(2) + ln(m) * 20 / ln(10), the first product split so that its large
    // part is exact: what is left to round is small, which keeps the error near one ulp.
    const V small = O::add (O::mul (p.e, operand<O> (k::dbPerOctaveLow)), O::mul (lnMantissa, operand<O> (k::dbPerNeper)));
    const V dB = O::add (O::mul (p.e, operand<O> (k::dbPerOctaveHigh)), small);
    return O::max (dB, operand<O> (k::floorDb));
}

template <class O>
inline typename O::V levelToDb (typename O::V v) noexcept
{
    return levelToDbBack<O> (levelToDbFront<O> (v));
}

// 10^(0.05 a), exactly 0 at or below -100 dB; overflows to +inf as pow would. The front reduces
// the argument and builds the power of two and the mask; the back evaluates the polynomial.
template <class O>
struct ExpParts
{
    typename O::V r, scale, audible;
};

template <class O>
inline ExpParts<O> dbToGainFront (typename O::V a) noexcept
{
    using V = typename O::V;
    const V u = O::mul (a, operand<O> (k::twentieth));
    // Above 38.6 the result overflows to +inf, as pow's does. At or below -100 dB the mask
    // gives 0, whatever the lanes compute (NaN included), so there is no lower clamp.
    const V uc = O::min (u, operand<O> (k::largestExponent));

    // u = k log10(2) + r with |r| <= 0.151; log10(2) in two parts so that k * hi is exact.
    const auto k = O::roundToInt (O::mul (uc, operand<O> (k::log2Of10)));
    const V kf = O::toFloat (k);
    V r = O::sub (uc, O::mul (kf, operand<O> (k::log10Of2High)));
    r = O::sub (r, O::mul (kf, operand<O> (k::log10Of2Low)));

    // The polynomial's coefficients are doubled (exactly, like every step of its sum), which
    // takes 2^k as 2^(k-1) * 2, so that k = 128 still has a valid exponent field.
    const V scale = O::asFloat (O::shiftLeft23 (O::addInt (k, O::splatInt (126))));
    return { r, scale, O::cmpgt (a, operand<O> (k::silenceDb)) };
}

template <class O>
inline typename O::V dbToGainBack (const ExpParts<O>& p) noexcept
{
    using V = typename O::V;
    const V r = p.r;

    // 10^r by a near-minimax polynomial of degree 6 (relative error below 3e-9 over the reduced
    // range). Its part of degree 2 and above, q, is summed in pairs of terms; the last two steps,
    // which decide how the result rounds, are Horner's. As accurate as Horner's rule throughout,
    // with a chain of dependent operations a third shorter.
    const V r2 = O::mul (r, r);
    const V q01 = O::add (O::mul (operand<O> (k::exp3), r), operand<O> (k::exp2));
    const V q23 = O::add (O::mul (operand<O> (k::exp5), r), operand<O> (k::exp4));
    const V q = O::add (O::mul (O::add (O::mul (operand<O> (k::exp6), r2), q23), r2), q01);
    V poly = O::add (O::mul (q, r), operand<O> (k::exp1));
    poly = O::add (O::mul (poly, r), operand<O> (k::two));

    return O::bitAnd (p.audible, O::mul (poly, p.scale));
}

template <class O>
inline typename O::V dbToGain (typename O::V a) noexcept
{
    return dbToGainBack<O> (dbToGainFront<O> (a));
}

template <class O>
inline typename O::V softClip (typename O::V v) noexcept
{
    const auto cubic = O::sub (v, O::div (O::mul (O::mul (v, v), v), O::splat (3.0f)));
    const auto limited = O::select (O::cmpge (v, O::splat (1.0f)), O::splat (2.0f / 3.0f), cubic);
    return O::select (O::cmple (v, O::splat (-1.0f)), O::splat (-2.0f / 3.0f), limited);
}

//==============================================================================
template <class O>
void applyInputGain (const float* in, Ramp gain, float* out, int count) noexcept
{
    int i = 0;
    for (; i + O::width <= count; i += O::width)
        O::store (out + i, finiteOrZero<O> (O::mul (rampAt<O> (gain, i), O::load (in + i))));

    for (; i < count; ++i)
        out[i] = finiteOrZeroScalar<O> (rampScalar<O> (gain, i) * in[i]);
}

template <class O>
void copyFinite (const float* in, float* out, int count) noexcept
{
    int i = 0;
    for (; i + O::width <= count; i += O::width)
        O::store (out + i, finiteOrZero<O> (O::load (in + i)));

    for (; i < count; ++i)
        out[i] = finiteOrZeroScalar<O> (in[i]);
}

// The largest |x| of a block. Four accumulators keep the max chain from limiting the loop. Both
// max forms take their second operand when the first is NaN, so NaN samples are passed over.
template <class O>
float peakMagnitude (const float* in, int count) noexcept
{
    constexpr int step = 4 * O::width;
    int i = 0;
    float peak = 0.0f;

    if (count >= step)
    {
        auto m0 = O::splat (0.0f), m1 = m0, m2 = m0, m3 = m0;

        for (; i + step <= count; i += step)
        {
            m0 = O::max (O::abs (O::load (in + i)), m0);
            m1 = O::max (O::abs (O::load (in + i + O::width)), m1);
            m2 = O::max (O::abs (O::load (in + i + 2 * O::width)), m2);
            m3 = O::max (O::abs (O::load (in + i + 3 * O::width)), m3);
        }

        float lanes[O::width];
        O::store (lanes, O::max (O::max (m0, m1), O::max (m2, m3)));

        for (const float lane : lanes)
            peak = lane > peak ? lane : peak;
    }

    for (; i < count; ++i)
    {
        const float magnitude = in[i] < 0.0f ? -in[i] : in[i];
        peak = magnitude > peak ? magnitude : peak;
    }

    return peak;
}

template <class O>
void encodeMidSide (const float* a, const float* b, float* mid, float* side, int paddedCount) noexcept
{
    const auto half = O::splat (0.5f);

    for (int i = 0; i < paddedCount; i += O::width)
    {
        const auto va = O::load (a + i);
        const auto vb = O::load (b + i);
        O::store (mid + i, O::mul (O::add (va, vb), half));
        O::store (side + i, O::mul (O::sub (va, vb), half));
    }
}

// Both channels of one detector filter, states in register pairs.
template <class O>
struct FilterPair
{
    using P = typename O::Pair;

    FilterPair (const DetectorFilterState& f, bool stereo) noexcept
        : g (O::pairSplat (f.g))
        , h (O::pairSplat (f.h))
        , gPlusR2 (O::pairSplat (f.gPlusR2))
    {
        load (f, stereo);
    }

    // A mono signal runs channel 0 in both lanes.
    void load (const DetectorFilterState& f, bool stereo) noexcept
    {
        s1 = O::pairLoad (&f.s1[0], &f.s1[stereo ? 1 : 0]);
        s2 = O::pairLoad (&f.s2[0], &f.s2[stereo ? 1 : 0]);
    }

    void save (DetectorFilterState& f, bool stereo) const noexcept
    {
        f.s1[0] = O::lane0 (s1);
        f.s2[0] = O::lane0 (s2);
        if (stereo)
        {
            f.s1[1] = O::lane1 (s1);
            f.s2[1] = O::lane1 (s2);
        }
    }

    // One sample, as StateVariableTPTFilter::processSample rounds it; the high-pass or the
    // low-pass output.
    template <bool HighPass>
    P step (P x) noexcept
    {
        const P yHP = O::pairMul (h, O::pairSub (O::pairSub (x, O::pairMul (s1, gPlusR2)), s2));
        const P hpG = O::pairMul (yHP, g);
        const P yBP = O::pairAdd (hpG, s1);
        s1 = O::pairAdd (hpG, yBP);
        const P bpG = O::pairMul (yBP, g);
        const P yLP = O::pairAdd (bpG, s2);
        s2 = O::pairAdd (bpG, yLP);
        return HighPass ? yHP : yLP;
    }

    P g, h, gPlusR2, s1, s2;
};

// One step of the RMS detector's mean square. A square that overflows is held at the largest
// float, so that a huge but finite sample cannot turn the state into inf - inf.
inline float meanSquareStep (float ms, float v, float coeff) noexcept
{
    const float square = v * v;
    const float bounded = square < FLT_MAX ? square : FLT_MAX;
    return (ms - bounded) * coeff + bounded;
}

// One sample of the detector front for the channels one after the other, as the per-sample
// algorithm has it: a filter whose output is not finite is cleared, both channels, before the
// next channel runs. The vector pass falls back to it for such a sample.
inline void detectorInputScalar (const DetectorInputArgs& a, DetectorFilterState* high, DetectorFilterState* low, float* ms, int numChannels, int i) noexcept
{
    for (int c = 0; c < numChannels; ++c)
    {
        float v = a.input[c][i];

        for (auto* f : { high, low })
        {
            if (f == nullptr)
                continue;

            const float s1 = f->s1[c];
            const float s2 = f->s2[c];
            const float yHP = f->h * (v - s1 * f->gPlusR2 - s2);
            const float yBP = yHP * f->g + s1;
            f->s1[c] = yHP * f->g + yBP;
            const float yLP = yBP * f->g + s2;
            f->s2[c] = yBP * f->g + yLP;
            v = f == high ? yHP : yLP;

            if (! ((v < 0.0f ? -v : v) <= FLT_MAX))
            {
                f->s1[0] = f->s1[1] = f->s2[0] = f->s2[1] = 0.0f;
                v = 0.0f;
            }
        }

        if (high != nullptr || low != nullptr)
            a.filtered[c][i] = v;

        if (a.rms)
        {
            ms[c] = meanSquareStep (ms[c], v, a.rmsCoeff);
            a.meanSquares[c][i] = ms[c];
        }
    }
}

// The detector front, both channels in one register pair: their filter and mean-square
// recursions overlap. A sample where a filter output is not finite is taken again by the
// per-sample algorithm, from the states before it.
template <class O, bool HighPass, bool LowPass, bool Rms>
void runDetectorInputPass (const DetectorInputArgs& a) noexcept
{
    using P = typename O::Pair;
    const bool stereo = a.numChannels == 2;
    const float* const in0 = a.input[0];
    const float* const in1 = a.input[stereo ? 1 : 0];
    float* const out0 = HighPass || LowPass ? a.filtered[0] : nullptr;
    float* const out1 = HighPass || LowPass ? a.filtered[stereo ? 1 : 0] : nullptr;
    float* const ms0 = Rms ? a.meanSquares[0] : nullptr;
    float* const ms1 = Rms ? a.meanSquares[stereo ? 1 : 0] : nullptr;

    // Local copies of the states: mono runs channel 0 in both lanes, and channel 1's entries
    // here stay as they are, unless a filter that is cleared clears them too.
    DetectorFilterState high, low;
    if constexpr (HighPass)
        high = *a.highPass;
    if constexpr (LowPass)
        low = *a.lowPass;
    float ms[2] = { a.meanSquare[0], a.meanSquare[1] };

    FilterPair<O> hp (high, stereo), lp (low, stereo);
    P meanSquare = O::pairLoad (&ms[0], &ms[stereo ? 1 : 0]);
    const P rmsCoeff = O::pairSplat (a.rmsCoeff);
    const P largest = O::pairSplat (FLT_MAX);

    for (int i = 0; i < a.count; ++i)
    {
        const P x = O::pairLoad (in0 + i, in1 + i);
        P v = x;

        if constexpr (HighPass || LowPass)
        {
            const auto keepHigh = hp;
            const auto keepLow = lp;
            P finite;

            if constexpr (HighPass)
            {
                v = hp.template step<true> (v);
                finite = O::pairFinite (v);
            }

            if constexpr (LowPass)
            {
                v = lp.template step<false> (v);
                finite = HighPass ? O::pairAnd (finite, O::pairFinite (v)) : O::pairFinite (v);
            }

            if (! O::pairAllSet (finite))
            {
                // Back to the states before this sample, through the per-sample algorithm.
                keepHigh.save (high, stereo);
                keepLow.save (low, stereo);
                ms[0] = O::lane0 (meanSquare);
                if (stereo)
                    ms[1] = O::lane1 (meanSquare);

                detectorInputScalar (a, HighPass ? &high : nullptr, LowPass ? &low : nullptr, ms, a.numChannels, i);
                hp.load (high, stereo);
                lp.load (low, stereo);
                meanSquare = O::pairLoad (&ms[0], &ms[stereo ? 1 : 0]);
                continue;
            }

            O::pairStore (out0 + i, out1 + i, v);
        }

        if constexpr (Rms)
        {
            const P square = O::pairMin (O::pairMul (v, v), largest); // a NaN square also gives the largest
            meanSquare = O::pairAdd (O::pairMul (O::pairSub (meanSquare, square), rmsCoeff), square);
            O::pairStore (ms0 + i, ms1 + i, meanSquare);
        }
    }

    if constexpr (HighPass)
    {
        hp.save (high, stereo);
        *a.highPass = high;
    }

    if constexpr (LowPass)
    {
        lp.save (low, stereo);
        *a.lowPass = low;
    }

    if constexpr (Rms)
    {
        a.meanSquare[0] = O::lane0 (meanSquare);
        if (stereo)
            a.meanSquare[1] = O::lane1 (meanSquare);
    }
}

template <class O>
void runDetectorInput (DetectorInputArgs& a) noexcept
{
    const bool high = a.highPass != nullptr;
    const bool low = a.lowPass != nullptr;

    if (high && low)
        a.rms ? runDetectorInputPass<O, true, true, true> (a) : runDetectorInputPass<O, true, true, false> (a);
    else if (high)
        a.rms ? runDetectorInputPass<O, true, false, true> (a) : runDetectorInputPass<O, true, false, false> (a);
    else if (low)
        a.rms ? runDetectorInputPass<O, false, true, true> (a) : runDetectorInputPass<O, false, true, false> (a);
    else if (a.rms)
        runDetectorInputPass<O, false, false, true> (a);
}

// The block's static curve and stereo link with their constants in registers: the curve of
// computeGainReductionDb for eight samples at a time, with its quadratic multiplied by the
// reciprocal of twice the knee rather than divided by it (which differs in the last bit at most).
template <class O>
struct TargetCurve
{
    using V = typename O::V;

    explicit TargetCurve (const CurveSettings& s) noexcept
        : threshold (O::splat (s.threshold))
        , slope (O::splat (s.slope))
        , half (O::splat (s.half))
        , inverseTwoKnee (O::splat (1.0f / s.twoKnee))
        , link (O::splat (s.link))
        , compresses (s.compresses)
        , softKnee (s.softKnee)
    {
    }

    V operator() (V level) const noexcept
    {
        const V zero = O::splat (0.0f);

        if (! compresses)
            return zero;

        const V over = O::sub (level, threshold);
        const V aboveKnee = O::cmpge (over, half);
        const V hard = O::mul (over, slope);

        if (! softKnee)
            return O::bitAnd (aboveKnee, hard);

        // In the knee (over + half)^2 * slope / (2 knee). Below it, where over + half <= 0, the
        // sum held at 0 gives 0 (-0, which the final min turns into the curve's +0).
        const V shifted = O::max (O::add (over, half), zero);
        const V soft = O::mul (O::mul (O::mul (shifted, slope), shifted), inverseTwoKnee);
        return O::min (O::select (aboveKnee, hard, soft), zero);
    }

    // levelDb + (loudest - levelDb) * link
    V linked (V level, V loudest) const noexcept { return O::add (level, O::mul (O::sub (loudest, level), link)); }

    V threshold, slope, half, inverseTwoKnee, link;
    bool compresses, softKnee;
};

// One step of both channels' attack/release recursion on the frame pair at p (target in,
// envelope out). The coefficient is chosen before the loop-carried chain needs it, which is
// then one subtraction, one product and one sum: e = (e - t) * c + t, as the reference rounds it.
template <class O, bool LinearRelease>
inline typename O::Pair envelopeStep (typename O::Pair e, float* p, typename O::Pair attack, typename O::Pair release,
                                      typename O::Pair releaseStep) noexcept
{
    const auto t = O::pairLoadAdjacent (p);
    const auto above = O::pairGreater (e, t); // more gain reduction wanted

    if constexpr (LinearRelease)
    {
        const auto attacked = O::pairAdd (O::pairMul (O::pairSub (e, t), attack), t);
        const auto released = O::pairMin (t, O::pairAdd (e, releaseStep)); // std::min (e + slope, t)
        e = O::pairSelect (above, attacked, released);
    }
    else
    {
        e = O::pairAdd (O::pairMul (O::pairSub (e, t), O::pairSelect (above, attack, release)), t);
    }

    O::pairStoreAdjacent (p, e);
    return e;
}

// The detector from level to gain, as a pipeline over groups of eight samples. The attack/release
// recursion is serial, one sample after the other, with its two channels in one register pair;
// everything around it is vector work, in stages of a few dependent operations each. While the
// recursion runs on group g, the stages before it work on groups g + 1 to g + 3 and those after
// it on groups g - 1 and g - 2, so that the core overlaps the vector work with the recursion's
// latency. Each stage hands its results to the next through a ring of two slots, which that
// stage reads one step later.
template <class O, bool Stereo, bool LinearRelease>
class DetectorPipeline
{
public:
    using V = typename O::V;
    using P = typename O::Pair;

    explicit DetectorPipeline (const DetectorArgs& a) noexcept
        : curve (a.curve)
        , level { a.detector[0], a.detector[Stereo ? 1 : 0] }
        , gain { a.writeGains ? a.gains[0] : nullptr, a.writeGains ? a.gains[Stereo ? 1 : 0] : nullptr }
        , pairs (a.pairs)
        , makeupDb (a.makeupDb)
        , meanSquares (a.meanSquares)
        , attack (O::pairSplat (a.attackCoeff))
        , release (O::pairSplat (a.releaseCoeff))
        , releaseStep (O::pairSplat (a.linearSlope))
        , count (a.count)
        , last ((a.count + detectorGroup - 1) / detectorGroup - 1)
        , envelope (O::pairLoad (&a.envelope[0], &a.envelope[Stereo ? 1 : 0]))
        , deepest (O::splat (a.deepest))
    {
    }

    void run (DetectorArgs& a) noexcept
    {
        if (last < 0)
            return;

        // Step g runs the recursion on group g; the steps at either end have stages with no
        // group to work on, the ones in between run all of them without asking.
        int g = -stagesBefore;
        for (; g < stagesAfter && g <= last + stagesAfter; ++g)
            step<true> (g);
        for (; g <= last - stagesBefore; ++g)
            step<false> (g);
        for (; g <= last + stagesAfter; ++g)
            step<true> (g);

        a.envelope[0] = O::lane0 (envelope);
        if constexpr (Stereo)
            a.envelope[1] = O::lane1 (envelope);

        float lanes[O::width];
        O::store (lanes, deepest);
        for (const float lane : lanes)
            a.deepest = lane < a.deepest ? lane : a.deepest;
    }

private:
    static constexpr int vectors = detectorGroup / O::width;
    static constexpr int channels = Stereo ? 2 : 1;
    static constexpr int stagesBefore = 3;
    static constexpr int stagesAfter = 2;

    static std::size_t slot (int group) noexcept { return (std::size_t) group & 1; }

    // The stages between pairs of recursion steps: a recursion step waits for the one before it,
    // and the vector work issued in between runs meanwhile instead of queueing behind it.
    template <bool AtTheEnds>
    VARNOK_ENGINE_INLINE void step (int g) noexcept
    {
        const auto has = [this] (int group)
        { return ! AtTheEnds || (group >= 0 && group <= last); };

        int length = has (g) ? detectorGroup : 0;
        if (AtTheEnds && g == last)
            length = count - last * detectorGroup;

        float* const group = pairs + 2 * (length > 0 ? g : 0) * detectorGroup;
        const auto recurse = [&] (int from, int to)
        {
            for (int k = from; k < std::min (to, length); ++k)
                envelope = envelopeStep<O, LinearRelease> (envelope, group + 2 * O::pairSlot[k], attack, release, releaseStep);
        };

        if (has (g + 3))
            splitLevels (g + 3);
        recurse (0, 2);
        if (has (g + 2))
            finishLevels (g + 2);
        recurse (2, 4);
        if (has (g + 1))
            findTargets (g + 1);
        recurse (4, 6);
        if (has (g - 1))
            splitGains (g - 1);
        recurse (6, 8);

        // A last group that is not whole: the slots beyond the block repeat the final envelope,
        // so that they leave the deepest value alone.
        if constexpr (AtTheEnds)
            if (has (g))
                for (int k = length; k < detectorGroup; ++k)
                    O::pairStoreAdjacent (group + 2 * O::pairSlot[k], envelope);

        if (has (g - 2))
            finishGains (g - 2);
    }

    static int at (int group, int v) noexcept { return group * detectorGroup + v * O::width; }

    // The first half of the level in dB of |detector| (or of the root of the mean squares there).
    void splitLevels (int group) noexcept
    {
        for (int c = 0; c < channels; ++c)
        {
            for (int v = 0; v < vectors; ++v)
            {
                const auto x = O::load (level[c] + at (group, v));
                const auto magnitude = meanSquares ? O::sqrt (O::max (x, O::splat (0.0f))) : O::abs (x);
                logParts[slot (group)][c][v] = levelToDbFront<O> (magnitude);
            }
        }
    }

    void finishLevels (int group) noexcept
    {
        for (int c = 0; c < channels; ++c)
            for (int v = 0; v < vectors; ++v)
                levels[slot (group)][c][v] = levelToDbBack<O> (logParts[slot (group)][c][v]);
    }

    // Stereo link and static curve, stored as frame pairs for the recursion; a mono signal fills
    // both lanes.
    void findTargets (int group) noexcept
    {
        for (int v = 0; v < vectors; ++v)
        {
            const auto l0 = levels[slot (group)][0][v];
            V t0, t1;

            if constexpr (Stereo)
            {
                const auto l1 = levels[slot (group)][1][v];
                const auto loudest = O::max (l0, l1);
                t0 = curve (curve.linked (l0, loudest));
                t1 = curve (curve.linked (l1, loudest));
            }
            else
            {
                t0 = t1 = curve (curve.linked (l0, l0));
            }

            V lo, hi;
            O::interleave (t0, t1, lo, hi);
            O::store (pairs + 2 * at (group, v), lo);
            O::store (pairs + 2 * at (group, v) + O::width, hi);
        }
    }

    // The envelopes back into channels: the deepest value so far, and the first half of the
    // gains of (makeup + envelope).
    void splitGains (int group) noexcept
    {
        for (int v = 0; v < vectors; ++v)
        {
            V e[2];
            O::deinterleave (O::load (pairs + 2 * at (group, v)), O::load (pairs + 2 * at (group, v) + O::width), e[0], e[1]);
            deepest = O::min (e[0], deepest); // std::min (deep, e)
            if constexpr (Stereo)
                deepest = O::min (e[1], deepest);

            if (gain[0] != nullptr)
            {
                const auto makeup = rampAt<O> (makeupDb, at (group, v));
                for (int c = 0; c < channels; ++c)
                    expParts[slot (group)][c][v] = dbToGainFront<O> (O::add (makeup, e[c]));
            }
        }
    }

    void finishGains (int group) noexcept
    {
        if (gain[0] == nullptr)
            return;

        for (int c = 0; c < channels; ++c)
            for (int v = 0; v < vectors; ++v)
                O::store (gain[c] + at (group, v), dbToGainBack<O> (expParts[slot (group)][c][v]));
    }

    const TargetCurve<O> curve;
    const float* const level[2];
    float* const gain[2];
    float* const pairs;
    const Ramp makeupDb;
    const bool meanSquares;
    const P attack, release, releaseStep;
    const int count, last;
    P envelope;
    V deepest;

    // Two slots each: the one a stage fills in this step, and the one the next stage reads.
    static constexpr std::size_t slots = 2, channelSlots = channels, vectorSlots = vectors;
    LogParts<O> logParts[slots][channelSlots][vectorSlots];
    V levels[slots][channelSlots][vectorSlots];
    ExpParts<O> expParts[slots][channelSlots][vectorSlots];
};

template <class O, bool LinearRelease, bool Stereo>
void runDetectorGroups (DetectorArgs& a) noexcept
{
    DetectorPipeline<O, Stereo, LinearRelease> pipeline (a);
    pipeline.run (a);
}

template <class O>
void runDetector (DetectorArgs& a) noexcept
{
    if (a.numChannels == 2)
    {
        if (a.linearRelease)
            runDetectorGroups<O, true, true> (a);
        else
            runDetectorGroups<O, false, true> (a);
    }
    else
    {
        if (a.linearRelease)
            runDetectorGroups<O, true, false> (a);
        else
            runDetectorGroups<O, false, false> (a);
    }
}

//==============================================================================
template <class O, int NumChannels, bool MidSide, bool Saturate>
void writeCompressed (const float* const* dryChannels, const float* const* gainChannels, const Ramp& mix, const Ramp& outputGain,
                      float drive, float* const* outChannels, int count) noexcept
{
    // Local copies of the channel pointers: the stores cannot alias them.
    const float* const dry[2] = { dryChannels[0], dryChannels[NumChannels - 1] };
    const float* const gain[2] = { gainChannels[0], gainChannels[NumChannels - 1] };
    float* const out[2] = { outChannels[0], outChannels[NumChannels - 1] };
    int i = 0;
    const auto one = O::splat (1.0f);
    const auto driveVec = O::splat (drive);

    for (; i + O::width <= count; i += O::width)
    {
        const auto wet = rampAt<O> (mix, i);
        const auto dryShare = O::sub (one, wet);
        const auto outG = rampAt<O> (outputGain, i);
        typename O::V o[2];

        for (int c = 0; c < NumChannels; ++c)
        {
            const auto y = O::load (dry[c] + i);
            o[c] = O::add (O::mul (O::mul (y, O::load (gain[c] + i)), wet), O::mul (y, dryShare));
        }

        if constexpr (MidSide)
        {
            const auto m = o[0];
            o[0] = O::add (m, o[1]);
            o[1] = O::sub (m, o[1]);
        }

        for (int c = 0; c < NumChannels; ++c)
        {
            if constexpr (Saturate)
                o[c] = O::div (softClip<O> (O::mul (driveVec, o[c])), driveVec);

            O::store (out[c] + i, O::mul (outG, o[c]));
        }
    }

    for (; i < count; ++i)
    {
        const float wet = rampScalar<O> (mix, i);
        float o[2];

        for (int c = 0; c < NumChannels; ++c)
        {
            const float y = dry[c][i];
            o[c] = y * gain[c][i] * wet + y * (1.0f - wet);
        }

        if constexpr (MidSide)
        {
            const float m = o[0];
            o[0] = m + o[1];
            o[1] = m - o[1];
        }

        for (int c = 0; c < NumChannels; ++c)
        {
            if constexpr (Saturate)
                o[c] = varnok::softClip (drive * o[c]) / drive;

            out[c][i] = rampScalar<O> (outputGain, i) * o[c];
        }
    }
}

template <class O, int NumChannels, bool MidSide>
void writeListen (const float* const* detectorChannels, const Ramp& outputGain, float* const* outChannels, int count) noexcept
{
    const float* const detector[2] = { detectorChannels[0], detectorChannels[NumChannels - 1] };
    float* const out[2] = { outChannels[0], outChannels[NumChannels - 1] };
    int i = 0;

    for (; i + O::width <= count; i += O::width)
    {
        const auto outG = rampAt<O> (outputGain, i);
        typename O::V o[2];

        for (int c = 0; c < NumChannels; ++c)
            o[c] = O::load (detector[c] + i);

        if constexpr (MidSide)
        {
            const auto m = o[0];
            o[0] = O::add (m, o[1]);
            o[1] = O::sub (m, o[1]);
        }

        for (int c = 0; c < NumChannels; ++c)
            O::store (out[c] + i, O::mul (outG, o[c]));
    }

    for (; i < count; ++i)
    {
        float o[2];

        for (int c = 0; c < NumChannels; ++c)
            o[c] = detector[c][i];

        if constexpr (MidSide)
        {
            const float m = o[0];
            o[0] = m + o[1];
            o[1] = m - o[1];
        }

        for (int c = 0; c < NumChannels; ++c)
            out[c][i] = rampScalar<O> (outputGain, i) * o[c];
    }
}

template <class O>
void writeOutput (const OutputSettings& s, const float* const* dry, const float* const* gains, const float* const* detector,
                  Ramp mix, Ramp outputGain, float* const* out, int count) noexcept
{
    if (s.numChannels == 2 && s.midSide)
    {
        if (s.listen)
            writeListen<O, 2, true> (detector, outputGain, out, count);
        else if (s.saturate)
            writeCompressed<O, 2, true, true> (dry, gains, mix, outputGain, s.drive, out, count);
        else
            writeCompressed<O, 2, true, false> (dry, gains, mix, outputGain, s.drive, out, count);
    }
    else if (s.numChannels == 2)
    {
        if (s.listen)
            writeListen<O, 2, false> (detector, outputGain, out, count);
        else if (s.saturate)
            writeCompressed<O, 2, false, true> (dry, gains, mix, outputGain, s.drive, out, count);
        else
            writeCompressed<O, 2, false, false> (dry, gains, mix, outputGain, s.drive, out, count);
    }
    else
    {
        if (s.listen)
            writeListen<O, 1, false> (detector, outputGain, out, count);
        else if (s.saturate)
            writeCompressed<O, 1, false, true> (dry, gains, mix, outputGain, s.drive, out, count);
        else
            writeCompressed<O, 1, false, false> (dry, gains, mix, outputGain, s.drive, out, count);
    }
}

template <class O>
constexpr EngineKernels makeKernels (const char* name) noexcept
{
    return { name,
             &applyInputGain<O>,
             &copyFinite<O>,
             &peakMagnitude<O>,
             &encodeMidSide<O>,
             &runDetectorInput<O>,
             &runDetector<O>,
             &writeOutput<O> };
}

} // namespace varnok::engine::simd
