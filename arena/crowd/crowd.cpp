/*
 * Animates the arena's crowd: people as small pictures drawn into a shared texture, standing
 * groups as model parts faded by alpha, and camera flashes as glows. CROWD_Init finds the world's
 * sections, loads the pictures and hooks CROWD_Update into the world's callbacks and
 * CROWD_DrawFlashes to the front boards' draw. In live play the updates advance the timers held in
 * g; in a replay CROWD_Decode sets frames and levels instead, while g_kept holds the live state.
 * CROWD_React and CROWD_SetStanding only set up states, which the following updates carry on.
 */
#include "arena/crowd/crowd.h"

#include "arena/glow/glow.h"
#include "arena/objects/arenarand.h"
#include "arena/objects/record.h"
#include "arena/render/debugout.h"
#include "arena/render/detail.h"
#include "arena/render/manager.h"
#include "arena/services.h"
#include "engine/plissen/plimodel.h"
#include "engine/plissen/renderer.h"
#include "engine/texpage/texpage.h"
#include "engine/world/world.h"
#include "gfx/clip/clip.h"
#include "gfx/shape/shape.h"
#include "shell/gamefile/gamefile.h"
#include "sys/mem/mem.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The field last is one past the highest frame: kind 1 has frames 0 to 4 and uses shapes 4 to 8.
// The period is the countdown for one frame, and repeats the number of rounds before the kind
// changes.
struct Kind {
    int first, last; // first shape number, last frame index
    int period, repeats;
};
constexpr Kind kKinds[3] = {{0, 4, 100000, 0}, {4, 5, 400, 50}, {9, 5, 333, 30}};

const char* const kLowSections[32] = {"0a_bn", "0b_bn", "0a_tu", "0b_tu", "1a", "1b", "1c", "2a", "2b", "2c", "3a",
                                      "3b",    "3c",    "4a",    "4b",    "4c", "5a", "5b", "5c", "6a", "6b", "6c",
                                      "7a",    "7b",    "7c",    "8a",    "8b", "8c", "9a", "9b", "9c", "10a"};

struct Section {
    CWorldInstance* instance = nullptr;
    // The section's second half ("_2"), whose people stand with it.
    CWorldInstance* copy = nullptr;
    CrowdGroup groups[CROWD_GROUPS];
};

// The pointers into the world are borrowed; of what they reach, only the shape files are freed by
// CROWD_Shutdown.
struct Crowd {
    int on = 0;
    CWorld* world = nullptr;
    CrowdCell cells[CROWD_CELLS];
    SHAPEFILE* files[CROWD_CELLS] = {};
    SHAPE* shapes[CROWD_CELLS][14] = {};
    Section sections[CROWD_SECTIONS];
    int sectionCount = 0;
    const TexShapeEntry* page = nullptr;
    int pageX = 0, pageY = 0;
    float standing = 0;
    CrowdFlash flashes[CROWD_FLASHES];
    float rate = 0;
    int flashStart = 0;
    int flashesOn = 1;
    GlowRecord flashGlow;
    CReplayChannel* channel = nullptr;
    CWorldDraw* front = nullptr;
    int drawn = 0;
    std::vector<CWorldInstance*> bound, watched; // by callback; by the detail's flag
    std::vector<CWorldDraw*> tunnel;
};
Crowd g;

// Live play's crowd, kept while a replay shows the recorded one.
struct Kept {
    bool held = false;
    CrowdCell cells[CROWD_CELLS];
    CrowdGroup groups[CROWD_SECTIONS][CROWD_GROUPS];
    CrowdFlash flashes[CROWD_FLASHES];
    float rate = 0;
    int flashStart = 0;
};
Kept g_kept;

int rnd(int n) {
    return ARENA_Random(n);
}

int now_() {
    return RMRenderNow();
}

bool lod_on() {
    return *RMCrowdLodFlag() != 0;
}

// Writes the level into the material's alpha over white: 0.5 gives 127, so 0x7FFFFFFF. An index of
// -1 means the model lacks that material or part, and that step is skipped.
void set_level(CrowdGroup& gr, CWorldInstance* wi, float level) {
    gr.level = level;
    if (wi && wi->instance && gr.material >= 0) {
        const uint32_t a = uint32_t(std::clamp(level, 0.0f, 1.0f) * 255.0f);
        wi->instance->SetMaterialColour(gr.material, a << 24 | 0xFFFFFF);
    }
    // Seated, the group is not drawn at all.
    if (wi && gr.part >= 0 && size_t(gr.part) < wi->partMask.size()) wi->partMask[size_t(gr.part)] = level > 0.0f;
}

