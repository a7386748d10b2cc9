/*
 * Turns caption scripts into binary blobs and lays finished blobs out as a caption file, both as
 * 32-bit little-endian words. The assembler reads line by line into three stores, the ids, the
 * code words and the text heap, and joins them behind a header once the whole source has parsed,
 * because the counts and sizes come first. The file writer is independent of it: it takes blobs as
 * plain bytes and does not look inside them.
 */
#include "tools/mkdata/lib/ugiasm.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

namespace mkdata {

namespace {

void put32(Bytes& b, uint32_t v) {
    for (int k = 0; k < 4; ++k) b.push_back(uint8_t(v >> (8 * k)));
}

// Instructions of a single word, without operands. push, arg and call are missing here because the
// assembler gives them three words each.
const std::map<std::string, uint32_t>& opcodes() {
    static const std::map<std::string, uint32_t> m = {
        {"ftoi", 257}, {"ftos", 258}, {"itof", 259}, {"itos", 260}, {"btos", 261}, {"iadd", 262},
        {"fadd", 263}, {"join", 264}, {"isub", 265}, {"fsub", 266}, {"rep", 267},  {"rep2", 268},
        {"imul", 269}, {"fmul", 270}, {"idiv", 271}, {"fdiv", 272}, {"ieq", 273},  {"feq", 274},
        {"seq", 275},  {"beq", 276},  {"ine", 277},  {"fne", 278},  {"sne", 279},  {"bne", 280},
        {"ilt", 281},  {"flt", 282},  {"slt", 283},  {"ile", 284},  {"fle", 285},  {"sle", 286},
        {"igt", 287},  {"fgt", 288},  {"sgt", 289},  {"ige", 290},  {"fge", 291},  {"sge", 292},
        {"and", 293},  {"or", 294},   {"not", 295},  {"ineg", 298}, {"fneg", 299}, {"swap", 302},
        {"drop", 303},
    };
    return m;
}

bool number(const std::string& s, uint32_t* out) {
    if (s.empty()) return false;
    char* end = nullptr;
    // The point alone decides the type: 1.0 gives a float's bits, 1 an int, and 1e3 is refused
    // because the integer parse stops at the e.
    if (s.find('.') != std::string::npos) {
        float f = std::strtof(s.c_str(), &end);
        if (*end) return false;
        std::memcpy(out, &f, 4);
        return true;
    }
    // Base 0 also takes 0x10 as 16 and 010 as 8.
    long v = std::strtol(s.c_str(), &end, 0);
    if (*end) return false;
    *out = uint32_t(int32_t(v));
    return true;
}

} // namespace

Bytes ugi_assemble(const std::string& source, std::string* error) {
    uint32_t type = 0;
    std::vector<uint32_t> ids, code;
    std::string heap;
    std::istringstream in(source);
    std::string line;
    int lineNo = 0;
    // A good blob has at least its five header words, 20 bytes, so an empty result can only mean
    // failure.
    auto bad = [&](const std::string& why) {
        if (error) *error = "line " + std::to_string(lineNo) + ": " + why;
        return Bytes();
    };
    while (std::getline(in, line)) {
        ++lineNo;
        std::string quoted;
        const size_t q = line.find('"');
        if (q != std::string::npos) {
            const size_t e = line.find('"', q + 1);
            if (e == std::string::npos) return bad("an unclosed text");
            quoted = line.substr(q + 1, e - q - 1);
            // The text shrinks to a lone quote mark before the comment cut and the word split, so
            // it may hold spaces and '#'. Whatever follows the closing quote is dropped.
            line = line.substr(0, q) + "\"";
        }
        if (const size_t h = line.find('#'); h != std::string::npos) line.resize(h);
        std::istringstream words(line);
        std::string op, a, b;
        words >> op >> a >> b;
        if (op.empty()) continue;
        if (op == "type") {
            static const char* const types[4] = {"int", "float", "truth", "text"};
            bool found = false;
            for (uint32_t t = 0; t < 4; ++t)
                if (a == types[t]) type = t, found = true;
            if (!found) return bad("an unknown type");
        } else if (op == "push" || op == "arg") {
            const uint32_t opcode = op == "push" ? 301 : 300;
            uint32_t kind = 0, value = 0;
            if (a == "\"") {
                // The operand is the text's offset in the heap, taken before appending: "ab" and
                // then "c" get 0 and 3, as each text ends in a zero byte.
                value = uint32_t(heap.size());
                heap += quoted;
                heap.push_back(0);
            } else if (a == "top") {
                kind = 1;
            } else if (a == "id") {
                kind = 2;
                if (!number(b, &value)) return bad("an id without a number");
                bool listed = false;
                // Each id is listed once, in order of first use.
                for (uint32_t id : ids) listed |= id == value;
                if (!listed) ids.push_back(value);
            } else if (!number(a, &value)) {
                return bad("a push without a value");
            }
            code.insert(code.end(), {opcode, kind, value});
        } else if (op == "call") {
            uint32_t n;
            if (!number(a, &n)) return bad("a call without a number");
            code.insert(code.end(), {304u, 0u, n});
        } else if (op == "word") {
            uint32_t w;
            if (!number(a, &w)) return bad("a word without a value");
            code.push_back(w);
        } else if (auto it = opcodes().find(op); it != opcodes().end()) {
            code.push_back(it->second);
        } else {
            return bad("an unknown instruction " + op);
        }
    }
    Bytes blob;
    put32(blob, 0x45494755);
    put32(blob, 0);
    put32(blob, type);
    put32(blob, uint32_t(ids.size()));
    for (uint32_t id : ids) put32(blob, id);
    // The size is in bytes: a lone push is three words, so 12. The heap follows without a size and
    // runs to the blob's end.
    put32(blob, uint32_t(code.size() * 4));
    for (uint32_t w : code) put32(blob, w);
    blob.insert(blob.end(), heap.begin(), heap.end());
    return blob;
}

Bytes make_ugg(const std::vector<UggCaption>& captions) {
    Bytes b;
    // The size written is the unpadded one: 5 bytes of data give a 5, the data and three zeros. An
    // empty blob is just a zero size.
    auto blob = [&](const Bytes& data) {
        put32(b, uint32_t(data.size()));
        b.insert(b.end(), data.begin(), data.end());
        while (b.size() % 4) b.push_back(0);
    };
    auto entry = [&](const UggEntry& e) {
        put32(b, uint32_t(int32_t(e.text)));
        put32(b, uint32_t(e.blobs.size()));
        for (const Bytes& x : e.blobs) blob(x);
    };
    put32(b, 0);
    put32(b, uint32_t(captions.size()));
    for (const UggCaption& c : captions) {
        put32(b, 0);
        entry(c.title);
        // All six lines are written, unused ones as -1 and a zero count, since the file holds no
        // line count.
        for (const UggEntry& l : c.lines) entry(l);
        blob(c.condition);
        put32(b, uint32_t(int32_t(c.priority)));
    }
    return b;
}

} // namespace mkdata
