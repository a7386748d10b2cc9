// The section parser of layout files in the PARSE dialect: "[SectionN]"
// headers, each section's keys found by name within its body, "=" a token
// of its own, integers and double-quoted strings. The text is zero-terminated.
#pragma once
#include <cstdint>

constexpr int PARSE_NAMESIZE = 20;  // a table field: 19 characters and a zero
constexpr int PARSE_MAXTOKEN = 258; // characters of a token

// One entry a section, in file order (44 bytes).
struct ParseSection {
    char header[PARSE_NAMESIZE];
    char name[PARSE_NAMESIZE];
    int32_t position; // the section's first body line, as an offset into the text
};
static_assert(sizeof(ParseSection) == 44);

struct ParseTable {
    const char* text;
    int32_t count;
    ParseSection* sections; // a block named "PARSE"
};

// The current section: a search range in the text (null: none).
extern const char* PARSE_CurrentSectionPos;
extern const char* PARSE_CurrentSectionEnd;

// Fills *table (which must be empty) and returns the section count; with no
// section nothing is allocated. -1 on a caller error or when memory runs out.
int PARSE_BuildSectionLUT(const char* text, ParseTable* table);
void PARSE_FreeSectionLUT(ParseTable* table);
// The first section whose "name" value is name (case counts); 1, or 0 with
// the current section cleared and "PARSE: cannot find object" printed.
int PARSE_SelectSection(const ParseTable* table, const char* name);
// Header n becomes current; its name (cut to max - 1 characters) goes to out.
// 1, or 0 when there is no header n.
int PARSE_SelectSectionByIndex(const char* text, int n, char* out, int max);
// Both leave the output untouched when nothing is found.
void PARSE_GetInt(const char* text, const char* key, int* value);
void PARSE_GetString(const char* text, const char* key, char* out, int max);

// Helpers.
int PARSE_CountSections(const char* text);
// The first line of header n's body (null when there is no header n); its
// header name starts at *header when header is not null.
const char* PARSE_FindSection(const char* text, int n, const char** header);
// The line after the next header line from p, or null.
const char* PARSE_FindSectionEnd(const char* p);
// The first character after the next run of line ends, or null.
const char* PARSE_NextLine(const char* p);
const char* PARSE_SkipBlanks(const char* p);
bool PARSE_EndOfText(const char* p);
// Just after the first occurrence of key before limit that a blank, tab, line
// end or "=" follows; null when there is none.
const char* PARSE_FindKey(const char* p, const char* key, const char* limit);
// The next token before limit into out (at least PARSE_MAXTOKEN + 1 bytes;
// a longer token is cut there). Its length, or -1 when none is left; *next
// is where the reading stopped.
int PARSE_ReadToken(const char* p, const char* limit, char* out, const char** next);
