/*
 * Routes debug text from numbered channels to output devices, and also provides a small
 * printf-like formatter of its own. PRINT_printf checks the channel's enabled bit, formats with
 * the C library and hands the text to the enabled devices. Channels and devices live in two static
 * tables that are set up on first use. Calls that change a slot apply the environment variables
 * afterwards, so a choice made there wins over the program's. The PRINT_vformatn family works only
 * on its arguments and touches none of this state.
 */
#include "sys/print/print.h"

#include "platform/env/env.h"

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

void out_null(int, const char*) {}
// The text goes through "%s" because it is already formatted; a percent sign in it must not be
// read as a conversion.
void out_console(int, const char* text) {
    std::printf("%s", text);
}
// No system debugger log here: the developer reads stderr.
void out_debugger(int, const char* text) {
    std::fputs(text, stderr);
    std::fflush(stderr);
}

// The index is the channel number callers pass, so the order matters: slots 0 and 1 are the two
// group switches. The remaining slots start without a name or flags.
PRINTCHANNEL g_channels[PRINT_MAXCHANNELS] = {
    {"all", PRINT_REAL},    {"real", PRINT_REAL},       {"alert", PRINT_REAL},    {"general", PRINT_REAL},
    {"memory", PRINT_REAL}, {"connection", PRINT_REAL}, {"graphics", PRINT_REAL}, {"file", PRINT_REAL},
    {"input", PRINT_REAL},  {"system", PRINT_REAL},     {"3d", PRINT_REAL},       {"font", PRINT_REAL},
    {"codec", PRINT_REAL},  {"math", PRINT_REAL},       {"qvgl", PRINT_REAL},     {"capture", PRINT_REAL},
};

PRINTDEVICE g_devices[PRINT_MAXDEVICES] = {
    {"null", out_null, 0},
    {"console", out_console, 0},
    {"debugger", out_debugger, 0},
};

bool g_initialised = false;

void ensure_init() {
    if (!g_initialised) PRINT_init();
}

// Switches one channel or a group without reading the environment, so apply_env can use it without
// calling itself again. Numbers outside the table are ignored.
void set_channel_bits(int channel, int on) {
    auto set = [on](PRINTCHANNEL& c) {
        c.flags = on ? (c.flags | PRINT_ENABLED) : (c.flags & ~PRINT_ENABLED);
    };
    if (channel == 0) {
        for (auto& c : g_channels) set(c);
    } else if (channel == 1) {
        for (auto& c : g_channels)
            if (c.flags & PRINT_REAL) set(c);
    } else if (channel > 1 && channel < PRINT_MAXCHANNELS) {
        set(g_channels[channel]);
    }
}

// Leading characters the two names share, case ignored.
int shared_prefix(const char* a, const char* b) {
    int n = 0;
    while (a[n] && b[n] && std::tolower((unsigned char)a[n]) == std::tolower((unsigned char)b[n])) ++n;
    return n;
}

// The named slot sharing the longest prefix with the token (earlier slot on a
// tie); -1 when none shares a first character.
template <typename Slot>
int find_slot(const Slot* slots, int count, const char* token) {
    // best_len starts at 0 and only a longer match replaces it, which gives the earlier slot the
    // tie. Among the channels "g" picks "general" before "graphics", and "con" picks "connection"
    // (3 shared) over "codec" (2). A token need not match a name in full.
    int best = -1, best_len = 0;
    for (int i = 0; i < count; ++i) {
        if (!slots[i].name) continue;
        int n = shared_prefix(slots[i].name, token);
        if (n > best_len) {
            best_len = n;
            best = i;
        }
    }
    return best;
}

