// The console ADPCM encoders: the predictor design both share (short-term
// linear prediction of every frame, then clustering of the frames'
// predictors by splitting and refinement), the GameCube encoder (8-byte
// frames of 14 samples, eight predictors) and the N64 encoder (9-byte frames
// of 16 samples, four predictors as a codebook).
#pragma once
#include <cstdint>

// Vectors of order n have n + 1 elements: element 0 is 1 for a predictor
// (1 + a1 z^-1 + ...) or the energy for an autocorrelation. Matrices are
// 1-based, rows and columns 1..n.
constexpr int SONDRO_LPCMAXORDER = 8;
typedef double SLPCMATRIX[SONDRO_LPCMAXORDER + 1][SONDRO_LPCMAXORDER + 1];

// out[i] = -sum over j < size of x[j] x[j - i]; x[-1], x[-2]... are the
// previous frame's samples, which the caller keeps before the frame.
void SONDROI_autocorrvector(const double* x, int n, int size, double* out);
// m[i][j] = sum over k < size of x[k - i] x[k - j], i, j = 1..n.
void SONDROI_autocorrmatrix(const double* x, int n, int size, SLPCMATRIX m);
// LU decomposition with scaled partial pivoting, in place; 0, or 1 when a
// row is all zero, a pivot is 0 or the diagonal's smallest to largest ratio
// is below 1e-10.
int SONDROI_ludecompose(SLPCMATRIX m, int n, int* pivots);
// Solves the decomposed system for the 1-based vector in place.
void SONDROI_lusolve(const SLPCMATRIX m, int n, const int* pivots, double* b);
// Levinson-Durbin: predictor a and reflection coefficients k (1..n) from
// the autocorrelation r; the residual energy in *energy. Returns how many
// |k[i]| exceed 1.
int SONDROI_levinson(const double* r, int n, double* k, double* a, double* energy);
// Step-up: the predictor of the reflection coefficients k[1..n].
void SONDROI_predictorfromreflection(const double* k, double* a, int n);
// Step-down: the reflection coefficients of the predictor (a is used as
// work space). 1 when a coefficient of magnitude 1 stops it; otherwise how
// many of k[1..n-1] exceed 1 in magnitude.
int SONDROI_reflectionfrompredictor(double* a, double* k, int n);
// The normalised autocorrelation (r[0] = 1) of the all-pole model a.
void SONDROI_autocorrfrompredictor(const double* a, int n, double* r);
// The residual energy of the frame model p filtered by the candidate c.
double SONDROI_predictordistance(const double* c, const double* p, int n);
// table[count + i] = table[i] + step x delta, i < count.
void SONDROI_splitpredictors(double (*table)[SONDRO_LPCMAXORDER + 1], const double* delta, int n, int count,
                             double step);
// Passes of nearest-predictor grouping and re-estimation.
void SONDROI_refinepredictors(double (*table)[SONDRO_LPCMAXORDER + 1], int n, int count,
                              const double (*frames)[SONDRO_LPCMAXORDER + 1], int framecount, int passes);

// The framing of the samples for the design.
enum { SONDRO_LPC_GCBLOCKS = 0, SONDRO_LPC_N64FRAMES = 1 };
// Designs 2^splits predictors of the order for one channel; table receives
// them. Frames of the frame size whose energy |v[0]| exceeds the threshold
// and whose least-squares predictor is stable take part; when none does,
// every predictor is (1, 0, 0, ...). Returns the number of frame predictors.
int SONDROI_designpredictors(const int16_t* samples, int count, int framing, int framesize, int order, int splits,
                             double threshold, int passes, double step,
                             double (*table)[SONDRO_LPCMAXORDER + 1]);

// GameCube ADPCM.
// -a x 2048 rounded half away from zero, limited to 16 bits.
int16_t SONDROI_gcfixed(double a);
// Eight coefficient pairs (c0 for y[n-1], c1 for y[n-2]) for the channel.
void SONDROI_gccoefficients(const int16_t* samples, int count, int16_t* coefficients);
// One frame from two history samples and 14 samples at input; the frame's
// header byte.
int SONDROI_gcencodeframe(const int16_t* input, uint8_t* out, const int16_t* coefficients);

// N64 ADPCM. The expanded table is 4 predictors x 8 rows x 10 values.
int32_t SONDROI_n64innerproduct(int length, const int32_t* weights, const int32_t* values);
int SONDROI_n64quantize(float x, int step);
int SONDROI_n64clip(int x, int low, int high);
void SONDROI_n64clamp(int count, const float* in, int32_t* out, int bits);
// Codebook of 64 values from four predictors; values beyond 16 bits are
// limited (a wrapped value would be another predictor). The count of such
// values.
int SONDROI_n64codebooktable(const double (*predictors)[SONDRO_LPCMAXORDER + 1], int16_t* codebook);
// A new expanded table (free with SONDROI_n64freecodebook), or null.
int32_t* SONDROI_n64expandcodebook(const int16_t* codebook);
void SONDROI_n64freecodebook(int32_t* table);
// Designs the channel's codebook and its expanded table.
void SONDROI_n64codebook(const int16_t* samples, int count, int32_t** expanded, int16_t* codebook);
// One frame of up to 16 samples (missing ones are 0) into 9 bytes; state is
// the channel's 16 decoded samples of the previous frame. -1 and the error
// "sencoden64 - MAXFRAMES > 16.\n" for more than 16 samples, else 0.
int sencoden64(const int16_t* samples, uint8_t* out, int count, int32_t* state, const int32_t* table);
