/*
 * Converts the settings store between its text form and a list of keys with typed values. parse
 * walks the text line by line: a section line picks or creates the current key, and each value
 * line goes through unquote for its name and parse_value for its data before joining that key.
 * format does the reverse, choosing for each value a form that parse_value turns back into the
 * same type and bytes. Nothing is shared between calls except constant tables; the small helpers
 * pass a position along, each leaving it just past what it consumed.
 */
#include "platform/registry/store.h"

#include <cstdio>
#include <map>

namespace plat::regstore {

namespace {

// Order matters: root_name indexes this table by the root's distance from 0x80000000.
constexpr const char* kRoots[4] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS"};

int hexdigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void skip_blanks(std::string_view s, size_t& i) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
}

// A quoted text starting at s[i] == '"'; i moves past the closing quote.
bool unquote(std::string_view s, size_t& i, std::string* out) {
    if (i >= s.size() || s[i] != '"') return false;
    ++i;
    out->clear();
    while (i < s.size()) {
        char c = s[i++];
        if (c == '"') return true;
        // The cast matters where char is signed: a byte such as 0xE9 would otherwise be negative
        // and be refused as a control character. Raw high bytes are accepted here, while a raw tab
        // is not and must come as \t.
        if ((unsigned char)c < 0x20) return false;
        if (c != '\\') {
            out->push_back(c);
            continue;
        }
        if (i >= s.size()) return false;
        char e = s[i++];
        switch (e) {
        case '\\': out->push_back('\\'); break;
        case '"': out->push_back('"'); break;
        case 'n': out->push_back('\n'); break;
        case 'r': out->push_back('\r'); break;
        case 't': out->push_back('\t'); break;
        case 'x': {
            // Both digits must be present, so "\x4" at the end of the line fails before s[i + 1]
            // is read. "\x41" gives 4 * 16 + 1 = 65, the letter A.
            if (i + 2 > s.size()) return false;
            int h = hexdigit(s[i]), l = hexdigit(s[i + 1]);
            if (h < 0 || l < 0) return false;
            out->push_back(char(h * 16 + l));
            i += 2;
            break;
        }
        default: return false;
        }
    }
    // The line ended before a closing quote; a quoted text cannot continue on the next line.
    return false;
}

void quote(std::string_view s, std::string& out) {
    static const char digits[] = "0123456789abcdef";
    out.push_back('"');
    for (char c : s) {
        // Unsigned, so that the shift and mask below give table indexes from 0 to 15 for high
        // bytes too: 0xE9 is written as \xe9.
        unsigned char u = (unsigned char)c;
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (u < 0x20 || u >= 0x7F) {
                out += "\\x";
                out.push_back(digits[u >> 4]);
                out.push_back(digits[u & 15]);
            } else {
                out.push_back(c);
            }
        }
    }
    out.push_back('"');
}

// Reads comma-separated pairs up to the end of s, with blanks allowed around each pair. Nothing at
// all is a valid empty value, but after a comma another pair must follow, so "01,02" gives two
// bytes and "01," fails.
bool parse_hexbytes(std::string_view s, size_t& i, std::vector<uint8_t>* out) {
    out->clear();
    skip_blanks(s, i);
    if (i >= s.size()) return true;
    for (;;) {
        skip_blanks(s, i);
        if (i + 2 > s.size()) return false;
        int h = hexdigit(s[i]), l = hexdigit(s[i + 1]);
        if (h < 0 || l < 0) return false;
        out->push_back(uint8_t(h * 16 + l));
        i += 2;
        skip_blanks(s, i);
        if (i >= s.size()) return true;
        if (s[i] != ',') return false;
        ++i;
    }
}