// Applies PRINT_DEVICE (devices) or PRINT_CHANNEL (channels).
void apply_env(bool devices) {
    const char* value = plat::getenv(devices ? "PRINT_DEVICE" : "PRINT_CHANNEL");
    if (!value) return;
    // strtok_r writes into the string it splits, so it gets a lower-case copy instead of the
    // environment's own text. Anything past 255 characters is dropped.
    char buf[256];
    size_t n = 0;
    for (; n < sizeof buf - 1 && value[n]; ++n) {
        char c = value[n];
        buf[n] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    buf[n] = 0;
    const char* seps = devices ? " ," : " ,;";
    char* save = nullptr;
    // Tokens apply from left to right and later ones override earlier ones: "all,-file" in
    // PRINT_CHANNEL enables all channels and then disables "file".
    for (char* tok = strtok_r(buf, seps, &save); tok; tok = strtok_r(nullptr, seps, &save)) {
        int on = 1;
        if (*tok == '-' || (!devices && *tok == '!')) {
            on = 0;
            ++tok;
        }
        if (devices) {
            int slot = find_slot(g_devices, PRINT_MAXDEVICES, tok);
            // Names that match no slot are skipped, so a setting may mention a device that is
            // registered later; PRINT_setdevice applies the variable again.
            if (slot < 0) continue;
            auto& f = g_devices[slot].flags;
            f = on ? (f | PRINT_ENABLED) : (f & ~PRINT_ENABLED);
        } else {
            int slot = find_slot(g_channels, PRINT_MAXCHANNELS, tok);
            if (slot >= 0) set_channel_bits(slot, on);
        }
    }
}

// ---- formatter ----

// Writes into a bounded destination; room counts the characters that still
// fit before the terminating NUL.
struct Sink {
    char* p;
    size_t room;
    void put(char c) {
        if (room) {
            *p++ = c;
            --room;
        }
    }
    void repeat(char c, long n) {
        for (; n > 0 && room; --n) put(c);
    }
    void write(const char* s, size_t n) {
        for (size_t i = 0; i < n && room; ++i) put(s[i]);
    }
};

// Digits of v in the given base, most significant first; returns the count.
int to_digits(char* buf, uint64_t v, unsigned base, bool upper) {
    // Division yields the lowest digit first, so tmp is filled backwards and then reversed. 64
    // places hold a 64-bit value even in base 2. The do loop gives zero one digit, and no NUL is
    // written.
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char tmp[64];
    int n = 0;
    do {
        tmp[n++] = set[v % base];
        v /= base;
    } while (v);
    for (int i = 0; i < n; ++i) buf[i] = tmp[n - 1 - i];
    return n;
}

// Leaves f on the first character that is not a digit. Once another digit could overflow an int,
// further digits are consumed but not added: "9999999999" reads as 999999999.
int read_number(const char*& f) {
    int v = 0;
    while (*f >= '0' && *f <= '9') {
        if (v < INT_MAX / 10) v = v * 10 + (*f - '0');
        ++f;
    }
    return v;
}

} // namespace

void PRINT_init() {
    // Must be set first: the enable calls below run ensure_init, which would otherwise call back
    // into PRINT_init without end.
    g_initialised = true;
    for (auto& c : g_channels) c.flags &= ~PRINT_ENABLED;
    for (auto& d : g_devices) d.flags &= ~PRINT_ENABLED;
    // Slots past the built-in ones are emptied. Built-in slots lose only their enabled bit, so a
    // name or output replaced there stays.
    for (int i = 3; i < PRINT_MAXDEVICES; ++i) g_devices[i] = {nullptr, nullptr, 0};
    for (int i = 16; i < PRINT_MAXCHANNELS; ++i) g_channels[i] = {nullptr, 0};
    // The defaults are the "alert" channel and the "console" device. These calls also apply the
    // environment, which can add to them or turn them off.
    PRINT_enablechannel(2, 1);
    PRINT_enabledevice(1, 1);
}

int PRINT_reset() {
    int was = g_initialised ? 1 : 0;
    // The tables stay as they are until the next call that runs ensure_init.
    g_initialised = false;
    return was;
}

void PRINT_printf(int channel, const char* format, ...) {
    ensure_init();
    // Tested before formatting, so a disabled channel costs no formatting work.
    if (channel < 0 || channel >= PRINT_MAXCHANNELS || !(g_channels[channel].flags & PRINT_ENABLED)) return;
    char text[PRINT_TEXTSIZE];
    text[0] = 0;
    if (format) {
        va_list ap;
        va_start(ap, format);
        // This is the C library's formatter, so %f takes a double here, unlike the 16.16 word in
        // PRINT_vformatn.
        vsnprintf(text, sizeof text, format, ap); // long texts are cut
        va_end(ap);
    }
    for (auto& d : g_devices)
        if ((d.flags & PRINT_ENABLED) && d.output) d.output(channel, text);
}

void PRINT_enabledevice(int slot, int on) {
    ensure_init();
    if (slot < 0 || slot >= PRINT_MAXDEVICES || !g_devices[slot].output) return;
    // Only bit 0 of on counts. The environment is applied after it, so with PRINT_DEVICE=console a
    // call to disable slot 1 leaves it enabled.
    g_devices[slot].flags = (g_devices[slot].flags & ~PRINT_ENABLED) | (uint32_t(on) & 1);
    apply_env(true);
}