// Both halves use the group's one pair of indexes, which is why CROWD_Init drops a second half
// that is built differently.
void set_level(Section& sec, CrowdGroup& gr, float level) {
    set_level(gr, sec.instance, level);
    if (sec.copy) set_level(gr, sec.copy, level);
}

// Runs one cell back and forth through its frames. Kind 1 shows 0, 1, 2, 3, 4, 4, 3, 2, 1, 0,
// since stepping to 5 turns round and lands on 4 again. At most one frame passes per call, however
// long the gap, because the countdown is set anew and nothing is carried over.
void advance_cell(CrowdCell& c, int now) {
    if (c.empty) return;
    c.countdown -= float(now - c.lastUpdate) * c.speed;
    c.lastUpdate = now;
    if (c.countdown >= 0) return;
    const Kind& k = kKinds[c.kind];
    c.frame += c.step;
    // Only kind 0 gets a random addition here, so its cells move at scattered times while the
    // other kinds keep a steady beat.
    c.countdown = float(k.period + (c.kind == 0 ? rnd(k.period) : 0));
    if (c.step > 0 && c.frame >= k.last) {
        c.step = -1;
        c.frame += c.step;
    } else if (c.step < 0 && c.frame <= 0) {
        c.frame = 0;
        // Kind 0 starts with 0 repeats, so a single round ends it.
        if (--c.repeats <= 0) {
            // The next kind is played once: after the switch both fields match, so the following
            // end falls back to kind 0. A cell with kind 1 and next kind 2 goes 1, 2, 0.
            if (c.nextKind == c.kind) {
                c.kind = 0;
                c.nextKind = 0;
            } else {
                c.kind = c.nextKind;
            }
            const Kind& n = kKinds[c.kind];
            c.countdown = float(n.period + rnd(n.period));
            c.repeats = n.repeats;
        }
        c.step = 1;
    }
}

// The states run 0 seated, 1 rising, 2 standing, 3 sitting down and back to 0. CROWD_SetStanding
// starts state 1, and time does the rest.
void advance_groups(int now) {
    for (int s = 0; s < CROWD_SECTIONS; ++s) {
        Section& sec = g.sections[s];
        for (CrowdGroup& gr : sec.groups) {
            float level = gr.level;
            switch (gr.state) {
            case 1:
                if (now > gr.end) {
                    level = 1, gr.state = 2;
                    gr.end = now + 75000 + int(ARENA_RandomUnit() * 75000);
                } else {
                    // A start that still lies ahead clamps to 0, so a group waits out its random
                    // delay seated. Comparing end with start avoids a division by zero.
                    level = gr.end > gr.start ? std::clamp(float(now - gr.start) / float(gr.end - gr.start), 0.0f, 1.0f) : 1;
                }
                break;
            case 2:
                // The level stays 1 in this call; the fall begins with the next one.
                if (now > gr.end) gr.state = 3, gr.start = now, gr.end = now + 4000 + rnd(1024);
                break;
            case 3:
                if (now > gr.end) {
                    level = 0, gr.state = 0;
                } else {
                    const float progress =
                        gr.end > gr.start ? std::clamp(float(now - gr.start) / float(gr.end - gr.start), 0.0f, 1.0f) : 1;
                    level = 1 - progress;
                }
                break;
            default:
                continue;
            }
            set_level(sec, gr, level);
        }
    }
}

