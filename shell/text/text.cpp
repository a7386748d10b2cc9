/*
 * Loads text banks into a table indexed by language and slot, hands out pointers to the strings
 * inside them, and upper-cases names for display. A load resolves a game file, reads it whole, has
 * TXT_CheckBank count its strings and keeps the block. Loading, freeing and lookup pick their row
 * by the language setting at the moment of the call, so a bank is reached only while the language
 * it was loaded under is current.
 */
#include "shell/text/text.h"

#include "shell/gamefile/gamefile.h"
#include "shell/settings/settings.h"
#include "sys/fileload/fileload.h"
#include "sys/mem/mem.h"
#include "platform/fs/fs.h"

#include <cstdio>
#include <cstring>
#include <string>

const char TXT_PLACEHOLDER[] = "UNLOADED! TEXT!";

namespace {

struct Bank {
    uint8_t* data;
    int count;
};

Bank g_banks[TXT_LANGUAGES][TXT_SLOTS];

// A setting outside 0 to 5 falls back to language 0, so the result can index g_banks directly.
int language() {
    int l = gGameSettings.language;
    return l >= 0 && l < TXT_LANGUAGES ? l : 0;
}

uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool capital(char c) {
    return c >= 'A' && c <= 'Z';
}

// A bank that cannot be used is named once a run, by the path the program
// opened: the screens load their banks again at every visit.
void report_bank(const char* path, const char* what) {
    std::string native;
    if (!plat::first_report("text bank", path, &native)) return;
    std::fprintf(stderr, "TXT_LoadBank - text bank %s %s; its slot stays empty\n", native.c_str(), what);
}

} // namespace

int TXT_LoadBank(int slot, int file) {
    if (slot < 0 || slot >= TXT_SLOTS || file < 0 || file >= TXT_BANKFILES) return -1;
    // The old bank goes first: pointers that TXT_Get gave out for this slot end here, and each
    // failure below leaves the slot empty.
    TXT_FreeBank(slot);
    int size = 0;
    char path[GAMEFILE_PATHSIZE];
    int where = GAMEFILE_ResolvePath(path, sizeof path, TXT_FIRSTROW + file);
    if (where < 0) return 0;
    void* data = FILE_tryloadwithsize(path, &size, 0);
    if (!data) {
        report_bank(path, FILE_exists(path) ? "cannot be read" : "is missing");
        return 0;
    }
    // The check puts each offset between the table's end and the file's last byte, which is zero.
    // TXT_Get relies on this and tests only the string number.
    int count = TXT_CheckBank(data, size_t(size));
    if (count < 0) {
        report_bank(path, "is damaged");
        MEM_free(data);
        return 0;
    }
    // The slot now owns the block; TXT_FreeBank gives it back.
    g_banks[language()][slot] = Bank{static_cast<uint8_t*>(data), count};
    return 0;
}

void TXT_FreeBank(int slot) {
    if (slot < 0 || slot >= TXT_SLOTS) return;
    Bank& b = g_banks[language()][slot];
    if (b.data) MEM_free(b.data);
    b = Bank{nullptr, 0};
}

void TXT_FreeAll() {
    for (int s = 0; s < TXT_SLOTS; ++s) TXT_FreeBank(s);
}

const char* TXT_Get(int slot, int n) {
    if (slot < 0 || slot >= TXT_SLOTS) return TXT_PLACEHOLDER;
    const Bank& b = g_banks[language()][slot];
    if (!b.data || n < 0 || n >= b.count) return TXT_PLACEHOLDER;
    return reinterpret_cast<const char*>(b.data + get32(b.data + 4 * size_t(n)));
}

int TXT_Count(int slot) {
    if (slot < 0 || slot >= TXT_SLOTS) return 0;
    return g_banks[language()][slot].count;
}

char TXT_UpperChar(char ch) {
    // Plain char may be signed, and codes from 128 up would then compare as negative.
    unsigned c = (unsigned char)ch;
    if (c >= 97 && c <= 122) return char(c - 32);
    if (c < 128) return ch;
    if (language() == 5) {
        // Central European code page.
        if (c == 154 || (c >= 156 && c <= 159) || c == 186 || c == 191) return char(c - 16);
        if ((c >= 224 && c <= 246) || (c >= 248 && c <= 254)) return char(c - 32);
        return ch;
    }
    // Western code page, accents folded.
    switch (c) {
    case 128: return 'C';
    case 224:
    case 226: return 'A';
    case 228: return char(196);
    case 229: return char(197);
    case 231: return char(199);
    case 232:
    case 233:
    case 234:
    case 235: return 'E';
    case 238:
    case 239: return 'I';
    case 244: return 'O';
    case 246: return char(214);
    case 249:
    case 251: return 'U';
    case 252: return char(220);
    default: return ch;
    }
}

// Works in place. "MacDonald" becomes "MacDONALD", while "Mace" has no capital after the prefix
// and becomes "MACE".
void TXT_UpperName(char* t) {
    if (!t) return;
    bool start = true;
    while (*t) {
        if (start) {
            start = false;
            size_t keep = 0;
            if (std::strncmp(t, "Mac", 3) == 0 && capital(t[3]))
                keep = 3;
            else if ((std::strncmp(t, "Mc", 2) == 0 || std::strncmp(t, "Le", 2) == 0 ||
                      std::strncmp(t, "La", 2) == 0) &&
                     capital(t[2]))
                keep = 2;
            t += keep; // the prefix stays as written; the walk goes on at the capital
            if (keep) continue;
        }
        if (*t == ' ') {
            start = true;
            ++t;
            if (!*t) return;
            continue;
        }
        *t = TXT_UpperChar(*t);
        ++t;
    }
}

void TXT_CopyUpperName(char* destination, const char* source) {
    if (!destination || !source) return;
    // memmove allows the two buffers to overlap or be the same.
    std::memmove(destination, source, std::strlen(source) + 1);
    TXT_UpperName(destination);
}

void TXT_CopyUpperNameN(char* destination, size_t size, const char* source) {
    if (!destination || !source || size == 0) return;
    size_t n = std::strlen(source);
    if (n >= size) n = size - 1;
    std::memmove(destination, source, n);
    destination[n] = 0;
    // The prefix test sees the cut copy: "MacDonald" cut to size 4 is "Mac" and becomes "MAC".
    TXT_UpperName(destination);
}