void PRINT_enablechannel(int channel, int on) {
    ensure_init();
    set_channel_bits(channel, on != 0);
    apply_env(false);
}

int PRINT_isdeviceenabled(int slot) {
    ensure_init();
    if (slot < 0 || slot >= PRINT_MAXDEVICES) return 0;
    return g_devices[slot].flags & PRINT_ENABLED;
}

int PRINT_ischannelenabled(int channel) {
    ensure_init();
    if (channel < 0 || channel >= PRINT_MAXCHANNELS) return 0;
    return g_channels[channel].flags & PRINT_ENABLED;
}

void PRINT_setdevice(int slot, const char* name, PRINT_OUTPUT output) {
    ensure_init();
    if (slot < 0 || slot >= PRINT_MAXDEVICES) return;
    // The pointer is stored, not the text, so the name must outlive its use in the table. The
    // enabled bit is kept, and the environment can now match the new name.
    g_devices[slot].name = name;
    g_devices[slot].output = output;
    apply_env(true);
}

void PRINT_setchannel(int slot, const char* name) {
    ensure_init();
    if (slot < 0 || slot >= PRINT_MAXCHANNELS) return;
    // Flags are kept, so a name given to a slot past the built-in ones does not make it part of
    // the "real" group.
    g_channels[slot].name = name;
    apply_env(false);
}

int PRINT_calldevice(int slot, int channel, const char* text) {
    ensure_init();
    if (slot < 0 || slot >= PRINT_MAXDEVICES || !g_devices[slot].output) return 0;
    g_devices[slot].output(channel, text);
    return 1;
}

