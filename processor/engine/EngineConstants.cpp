// The constants of the engine's vector conversions (EngineSimd.h). They are defined here, apart
// from the passes that use them, so that the compilers read them as operands from memory and do
// not rebuild them in registers.

#include "EngineSimd.h"

namespace varnok::engine::simd::k
{
const Lanes lowestLevel = lanes (1.0e-6f);
const Lanes one = lanes (1.0f);
const Lanes two = lanes (2.0f);
const Lanes lnH2 = lanes (0.2958005369f);
const Lanes lnH1 = lanes (0.3998877704f);
const Lanes lnH0 = lanes (0.6666668653f);
const Lanes dbPerOctaveLow = lanes (9.21007796e-5f);
const Lanes dbPerOctaveHigh = lanes (6.0205078125f);
const Lanes dbPerNeper = lanes (8.685889638f);
const Lanes floorDb = lanes (-120.0f);
const Lanes twentieth = lanes (0.05f);
const Lanes largestExponent = lanes (38.6f);
const Lanes log2Of10 = lanes (3.321928095f);
const Lanes log10Of2High = lanes (0.30078125f);
const Lanes log10Of2Low = lanes (2.48745663981195e-4f);
const Lanes exp6 = lanes (2.0f * 0.2077772319f);
const Lanes exp5 = lanes (2.0f * 0.5420988798f);
const Lanes exp4 = lanes (2.0f * 1.1712462902f);
const Lanes exp3 = lanes (2.0f * 2.0346477032f);
const Lanes exp2 = lanes (2.0f * 2.650949001f);
const Lanes exp1 = lanes (2.0f * 2.302585125f);
const Lanes silenceDb = lanes (-100.0f);
} // namespace varnok::engine::simd::k
