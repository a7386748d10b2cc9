/*
 * Decides which optional parts of the picture are drawn, and how finely the characters are.
 * Registration stores clamped costs in a fixed table; CDETAIL_Apply turns them and gMachineRatings
 * into ranks and writes the enable flags, so a change of level, rating or play state shows only
 * after it runs again. The presets store a word of view flags per row, which
 * CDETAIL_ApplyViewFlags unpacks into gViewSwitches just before that view is drawn. A list of
 * forced characters is kept alongside, and a preset of row 0 empties it.
 */
#include "arena/render/detail.h"

#include "arena/chars/charset.h"
#include "arena/render/debugout.h"
#include "arena/render/device.h"
#include "arena/render/setup.h"

#include <algorithm>
#include <cmath>
#include <vector>

DetailLevels gDetailLevels;
ViewSwitches gViewSwitches;
float gPlayerDetailFactor = 1.0f;

namespace {

CDetailEntry g_entries[MAX_REGISTERED_DETAILS];
int g_count = 0;
int g_onPlay = 0;
uint32_t g_viewFlags[2] = {};

struct Forced {
    int count = 0;
    int character[CDETAIL_MAXFORCED] = {};
    float value[CDETAIL_MAXFORCED] = {};
};
// There is one saved copy, so a second save overwrites the first.
Forced g_forced, g_saved;

float clamp01(float v) {
    return v < 0 ? 0 : v > 1 ? 1 : v;
}

// A weight counts in full at rating 0 and not at all at rating 1: base 0.2 and cpu weight 0.2 at a
// cpu rating of 0.5 cost 0.3.
float cost(const CDetailEntry& e) {
    const MachineRatings& r = gMachineRatings;
    return e.base + (1 - r.cpu) * e.cpu + (1 - r.ram) * e.ram + (1 - r.vram) * e.vram +
           (1 - r.polypixel) * e.polypixel;
}

void set_forced(int character, float value) {
    // The figure keeps the request; the character, once the set made it,
    // draws by it.
    if (CAIPlayer* p = CHARSET_GetFigure(character)) p->forcedDetail = value;
    if (character >= 0 && character < gCharacterSet.CharacterCount())
        if (CCharacter* c = gCharacterSet.Get(character)) c->SetForcedDetail(value);
}

// Only row 0 changes the play state and the forced list; a preset for row 1 touches nothing but
// its own view flags.
void preset(int row, uint32_t flags, int onPlay) {
    CDETAIL_SetViewFlags(row, flags);
    if (row == 0) {
        CDETAIL_ClearForcedDetails();
        g_onPlay = onPlay;
    }
}

} // namespace

void CDETAIL_Reset() {
    g_count = 0;
    g_viewFlags[0] = g_viewFlags[1] = 0;
    g_onPlay = 0;
}

// The name and the flag are kept as pointers, so both must outlive the table.
void CDETAIL_Register(const char* name, int* enableFlag, float base, float cpu, float vram, float ram, float polypixel,
                      int flags) {
    if (g_count >= MAX_REGISTERED_DETAILS) {
        RM_Debug("CDETAIL: Cannot register detail because maximum is reached.  Increase MAX_REGISTERED_DETAILS.\n");
        return;
    }
    g_entries[g_count++] = {name,           enableFlag,       clamp01(base), clamp01(cpu), clamp01(vram),
                            clamp01(ram),   clamp01(polypixel), flags,       0};
}

void CDETAIL_Apply() {
    float maxCost = 0;
    for (int i = 0; i < g_count; ++i)
        if (!(g_entries[i].flags & CDETAIL_UNRANKED)) maxCost = std::max(maxCost, cost(g_entries[i]));
    std::vector<CDetailEntry*> ranked;
    for (int i = 0; i < g_count; ++i) {
        CDetailEntry& e = g_entries[i];
        float c = cost(e);
        if (e.flags & CDETAIL_UNRANKED) {
            // An unranked detail keeps its absolute cost, which can pass 1: a cost of 1.2 gives
            // rank 306, which no level up to 255 reaches.
            e.rank = int(std::lround(c * 255));
        } else {
            // Every cost 0 ranks them all alike rather than dividing by 0.
            float value = maxCost > 0 ? c / maxCost : 0;
            e.rank = int(std::lround(value * 255));
            ranked.push_back(&e);
        }
    }
    // The stable sort keeps details of equal rank in the order they were registered.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const CDetailEntry* a, const CDetailEntry* b) { return a->rank < b->rank; });
    if (!ranked.empty()) {
        float step = 255.0f / float(ranked.size());
        // Ranks are spread evenly whatever the costs were, so a level works as a share of the
        // list. Four details get 64, 128, 191 and 255: level 128 switches on the two cheapest, 255
        // all four and 0 none.
        for (size_t k = 1; k <= ranked.size(); ++k) ranked[k - 1]->rank = int(std::lround(float(k) * step));
    }
    for (int i = 0; i < g_count; ++i) {
        CDetailEntry& e = g_entries[i];
        const DetailLevels& l = gDetailLevels;
        int level = (e.flags & CDETAIL_PLAYER) ? (g_onPlay ? l.onplayPlayer : l.offplayPlayer)
                                               : (g_onPlay ? l.onplayArena : l.offplayArena);
        if (e.enableFlag) *e.enableFlag = e.rank <= level ? 1 : 0;
    }
}