char* PRINT_vformatn(char* dest, size_t size, const char* format, va_list ap) {
    if (!dest || size == 0) return dest;
    // One byte is held back for the NUL, which is therefore written even when the text is cut.
    Sink out{dest, size - 1};
    const char* f = format ? format : "";
    va_list args;
    // Arguments are taken from a copy, so the caller's list does not advance.
    va_copy(args, ap);
    while (*f) {
        if (*f != '%') {
            out.put(*f++);
            continue;
        }
        ++f;
        char sign = 0;
        bool left = false, zero = false, alt = false;
        int width = 0, prec = -1;
        // Flags, width and precision in any order, until the conversion letter.
        for (;;) {
            char c = *f;
            if (c == ' ') {
                if (!sign) sign = ' ';
            } else if (c == '+') {
                sign = '+';
            } else if (c == '-') {
                left = true;
            } else if (c == '0') {
                zero = true;
            } else if (c == '#') {
                alt = true;
            } else if (c == '*') {
                width = va_arg(args, int);
                if (width < 0) {
                    width = width == INT_MIN ? INT_MAX : -width;
                    left = true;
                }
            } else if (c >= '1' && c <= '9') {
                // read_number already stands past the digits, so the shared ++f below must be
                // skipped. A leading 0 never gets here: "%08d" sets the zero flag, then reads
                // width 8.
                width = read_number(f);
                continue;
            } else if (c == '.') {
                ++f;
                if (*f == '*') {
                    prec = va_arg(args, int);
                    ++f;
                } else {
                    prec = read_number(f);
                }
                if (prec < 0) prec = -1;
                // A dot without digits means precision 0, and a negative one from '*' means none.
                continue;
            } else if (c == 'h' || c == 'l') {
            } else {
                break;
            }
            ++f;
        }
        const char conv = *f;
        // A format that ends inside a conversion stops here and prints nothing for it.
        if (!conv) break;
        ++f;

        char buf[96];
        const char* text = buf;
        size_t len = 0;
        const char* prefix = nullptr;
        bool number = true;
        switch (conv) {
        case 'd':
        case 'i':
        case 'D': {
            int32_t v = va_arg(args, int32_t);
            uint32_t m = uint32_t(v);
            if (v < 0) {
                sign = '-';
                // Negating in unsigned arithmetic also works for INT32_MIN, whose magnitude
                // 2147483648 does not fit an int32_t.
                m = 0u - m;
            }
            if (!(m == 0 && prec == 0)) len = to_digits(buf, m, 10, false);
            break;
        }
        case 'u':
        case 'U':
        case 'o':
        case 'O':
        case 'x':
        case 'X':
        case 'b': {
            sign = 0;
            uint32_t v = va_arg(args, uint32_t);
            unsigned base = (conv == 'u' || conv == 'U')   ? 10
                            : (conv == 'o' || conv == 'O') ? 8
                            : conv == 'b'                  ? 2
                                                           : 16;
            // Digits start at buf + 1 so that '#' can put an octal 0 in front without moving them.
            if (!(v == 0 && prec == 0)) len = to_digits(buf + 1, v, base, conv == 'X');
            text = buf + 1;
            if (base == 8 && alt && (len == 0 || text[0] != '0')) {
                buf[0] = '0';
                text = buf;
                ++len;
            }
            if (base == 16 && alt && v != 0) prefix = conv == 'X' ? "0X" : "0x";
            break;
        }
        case 'p': {
            sign = 0;
            uintptr_t v = reinterpret_cast<uintptr_t>(va_arg(args, void*));
            if (!(v == 0 && prec == 0)) len = to_digits(buf, v, 16, false);
            break;
        }
        case 'f': {
            int32_t v = va_arg(args, int32_t);
            uint32_t m = uint32_t(v);
            if (v < 0) {
                sign = '-';
                m = 0u - m;
            }
            len = to_digits(buf, m >> 16, 10, false);
            uint32_t frac = m & 0xFFFF;
            if (!(frac == 0 && prec <= 0)) {
                buf[len++] = '.';
                // Each step multiplies the fraction by 10 and takes the bits above 16 as the next
                // digit, at most five, stopping when nothing remains. 0x00018000 prints 1.5.
                // Digits are cut, not rounded: 0x00005555 prints 0.33332.
                int max = prec >= 0 && prec < 5 ? prec : 5;
                for (int i = 0; i < max; ++i) {
                    frac *= 10;
                    int digit = int(frac >> 16);
                    frac &= 0xFFFF;
                    if (digit == 0 && frac == 0) break;
                    buf[len++] = char('0' + digit);
                    if (frac == 0) break;
                }
            }
            break;
        }
        case 'c': {
            sign = 0;
            number = false;
            uint32_t w = va_arg(args, uint32_t);
            // With a precision the lowest bytes are printed, highest first, zero bytes included;
            // without one, zero bytes are skipped, so 0x00004142 prints "AB".
            if (prec >= 0) {
                int n = prec < 4 ? prec : 4;
                for (int i = n - 1; i >= 0; --i) buf[len++] = char(w >> (8 * i));
            } else {
                for (int i = 3; i >= 0; --i)
                    if (char c = char(w >> (8 * i))) buf[len++] = c;
            }
            break;
        }
        case 's': {
            sign = 0;
            number = false;
            const char* s = va_arg(args, const char*);
            if (!s) s = "null";
            text = s;
            // With a precision the string needs no NUL within that many characters.
            len = prec >= 0 ? strnlen(s, size_t(prec)) : std::strlen(s);
            break;
        }
        default:
            // An unknown letter prints itself and takes no argument, which is also how "%%" gives
            // "%".
            out.put(conv);
            continue;
        }
        if (number && prec >= 0) zero = false;

        // total counts the sign and the prefix; the precision is a minimum for it.
        const long total = long(len) + (sign ? 1 : 0) + (prefix ? 2 : 0);
        // For "%6.4d" and -42, total is 3, content 4 and pad 2: two spaces, the sign, one zero and
        // the digits give "  -042".
        const long content = total > prec ? total : prec;
        const long pad = width > content ? width - content : 0;
        if (!left && !zero) out.repeat(' ', pad);
        if (sign) out.put(sign);
        if (prefix) out.write(prefix, 2);
        // Zero padding goes after the sign and prefix, so "%#08x" of 0x1f gives "0x00001f".
        if (zero && !left) out.repeat('0', pad);
        if (total < prec) out.repeat('0', prec - total);
        out.write(text, len);
        if (left) out.repeat(' ', pad);
    }
    va_end(args);
    *out.p = 0;
    return out.p;
}

char* PRINT_vformat(char* dest, const char* format, va_list ap) {
    // SIZE_MAX stands for no limit, so dest must be large enough for the whole result.
    return PRINT_vformatn(dest, SIZE_MAX, format, ap);
}

char* PRINT_format(char* dest, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    char* end = PRINT_vformatn(dest, SIZE_MAX, format, ap);
    va_end(ap);
    return end;
}

char* PRINT_formatn(char* dest, size_t size, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    char* end = PRINT_vformatn(dest, size, format, ap);
    va_end(ap);
    return end;
}
