// Writes the seed corpora of the fuzz targets that the replay tests read:
// small valid files of each kind, made by the data builder's own writers,
// and a few of their damaged forms.
#include "frontend/data/ulist.h"
#include "tools/mkdata/lib/archive.h"
#include "tools/mkdata/lib/faces.h"
#include "tools/mkdata/lib/layouts.h"
#include "tools/mkdata/lib/profiles.h"
#include "tools/mkdata/lib/speechdata.h"
#include "tools/mkdata/lib/stories.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using mkdata::Bytes;

bool put(const fs::path& dir, const std::string& name, const Bytes& b) {
    return mkdata::write_file((dir / name).string(), b);
}

Bytes text(const char* s) {
    return Bytes(s, s + std::strlen(s));
}

// A user list of the default shape: the reserved slot, the keyboard and
// joypads, scrambled as the program stores them.
Bytes user_list(int slots) {
    Bytes b(size_t(ULIST_HEADERSIZE + slots * ULIST_RECORDSIZE), 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    put32(0, uint32_t(ULIST_VERSION));
    put32(4, uint32_t(ULIST_SIGNATURE));
    put32(8, uint32_t(slots));
    put32(12, uint32_t(slots));
    for (int s = 0; s < slots; ++s) {
        UserRecord r{};
        r.slot = s;
        r.state = s == 0 ? ULIST_RESERVED : ULIST_INUSE;
        std::snprintf(r.name, sizeof r.name, s == 1 ? "Keyboard" : "Joypad %d", s);
        for (int k = 0; k < ULIST_ASSIGNMENTS; ++k) {
            r.keys[k] = uint16_t(k * 7);
            r.buttons[k] = uint16_t(1 << (k % 12));
        }
        r.keyValue = r.buttonValue = -1;
        r.device = int16_t(s);
        uint8_t* at = b.data() + ULIST_HEADERSIZE + size_t(s) * ULIST_RECORDSIZE;
        ULIST_Encode(&r, at);
        if (s % 2) ULIST_Scramble(at); // the plain form is read too
    }
    return b;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 1;
    const fs::path root = argv[1];
    bool ok = true;
    // Archives of both directory forms.
    const std::vector<mkdata::ArchiveEntry> entries = {
        {"small_E.FFN", text("FNTF tiny font")}, {"arena.fsh", Bytes(300, 7)}, {"EMPTY", {}}};
    const fs::path archives = root / "archive";
    for (auto form : {mkdata::ArchiveForm::C0FB, mkdata::ArchiveForm::BIGF}) {
        const std::string name = form == mkdata::ArchiveForm::C0FB ? "c0fb.viv" : "bigf.viv";
        ok = ok && mkdata::write_archive((archives / name).string(), form, entries);
    }
    const Bytes lists[] = {user_list(8), user_list(1), user_list(3)};
    for (int i = 0; i < 3; ++i) ok = ok && put(root / "ulist", "list" + std::to_string(i), lists[i]);
    // Cut short: the check must refuse it.
    ok = ok && put(root / "ulist", "cut", Bytes(lists[0].begin(), lists[0].begin() + 500));
    // Card files: a new profile, a seasoned one, and one cut short.
    mkdata::ProfileImage fresh, seasoned;
    seasoned.name = "Veteran";
    seasoned.points = 250000;
    seasoned.slot = 7;
    const Bytes cards[] = {mkdata::make_card_file(fresh), mkdata::make_card_file(seasoned)};
    ok = ok && put(root / "card", "fresh", cards[0]) && put(root / "card", "seasoned", cards[1]) &&
         put(root / "card", "cut", Bytes(cards[1].begin(), cards[1].begin() + long(cards[1].size() / 2)));
    // Layouts of both dialects, and one cut inside an object.
    const Bytes parse = mkdata::layout_file(mkdata::conset_layout(), mkdata::LayoutDialect::Parse);
    const Bytes dafi = mkdata::layout_file(mkdata::conset_layout(), mkdata::LayoutDialect::Dafi);
    ok = ok && put(root / "layout", "parse", parse) && put(root / "layout", "dafi", dafi) &&
         put(root / "layout", "cut", Bytes(parse.begin(), parse.begin() + long(parse.size() / 3)));
    // Every story script the game ships.
    for (const mkdata::ArchiveEntry& s : mkdata::story_scripts()) ok = ok && put(root / "story", s.name, s.data);
    // Speech event tables: one event of every part (parameters, a condition
    // word, follow-ups, variants of slots with conditions) and a plain one.
    mkdata::EvtTableDesc evt;
    evt.ida = 'E', evt.idb = 1, evt.shortlimit = 3, evt.calm = 40;
    mkdata::EvtEventDesc full;
    full.number = 7, full.flags = 8 | 16, full.conditionword = 0x11, full.masks = {1, 2}, full.followups = {8, 9};
    full.params = {{1, 2, 0}, {3, 19, 1}};
    mkdata::EvtSlot slot{12, 2, 1, {{2, 0, 0xF}, {254, 255, 1}, {255, 1, 3}}};
    full.variants = {{1, 0, 0, 0, {slot, slot}}, {0x25, 1, 1, 2, {slot}}};
    mkdata::EvtEventDesc plain;
    plain.number = 8, plain.variants = {{1, 0, 0, 0, {mkdata::EvtSlot{}}}};
    evt.events = {full, plain};
    const Bytes table = mkdata::evt_table(evt);
    ok = ok && put(root / "evt", "table", table) &&
         put(root / "evt", "cut", Bytes(table.begin(), table.begin() + long(table.size() * 2 / 3)));
    // Speech bank headers: a plain one, and one with every part (attributes,
    // descriptors, partitions, a recency ring, groups and an alias); a
    // speech index holding both, and the index cut inside its directory.
    mkdata::BankHeaderDesc plainBank;
    plainBank.total = 40, plainBank.samples = {0, 10, 25};
    mkdata::BankHeaderDesc fullBank;
    fullBank.key = 0x203, fullBank.subid = 2, fullBank.attrs = 2, fullBank.descriptors = {0 << 13 | 5, 1 << 13 | 9};
    fullBank.partitions = 2, fullBank.ring = 3, fullBank.unit = 1, fullBank.total = 30, fullBank.groups = 2;
    fullBank.samples = {0, 4, 0x8000 | 1, 12, 20};
    fullBank.attributes = {{1, 2}, {3, 255}, {255, 255}, {0, 7}, {9, 9}};
    fullBank.members = {{0, 1, 2}, {3, 4}};
    const Bytes banks[] = {mkdata::bank_header(plainBank), mkdata::bank_header(fullBank)};
    ok = ok && put(root / "speechbank", "plain", banks[0]) && put(root / "speechbank", "full", banks[1]) &&
         put(root / "speechbank", "cut", Bytes(banks[1].begin(), banks[1].begin() + long(banks[1].size() - 3)));
    std::vector<uint32_t> words(21, 0);
    words[0] = 20, words[2] = 1, words[5] = 1;
    const Bytes index = mkdata::speech_index(words, {{2, 0, banks[0], 0}, {5, 0, banks[1], 4096}, {4, 23, banks[0], 9000}});
    ok = ok && put(root / "speechindex", "index", index) &&
         put(root / "speechindex", "cut", Bytes(index.begin(), index.begin() + 100));
    // The facial animation, whole and cut inside its frames; the key-point
    // template, whole and with a point outside its picture; two face files.
    const Bytes anim = mkdata::facial_anim();
    ok = ok && put(root / "facial", "facial.ani", anim) &&
         put(root / "facial", "cut", Bytes(anim.begin(), anim.begin() + long(anim.size() * 3 / 4)));
    Bytes mrk(4, 0);
    const auto points = mkdata::face_template();
    mrk[0] = uint8_t(points.size());
    for (const auto& xy : points)
        for (float v : xy) {
            uint8_t b[4];
            std::memcpy(b, &v, 4);
            mrk.insert(mrk.end(), b, b + 4);
        }
    Bytes outside = mrk;
    const float far = 600.0f;
    std::memcpy(&outside[4], &far, 4);
    ok = ok && put(root / "facetemplate", "template.mrk", mrk) && put(root / "facetemplate", "outside", outside);
    ok = ok && put(root / "faceshape", "f1", mkdata::face_file(1)) && put(root / "faceshape", "f7", mkdata::face_file(7));
    if (!ok) std::fprintf(stderr, "fuzz_seeds - cannot write the seeds under %s\n", root.c_str());
    return ok ? 0 : 1;
}