// The value after '='.
bool parse_value(std::string_view s, Value* v) {
    size_t i = 0;
    skip_blanks(s, i);
    std::string_view rest = s.substr(i);
    // The prefixes are matched exactly, in lower case, though the digits after them may be in
    // either case. substr clips to the text's length, so a short or empty rest simply fails to
    // match.
    if (rest.substr(0, 6) == "dword:") {
        i += 6;
        uint32_t n = 0;
        int digits = 0;
        while (i < s.size() && hexdigit(s[i]) >= 0) {
            // Eight digits fill 32 bits; refusing a ninth keeps n from overflowing. Fewer are
            // fine: "dword:1a" is 26.
            if (++digits > 8) return false;
            n = n * 16 + uint32_t(hexdigit(s[i++]));
        }
        if (digits == 0) return false;
        skip_blanks(s, i);
        if (i != s.size()) return false;
        v->type = 4;
        // Stored low byte first whatever the machine's own order: 0x00000102 becomes 02 01 00 00.
        v->data = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
        return true;
    }
    if (!rest.empty() && rest[0] == '"') {
        std::string text;
        if (!unquote(s, i, &text)) return false;
        skip_blanks(s, i);
        if (i != s.size()) return false;
        v->type = 1;
        v->data.assign(text.begin(), text.end());
        // The quoted form leaves out the terminating NUL, so it is put back here; "" becomes a
        // single zero byte.
        v->data.push_back(0);
        return true;
    }
    if (rest.substr(0, 4) == "hex:") {
        i += 4;
        v->type = 3;
        return parse_hexbytes(s, i, &v->data);
    }
    if (rest.substr(0, 4) == "hex(") {
        i += 4;
        // The type in the brackets is hexadecimal as well: hex(10) means type 16.
        uint32_t t = 0;
        int digits = 0;
        while (i < s.size() && hexdigit(s[i]) >= 0) {
            if (++digits > 8) return false;
            t = t * 16 + uint32_t(hexdigit(s[i++]));
        }
        if (digits == 0 || i + 2 > s.size() || s[i] != ')' || s[i + 1] != ':') return false;
        i += 2;
        v->type = t;
        return parse_hexbytes(s, i, &v->data);
    }
    return false;
}

std::string line_error(size_t line, const char* what) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "line %zu: %s", line, what);
    return buf;
}

} // namespace

// Only A to Z change, independent of the locale; bytes of 0x80 and above stay as they are, so
// accented letters differing in case remain different names.
std::string fold(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return r;
}

const char* root_name(uint32_t root) {
    return root >= 0x80000000u && root <= 0x80000003u ? kRoots[root - 0x80000000u] : nullptr;
}

