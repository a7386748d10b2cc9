// Our own translations of the menu and match texts: each English text of the
// banks in Swedish, German, Finnish, French and Czech, written here in UTF-8
// and turned into the language's code page (Western for the first five,
// Central European for Czech) as the banks are written.
#pragma once
#include <string>
#include <vector>

namespace mkdata {

// The text in the language (0 English ... 5 Czech), in its code page. An
// upper-case English text without its own entry takes the upper-cased
// translation of the same words. A text the table does not hold stays
// English (names, numbers and abbreviations read the same everywhere).
// A context picks the entry "context:English" first, for the few English
// words that mean two things (the back of a body, the back button).
std::string translate(const char* english, int language, const char* context = nullptr);
// Whether the table holds the text (so tests can tell a translation from a
// text that is meant to stay as it is).
bool has_translation(const char* english);
// The number of entries that do not fit their code page (0 when sound).
int untranslatable_entries();
// The table's English texts (with their context, "body:Back"), for tests.
std::vector<std::string> translated_texts();

} // namespace mkdata
