/*
 * Reads sectioned key and value text from a private copy. DAFI_Create only records where each
 * section's name and body start; a section's keys are cut when DAFI_SelectSection first picks it,
 * then kept, because cutting writes zeros over the separators. Lookups work on the selected
 * section alone, so a selection must come first. The strings handed out point into the copy and
 * last until DAFI_Destroy.
 */
#include "frontend/data/dafi.h"

#include "sys/mem/mem.h"

#include <cstdio>
#include <cstring>

// The pointers refer to the text owned by the DafiFile; the list owns no strings.
struct DafiKeyList {
    int32_t count;
    char* keys[DAFI_MAXKEYS];
    char* values[DAFI_MAXKEYS];
};

namespace {

bool blank(char c) {
    return c == ' ' || c == '\t';
}
bool line_end(char c) {
    return c == '\r' || c == '\n';
}

void misuse(const char* what) {
    std::fprintf(stderr, "DAFI - %s\n", what);
}

// Cuts one section's key lines, from its body to the next line that starts
// with "[" or the end of the text. The next line is always found before a
// value's end is overwritten, so texts whose lines end in a bare LF read as
// CR LF ones do.
void cut_section(DafiFile* d, char* p, DafiKeyList* list) {
    list->count = 0;
    char* const end = d->textEnd;
    // A section whose header is followed directly by another header stops here at once, with an
    // empty list.
    while (p && p < end && *p != '[' && list->count < DAFI_MAXKEYS) {
        char* key = p;
        char* q = p;
        while (q < end && *q != '=' && *q && !line_end(*q)) ++q;
        if (q < end && line_end(*q)) {
            // A line without "=": no key; the section goes on after it.
            p = DAFI_NextLine(q, end);
            continue;
        }
        char* value;
        char* next;
        if (q >= end) {
            // The last line without "=": its value is empty.
            value = end;
            next = nullptr;
        } else {
            *q = 0;
            value = q + 1;
            // The value ends at ";" as well, so "a = 5 ; note" gives "5" once trimmed. The search
            // for the next line starts from there and passes over the remark.
            char* v = value;
            while (v < end && *v != ';' && *v && !line_end(*v)) ++v;
            next = v < end ? DAFI_NextLine(v, end) : nullptr;
            if (v < end) *v = 0;
        }
        list->keys[list->count] = DAFI_Trim(key);
        list->values[list->count] = DAFI_Trim(value);
        ++list->count;
        p = next;
    }
}

} // namespace

// Runs of line ends and blanks are skipped together, so empty lines vanish and an indented line is
// returned at its first visible character.
char* DAFI_NextLine(char* p, const char* textEnd) {
    if (!p) {
        misuse("p != NULL");
        return nullptr;
    }
    if (p >= textEnd) return nullptr;
    while (p < textEnd && !line_end(*p)) ++p;
    if (p >= textEnd) return nullptr;
    while (p < textEnd && (line_end(*p) || blank(*p))) ++p;
    return p < textEnd ? p : nullptr;
}

// The trailing end is cut first, so a text of blanks alone becomes empty and the second loop stops
// at its zero. The result may lie past the start of the argument.
char* DAFI_Trim(char* text) {
    size_t n = std::strlen(text);
    while (n > 0 && blank(text[n - 1])) text[--n] = 0;
    while (blank(*text)) ++text;
    return text;
}

