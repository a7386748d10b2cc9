// The caption expression machine: loads and runs a "UGIE" blob, a
// straight-line program of 32-bit words over an evaluation stack, an
// argument stack and a small string heap, that computes one value (an
// integer, a float, a truth value or a text) from game facts read through a
// value callback when the blob loads.
//
// Blob, little-endian words: "UGIE", a kept word, the result type (0 int,
// 1 float, 2 truth, 3 text), the id count n (below 32), n value ids, the
// code length L in bytes, L bytes of code; every byte after the code is the
// heap's starting data.
//
// Blobs come from data files: a blob shorter than its header, ids or code
// say is refused at load, and an instruction that reaches outside the code,
// the stacks or the heap (operand words past the end, a text offset outside
// the heap or without its terminator there, an unknown opcode) fails the run.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t UGIVM_MAGIC = 0x45494755; // "UGIE"
constexpr int UGIVM_MAXIDS = 32;

enum : int { UGIVM_INT = 0, UGIVM_FLOAT = 1, UGIVM_TRUTH = 2, UGIVM_TEXT = 3 };
enum : int { UGIVM_BADBLOB = -3, UGIVM_BIGHEAP = -4, UGIVM_BADTYPE = -5, UGIVM_FAILED = -6 };

// The opcodes (257-304).
enum : uint32_t {
    UGI_FTOI = 257, UGI_FTOS, UGI_ITOF, UGI_ITOS, UGI_BTOS,
    UGI_IADD, UGI_FADD, UGI_SJOIN, UGI_ISUB, UGI_FSUB, UGI_SREP, UGI_SREP2,
    UGI_IMUL, UGI_FMUL, UGI_IDIV, UGI_FDIV,
    UGI_IEQ, UGI_FEQ, UGI_SEQ, UGI_BEQ, UGI_INE, UGI_FNE, UGI_SNE, UGI_BNE,
    UGI_ILT, UGI_FLT, UGI_SLT, UGI_ILE, UGI_FLE, UGI_SLE, UGI_IGT, UGI_FGT, UGI_SGT, UGI_IGE, UGI_FGE, UGI_SGE,
    UGI_AND, UGI_OR, UGI_NOT, UGI_296, UGI_297, UGI_INEG, UGI_FNEG,
    UGI_PUSHARG, UGI_PUSH, UGI_SWAP, UGI_DROP, UGI_CALL,
};
// Operand kinds of the two pushes.
enum : uint32_t { UGI_VALUE = 0, UGI_TOP = 1, UGI_ID = 2 };

using UgiValueFn = int32_t (*)(int32_t id);

struct UGIVM {
    const uint8_t* blob = nullptr;
    size_t blobLength = 0;
    size_t codeStart = 0, ip = 0, codeLength = 0; // byte offsets in the blob
    int32_t* args = nullptr;
    int argCount = 0, argTop = 0;
    int32_t* stack = nullptr;
    int stackCount = 0, stackTop = 0;
    char* heap = nullptr;
    int heapSize = 0, heapCursor = 0;
    int32_t* ids = nullptr;
    int32_t* values = nullptr;
    int idCount = 0;
    int error = 0;
    int resultType = 0;
    uint32_t kept = 0;
};

// A run's result by the blob's type.
struct UgiResult {
    int type = 0;
    int32_t i = 0;     // int and truth (1 or 0)
    float f = 0;
    const char* text = nullptr; // in the machine's heap, until the next load
};

int UGIVM_Create(int argWords, int stackWords, int heapBytes, UgiValueFn values, UGIVM* vm);
// 0, -3 not a blob (magic, or shorter than it says), -6 32 ids or more, -4
// heap data larger than the heap.
int UGIVM_Load(const void* blob, size_t length, UGIVM* vm);
// 1 a step ran, 0 the end of the code, -6 a failed step.
int UGIVM_Step(UGIVM* vm);
// 0 with the result, -6 a failed run, -5 an unknown result type.
int UGIVM_Run(UGIVM* vm, UgiResult* out);
void UGIVM_Destroy(UGIVM* vm);

// The value callback machines share (the last UGIVM_Create's).
UgiValueFn UGIVM_ValueCallback();
// The built-in name table: 0 "true", 1 "false", then team index + 2.
const char* UGIVM_BuiltinName(int n);
constexpr int UGIVM_NAMES = 65;