// The cells whose frame changed, drawn into the crowd's texture.
void update_texture() {
    g.drawn = 0;
    bool any = false;
    // Only the frame is compared, not the kind; CROWD_React sets previousFrame to -1 so that its
    // changes are drawn whatever the frame.
    for (const CrowdCell& c : g.cells) any = any || c.frame != c.previousFrame;
    if (!any) return;
    CTexPage* page = g.page && g.page->group ? g.page->group->GetPage(g.page->page) : nullptr;
    if (!page || !page->Lock()) {
        // Without a page the changes are marked as drawn, so they are dropped and not tried again
        // at each update.
        for (CrowdCell& c : g.cells) c.previousFrame = c.frame;
        return;
    }
    for (int i = 0; i < CROWD_CELLS; ++i) {
        CrowdCell& c = g.cells[i];
        if (c.frame == c.previousFrame) continue;
        // Filling the whole 32 by 64 cell wipes the old picture. An empty cell or one without the
        // shape keeps just this fill.
        page->FillRect(g.pageX + c.x, g.pageY + c.y, 32, 64, 0x8000 | 0x0C63);
        // Kind 2 at frame 3 gives shape 9 + 3 = 12. The clamp keeps the index inside the kind's
        // own run of shapes.
        const int shape = kKinds[c.kind].first + std::clamp(c.frame, 0, kKinds[c.kind].last - 1);
        if (!c.empty && shape < 14 && g.shapes[i][shape]) page->DrawShape(g.shapes[i][shape], g.pageX + c.x, g.pageY + c.y);
        c.previousFrame = c.frame;
        ++g.drawn;
    }
    page->Unlock();
}

void load_cells() {
    // The order must match kKinds: 01 to 04 for kind 0, 11 to 15 for kind 1 and 21 to 25 for kind
    // 2.
    static const char* const kSuffix[14] = {"01", "02", "03", "04", "11", "12", "13", "14", "15", "21", "22", "23", "24", "25"};
    GAMEFILE_OpenArchiveByName("crowd.viv");
    for (int i = 0; i < CROWD_CELLS; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "peopl_%02d.fsh", i);
        g.files[i] = SHAPE_tryload(name, 0);
        // A missing or empty file leaves the cell's shapes null, which update_texture tests for.
        if (!g.files[i] || SHAPE_count(g.files[i]) < 1) continue;
        char first[4];
        SHAPE_entryname(g.files[i], 0, first);
        for (int k = 0; k < 14; ++k) {
            // The two leading characters are taken from the file's first shape, so each file may
            // use its own prefix.
            const char want[5] = {first[0], first[1], kSuffix[k][0], kSuffix[k][1], 0};
            g.shapes[i][k] = SHAPE_locate(g.files[i], want);
        }
    }
    GAMEFILE_OpenArchiveByName("arenapc.viv");
}

// Picks a point in one quarter of the arena; CROWD_DrawFlashes mirrors it into the others. The
// height grows with the distance outwards on one of two slopes: an x 1000 beyond gRinkHalfWidth
// gives 600 on the lower one, and z = 7900 gives 2950 on the upper one.
void place_flash(CrowdFlash& f) {
    const float w = float(gRinkHalfWidth);
    if (rnd(3) < 2) {
        f.x = float(rnd(4300));
        if (f.x >= w + 500) f.z = float(rnd(6900)), f.y = (f.x - w) * 0.6f;
        else f.z = float(5300 + rnd(2100)), f.y = (f.z - 4800) * 0.6f;
    } else {
        f.x = float(rnd(5500));
        if (f.x >= 4600) f.z = float(rnd(8250)), f.y = (f.x - 4300) * 0.95f + 2000;
        else f.z = float(6900 + rnd(1350)), f.y = (f.z - 6900) * 0.95f + 2000;
    }
    f.age = 0;
    f.active = 1;
}

int frame_callback(void*) {
    CROWD_Update();
    return 1;
}

int after_front(void*) {
    CROWD_DrawFlashes();
    return 1;
}

void record_crowd() {
    if (!g.channel) return;
    uint8_t rec[CROWD_RECORD];
    CROWD_Encode(rec);
    g.channel->Write(rec, sizeof rec, 0);
}

void play_crowd(const ReplayPlayback* p) {
    if (p->data) CROWD_Decode(p->data, p->length);
}

// A replay keeps live play's crowd and gives it back as it was, so that play
// goes on as if there had been no replay.
void keep_crowd() {
    // These plain memory copies need the cell, group and flash types to stay trivially copyable.
    std::memcpy(g_kept.cells, g.cells, sizeof g.cells);
    for (int s = 0; s < CROWD_SECTIONS; ++s) std::memcpy(g_kept.groups[s], g.sections[s].groups, sizeof g_kept.groups[s]);
    std::memcpy(g_kept.flashes, g.flashes, sizeof g.flashes);
    g_kept.rate = g.rate, g_kept.flashStart = g.flashStart;
}