// Cuts the path at each backslash and checks every component. An empty one fails, which rules out
// an empty path, a leading or trailing backslash and a doubled one.
bool valid_path(std::string_view path) {
    size_t start = 0;
    bool first = true;
    for (;;) {
        size_t end = path.find('\\', start);
        std::string_view part = path.substr(start, end == std::string_view::npos ? path.size() - start : end - start);
        if (part.empty() || part.size() > 255) return false;
        for (char c : part)
            if ((unsigned char)c < 0x20) return false;
        // Only the first component must be a root, in any case: "hkey_users\Foo" passes.
        if (first) {
            bool known = false;
            for (const char* r : kRoots) known = known || fold(part) == fold(r);
            if (!known) return false;
            first = false;
        }
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

bool parse(std::string_view text, Store* out, std::string* error) {
    out->keys.clear();
    if (text.size() > MAX_FILE) {
        if (error) *error = "the file is larger than 16 MB";
        return false;
    }
    // These maps live only during the parse and find duplicates by folded name, while the vectors
    // in out keep the file's order and spelling. names grows in step with out->keys, so one index
    // serves both.
    std::map<std::string, size_t> index;              // folded path -> key
    std::vector<std::map<std::string, size_t>> names; // per key: folded value name -> value
    Key* current = nullptr;
    std::map<std::string, size_t>* current_names = nullptr;
    size_t line = 0, pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view s = text.substr(pos, end - pos);
        pos = end + 1;
        ++line;
        // Accepts lines ending in CR LF as well.
        if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
        size_t i = 0;
        skip_blanks(s, i);
        s = s.substr(i);
        if (s.empty() || s[0] == '#' || s[0] == ';') continue;
        if (s.find('\0') != std::string_view::npos) {
            if (error) *error = line_error(line, "a NUL byte");
            return false;
        }
        if (s[0] == '[') {
            // The last ']' closes the section, so a key name may itself contain brackets:
            // "[HKEY_USERS\a]b]" names HKEY_USERS\a]b. Only blanks may follow it.
            size_t close = s.rfind(']');
            size_t after = close == std::string_view::npos ? 0 : close + 1;
            while (after < s.size() && (s[after] == ' ' || s[after] == '\t')) ++after;
            if (close == std::string_view::npos || after != s.size()) {
                if (error) *error = line_error(line, "a section without its closing bracket");
                return false;
            }
            std::string_view path = s.substr(1, close - 1);
            if (!valid_path(path)) {
                if (error) *error = line_error(line, "a section that names no key");
                return false;
            }
            std::string f = fold(path);
            auto it = index.find(f);
            if (it == index.end()) {
                // The size before the push is the new key's index. Only the key named is added,
                // not its parents.
                it = index.emplace(f, out->keys.size()).first;
                out->keys.push_back(Key{std::string(path), {}});
                names.emplace_back();
            }
            // Taken afresh at each section, because adding a key may move both vectors' elements
            // and leave older pointers dangling.
            current = &out->keys[it->second];
            current_names = &names[it->second];
            continue;
        }
        if (s[0] != '"') {
            if (error) *error = line_error(line, "neither a section nor a value");
            return false;
        }
        if (!current) {
            if (error) *error = line_error(line, "a value before the first section");
            return false;
        }
        Value v;
        size_t j = 0;
        if (!unquote(s, j, &v.name) || v.name.size() > 16383) {
            if (error) *error = line_error(line, "a value name that does not parse");
            return false;
        }
        skip_blanks(s, j);
        if (j >= s.size() || s[j] != '=') {
            if (error) *error = line_error(line, "a value name without '='");
            return false;
        }
        // The limit counts a text's added NUL, so a quoted text can hold at most 1,048,575 bytes.
        if (!parse_value(s.substr(j + 1), &v) || v.data.size() > (1u << 20)) {
            if (error) *error = line_error(line, "a value that does not parse");
            return false;
        }
        // emplace leaves an existing entry alone and returns its index. A repeated name therefore
        // takes over the earlier value's place in the order, with the later line's spelling, type
        // and data.
        auto [at, added] = current_names->emplace(fold(v.name), current->values.size());
        if (added)
            current->values.push_back(std::move(v));
        else
            current->values[at->second] = std::move(v);
    }
    return true;
}

std::string format(const Store& store) {
    static const char digits[] = "0123456789abcdef";
    // The '#' makes parse skip this line. Store holds no comments, so others in a file that was
    // read do not reappear here.
    std::string out = "# KREVONA settings store, written by the game. Hand edits are kept when they parse.\n";
    for (const Key& k : store.keys) {
        out += "\n[";
        // Written without escapes, unlike value names; parse reads it back by taking the last ']'
        // on the line.
        out += k.path;
        out += "]\n";
        for (const Value& v : k.values) {
            quote(v.name, out);
            out.push_back('=');
            // The quoted form is used only if the sole NUL is the last byte, since parse_value
            // adds exactly one. Counting first also guarantees that data is not empty when back()
            // is called.
            size_t nuls = 0;
            for (uint8_t b : v.data) nuls += b == 0;
            if (v.type == 4 && v.data.size() == 4) {
                char buf[16];
                uint32_t n = v.data[0] | v.data[1] << 8 | v.data[2] << 16 | uint32_t(v.data[3]) << 24;
                std::snprintf(buf, sizeof buf, "dword:%08x", n);
                out += buf;
            } else if (v.type == 1 && nuls == 1 && v.data.back() == 0) {
                quote(std::string_view((const char*)v.data.data(), v.data.size() - 1), out);
            } else {
                if (v.type == 3) {
                    out += "hex:";
                } else {
                    char buf[24];
                    std::snprintf(buf, sizeof buf, "hex(%x):", v.type);
                    out += buf;
                }
                // Empty data writes nothing after the colon, which parse_hexbytes reads back as
                // empty.
                for (size_t i = 0; i < v.data.size(); ++i) {
                    if (i) out.push_back(',');
                    out.push_back(digits[v.data[i] >> 4]);
                    out.push_back(digits[v.data[i] & 15]);
                }
            }
            out.push_back('\n');
        }
    }
    return out;
}

} // namespace plat::regstore
