/*
 * Turns a world script's text into records in a single forward pass. The text is first cut into
 * tokens that remember their line; a reader then walks them, and one block per section reads the
 * count, that many entries, and a check that no further entry follows. Because sections come in a
 * fixed order, an instance, draw or light group can be checked at once against the records already
 * gathered. The first error is kept with its line and ends the reading, and the caller then gets
 * an empty script instead of a partial one.
 */
#include "engine/world/wmsread.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The sections in the order they are read, and their entries' keywords.
constexpr const char* SECTION[7] = {"variablecount", "regioncount",  "objectcount",    "texturecount",
                                    "instancecount", "drawcount",    "lightgroupcount"};
// Runs parallel to SECTION: index k names the same section in both tables, and the helpers in
// read() depend on that.
constexpr const char* ENTRY[7] = {"variable", "region", "object", "texture", "instance", "draw", "lightgroup"};

// Null becomes an empty string, and a name of 200 characters is cut to 127. References are cut the
// same way before being stored.
std::string clip(const char* s) {
    std::string v = s ? s : "";
    if (v.size() >= size_t(WMS_NAMELENGTH)) v.resize(size_t(WMS_NAMELENGTH) - 1);
    return v;
}

// Commas count as blanks and runs of separators collapse, so "1,,2" is two tokens and an empty
// value cannot be written.
bool separator(char c) {
    return c == '\r' || c == '\n' || c == '\t' || c == ',' || c == ' ' || c == '\0';
}

// The text points into the buffer given to Reader, which must therefore outlive the tokens.
struct Token {
    const char* text;
    int line;
};

// The token reader: every search is bounded by the text and by the keywords
// that end the part being read, so that a missing keyword is an error at its
// line and never a search through the rest of the script.
class Reader {
  public:
    // Cuts the buffer up in place by overwriting separators with zeros, which is what lets each
    // token be used as a C string. The caller's text is changed, so WMS_Read passes a copy.
    Reader(std::vector<char>& text, const std::string& file) : m_file(file) {
        int line = 1;
        char* p = text.data();
        char* end = p + text.size();
        while (p < end) {
            if (*p == '\n') ++line;
            if (separator(*p)) {
                *p++ = '\0';
                continue;
            }
            Token t{p, line};
            while (p < end && !separator(*p)) ++p;
            if (p < end) {
                // The newline that ends a token is consumed here and not by the loop's own test,
                // so it has to be counted here. The token keeps the line it began on.
                if (*p == '\n') ++line;
                *p++ = '\0';
            }
            m_tokens.push_back(t);
        }
    }

    bool AtEnd() const { return m_pos >= m_tokens.size(); }
    // The line of the next unread token, or of the last token once the text is used up, so that
    // errors at the end still point into the script.
    int Line() const {
        if (m_tokens.empty()) return 1;
        return m_pos < m_tokens.size() ? m_tokens[m_pos].line : m_tokens.back().line;
    }
    const std::vector<Token>& Tokens() const { return m_tokens; }

    // Returns false so that callers can report and leave in one statement. A later message does
    // not replace the first.
    bool Fail(int line, const std::string& why) {
        if (m_error.empty()) m_error = m_file + " line " + std::to_string(line) + ": " + why;
        return false;
    }
    const std::string& Error() const { return m_error; }

