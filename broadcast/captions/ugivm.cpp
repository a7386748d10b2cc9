/*
 * Runs caption expressions and hands back one typed value. Create allocates the buffers, Load
 * checks a blob, fetches its id values and resets both stacks and the heap, and Run steps through
 * the code until it ends or fails, then reads the top of the evaluation stack. A word on that
 * stack is a bare 32-bit integer: the opcode using it decides whether it is an integer, the bits
 * of a float or the heap offset of a text. Machines share one value callback, and the blob stays
 * the caller's memory, which must last until the run is over.
 */
#include "broadcast/captions/ugivm.h"

#include "broadcast/captions/builtins.h"
#include "sys/mem/mem.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Shared by every machine: a successful Create replaces it and Load calls it for each listed id,
// so making a second machine also changes where the first gets its facts.
UgiValueFn g_values = nullptr;

// The order is the interface: team 0 is entry 2, PORT HALDEN, and team 30 is entry 32, NORTH. An
// entry inserted in the middle would shift every later team.
const char* const kNames[UGIVM_NAMES] = {
    "true", "false",
    // The club teams by city.
    "PORT HALDEN", "ASHCOMBE", "KELVAR BAY", "NORTHMERE", "LAKE ORRIN", "BRIGHTWATER", "VELMONT", "GREYHAVEN",
    "OSTERMARK", "CARROW POINT", "STONEBRIDGE", "MARROWFIELD", "ELKHORN RIDGE", "DALEPORT", "WESTERBY",
    "RIVERHOLT", "FALKNER", "GLENMORROW", "IRONVALE", "SUNDALE", "BRACKWATER", "THORNBURY", "KINGSREACH",
    "COLDSPRING", "HAVENBROOK", "REDCLIFF", "FROSTMOOR", "OAKHOLLOW", "SILVERLAKE", "WINDMERE",
    // The all-star teams.
    "NORTH", "SOUTH", "EAST", "WEST",
    // The national teams.
    "CANADA", "USA", "SWEDEN", "FINLAND", "RUSSIA", "CZECH REPUBLIC", "SLOVAKIA", "GERMANY", "SWITZERLAND",
    "NORWAY", "LATVIA", "AUSTRIA", "DENMARK", "FRANCE", "ITALY", "JAPAN", "POLAND", "UKRAINE", "BELARUS",
    "KAZAKHSTAN",
    // The custom teams and the league's pools.
    "BLADES", "STORM", "ARENA ONE", "ARENA TWO", "WAIVERS", "ROOKIES", "FREE AGENTS", "RETIRED", "DISPERSAL",
};

