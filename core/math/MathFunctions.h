// Small numeric helpers: table sine and cosine, float floor and ceiling,
// angle normalisation, bit widths and fixed-point division.
#pragma once

#include <cstdint>

constexpr int kMMTableSteps = 4000; // the tables hold kMMTableSteps + 1 entries
constexpr float kMM2PI = 6.2831855f;

extern float pSinTBL[kMMTableSteps + 1];
extern float pCosTBL[kMMTableSteps + 1];

// Fills the tables; runs once at library initialisation.
void MMInit();
// The angle brought into [0, 2pi) (an exact negative multiple of 2pi gives
// 2pi itself). A non-finite angle gives 0; angles so far out that single
// precision loses them are reduced in double precision.
float Normalize2PI(float angle);
// Table lookup, no interpolation; the index is clamped into the table.
void MMSinCos(float angle, float* sine, float* cosine);
int32_t MMFloorFloatToLong(float x);
int32_t MMCeilFloatToLong(float x);
// 0 for 0, else the position of the highest set bit plus one.
int MMGetNumBitsUsed(unsigned int n);
// (a << shift) / b in 64 bits, truncated toward zero; -1 when b is 0.
int32_t divlong(int32_t a, int32_t b, int shift);