    // Skips tokens up to the keyword; fails at a stop word or at the end.
    bool Seek(const char* keyword, const char* const* stops, int stopCount, const char* what) {
        // Tokens that are neither the keyword nor a stop word are passed over, so unknown fields
        // are tolerated. On success the position is just after the keyword, on failure still at
        // the stop word.
        for (; m_pos < m_tokens.size(); ++m_pos) {
            const char* t = m_tokens[m_pos].text;
            if (std::strcmp(t, keyword) == 0) {
                ++m_pos;
                return true;
            }
            for (int i = 0; i < stopCount; ++i)
                if (stops[i] && std::strcmp(t, stops[i]) == 0)
                    return Fail(m_tokens[m_pos].line, std::string("\"") + keyword + "\" missing in " + what +
                                                          " (found \"" + t + "\")");
        }
        return Fail(Line(), std::string("\"") + keyword + "\" missing in " + what + " (end of script)");
    }
    // Whether the keyword comes before any stop word.
    bool Ahead(const char* keyword, const char* const* stops, int stopCount) const {
        // Scans with its own index and leaves the reading position alone, so a Seek can follow
        // from the same place.
        for (size_t i = m_pos; i < m_tokens.size(); ++i) {
            const char* t = m_tokens[i].text;
            if (std::strcmp(t, keyword) == 0) return true;
            for (int k = 0; k < stopCount; ++k)
                if (stops[k] && std::strcmp(t, stops[k]) == 0) return false;
        }
        return false;
    }
    // Takes the next token whatever it says, stop words included; the end of the text is the one
    // failure.
    bool Value(const char** out, const char* what) {
        if (m_pos >= m_tokens.size()) return Fail(Line(), std::string("value of ") + what + " missing (end of script)");
        *out = m_tokens[m_pos++].text;
        return true;
    }
    bool Field(const char* keyword, const char** out, const char* const* stops, int stopCount, const char* what) {
        return Seek(keyword, stops, stopCount, what) && Value(out, keyword);
    }
    bool Number(float* out, const char* what) {
        const char* v = nullptr;
        if (!Value(&v, what)) return false;
        *out = float(std::atof(v));
        return true;
    }

  private:
    std::string m_file;
    std::vector<Token> m_tokens;
    size_t m_pos = 0;
    std::string m_error;
};

template <class T>
bool has(const std::vector<T>& list, const std::string& name) {
    for (const T& e : list)
        if (e.name == name) return true;
    return false;
}