// Built byte by byte, so a blob needs no alignment and reads the same on hosts of either byte
// order.
uint32_t word_at(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
// Copies the bits and converts nothing: the word 0x3F800000 becomes 1.0, not 1065353216.0.
float as_float(int32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}
int32_t from_float(float f) {
    int32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// Returns false so that a helper can mark the error and leave in one statement. The mark stays
// until the next Load.
bool fail(UGIVM* vm) {
    vm->error = 1;
    return false;
}

// A text operand: an offset inside the heap whose terminator is there too.
const char* text_at(UGIVM* vm, int32_t offset) {
    if (offset < 0 || offset >= vm->heapSize) return nullptr;
    // Finding the terminator first keeps the later strcmp, strlen and joins inside the heap.
    if (!std::memchr(vm->heap + offset, 0, size_t(vm->heapSize - offset))) return nullptr;
    return vm->heap + offset;
}

// Stores a text at the heap cursor; its offset, or -1 (nothing written)
// when the heap has no room for it and its terminator.
int32_t store_text(UGIVM* vm, const char* text, size_t length) {
    // Relies on heapCursor never passing heapSize, as the difference becomes an unsigned size.
    // With 10 bytes left a text of 9 fits and one of 10 does not.
    if (size_t(vm->heapSize - vm->heapCursor) < length + 1) return -1;
    const int32_t at = vm->heapCursor;
    std::memmove(vm->heap + at, text, length);
    vm->heap[size_t(at) + length] = 0;
    // The cursor only moves forward during a run, so offsets of earlier texts stay valid while
    // every new text uses up heap.
    vm->heapCursor += int(length) + 1;
    return at;
}

// top is the index of the top slot, not a count. Slot 0 is already in place after a load, so a
// stack of 8 words takes 7 pushes.
bool push(UGIVM* vm, int32_t* stack, int count, int* top, int32_t value) {
    if (*top + 1 >= count) return fail(vm);
    stack[++*top] = value;
    return true;
}

// The operand word at byte offset k of the current instruction, when the
// code holds it.
bool operand(UGIVM* vm, size_t k, uint32_t* out) {
    // Offsets count from the opcode, so a three-word instruction asks for 4 and 8. The caller
    // moves ip only after it has read them.
    if (vm->ip + k + 4 > vm->codeStart + vm->codeLength) return fail(vm);
    *out = word_at(vm->blob + vm->ip + k);
    return true;
}

// Works in place on the top slot, so the depth stays the same. With nothing pushed it acts on slot
// 0, which Load sets to zero.
bool unary(UGIVM* vm, uint32_t op) {
    int32_t& t = vm->stack[vm->stackTop];
    char buffer[64];
    int n = 0;
    switch (op) {
    case UGI_FTOI: {
        // A NaN, the only value unequal to itself, becomes 0.
        const float f = as_float(t);
        // Out of range truncates to the nearest end rather than to nothing defined.
        t = f != f ? 0 : f >= 2147483648.0f ? INT32_MAX : f <= -2147483648.0f ? INT32_MIN : int32_t(f);
        return true;
    }
    case UGI_FTOS: n = std::snprintf(buffer, sizeof buffer, "%f", double(as_float(t))); break;
    case UGI_ITOF: t = from_float(float(t)); return true;
    case UGI_ITOS: n = std::snprintf(buffer, sizeof buffer, "%d", t); break;
    case UGI_BTOS: n = std::snprintf(buffer, sizeof buffer, "%s", t ? "true" : "false"); break;
    case UGI_NOT: t = t == 0; return true;
    // Negating as unsigned wraps INT32_MIN to itself, where a signed negation would overflow.
    case UGI_INEG: t = int32_t(0u - uint32_t(t)); return true;
    case UGI_FNEG: t = from_float(-as_float(t)); return true;
    default: return fail(vm);
    }
    // Very large floats print longer than the buffer: such a text is refused.
    if (n < 0 || size_t(n) >= sizeof buffer) return fail(vm);
    const int32_t at = store_text(vm, buffer, size_t(n));
    if (at < 0) return fail(vm);
    t = at;
    return true;
}

int compare_texts(const char* a, const char* b) {
    return std::strcmp(a, b);
}

// The operand on top is the second one and the result overwrites the first: pushing 7, then 2,
// then UGI_ISUB leaves 5. The pop comes last and only on success.
bool binary(UGIVM* vm, uint32_t op) {
    if (vm->stackTop < 1) return fail(vm);
    const int32_t b = vm->stack[vm->stackTop];
    int32_t& a = vm->stack[vm->stackTop - 1];
    const float fa = as_float(a), fb = as_float(b);
    auto texts = [&](const char** ta, const char** tb) {
        *ta = text_at(vm, a), *tb = text_at(vm, b);
        return *ta && *tb;
    };
    const char *ta = nullptr, *tb = nullptr;
    switch (op) {
    // Integer sums, differences and products are computed unsigned so that overflow wraps:
    // 2147483647 plus 1 gives -2147483648.
    case UGI_IADD: a = int32_t(uint32_t(a) + uint32_t(b)); break;
    case UGI_FADD: a = from_float(fa + fb); break;
    case UGI_ISUB: a = int32_t(uint32_t(a) - uint32_t(b)); break;
    case UGI_FSUB: a = from_float(fa - fb); break;
    case UGI_IMUL: a = int32_t(uint32_t(a) * uint32_t(b)); break;
    case UGI_FMUL: a = from_float(fa * fb); break;
    case UGI_IDIV:
        // Neither case has a defined result: the quotient of INT32_MIN and -1 does not fit in 32
        // bits.
        if (b == 0 || (a == INT32_MIN && b == -1)) return fail(vm);
        a /= b;
        break;
    case UGI_FDIV:
        if (fb == 0.0f) return fail(vm);
        a = from_float(fa / fb);
        break;
    case UGI_IEQ: case UGI_BEQ: a = a == b; break;
    case UGI_INE: case UGI_BNE: a = a != b; break;
    case UGI_FEQ: a = fa == fb; break;
    case UGI_FNE: a = fa != fb; break;
    case UGI_ILT: a = a < b; break;
    case UGI_ILE: a = a <= b; break;
    case UGI_IGT: a = a > b; break;
    case UGI_IGE: a = a >= b; break;
    case UGI_FLT: a = fa < fb; break;
    case UGI_FLE: a = fa <= fb; break;
    case UGI_FGT: a = fa > fb; break;
    case UGI_FGE: a = fa >= fb; break;
    case UGI_AND: a = a != 0 && b != 0; break;
    case UGI_OR: a = a != 0 || b != 0; break;
    case UGI_SEQ: case UGI_SNE: case UGI_SLT: case UGI_SLE: case UGI_SGT: case UGI_SGE: {
        if (!texts(&ta, &tb)) return fail(vm);
        const int c = compare_texts(ta, tb);
        a = op == UGI_SEQ ? c == 0 : op == UGI_SNE ? c != 0 : op == UGI_SLT ? c < 0 : op == UGI_SLE ? c <= 0
            : op == UGI_SGT ? c > 0 : c >= 0;
        break;
    }
    case UGI_SJOIN: {
        if (!texts(&ta, &tb)) return fail(vm);
        // The joined text becomes a new heap entry and the two sources stay, since other slots may
        // still hold their offsets.
        const std::string joined = std::string(ta) + tb;
        const int32_t at = store_text(vm, joined.data(), joined.size());
        if (at < 0) return fail(vm);
        a = at;
        break;
    }
    case UGI_SREP: case UGI_SREP2: {
        // The two opcodes differ only in operand order: UGI_SREP has the text on top and the count
        // below it, UGI_SREP2 the reverse.
        const int32_t textWord = op == UGI_SREP ? b : a, count = op == UGI_SREP ? a : b;
        const char* t = text_at(vm, textWord);
        if (!t) return fail(vm);
        const size_t len = std::strlen(t), room = size_t(vm->heapSize - vm->heapCursor);
        const size_t times = count > 0 ? size_t(count) : 0;
        // Dividing before anything is built keeps a huge count from overflowing a product. With 10
        // bytes of room and a text of 4, (10 - 1) / 4 allows 2 repeats, which take 9 bytes with
        // the terminator.
        if (room < 1 || (len != 0 && times > (room - 1) / len)) return fail(vm);
        std::string repeated;
        for (size_t k = 0; k < times; ++k) repeated += t;
        const int32_t at = store_text(vm, repeated.data(), repeated.size());
        if (at < 0) return fail(vm);
        a = at;
        break;
    }
    default: return fail(vm);
    }
    --vm->stackTop;
    return true;
}

// The values were fetched at load, so a fact cannot change halfway through a run. If an id is
// listed twice, the first entry answers.
int32_t resolved(const UGIVM* vm, int32_t id) {
    for (int k = 0; k < vm->idCount; ++k)
        if (vm->ids[k] == id) return vm->values[k];
    return 0; // an id the blob did not list
}

// UGI_TOP copies the top of the evaluation stack whichever stack is the target, which is how a
// computed value becomes the argument of a call.
bool do_push(UGIVM* vm, bool toArgs) {
    uint32_t kind, value;
    if (!operand(vm, 4, &kind) || !operand(vm, 8, &value)) return false;
    int32_t v;
    switch (kind) {
    case UGI_VALUE: v = int32_t(value); break;
    case UGI_TOP: v = vm->stack[vm->stackTop]; break;
    case UGI_ID: v = resolved(vm, int32_t(value)); break;
    default: return fail(vm);
    }
    if (toArgs ? !push(vm, vm->args, vm->argCount, &vm->argTop, v)
               : !push(vm, vm->stack, vm->stackCount, &vm->stackTop, v))
        return false;
    vm->ip += 12;
    return true;
}

// A call takes its argument from the argument stack and leaves the offset of a text on the
// evaluation stack. The first operand is read only to check that it is there.
bool do_call(UGIVM* vm) {
    uint32_t ignored, number;
    if (!operand(vm, 4, &ignored) || !operand(vm, 8, &number)) return false;
    const int32_t next = int32_t(vm->ip + 12 - vm->codeStart);
    if (!push(vm, vm->args, vm->argCount, &vm->argTop, next)) return false;
    // The offset of the next instruction was just pushed, so the argument lies one below it. A
    // first call with no argument pushed gets the zero in slot 0. Nothing pops the argument stack;
    // the next Load resets it.
    const int32_t argument = vm->args[vm->argTop - 1];
    char buffer[128];
    if (!UGIBUILTIN_Run(int(number), argument, buffer, sizeof buffer)) return fail(vm);
    const int32_t at = store_text(vm, buffer, std::strlen(buffer));
    if (at < 0 || !push(vm, vm->stack, vm->stackCount, &vm->stackTop, at)) return fail(vm);
    vm->ip += 12;
    return true;
}

} // namespace

const char* UGIVM_BuiltinName(int n) {
    return n >= 0 && n < UGIVM_NAMES ? kNames[n] : nullptr;
}

UgiValueFn UGIVM_ValueCallback() {
    return g_values;
}

// Overwrites vm without freeing, so a machine that still holds buffers must go through
// UGIVM_Destroy first. When an allocation fails it returns -1 with vm empty and the shared
// callback unchanged.
int UGIVM_Create(int argWords, int stackWords, int heapBytes, UgiValueFn values, UGIVM* vm) {
    *vm = UGIVM{};
    vm->args = static_cast<int32_t*>(MEM_alloc("VM stack", argWords * 4, 1));
    vm->stack = static_cast<int32_t*>(MEM_alloc("VM ESTACK", stackWords * 4, 1));
    vm->heap = static_cast<char*>(MEM_alloc("VM HEAP", heapBytes, 1));
    vm->ids = static_cast<int32_t*>(MEM_alloc("VM IDS", UGIVM_MAXIDS * 4, 1));
    vm->values = static_cast<int32_t*>(MEM_alloc("VM ID VALUES", UGIVM_MAXIDS * 4, 1));
    if (!vm->args || !vm->stack || !vm->heap || !vm->ids || !vm->values) {
        UGIVM_Destroy(vm);
        return -1;
    }
    std::memset(vm->args, 0, size_t(argWords) * 4);
    std::memset(vm->stack, 0, size_t(stackWords) * 4);
    std::memset(vm->heap, 0, size_t(heapBytes));
    std::memset(vm->ids, 0, UGIVM_MAXIDS * 4);
    std::memset(vm->values, 0, UGIVM_MAXIDS * 4);
    vm->argCount = argWords, vm->stackCount = stackWords, vm->heapSize = heapBytes;
    g_values = values;
    return 0;
}

int UGIVM_Load(const void* blob, size_t length, UGIVM* vm) {
    const auto* b = static_cast<const uint8_t*>(blob);
    vm->error = 0;
    if (!b || length < 16 || word_at(b) != UGIVM_MAGIC) return UGIVM_BADBLOB;
    vm->kept = word_at(b + 4);
    vm->resultType = int(word_at(b + 8));
    const uint32_t n = word_at(b + 12);
    if (n >= uint32_t(UGIVM_MAXIDS)) return UGIVM_FAILED;
    // Two ids, for example, put the code length word at byte 24 and the code itself at 28.
    const size_t codeWord = 16 + 4 * size_t(n);
    if (codeWord + 4 > length) return UGIVM_BADBLOB;
    const size_t codeLength = word_at(b + codeWord);
    const size_t codeStart = codeWord + 4;
    // Subtracting avoids an overflowing sum. Because the code is whole words, Step can read an
    // opcode whenever ip is short of the end.
    if (codeLength > length - codeStart || codeLength % 4 != 0) return UGIVM_BADBLOB;
    vm->blob = b, vm->blobLength = length;
    vm->idCount = int(n);
    for (uint32_t k = 0; k < n; ++k) {
        vm->ids[k] = int32_t(word_at(b + 16 + 4 * k));
        // A callback that depends on a current entity, as UGIMAN_GetValue does, needs that entity
        // set before the load.
        vm->values[k] = g_values ? g_values(vm->ids[k]) : 0;
    }
    vm->codeStart = vm->ip = codeStart;
    vm->codeLength = codeLength;
    vm->stackTop = vm->argTop = 0;
    vm->stack[0] = 0, vm->args[0] = 0;
    const size_t heapData = length - codeStart - codeLength;
    if (heapData > size_t(vm->heapSize)) return UGIVM_BIGHEAP;
    // The starting data lands at offset 0, so text offsets in the code count from the first byte
    // after the code.
    std::memcpy(vm->heap, b + codeStart + codeLength, heapData);
    vm->heapCursor = int(heapData);
    return 0;
}

// There are no jumps: ip moves forward by 4 or 12, so every run ends. A failed instruction leaves
// ip where it was.
int UGIVM_Step(UGIVM* vm) {
    if (!vm->blob || vm->ip >= vm->codeStart + vm->codeLength) return 0;
    const uint32_t op = word_at(vm->blob + vm->ip);
    bool ok;
    if (op == UGI_PUSHARG || op == UGI_PUSH) {
        ok = do_push(vm, op == UGI_PUSHARG);
    } else if (op == UGI_CALL) {
        ok = do_call(vm);
    } else {
        if (op >= UGI_FTOI && op <= UGI_FNEG && op != UGI_296 && op != UGI_297) {
            // The ranges depend on the order of the opcode enum: the conversions up to UGI_BTOS
            // and three later opcodes take one operand, the others two.
            const bool isUnary = op <= UGI_BTOS || op == UGI_NOT || op == UGI_INEG || op == UGI_FNEG;
            ok = isUnary ? unary(vm, op) : binary(vm, op);
        } else if (op == UGI_SWAP) {
            ok = vm->stackTop >= 1 || fail(vm);
            if (ok) {
                int32_t t = vm->stack[vm->stackTop];
                vm->stack[vm->stackTop] = vm->stack[vm->stackTop - 1];
                vm->stack[vm->stackTop - 1] = t;
            }
        } else if (op == UGI_DROP) {
            ok = vm->stackTop >= 1 || fail(vm);
            if (ok) --vm->stackTop;
        } else {
            // Unknown words, and the two opcodes without behaviour (which
            // would otherwise never move on), fail the run.
            ok = fail(vm);
        }
        if (ok) vm->ip += 4;
    }
    return ok && !vm->error ? 1 : UGIVM_FAILED;
}

// After a successful run, a second one without a load finds ip at the end and gives the same
// result again.
int UGIVM_Run(UGIVM* vm, UgiResult* out) {
    if (!vm->blob) return UGIVM_FAILED;
    int r;
    while ((r = UGIVM_Step(vm)) > 0) {
    }
    if (r < 0 || vm->error) return UGIVM_FAILED;
    // A program that pushed nothing yields the zero in slot 0.
    const int32_t top = vm->stack[vm->stackTop];
    UgiResult res;
    res.type = vm->resultType;
    switch (vm->resultType) {
    case UGIVM_INT: res.i = top; break;
    case UGIVM_FLOAT: res.f = as_float(top), res.i = top; break;
    case UGIVM_TRUTH: res.i = top != 0; break;
    case UGIVM_TEXT:
        res.text = text_at(vm, top);
        res.i = top;
        if (!res.text) return UGIVM_FAILED;
        break;
    default: return UGIVM_BADTYPE;
    }
    if (out) *out = res;
    return 0;
}

// Accepts null and a half-created machine. Resetting the fields means that a second call frees
// nothing twice.
void UGIVM_Destroy(UGIVM* vm) {
    if (!vm) return;
    if (vm->args) MEM_free(vm->args);
    if (vm->stack) MEM_free(vm->stack);
    if (vm->heap) MEM_free(vm->heap);
    if (vm->ids) MEM_free(vm->ids);
    if (vm->values) MEM_free(vm->values);
    *vm = UGIVM{};
}
