// The constants every module of the engine and the game shares: one
// definition, so that all of them agree to the last bit.
#pragma once

namespace mathconst {

constexpr float TWO_PI = 6.2831855f;
constexpr float PI = 3.1415927f;
constexpr float HALF_PI = 1.5707964f;
constexpr float INV_TWO_PI = 0.15915494f;
constexpr float DEG_PER_RAD = 57.29578f;  // 360 / (2 pi)
constexpr float RAD_PER_DEG = 0.017453293f; // pi / 180
constexpr float EPSILON = 1e-10f;
constexpr float EPSILON8 = 1e-8f;

// Angles in radians, already in [0, 2 pi).
constexpr float ANGLE_0 = 0.0f;
constexpr float ANGLE_5 = 0.08726647f;
constexpr float ANGLE_10 = 0.17453294f;
constexpr float ANGLE_20 = 0.34906587f;
constexpr float ANGLE_22_5 = 0.39269909f;
constexpr float ANGLE_30 = 0.5235988f;
constexpr float ANGLE_45 = 0.7853982f;
constexpr float ANGLE_60 = 1.0471976f;
constexpr float ANGLE_90 = 1.5707964f;
constexpr float ANGLE_135 = 2.3561945f;
constexpr float ANGLE_180 = 3.1415927f;
constexpr float ANGLE_225 = 3.926991f;
constexpr float ANGLE_270 = 4.712389f;
constexpr float ANGLE_315 = 5.4977875f;

} // namespace mathconst
