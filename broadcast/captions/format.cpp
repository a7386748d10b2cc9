/*
 * Copies a format string to a bounded buffer, replacing its conversions with typed values.
 * UGIFMT_Format walks the text once, rebuilds each directive from the characters it accepts, and
 * lets snprintf render that one piece before Out appends it. A refusal midway empties the output,
 * so callers do not see half a line.
 */
#include "broadcast/captions/format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

struct Out {
    char* p;
    size_t size, n = 0;
    void put(const char* s, size_t len) {
        // Stops one short of size so the closing NUL has room; n is then the length really
        // written.
        for (size_t k = 0; k < len && n + 1 < size; ++k) p[n++] = s[k];
    }
};

} // namespace

int UGIFMT_Format(char* out, size_t size, const char* format, std::span<const UgiArg> args) {
    if (!out || size == 0) return -1;
    out[0] = 0;
    if (!format) return -1;
    Out o{out, size};
    size_t next = 0;
    for (const char* c = format; *c;) {
        if (*c != '%') {
            o.put(c++, 1);
            continue;
        }
        if (c[1] == '%') {
            o.put("%", 1);
            c += 2;
            continue;
        }
        // Flags, then at most two width digits, then an optional precision of
        // at most two digits; the directive we hand to snprintf is our own copy.
        char directive[16] = "%";
        // The percent sign, five flags, two width digits, a point, two precision digits and the
        // letter make 12 characters at most, so the zero-filled 16 keep a NUL.
        size_t s = 1;
        const char* q = c + 1;
        while (*q && std::strchr("-+ 0#", *q) && s < 6) directive[s++] = *q++;
        for (int k = 0; k < 2 && *q >= '0' && *q <= '9'; ++k) directive[s++] = *q++;
        if (*q == '.') {
            directive[s++] = *q++;
            for (int k = 0; k < 2 && *q >= '0' && *q <= '9'; ++k) directive[s++] = *q++;
        }
        const char conv = *q;
        // A third width digit, a '*' or the end of the text lands here as well, since none of them
        // is d, f or s.
        if ((conv != 'd' && conv != 'f' && conv != 's') || next >= args.size()) {
            out[0] = 0;
            return -1;
        }
        const UgiArg& a = args[next++];
        char piece[160];
        int len;
        if (conv == 'd') {
            if (a.kind == UgiArg::TEXT) {
                out[0] = 0;
                return -1;
            }
            int32_t v = a.i;
            // A float under "%d" shows its raw bits, the reverse of the "%f" branch: 1.0f prints
            // 1065353216.
            if (a.kind == UgiArg::FLOAT) std::memcpy(&v, &a.f, 4);
            directive[s++] = 'd';
            len = std::snprintf(piece, sizeof piece, directive, v);
        } else if (conv == 'f') {
            if (a.kind == UgiArg::TEXT) {
                out[0] = 0;
                return -1;
            }
            float v = a.f;
            if (a.kind == UgiArg::INT) std::memcpy(&v, &a.i, 4);
            directive[s++] = 'f';
            len = std::snprintf(piece, sizeof piece, directive, double(v));
        } else {
            char number[64];
            const char* text = a.s;
            if (a.kind == UgiArg::INT) {
                std::snprintf(number, sizeof number, "%d", a.i);
                text = number;
            } else if (a.kind == UgiArg::FLOAT) {
                std::snprintf(number, sizeof number, "%f", double(a.f));
                text = number;
            }
            directive[s++] = 's';
            len = std::snprintf(piece, sizeof piece, directive, text ? text : "");
        }
        // snprintf returns the full length even when it cut the piece, so the count is held to the
        // 159 characters present.
        if (len > 0) o.put(piece, std::min(size_t(len), sizeof piece - 1));
        c = q + 1;
    }
    out[o.n] = 0;
    return int(o.n);
}