void give_back_crowd() {
    std::memcpy(g.cells, g_kept.cells, sizeof g.cells);
    // The texture still shows recorded frames, so every cell is made to redraw.
    for (CrowdCell& c : g.cells) c.previousFrame = -1;
    for (int s = 0; s < CROWD_SECTIONS; ++s)
        for (int k = 0; k < CROWD_GROUPS; ++k) {
            g.sections[s].groups[k] = g_kept.groups[s][k];
            // Restoring the number alone would not change the picture; set_level also writes the
            // alpha and the part mask.
            set_level(g.sections[s], g.sections[s].groups[k], g_kept.groups[s][k].level);
        }
    std::memcpy(g.flashes, g_kept.flashes, sizeof g.flashes);
    g.rate = g_kept.rate, g.flashStart = g_kept.flashStart;
}

void crowd_mode(int mode) {
    REC_KeepThroughReplay(mode, &g_kept.held, keep_crowd, give_back_crowd);
}

// Crowd detail. The seats near the benches, the tunnel and the penalty box
// and one more section change with the view: a close view of them draws
// their high-detail seats in place of the section.
int* lod_flag() {
    // Hands out the flag's address for instances to watch, where lod_on reads its present value.
    return RMCrowdLodFlag();
}

bool crowd_switch(int k) {
    return gViewSwitches.crowd[k] == 1;
}

// With the crowd detail on, switches 0 (bench) and 1 (tunnel) choose the sections: neither shows
// 0a_bn and 0b_bn, the tunnel alone shows both _tu sections, and the bench, with or without the
// tunnel, shows only 0b_bn.
bool sec0a_bn(CWorldInstance*) {
    return !crowd_switch(0) && !crowd_switch(1) && lod_on();
}
bool sec0b_bn(CWorldInstance*) {
    return lod_on() && (crowd_switch(0) || !crowd_switch(1));
}
// Both sections at the tunnel: drawn while the tunnel's seats are (and not
// the bench's), section 0a standing behind the benches in 0a_bn's place.
bool sec_tu(CWorldInstance*) {
    return !crowd_switch(0) && crowd_switch(1) && lod_on();
}
bool sec8a(CWorldInstance*) {
    return !crowd_switch(2) && lod_on();
}
bool sec1c(CWorldInstance*) {
    return !crowd_switch(3) && lod_on();
}
// The high-detail seats follow their switch alone and do not ask the crowd detail flag.
bool hi_bench(CWorldInstance*) {
    return crowd_switch(0);
}
bool hi_tunnel(CWorldInstance*) {
    return crowd_switch(1);
}
bool hi_penalty(CWorldInstance*) {
    return crowd_switch(2);
}
bool hi_any(CWorldInstance*) {
    return crowd_switch(3);
}

using Visibility = bool (*)(CWorldInstance*);

// The sections bound to a view switch: each name with its "_2", people and seats.
struct SwitchedSection {
    const char* section;
    Visibility test;
};
constexpr SwitchedSection kSwitchedSections[] = {{"section0a_bn", sec0a_bn}, {"section0b_bn", sec0b_bn},
                                                 {"section0a_tu", sec_tu},   {"section0b_tu", sec_tu},
                                                 {"section8a", sec8a},       {"section1c", sec1c}};
struct SwitchedSeats {
    const char* prefix;
    Visibility test;
};
constexpr SwitchedSeats kSwitchedSeats[] = {{"I_seats_bench_hi_", hi_bench},
                                            {"I_seats_tunnel_hi_", hi_tunnel},
                                            {"I_seats_penalty_hi_", hi_penalty},
                                            {"I_seats_any_hi_", hi_any}};
constexpr const char* kLowDetail[] = {"I_LOW_ARENA_lower1", "I_LOW_ARENA_upper", "I_LOW_ARENA_ads_no",
                                      "I_LOW_ARENA_ads_yes", "I_LOW_ARENA_BOXES"};
constexpr const char* kTunnelDraws[] = {"D_HIGH_TUN_tunnel",      "D_HIGH_TUN_plaque2",     "D_HIGH_TUN_plaque1",
                                        "D_HIGH_TUN_tunneldoor1", "D_HIGH_TUN_tunneldoor2", "D_HIGH_TUN_tunnel_2"};

// The tunnel is drawn with its vertex colours carried through the clipper.
int tunnel_before(void*) {
    RENDER_setvertexformat(3);
    return 1;
}
// Puts the format back to 0, so that the tunnel's setting does not reach the draws that follow.
int tunnel_after(void*) {
    RENDER_setvertexformat(0);
    return 1;
}