int CDETAIL_Count() {
    return g_count;
}

const CDetailEntry* CDETAIL_Entry(int i) {
    return i >= 0 && i < g_count ? &g_entries[i] : nullptr;
}

int CDETAIL_OnPlay() {
    return g_onPlay;
}

uint32_t CDETAIL_GetViewFlags(int row) {
    return row == 0 || row == 1 ? g_viewFlags[row] : 0;
}

void CDETAIL_SetViewFlags(int row, uint32_t flags) {
    if (row == 0 || row == 1) g_viewFlags[row] = flags;
}

void CDETAIL_ApplyViewFlags(int row) {
    uint32_t f = CDETAIL_GetViewFlags(row);
    ViewSwitches& s = gViewSwitches;
    s.scoreboard = (f >> 0) & 1;
    s.roof = (f >> 1) & 1;
    s.benchBoards = (f >> 4) & 1;
    s.boxBoards = ((f >> 5) | (f >> 7)) & 1;
    s.tunnel = (f >> 6) & 1;
    for (int i = 0; i < 4; ++i) s.crowd[i] = (f >> (9 + i)) & 1;
    s.coversAllowed = ((f >> 13) & 1) ? 0 : 1;
    const MachineRatings& r = gMachineRatings;
    int level = g_onPlay ? gDetailLevels.onplayPlayer : gDetailLevels.offplayPlayer;
    // The four weights add up to 1, so the factor stays within 0 to 1 for levels up to 255. Level
    // 255 with every rating at 0.5 gives 0.5. The level follows the play state set through row 0,
    // whichever row is being applied.
    gPlayerDetailFactor = float(level) / 255.0f * (0.3f * r.polypixel + 0.1f * r.vram + 0.15f * r.ram + 0.45f * r.cpu);
    // The characters draw at the quality the players' detail setting allows.
    gCharacterSet.m_detailQuality = gPlayerDetailFactor;
}

void CDETAIL_PresetNone(int row) {
    preset(row, 0, 0);
}
void CDETAIL_PresetGameCamera(int row) {
    preset(row, 0, 1);
}
void CDETAIL_PresetOffPlay(int row) {
    preset(row, 0, 0);
}
void CDETAIL_PresetFollowCamera(int row) {
    preset(row, 0, 1);
}
void CDETAIL_PresetShotA(int row) {
    preset(row, 3, 0);
}
void CDETAIL_PresetShotB(int row) {
    preset(row, 2, 0);
}

// The value is applied even when the list is full; such a character is then missing from a later
// save. Forcing the same character twice takes two entries, and on restore the later one wins
// because the entries are replayed in order.
void CDETAIL_ForcePlayerDetail(int character, float value) {
    set_forced(character, value);
    if (g_forced.count < CDETAIL_MAXFORCED) {
        g_forced.character[g_forced.count] = character;
        g_forced.value[g_forced.count] = value;
        ++g_forced.count;
    }
}

// The value -1 marks a character as not forced. The saved copy is left alone, so a restore still
// works afterwards.
void CDETAIL_ClearForcedDetails() {
    for (int i = 0; i < gCharacterSet.Count(); ++i) set_forced(i, -1.0f);
    g_forced.count = 0;
}

void CDETAIL_SaveForcedDetails() {
    g_saved = g_forced;
}

void CDETAIL_RestoreForcedDetails() {
    Forced saved = g_saved;
    // Clearing first drops what was forced since the save; forcing again then rebuilds both the
    // list and the values on the characters.
    CDETAIL_ClearForcedDetails();
    for (int i = 0; i < saved.count; ++i) CDETAIL_ForcePlayerDetail(saved.character[i], saved.value[i]);
}

int CDETAIL_GetForcedPlayer(int i) {
    return i >= 0 && i < g_forced.count ? g_forced.character[i] : -1;
}

int CDETAIL_ForcedCount() {
    return g_forced.count;
}
