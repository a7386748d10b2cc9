/*
 * Walks a zero-terminated layout text in place and answers questions about one section at a time.
 * Two globals hold the current section: a select call sets both, and the value getters search
 * between them, so a section has to be selected first and the last selection counts for all
 * callers. PARSE_BuildSectionLUT selects each section in turn to note its name and offset;
 * PARSE_SelectSection then jumps there by name. The text is not copied, so it must outlive both
 * the table and the current section.
 */
#include "frontend/data/parse.h"

#include "sys/mem/mem.h"

#include <climits>
#include <cstdio>
#include <cstring>

const char* PARSE_CurrentSectionPos = nullptr;
const char* PARSE_CurrentSectionEnd = nullptr;

namespace {

bool blank(char c) {
    return c == ' ' || c == '\t';
}
bool line_end(char c) {
    return c == '\r' || c == '\n';
}

void misuse(const char* what) {
    std::fprintf(stderr, "PARSE - %s\n", what);
}

// The search limit of the current section: its end, or the end of the text.
const char* limit_of(const char* from) {
    return PARSE_CurrentSectionEnd ? PARSE_CurrentSectionEnd : from + std::strlen(from);
}

void make_current(const char* body) {
    PARSE_CurrentSectionPos = body;
    PARSE_CurrentSectionEnd = body ? PARSE_FindSectionEnd(body) : nullptr;
}

// The key's "=" token after p: where the value starts, or null.
const char* after_equals(const char* p, const char* limit, const char** stop) {
    char token[PARSE_MAXTOKEN + 1];
    int n = PARSE_ReadToken(p, limit, token, stop);
    return n == 1 && token[0] == '=' ? *stop : nullptr;
}

} // namespace

bool PARSE_EndOfText(const char* p) {
    return !p || *p == 0;
}

const char* PARSE_SkipBlanks(const char* p) {
    while (p && blank(*p)) ++p;
    return p;
}

// A run of line ends counts as one, so CR LF and empty lines never come back as lines of their
// own.
const char* PARSE_NextLine(const char* p) {
    if (!p) return nullptr;
    while (*p && !line_end(*p)) ++p;
    if (!*p) return nullptr;
    while (line_end(*p)) ++p;
    return *p ? p : nullptr;
}

// Only a "[" in a line's first column makes a header; an indented one is ordinary text.
int PARSE_CountSections(const char* text) {
    int n = 0;
    for (const char* p = text; p; p = PARSE_NextLine(p))
        if (*p == '[') ++n;
    return n;
}

const char* PARSE_FindSection(const char* text, int n, const char** header) {
    if (n < 0) return nullptr;
    int at = 0;
    for (const char* p = text; p; p = PARSE_NextLine(p)) {
        if (*p != '[') continue;
        if (at++ == n) {
            if (header) *header = p + 1;
            const char* body = PARSE_NextLine(p);
            // A last header with nothing after it has an empty body at the end.
            return body ? body : p + std::strlen(p);
        }
    }
    return nullptr;
}

// The end lies after the next header's line, not before it, so an empty section, whose body is
// already that header, still gets a range. Null means no header follows; limit_of then goes to the
// end of the text.
const char* PARSE_FindSectionEnd(const char* p) {
    if (!p) return nullptr;
    for (const char* q = p; q; q = PARSE_NextLine(q))
        if (*q == '[') {
            const char* after = PARSE_NextLine(q);
            return after ? after : q + std::strlen(q);
        }
    return nullptr;
}

// "x=12" reads as "x", "=" and "12", with lengths 1, 1 and 2. Quotes mean nothing here, so a
// quoted text with blanks would fall apart; PARSE_GetString therefore takes its value from the
// text directly.
int PARSE_ReadToken(const char* p, const char* limit, char* out, const char** next) {
    p = PARSE_SkipBlanks(p);
    *next = p;
    if (!p || p >= limit || *p == 0 || line_end(*p)) {
        // Line ends between tokens are passed over.
        while (p && p < limit && line_end(*p)) p = PARSE_SkipBlanks(p + 1);
        *next = p;
        if (!p || p >= limit || *p == 0) return -1;
    }
    if (*p == '=') {
        out[0] = '=', out[1] = 0;
        *next = p + 1;
        return 1;
    }
    int n = 0;
    while (p < limit && *p && !blank(*p) && !line_end(*p) && *p != '=') {
        if (n < PARSE_MAXTOKEN) out[n++] = *p;
        ++p;
    }
    out[n] = 0;
    *next = p;
    return n;
}

const char* PARSE_FindKey(const char* p, const char* key, const char* limit) {
    size_t n = std::strlen(key);
    if (!p || n == 0) return nullptr;
    for (; p < limit && *p; ++p) {
        // One character must remain before the limit after the key, as the test below looks at it.
        // That test keeps "name" from matching the start of "names".
        if (*p != key[0] || size_t(limit - p) <= n || std::strncmp(p, key, n) != 0) continue;
        char after = p[n];
        if (blank(after) || line_end(after) || after == '=') return p + n;
    }
    return nullptr;
}