// Takes over the instance's visibility test and notes the instance, so that unbind_detail can
// clear it.
void bind(CWorldInstance* wi, Visibility test) {
    wi->visibility = test;
    g.bound.push_back(wi);
}

void bind_detail(CWorld* w) {
    const std::vector<CWorldInstance*>& all = w->Instances();
    // The detailed stands: the world's instances from the first exit to the
    // upper advertising, shown by the detail's flag (a hide source bound
    // later to one of them, as the tunnel's exits, still rules it).
    size_t first = all.size(), last = all.size();
    // The search for first stops at the first match, while last moves on to the final one; both
    // ends belong to the range, and all.size() means not found.
    for (size_t i = 0; i < all.size(); ++i) {
        if (first == all.size() && all[i]->name == "I_EXITS_exit0") first = i;
        if (all[i]->name == "I_ADS_UP_ADS") last = i;
    }
    if (first < all.size() && last < all.size() && first <= last) {
        for (size_t i = first; i <= last; ++i) {
            // The instance keeps the flag's address, so a later change of the detail acts without
            // binding again.
            all[i]->watchInt = lod_flag();
            g.watched.push_back(all[i]);
        }
    } else {
        RM_Debug("CROWD_Init: the world has no detailed stands from I_EXITS_exit0 to I_ADS_UP_ADS\n");
    }
    for (const char* name : kLowDetail)
        if (CWorldInstance* wi = w->FindInstance(name)) wi->watchRecord = lod_flag(), g.watched.push_back(wi);
    for (const SwitchedSection& s : kSwitchedSections)
        for (const char* kind : {"I_LOW_PEOP_", "I_LOW_SEATS_"})
            for (const char* copy : {"", "_2"}) {
                const std::string name = std::string(kind) + s.section + copy;
                if (CWorldInstance* wi = w->FindInstance(name.c_str())) bind(wi, s.test);
            }
    // Searching back from position 0 matches only at the start of a name, so every instance that
    // shares the prefix is bound.
    for (CWorldInstance* wi : all)
        for (const SwitchedSeats& s : kSwitchedSeats)
            if (wi->name.rfind(s.prefix, 0) == 0) bind(wi, s.test);
    for (const char* name : kTunnelDraws)
        if (CWorldDraw* d = w->FindDraw(name)) {
            d->AddCallback(tunnel_before, nullptr, 0, true);
            d->AddCallback(tunnel_after, nullptr, 1, true);
            g.tunnel.push_back(d);
        }
}

void unbind_detail() {
    for (CWorldInstance* wi : g.bound) wi->visibility = nullptr;
    for (CWorldInstance* wi : g.watched) {
        // Cleared only while it still points at the crowd's flag, so a source bound later by other
        // code stays.
        if (wi->watchInt == lod_flag()) wi->watchInt = nullptr;
        if (wi->watchRecord == lod_flag()) wi->watchRecord = nullptr;
    }
    for (CWorldDraw* d : g.tunnel) {
        d->RemoveCallback(tunnel_before);
        d->RemoveCallback(tunnel_after);
    }
}

} // namespace