DafiFile* DAFI_Create(const char* text, int length) {
    if (!text || length < 0) return nullptr;
    auto* d = static_cast<DafiFile*>(MEM_malloc(sizeof(DafiFile)));
    if (!d) return nullptr;
    char* copy = static_cast<char*>(MEM_malloc(size_t(length) + 1));
    if (!copy) {
        MEM_mfree(d);
        return nullptr;
    }
    // A null entry in cut marks a section whose keys have not been cut yet.
    std::memset(d, 0, sizeof *d);
    std::memcpy(copy, text, size_t(length));
    copy[length] = 0;
    d->text = copy;
    d->textEnd = copy + length;
    char* p = length > 0 ? copy : nullptr;
    while (p && d->sectionCount < DAFI_MAXSECTIONS) {
        if (*p == '[') {
            char* name = p + 1;
            char* q = name;
            while (q < d->textEnd && *q != ']' && *q && !line_end(*q)) ++q;
            if (q < d->textEnd && *q == ']') {
                *q = 0;
                // The body is the next line even when that is another header. Only the "]" of a
                // header is overwritten; its "[" stays, and cut_section relies on it to see where
                // a section ends.
                d->sectionBodies[d->sectionCount] = DAFI_NextLine(q, d->textEnd);
                d->sectionNames[d->sectionCount] = DAFI_Trim(name);
                p = d->sectionBodies[d->sectionCount];
                ++d->sectionCount;
                continue;
            }
            // No "]": no section; the line is passed over.
            p = q;
        }
        p = DAFI_NextLine(p, d->textEnd);
    }
    // Zero would already name the first section.
    d->sectionIndex = -1;
    return d;
}

void DAFI_Destroy(DafiFile* d) {
    if (!d) {
        misuse("d != NULL");
        return;
    }
    for (DafiKeyList* list : d->cut)
        if (list) MEM_mfree(list);
    MEM_mfree(d->text);
    MEM_mfree(d);
}

int DAFI_SectionCount(const DafiFile* d) {
    if (!d) {
        misuse("d != NULL");
        return 0;
    }
    return d->sectionCount;
}

int DAFI_SelectSection(DafiFile* d, int sectionIndex) {
    if (!d) {
        misuse("d != NULL");
        return -1;
    }
    if (sectionIndex < 0 || sectionIndex > d->sectionCount) {
        misuse("sectionIndex >= 0 && sectionIndex <= d->sectionCount");
        return -1;
    }
    d->sectionIndex = sectionIndex;
    d->keyCount = 0;
    // Returns before cut is indexed: with 500 sections, entry 500 would lie past the array.
    if (sectionIndex == d->sectionCount) return 0;
    // A reference, so the new list is stored in the DafiFile, which frees it in DAFI_Destroy.
    DafiKeyList*& list = d->cut[sectionIndex];
    if (!list) {
        list = static_cast<DafiKeyList*>(MEM_malloc(sizeof(DafiKeyList)));
        // The entry stays null, so a later selection tries again.
        if (!list) return 0; // out of memory: an empty key list
        cut_section(d, d->sectionBodies[sectionIndex], list);
    }
    d->keyCount = list->count;
    std::memcpy(d->keys, list->keys, sizeof(char*) * size_t(list->count));
    std::memcpy(d->values, list->values, sizeof(char*) * size_t(list->count));
    return 0;
}

// The comparison is case-sensitive, and the first of several equal keys wins.
int DAFI_FindKey(const DafiFile* d, const char* key) {
    if (!d) {
        misuse("d != NULL");
        return -1;
    }
    if (!key || d->sectionIndex < 0) return -1;
    for (int n = 0; n < d->keyCount; ++n)
        if (std::strcmp(d->keys[n], key) == 0) return n;
    return -1;
}

const char* DAFI_GetValueAt(const DafiFile* d, int keyIndex) {
    if (!d) {
        misuse("d != NULL");
        return nullptr;
    }
    if (d->sectionIndex < 0) {
        misuse("d->sectionIndex >= 0");
        return nullptr;
    }
    if (keyIndex < 0 || keyIndex >= d->keyCount) {
        misuse("keyIndex >= 0 && keyIndex < d->keyCount");
        return nullptr;
    }
    return d->values[keyIndex];
}

// A missing key gives null without a message, since DAFI_GetValueAt is called only with an index
// that was found.
const char* DAFI_GetValue(const DafiFile* d, const char* key) {
    int n = DAFI_FindKey(d, key);
    return n < 0 ? nullptr : DAFI_GetValueAt(d, n);
}
