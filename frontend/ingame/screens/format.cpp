/*
 * Expands a text's directives against a list of typed arguments. GMFormatText walks the text run
 * by run and sends each piece through Out, which cuts at the room left, so a result that is too
 * long is shortened and still terminated. GMFormatBlock does the same into a block it allocates.
 */
#include "frontend/ingame/screens/format.h"

#include "sys/mem/mem.h"

#include <cstdio>
#include <cstring>

namespace {

struct Out {
    char* at;
    size_t left; // room for characters, the terminator excluded
    size_t length;
    // Stores what fits and drops the rest; length counts stored characters, so it stays at or
    // below size - 1.
    void put(const char* s, size_t n) {
        const size_t take = n < left ? n : left;
        std::memcpy(at, s, take);
        at += take, left -= take, length += take;
    }
};

bool is_flag(char c) {
    return c == '-' || c == '+' || c == ' ' || c == '0' || c == '#';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

size_t GMFormatText(char* out, size_t size, const char* format, std::initializer_list<GMTextArg> args) {
    if (!out || size == 0) return 0;
    Out o{out, size - 1, 0};
    const GMTextArg* next = args.begin();
    for (const char* p = format ? format : ""; *p;) {
        if (*p != '%') {
            const char* run = std::strchr(p, '%');
            const size_t n = run ? size_t(run - p) : std::strlen(p);
            o.put(p, n);
            p += n;
            continue;
        }
        if (p[1] == '%') {
            o.put("%", 1);
            p += 2;
            continue;
        }
        // The directive: flags, at most two digits of width and of precision.
        const char* q = p + 1;
        while (is_flag(*q) && q - p < 6) ++q;
        for (int d = 0; d < 2 && is_digit(*q); ++d) ++q;
        if (*q == '.') {
            ++q;
            for (int d = 0; d < 2 && is_digit(*q); ++d) ++q;
        }
        const char conversion = *q;
        const bool wantsNumber = conversion == 'd' || conversion == 'i';
        const bool fits = next != args.end() && conversion &&
                          ((wantsNumber && !next->text) || (conversion == 's' && next->text));
        // next does not move here: with "%n %d" and one number, "%n" is printed and "%d" still
        // gets the number. At the end of the text there is no conversion character to count, so p
        // stops on the terminator.
        if (!fits) {
            // Literally, the '%' and what follows it up to the conversion.
            const size_t n = size_t(q - p) + (conversion ? 1 : 0);
            o.put(p, n);
            p += n;
            continue;
        }
        // The longest directive is 1 + 5 flags + 2 + 1 + 2 + 1 = 12 characters, which leaves room
        // for its zero.
        char directive[16];
        const size_t directiveLength = size_t(q - p) + 1;
        std::memcpy(directive, p, directiveLength);
        directive[directiveLength] = 0;
        char piece[128];
        int n = wantsNumber ? std::snprintf(piece, sizeof piece, directive, next->number)
                            : -1;
        if (wantsNumber) {
            o.put(piece, n < 0 ? 0 : size_t(n) < sizeof piece ? size_t(n) : sizeof piece - 1);
        } else if (directiveLength == 2) {
            o.put(next->text, std::strlen(next->text)); // a plain %s: any length
        } else {
            // With flags, a width or a precision the text passes through piece, so it is cut at
            // 127 characters. snprintf returns the length it wanted, hence the clamp.
            n = std::snprintf(piece, sizeof piece, directive, next->text);
            o.put(piece, n < 0 ? 0 : size_t(n) < sizeof piece ? size_t(n) : sizeof piece - 1);
        }
        ++next;
        p = q + 1;
    }
    *o.at = 0;
    return o.length;
}

char* GMFormatBlock(const char* blockName, int size, const char* format, std::initializer_list<GMTextArg> args) {
    if (size <= 0) return nullptr;
    auto* block = static_cast<char*>(MEM_alloc(blockName ? blockName : "", size, 0));
    if (block) GMFormatText(block, size_t(size), format, args);
    return block;
}