void CROWD_Init(float attendance) {
    // Overwrites everything without freeing it, so a crowd already set up needs CROWD_Shutdown
    // first.
    g = Crowd{};
    g.world = ARENA_GetWorld();
    attendance = std::max(attendance, 0.66f);
    for (int s = 0; s < CROWD_SECTIONS; ++s) {
        // Sections 0 to 31 take their names from kLowSections; from 32 on they are the upper ones,
        // so 32 becomes upper section 0.
        const std::string name = s < 32 ? std::string("I_LOW_PEOP_section") + kLowSections[s]
                                        : "I_UP_PEOP_section" + std::to_string(s - 32);
        Section& sec = g.sections[s];
        sec.instance = g.world ? g.world->FindInstance(name.c_str()) : nullptr;
        if (sec.instance) ++g.sectionCount;
        sec.copy = g.world && sec.instance ? g.world->FindInstance((name + "_2").c_str()) : nullptr;
        for (int k = 0; k < CROWD_GROUPS; ++k) {
            sec.groups[k] = CrowdGroup{};
            const std::string m = "BLPP0" + std::to_string(k), part = "stand" + std::to_string(k);
            CWorldInstance* wi = sec.instance;
            const CPliModel* model = wi && wi->object ? wi->object->model.get() : nullptr;
            sec.groups[k].material = model ? model->FindMaterial(m.c_str()) : -1;
            // Drawn by parts, so that a seated group is not drawn at all.
            sec.groups[k].part = model ? model->FindPart(part.c_str()) : -1;
            if (sec.groups[k].part >= 0) wi->maskInForce = true;
            // The second half stands with the first when its model is built alike.
            const CPliModel* copy = sec.copy && sec.copy->object ? sec.copy->object->model.get() : nullptr;
            if (copy && (copy->FindMaterial(m.c_str()) != sec.groups[k].material || copy->FindPart(part.c_str()) != sec.groups[k].part))
                sec.copy = nullptr;
            if (sec.copy && sec.groups[k].part >= 0) sec.copy->maskInForce = true;
            set_level(sec, sec.groups[k], 0);
        }
    }
    if (g.world) {
        CWorldTexture* t = g.world->FindTexture("T_MainCrowd");
        if (t && t->group) g.page = t->group->FindShape("CRWD");
        if (g.page) {
            SHAPE h;
            std::memcpy(&h, g.page->header, 16);
            const CTexPage* p = g.page->group->GetPage(g.page->page);
            // Taking off the page's offset turns the stored x into a place inside the page, as the
            // drawing calls use it.
            g.pageX = TEXPAGE_shapex(h.position) - (p ? p->Offset() : 0);
            g.pageY = TEXPAGE_shapey(h.position);
        } else {
            RM_Debug("CROWD_Init: no shape CRWD in T_MainCrowd; the crowd is not animated\n");
        }
    }
    if (g.world) load_cells();
    // Every nth cell stays empty: an attendance of 0.66 gives 1 / 0.34 = 2.94, so 3, and 0.9 gives
    // 10. The cap at 0.999 avoids a division by zero for a full house. Cell 0 is empty in every
    // case, since 0 % n is 0.
    const int n = int(std::lround(1.0 / (1.0 - double(std::min(attendance, 0.999f)))));
    const int now = now_();
    for (int i = 0; i < CROWD_CELLS; ++i) {
        CrowdCell& c = g.cells[i];
        c = CrowdCell{};
        // A previousFrame of -1 matches no real frame, so the first update that reaches the
        // texture draws each cell.
        c.previousFrame = -1, c.step = 1, c.countdown = 100000, c.lastUpdate = now;
        c.speed = 0.7f + 0.4f * ARENA_RandomUnit();
        c.empty = n != 0 && i % n == 0 ? 1 : 0;
        // Eight cells to a row: cell 10 sits at x 64, y 64.
        c.x = (i % 8) * 32, c.y = (i / 8) * 64;
    }
    if (g.world) {
        g.world->AddCallback(frame_callback, nullptr);
        bind_detail(g.world);
        g.front = g.world->FindDraw("D_mbrds_boards_front");
        if (g.front) g.front->AddCallback(after_front, nullptr, 1, true);
    }
    g.flashGlow = GlowRecord{};
    g.flashGlow.colour = 0xFFFFFFFF, g.flashGlow.intensity = 1, g.flashGlow.coneHalfAngle = 3.14159265f;
    g.flashGlow.flags = GLOW_FLAT;
    g.on = 1;
    if (int* lod = RMCrowdLodFlag()) *lod = 1;
    g.channel = REPLAY_FindChannel("Crowd");
    // CROWD_Shutdown leaves the channel registered, so a later CROWD_Init finds it and does not
    // add a second one.
    if (!g.channel) g.channel = REPLAY_AddChannel(record_crowd, play_crowd, crowd_mode, "Crowd");
    g_kept.held = false;
}

void CROWD_Shutdown() {
    // The instances belong to the world, so they get all their parts back before the crowd lets go
    // of them.
    for (Section& s : g.sections)
        for (CWorldInstance* wi : {s.instance, s.copy})
            if (wi && wi->maskInForce)
                std::fill(wi->partMask.begin(), wi->partMask.end(), uint8_t(1)), wi->maskInForce = false;
    // The hooks come out while g still holds the pointers to them; the reset at the end loses
    // those.
    if (g.world) g.world->RemoveCallback(frame_callback);
    if (g.front) g.front->RemoveCallback(after_front);
    unbind_detail();
    for (SHAPEFILE*& f : g.files)
        if (f) MEM_free(f), f = nullptr;
    g = Crowd{};
}

