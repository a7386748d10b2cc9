/*
 * Looks up English texts in a built-in table and returns them in the single-byte code page of
 * languages 1 to 5. A lookup tries the text with its context, then the text alone, then, for
 * capitals, a match that ignores case. The table stays in UTF-8 and is converted at each lookup; a
 * missing text comes back in English, but one that cannot be converted ends the program.
 */
#include "tools/mkdata/lib/translate.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <map>
#include <mutex>

namespace mkdata {

namespace {

// English, then Swedish, German, Finnish, French and Czech (UTF-8).
struct Entry {
    const char* en;
    // Indexed by language - 1, since language 0 is the English key itself.
    const char* t[5];
};

#include "tools/mkdata/lib/translations.inc"

// UTF-8 to the language's code page; false when a character has no place in it.
bool to_code_page(const char* utf8, int language, std::string& out) {
    iconv_t cd = iconv_open(language == 5 ? "CP1250" : "CP1252", "UTF-8");
    if (cd == iconv_t(-1)) return false;
    std::string in(utf8);
    // Each character takes at least one byte in UTF-8 and one in the code page, so this cannot
    // overflow; the extra byte keeps the buffer non-empty for empty input.
    out.assign(in.size() * 2 + 1, '\0');
    char* ip = in.data();
    char* op = out.data();
    size_t il = in.size(), ol = out.size();
    const bool ok = iconv(cd, &ip, &il, &op, &ol) != size_t(-1) && il == 0;
    iconv_close(cd);
    // ol is the space left over: "é" is 2 bytes in, the buffer is 5, 4 stay unused and 1 is kept.
    out.resize(out.size() - ol);
    return ok;
}

// Upper case in the code page: the accented small letters of both pages
// (0xE0-0xFE but the division sign) and the few small letters below them.
char upper_cp(unsigned char c, int language) {
    if (c >= 'a' && c <= 'z') return char(c - 32);
    // For example 0xE9 becomes 0xC9. 0xFF is left out because subtracting 32 would give 0xDF,
    // which is ß in both pages.
    if (c >= 0xE0 && c != 0xF7 && c != 0xFF) return char(c - 32);
    if (c == 0x9A || c == 0x9C || c == 0x9E) return char(c - 16); // š œ/ś ž
    if (language == 5) {
        if (c == 0x9D || c == 0x9F) return char(c - 16); // ť ź
        if (c == 0xB3) return char(0xA3);                // ł
        if (c == 0xB9) return char(0xA5);                // ą
        if (c == 0xBE) return char(0xBC);                // ľ
        if (c == 0xBF) return char(0xAF);                // ż
    } else if (c == 0xFF) {
        return char(0x9F); // ÿ
    }
    return char(c);
}

std::string lower_ascii(const char* s) {
    std::string out(s);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Needs at least one capital, so digits or punctuation alone do not count.
bool all_upper(const char* s) {
    bool letter = false;
    for (; *s; ++s) {
        if (std::islower(static_cast<unsigned char>(*s))) return false;
        if (std::isupper(static_cast<unsigned char>(*s))) letter = true;
    }
    return letter;
}

struct Tables {
    std::map<std::string, const Entry*> exact, folded;
};

const Tables& tables() {
    static const Tables t = [] {
        Tables m;
        for (const Entry& e : kEntries) {
            m.exact.emplace(e.en, &e);
            // emplace keeps the first entry, so of keys that differ only in case the earlier one
            // in the table wins.
            m.folded.emplace(lower_ascii(e.en), &e);
        }
        return m;
    }();
    return t;
}

std::string code_page(const char* utf8, int language) {
    std::string out;
    if (!to_code_page(utf8, language, out)) {
        std::fprintf(stderr, "mkdata: \"%s\" does not fit the code page of language %d\n", utf8, language);
        std::exit(1);
    }
    return out;
}

} // namespace

std::string translate(const char* english, int language, const char* context) {
    if (language < 1 || language > 5) return english;
    const Tables& m = tables();
    if (context)
        if (auto it = m.exact.find(std::string(context) + ":" + english); it != m.exact.end())
            return code_page(it->second->t[language - 1], language);
    if (auto it = m.exact.find(english); it != m.exact.end()) return code_page(it->second->t[language - 1], language);
    if (all_upper(english))
        if (auto it = m.folded.find(lower_ascii(english)); it != m.folded.end()) {
            std::string s = code_page(it->second->t[language - 1], language);
            // Capitals are made after the conversion, because upper_cp works on one byte per
            // character.
            for (char& c : s) c = upper_cp(static_cast<unsigned char>(c), language);
            return s;
        }
    return english;
}

// Knows nothing of contexts: a text stored only under a "context:" key is reported as missing.
bool has_translation(const char* english) {
    const Tables& m = tables();
    return m.exact.count(english) || (all_upper(english) && m.folded.count(lower_ascii(english)));
}

// Counts pairs of entry and language, so one entry can add up to five. It calls to_code_page
// directly so that a failure is counted and does not end the program.
int untranslatable_entries() {
    int bad = 0;
    std::string out;
    for (const Entry& e : kEntries)
        for (int l = 1; l <= 5; ++l)
            if (!to_code_page(e.t[l - 1], l, out)) ++bad;
    return bad;
}

std::vector<std::string> translated_texts() {
    std::vector<std::string> out;
    for (const Entry& e : kEntries) out.push_back(e.en);
    return out;
}

} // namespace mkdata