int PARSE_BuildSectionLUT(const char* text, ParseTable* table) {
    if (!text || !table) {
        misuse("text != NULL && ppSectionLUT != NULL");
        return -1;
    }
    if (table->sections) {
        misuse("*ppSectionLUT == NULL");
        return -1;
    }
    table->text = text;
    table->count = PARSE_CountSections(text);
    if (table->count == 0) return 0;
    auto* s = static_cast<ParseSection*>(MEM_alloc("PARSE", int(sizeof(ParseSection)) * table->count, 0));
    if (!s) {
        table->count = 0;
        return -1;
    }
    // PARSE_GetString leaves its output alone when a section has no quoted name, so the zeros give
    // such an entry an empty name.
    std::memset(s, 0, sizeof(ParseSection) * size_t(table->count));
    for (int n = 0; n < table->count; ++n) {
        // This call must come first: it makes section n current, which the next two lines read.
        PARSE_SelectSectionByIndex(text, n, s[n].header, PARSE_NAMESIZE);
        PARSE_GetString(text, "name", s[n].name, PARSE_NAMESIZE);
        s[n].position = int32_t(PARSE_CurrentSectionPos - text);
    }
    table->sections = s;
    return table->count;
}

void PARSE_FreeSectionLUT(ParseTable* table) {
    if (!table || !table->sections) {
        misuse("pSectionLUT != NULL");
        return;
    }
    MEM_free(table->sections);
    table->sections = nullptr;
    table->count = 0;
    // The current section points into the text, which the caller may free next, as LAYOUT_Free
    // does.
    make_current(nullptr);
}

int PARSE_SelectSection(const ParseTable* table, const char* name) {
    // The first of equal names wins. Table names were cut at 19 characters, so a longer name is
    // not found.
    if (table && table->sections && name)
        for (int n = 0; n < table->count; ++n)
            if (std::strcmp(table->sections[n].name, name) == 0) {
                make_current(table->text + table->sections[n].position);
                return 1;
            }
    // Cleared so that a getter called after a miss finds nothing rather than the previous object's
    // values.
    make_current(nullptr);
    std::printf("PARSE: cannot find object %s\n", name ? name : "");
    return 0;
}

int PARSE_SelectSectionByIndex(const char* text, int n, char* out, int max) {
    if (!text || !out || max < 1) {
        misuse("text != NULL && out != NULL && max >= 1");
        return 0;
    }
    const char* header = nullptr;
    const char* body = PARSE_FindSection(text, n, &header);
    if (!body) {
        make_current(nullptr);
        return 0;
    }
    make_current(body);
    int len = 0;
    for (const char* p = header; *p && *p != ']' && !blank(*p) && !line_end(*p); ++p)
        if (len < max - 1) out[len++] = *p;
    out[len] = 0;
    return 1;
}

// The value of the next "key =" in the current section from *p on: its
// position after the "=", or null when no such key is left. *p moves past
// the key found, so the caller can go on searching from there.
const char* next_value(const char** p, const char* key, const char* limit) {
    while ((*p = PARSE_FindKey(*p, key, limit))) {
        const char* stop = *p;
        // A key followed by something other than "=" is no match: *p moves past that token and the
        // search goes on.
        const char* at = after_equals(*p, limit, &stop);
        *p = stop;
        if (at) return at;
    }
    return nullptr;
}

void PARSE_GetInt(const char* text, const char* key, int* value) {
    if (!text || !key || !value) {
        misuse("text != NULL && key != NULL && value != NULL");
        return;
    }
    const char* p = PARSE_CurrentSectionPos;
    if (!p) return;
    const char* limit = limit_of(p);
    if (const char* at = next_value(&p, key, limit)) {
        const char* stop = at;
        char token[PARSE_MAXTOKEN + 1];
        if (PARSE_ReadToken(at, limit, token, &stop) < 0) return;
        const char* t = token;
        bool negative = *t == '-';
        if (*t == '-' || *t == '+') ++t;
        long long v = 0;
        // Adding stops once v is past INT_MAX, so it stays within 64 bits: 99999999999 halts at
        // 9999999999 and is then cut to 2147483647. A token with no digits gives 0.
        for (; *t >= '0' && *t <= '9'; ++t)
            if (v <= INT_MAX) v = v * 10 + (*t - '0');
        if (v > INT_MAX) v = INT_MAX;
        *value = int(negative ? -v : v);
        return;
    }
}

void PARSE_GetString(const char* text, const char* key, char* out, int max) {
    if (!text || !key || !out || max < 1) {
        misuse("text != NULL && key != NULL && out != NULL && max >= 1");
        return;
    }
    const char* p = PARSE_CurrentSectionPos;
    if (!p) return;
    const char* limit = limit_of(p);
    // A "key =" whose value does not open with a quote is passed over, and the next one in the
    // section is tried.
    for (const char* at; (at = next_value(&p, key, limit));) {
        at = PARSE_SkipBlanks(at);
        if (at >= limit || *at != '"') {
            p = at;
            continue;
        }
        // A value longer than the field is cut at the field.
        const char* q = at + 1;
        while (*q && *q != '"') ++q;
        if (!*q) return; // no closing quote before the end of the text
        int n = int(q - (at + 1));
        if (n > max - 1) n = max - 1;
        std::memcpy(out, at + 1, size_t(n));
        out[n] = 0;
        return;
    }
}