void CROWD_Advance(int now) {
    for (CrowdCell& c : g.cells) advance_cell(c, now);
    advance_groups(now);
}

void CROWD_AdvanceFlashes(int now) {
    if (g.rate == 0) return;
    const int elapsed = std::max(0, now - g.flashStart);
    // The number of new flashes fades in a straight line to zero at 200000. A rate of 0.25 allows
    // 25 per call at the start and 12 after 100000, as far as slots are free.
    int n = int(std::floor((1 - float(elapsed) * 0.000005f) * g.rate * 100));
    for (CrowdFlash& f : g.flashes) {
        if (f.active) {
            // A flash is placed at age 0, passes through 1, 2 and 3, and is freed at the next
            // step. Its slot can be refilled in the call after that at the earliest.
            if (++f.age > 3) f.active = 0;
        } else if (n > 0) {
            place_flash(f);
            --n;
        }
    }
    if (elapsed > 200000) g.rate = 0;
}

void CROWD_Update() {
    // Reset here as well, because the return below can skip update_texture.
    g.drawn = 0;
    const bool live = REPLAY_GetMode() == 1 || REPLAY_GetMode() == 0;
    // Flashes advance before the detail test, so they go on while the crowd detail is off.
    if (live) CROWD_AdvanceFlashes(now_());
    if (!g.on || !lod_on()) return;
    if (live) {
        CROWD_Advance(now_());
    } else {
        for (Section& s : g.sections)
            for (CrowdGroup& gr : s.groups) set_level(s, gr, gr.level + 0.0001f);
    }
    update_texture();
}

void CROWD_DrawFlashes() {
    if (g.rate == 0 && CROWD_ActiveFlashes() == 0) return;
    gRenderStateDevice.Push(RSD_ALPHA, 1);
    for (const CrowdFlash& f : g.flashes) {
        if (!f.active) continue;
        // The division is done in integers: ages 1, 2 and 3 give sizes 66, 133 and 200.
        g.flashGlow.size = float(f.age * 200 / 3);
        // Bit 0 of k mirrors x and bit 1 mirrors z, so each flash glows at four places.
        for (int k = 0; k < 4; ++k) {
            g.flashGlow.position = CVector4(k & 1 ? -f.x : f.x, f.y, k & 2 ? -f.z : f.z, 1);
            GLOW_Draw(&g.flashGlow, 0);
        }
    }
    gRenderStateDevice.Pop(RSD_ALPHA);
}

void CROWD_React(float x) {
    // For x = 0.25, a is 8 and every eighth cell except cell 0 goes to kind 0; for x = 0.5 it is
    // every sixteenth. Testing a == 0 first keeps the remainder from dividing by zero.
    const int a = int(std::floor(x * 32));
    for (int i = 0; i < CROWD_CELLS; ++i) {
        CrowdCell& c = g.cells[i];
        if (a == 0 || i == 0 || i % a != 0) {
            c.kind = x >= 0.5f ? 1 + rnd(2) : 1;
            c.nextKind = 1 + rnd(2);
        } else {
            c.kind = 0, c.nextKind = 0;
        }
        const Kind& k = kKinds[c.kind];
        c.countdown = float(k.period + rnd(k.period));
        c.repeats = k.repeats;
        c.step = 1;
        // Forces a redraw, since the new kind may start at the frame number already shown.
        c.previousFrame = -1;
        // A random first frame keeps neighbouring cells out of step.
        c.frame = rnd(k.last);
    }
}

// Only ever raises groups; those already up sit down when their own time in advance_groups runs
// out, even if x is lower now.
void CROWD_SetStanding(float x) {
    x = std::clamp(x, 0.0f, 1.0f);
    g.standing = x;
    // For x = 0.5 the limit is 76 groups with 2 per section; for x = 0.1 it is 15 with 1 per
    // section, by the minimum below. The limit only decides whether the call does anything, while
    // perSection bounds what it raises.
    const int limit = int(std::floor(x * 152));
    if (CROWD_StandingCount() >= limit) return;
    const int perSection = x > 0 ? std::max(1, int(std::floor(x * 4))) : 0;
    const int now = now_();
    for (Section& s : g.sections) {
        int up = 0;
        for (const CrowdGroup& gr : s.groups) up += gr.state == 1 || gr.state == 2;
        for (CrowdGroup& gr : s.groups) {
            if (up >= perSection) break;
            if (gr.state == 1 || gr.state == 2) continue;
            // Below 1 a random draw can pass a group over, so a call may raise fewer than
            // perSection allows and a later one can add more.
            if (!(x >= 1.0f || ARENA_Random(2))) continue;
            if (gr.state == 3) {
                const int span = gr.end - gr.start;
                gr.start = now;
                gr.end = now + int(float(span) * (1 - gr.level));
            } else {
                // The random delay and length keep the groups from rising in unison.
                gr.start = now + rnd(512);
                gr.end = gr.start + 2000 + rnd(512);
            }
            gr.state = 1;
            ++up;
        }
    }
}