bool read(Reader& r, WmsScript* out) {
    const auto& tokens = r.Tokens();
    // Checks just the first character of the version, so "4.0" and "4.1" both pass.
    if (tokens.size() < 2 || std::strcmp(tokens[0].text, "VERSION") != 0 || tokens[1].text[0] != '4')
        return r.Fail(1, "not a world script of version 4 (\"VERSION 4.0\" expected)");
    // The name is optional and is looked for through the whole text without moving the reader.
    // Stopping one short of the end guarantees a token after the keyword.
    for (size_t i = 0; i + 1 < tokens.size(); ++i)
        if (std::strcmp(tokens[i].text, "scriptname") == 0) {
            out->scriptName = clip(tokens[i + 1].text);
            break;
        }
    // A section given twice.
    for (const char* s : SECTION) {
        // Checked up front because the later searches stop at following sections only: a second
        // "regioncount" after the regions would be skipped as an unknown word.
        int seen = 0;
        for (const Token& t : tokens)
            if (std::strcmp(t.text, s) == 0 && ++seen == 2)
                return r.Fail(t.line, std::string("section \"") + s + "\" repeated");
    }

    int count = 0;
    // Reads the count of section k into the shared variable that entry and noMore quote. The stop
    // words are the sections after k, two of them for k = 4 and none for k = 6, so a section out
    // of order is reported as missing.
    auto section = [&](int k) -> bool {
        const char* v = nullptr;
        if (!r.Field(SECTION[k], &v, SECTION + k + 1, 6 - k, "the script")) return false;
        char* end = nullptr;
        long n = std::strtol(v, &end, 10);
        // The whole token must be a number from 0 to WMS_MAXCOUNT: "12x" and "-1" fail, and a
        // value too large for long is clamped by strtol and fails the upper limit.
        if (end == v || *end || n < 0 || n > WMS_MAXCOUNT)
            return r.Fail(r.Line(), std::string("bad count \"") + v + "\" for " + SECTION[k]);
        count = int(n);
        return true;
    };
    // After an entry section: no more entries than its count said.
    auto noMore = [&](int k) -> bool {
        if (r.Ahead(ENTRY[k], SECTION + k + 1, 6 - k))
            return r.Fail(r.Line(), std::string(SECTION[k]) + " " + std::to_string(count) + " but more \"" +
                                        ENTRY[k] + "\" entries follow");
        return true;
    };
    // Stop words inside an entry: the next entry and the later sections.
    const char* stops[8];
    // Fills the shared stops array for section k and returns how many are in use: k = 4 gives
    // "instance", "drawcount" and "lightgroupcount", so 3. Earlier entry keywords are left out,
    // which lets a draw have a field called "instance".
    auto entryStops = [&](int k) {
        stops[0] = ENTRY[k];
        for (int i = k + 1; i < 7; ++i) stops[i - k] = SECTION[i];
        return 7 - k;
    };
    auto entry = [&](int k, int i) -> bool {
        // Looking ahead first gives a message with both the declared and the found number; i is
        // how many entries were read before this one.
        if (!r.Ahead(ENTRY[k], SECTION + k + 1, 6 - k))
            return r.Fail(r.Line(), std::string(SECTION[k]) + " " + std::to_string(count) + " but only " +
                                        std::to_string(i) + " \"" + ENTRY[k] + "\" entries given");
        return r.Seek(ENTRY[k], SECTION + k + 1, 6 - k, SECTION[k]);
    };

    // Variables.
    if (!section(0)) return false;
    for (int i = 0; i < count; ++i) {
        WmsVariable v;
        const char *name, *value;
        if (!entry(0, i)) return false;
        // The keyword has just been passed, so this is the line of the entry's name.
        v.line = r.Line();
        if (!r.Value(&name, "variable") || !r.Value(&value, "variable")) return false;
        v.name = clip(name), v.value = clip(value);
        out->variables.push_back(v);
    }
    if (!noMore(0)) return false;

    // Regions.
    if (!section(1)) return false;
    for (int i = 0; i < count; ++i) {
        int n = entryStops(1);
        WmsRegion g;
        const char* name;
        if (!entry(1, i)) return false;
        g.line = r.Line();
        if (!r.Value(&name, "region") || !r.Seek("bounds", stops, n, "a region")) return false;
        g.name = clip(name);
        // Bounds stay as text because each may be a number or a reference to a variable;
        // WMS_IsReference tells them apart.
        for (std::string& b : g.bound) {
            const char* v;
            if (!r.Value(&v, "bounds")) return false;
            b = clip(v);
        }
        out->regions.push_back(g);
    }
    if (!noMore(1)) return false;

    // Objects.
    if (!section(2)) return false;
    for (int i = 0; i < count; ++i) {
        int n = entryStops(2);
        WmsObject o;
        const char *name, *file, *var;
        float unused;
        if (!entry(2, i)) return false;
        o.line = r.Line();
        if (!r.Value(&name, "object") || !r.Field("filename", &file, stops, n, "an object") ||
            !r.Seek("boundingbox", stops, n, "an object"))
            return false;
        // Six values must follow, but they are read and dropped; the record has no place for the
        // box.
        for (int k = 0; k < 6; ++k)
            if (!r.Number(&unused, "boundingbox")) return false;
        if (!r.Field("appendvar", &var, stops, n, "an object")) return false;
        o.name = clip(name), o.file = clip(file), o.variable = clip(var);
        out->objects.push_back(o);
    }
    if (!noMore(2)) return false;

    // Textures.
    if (!section(3)) return false;
    for (int i = 0; i < count; ++i) {
        int n = entryStops(3);
        WmsTexture t;
        const char *name, *file, *keep, *back, *var;
        if (!entry(3, i)) return false;
        t.line = r.Line();
        // Fields are sought in this order. One placed too early is skipped as an unknown word, and
        // its own search then ends at the next stop word with an error.
        if (!r.Value(&name, "texture") || !r.Field("filename", &file, stops, n, "a texture") ||
            !r.Field("keeptextures", &keep, stops, n, "a texture") ||
            !r.Field("backcolour", &back, stops, n, "a texture") ||
            !r.Field("appendvar", &var, stops, n, "a texture"))
            return false;
        t.name = clip(name), t.file = clip(file), t.variable = clip(var);
        // Exactly "yes" switches this on; other words, "YES" among them, leave it off.
        t.keep = std::strcmp(keep, "yes") == 0;
        t.backColour = std::atoi(back);
        out->textures.push_back(t);
    }
    if (!noMore(3)) return false;

    // Instances.
    if (!section(4)) return false;
    for (int i = 0; i < count; ++i) {
        int n = entryStops(4);
        WmsInstance in;
        const char *name, *obj, *tex, *rx, *rz, *cull;
        if (!entry(4, i)) return false;
        in.line = r.Line();
        if (!r.Value(&name, "instance") || !r.Field("parentobject", &obj, stops, n, "an instance") ||
            !r.Field("parenttexture", &tex, stops, n, "an instance") ||
            !r.Field("reflectx", &rx, stops, n, "an instance") || !r.Field("reflectz", &rz, stops, n, "an instance") ||
            !r.Field("cull", &cull, stops, n, "an instance") || !r.Seek("position", stops, n, "an instance"))
            return false;
        for (float& v : in.position)
            if (!r.Number(&v, "position")) return false;
        if (!r.Seek("orientation", stops, n, "an instance")) return false;
        for (float& v : in.orientation)
            if (!r.Number(&v, "orientation")) return false;
        in.name = clip(name), in.object = clip(obj), in.texture = clip(tex);
        in.reflectX = std::strcmp(rx, "yes") == 0;
        in.reflectZ = std::strcmp(rz, "yes") == 0;
        // The sense is turned round: the word "no" sets the flag, and anything else leaves culling
        // on.
        in.noCull = std::strcmp(cull, "no") == 0;
        if (!has(out->objects, in.object))
            return r.Fail(in.line, "instance \"" + in.name + "\": no object \"" + in.object + "\"");
        // "none" stands for no texture and is stored as written, so users of the record have to
        // test for it.
        if (in.texture != "none" && !has(out->textures, in.texture))
            return r.Fail(in.line, "instance \"" + in.name + "\": no texture \"" + in.texture + "\"");
        out->instances.push_back(in);
    }
    if (!noMore(4)) return false;

    // Draw entries.
    if (!section(5)) return false;
    for (int i = 0; i < count; ++i) {
        int n = entryStops(5);
        WmsDraw d;
        const char *name, *target, *type, *parm;
        if (!entry(5, i)) return false;
        d.line = r.Line();
        if (!r.Value(&name, "draw") || !r.Field("instance", &target, stops, n, "a draw") ||
            !r.Field("type", &type, stops, n, "a draw") || !r.Field("parm", &parm, stops, n, "a draw"))
            return false;
        d.name = clip(name), d.target = clip(target), d.type = clip(type), d.part = clip(parm);
        const std::string what = "draw \"" + d.name + "\": ";
        // What the target must name depends on the type: a region for "region", an instance for
        // "model" and "partition". Other types are accepted with their target unchecked.
        if (d.type == "region" && !has(out->regions, d.target))
            return r.Fail(d.line, what + "no region \"" + d.target + "\"");
        if ((d.type == "model" || d.type == "partition") && !has(out->instances, d.target))
            return r.Fail(d.line, what + "no instance \"" + d.target + "\"");
        out->draws.push_back(d);
    }
    if (!noMore(5)) return false;

    // Light groups: pairs of a word and an instance, up to a word that
    // begins with "end".
    if (!section(6)) return false;
    for (int i = 0; i < count; ++i) {
        WmsLightGroup g;
        const char* name;
        if (!entry(6, i)) return false;
        g.line = r.Line();
        if (!r.Value(&name, "lightgroup")) return false;
        g.name = clip(name);
        // The word is tested for "end" before a member is read, otherwise the closing word would
        // swallow the token after it. Each pass consumes tokens, so an unclosed group ends with an
        // error at the end of the text.
        for (;;) {
            const int line = r.Line();
            const char *word, *member;
            if (!r.Value(&word, "a light group's end")) return false;
            if (std::strncmp(word, "end", 3) == 0) break;
            if (!r.Value(&member, "a light group member")) return false;
            if (!has(out->instances, std::string(member)))
                return r.Fail(line, "light group \"" + g.name + "\": no instance \"" + member + "\"");
            g.members.emplace_back(clip(member), line);
        }
        out->lightGroups.push_back(g);
    }
    // With no later section to stop at, this looks for another "lightgroup" through to the end of
    // the text.
    return noMore(6);
}

} // namespace

bool WMS_IsReference(const std::string& b) {
    // Tests for the opening bracket alone, in first or second place: "<w>" and "-<w>" are
    // references, "12.5" is not.
    return (!b.empty() && b[0] == '<') || (b.size() > 1 && b[1] == '<');
}

bool WMS_Read(const char* text, size_t size, const char* file, WmsScript* out, std::string* why) {
    *out = WmsScript{};
    // A copy the tokens cut up, ended by a zero so no token runs past it.
    std::vector<char> copy(text, text + size);
    copy.push_back('\0');
    // The records hold their own strings, so nothing in out points into the copy once it is gone.
    // A null file name appears as "script" in messages.
    Reader r(copy, file ? file : "script");
    if (read(r, out)) return true;
    // The message may be declined by passing null, and on success the string is left untouched.
    if (why) *why = r.Error();
    *out = WmsScript{};
    return false;
}