float CROWD_GetStanding() {
    return g.standing;
}

void ARENA_SetCameraFlashes(float intensity) {
    // Replaces any fade under way: an intensity of 0.5 sets the rate to 0.25, counted down from
    // now.
    g.rate = intensity / 2;
    g.flashStart = now_();
}

void CROWD_SetFlashes(int on) {
    g.flashesOn = on;
    if (!on) ARENA_SetCameraFlashes(0);
}

int CROWD_FlashesOn() {
    return g.flashesOn;
}

const CrowdCell& CROWD_Cell(int i) {
    // An index out of range gives the nearest valid cell.
    return g.cells[std::clamp(i, 0, CROWD_CELLS - 1)];
}

const CrowdGroup& CROWD_Group(int s, int k) {
    return g.sections[std::clamp(s, 0, CROWD_SECTIONS - 1)].groups[std::clamp(k, 0, CROWD_GROUPS - 1)];
}

int CROWD_ActiveFlashes() {
    int n = 0;
    for (const CrowdFlash& f : g.flashes) n += f.active;
    return n;
}

float CROWD_FlashRate() {
    return g.rate;
}

// Counts rising groups as well as standing ones, so CROWD_SetStanding takes those on their way up
// into account.
int CROWD_StandingCount() {
    int n = 0;
    for (const Section& s : g.sections)
        for (const CrowdGroup& gr : s.groups) n += gr.state == 1 || gr.state == 2;
    return n;
}

// Writes one byte per cell, with the frame in bits 0 to 4 and the kind in bits 5 and 6, so kind 2
// at frame 3 is 67. One word per section follows with four bits per group, which leaves room for
// eight groups at most.
void CROWD_Encode(uint8_t out[CROWD_RECORD]) {
    for (int i = 0; i < CROWD_CELLS; ++i) out[i] = uint8_t((g.cells[i].frame & 31) | (g.cells[i].kind & 3) << 5);
    for (int s = 0; s < CROWD_SECTIONS; ++s) {
        uint32_t w = 0;
        // Level 1 is stored as 15 and 0.5 as 7. CROWD_Decode divides by 16, so they come back as
        // 0.9375 and 0.4375.
        for (int k = 0; k < CROWD_GROUPS; ++k)
            w |= (uint32_t(std::clamp(g.sections[s].groups[k].level, 0.0f, 1.0f) * 15.5f) & 15) << (4 * k);
        REC_Put32(out + CROWD_CELLS + 4 * s, w);
    }
}

void CROWD_Decode(const uint8_t* in, int length) {
    // A short record is refused whole, before any state changes.
    if (!in || length < CROWD_RECORD) return;
    for (int i = 0; i < CROWD_CELLS; ++i) {
        CrowdCell& c = g.cells[i];
        c.previousFrame = c.frame;
        const int kind = (in[i] >> 5) & 3;
        // Two bits can also hold 3, which has no entry in kKinds, so it becomes 0 before the table
        // is read for the frame's cap.
        c.kind = kind < 3 ? kind : 0;
        c.frame = std::min(in[i] & 31, kKinds[c.kind].last - 1);
    }
    for (int s = 0; s < CROWD_SECTIONS; ++s) {
        const uint32_t w = REC_Get32(in + CROWD_CELLS + 4 * s);
        for (int k = 0; k < CROWD_GROUPS; ++k)
            set_level(g.sections[s], g.sections[s].groups[k], float((w >> (4 * k)) & 15) / 16.0f);
    }
}

// Counts the cells redrawn by the latest update, not those that show people.
int CROWD_CellsDrawn() {
    return g.drawn;
}

int CROWD_SectionCount() {
    return g.sectionCount;
}
