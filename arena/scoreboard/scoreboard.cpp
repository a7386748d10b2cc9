/*
 * Draws a scoreboard into an arena's texture pages from one shared state, g. SCOREBOARD_Init must
 * run first: it finds the texture, shapes, fonts and hot spots, loads the animation files and
 * registers a per-frame callback, which SCOREBOARD_Shutdown takes off again. Each frame
 * SCOREBOARD_Update takes a 43-byte info record, either handed in or built from the match, steps
 * both video screens and redraws changed fields. A field goes from record bytes to values, then to
 * a list of glyphs, then to shapes on the page. The BIT_ functions read the animation files and
 * touch no shared state.
 */
#include "arena/scoreboard/scoreboard.h"

#include "arena/objects/arenarand.h"
#include "arena/render/debugout.h"
#include "arena/render/detail.h"
#include "arena/services.h"
#include "engine/texpage/texpage.h"
#include "match/records/records.h"
#include "match/state/state.h"
#include "shell/league/setup.h"
#include "engine/world/world.h"
#include "gfx/shape/shape.h"
#include "gfx/window/window.h"
#include "sys/fileload/fileload.h"
#include "sys/mem/mem.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// These index Board::anims and Board::frames, and the file list in SCOREBOARD_Init must keep the
// same order. The two HALF slots hold the same file, one slot for each screen.
enum { ANIM_ARENA, ANIM_HANDS, ANIM_HALF0, ANIM_HALF1, ANIM_VORRUND, ANIMS };

// One video screen. The counter runs from 0 to 60 while playing; type and style matter only to the
// two HALF animations.
struct Screen {
    const TexShapeEntry* entry = nullptr;
    int x = 0, y = 0; // on its page
    int anim = ANIM_ARENA;
    int counter = 0;
    int playing = 0;
    int type = 0, style = 0;
};

// The pointers belong to the arena world and are only borrowed here, so they must not be used
// after the world goes. Assigning Board{} resets everything, including handed.
struct Board {
    CWorld* world = nullptr;
    CWorldTexture* texture = nullptr;
    CWorldInstance* instance = nullptr;
    const TexShapeEntry* scor = nullptr;
    int scorX = 0, scorY = 0;
    // Offsets from the SCOR shape's origin; scorX and scorY must be added to get a texel on the
    // page.
    int hot[SCOREBOARD_HOTSPOTS][2] = {};
    int hotCount = 0;
    SHAPE* font[3][13] = {};
    uint8_t info[SCOREBOARD_INFOSIZE] = {};
    // The values last drawn for each hot spot, as SCOREBOARD_FieldValue gives them.
    int cache[SCOREBOARD_HOTSPOTS][3] = {};
    bool fieldsDirty = false, firstFrame = true;
    Screen screens[2];
    std::vector<uint8_t> anims[ANIMS];
    int frames[ANIMS] = {};
    int redrawn = 0;
    bool handed = false; // the director hands the record
};
Board g;

// The order is the column order of Board::font, and each character also ends its shape's name. The
// blank must stay at index 10, which glyph_index and draw_fields use as a plain number.
const char kGlyphs[13] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'B', 'C', 'P'};

int glyph_index(char c) {
    for (int i = 0; i < 13; ++i)
        if (kGlyphs[i] == c) return i;
    // An unknown character falls back to the blank.
    return 10;
}

// Two places, right-aligned: 7 gives a hidden 0 and then 7, and 107 also shows as 7. A negative
// value gives no glyphs, and draw_fields then leaves the page as it is.
void number(std::vector<ScoreGlyph>& out, int font, int v) {
    if (v < 0) return;
    v %= 100;
    // A leading zero is not drawn but still erases, so that going from 10 to 9 wipes the old 1 and
    // the units digit keeps its place.
    out.push_back({font, char('0' + v / 10), v > 9, true});
    out.push_back({font, char('0' + v % 10), true, true});
}

// Signs are dropped and both parts cut to two digits. Only the minutes lose their leading zero: 5
// and 7 show as 5:07.
void minutes_seconds(std::vector<ScoreGlyph>& out, int font, int a, int b) {
    a = std::abs(a) % 100, b = std::abs(b) % 100;
    out.push_back({font, char('0' + a / 10), a > 9, true});
    out.push_back({font, char('0' + a % 10), true, true});
    out.push_back({font, 'C', true, false});
    out.push_back({font, char('0' + b / 10), true, true});
    out.push_back({font, char('0' + b % 10), true, true});
}

// Wipes the digit places of a field; a time keeps its colon, which is drawn again between them.
void blanks(std::vector<ScoreGlyph>& out, int font, bool time) {
    out.push_back({font, 'B', false, true});
    out.push_back({font, 'B', false, true});
    if (!time) return;
    out.push_back({font, 'C', true, false});
    out.push_back({font, 'B', false, true});
    out.push_back({font, 'B', false, true});
}

// Record bytes are signed here: 0xFF reads as -1, which number() shows as nothing.
int sbyte(const uint8_t* info, int i) {
    return int(int8_t(info[i]));
}

// The caller must make sure that four bytes exist from at on. The bytes are widened to unsigned
// first because shifting a high byte by 24 could overflow a signed int.
int read_le32(const std::vector<uint8_t>& f, size_t at) {
    return int(uint32_t(f[at]) | uint32_t(f[at + 1]) << 8 | uint32_t(f[at + 2]) << 16 | uint32_t(f[at + 3]) << 24);
}

// Copies the file into a vector and frees the loaded block at once. A missing file and an empty
// one both come back as an empty vector.
std::vector<uint8_t> load(const char* name) {
    std::vector<uint8_t> out;
    int size = 0;
    void* block = FILE_tryloadwithsize(name, &size, 0);
    if (!block) return out;
    if (size > 0) out.assign(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + size);
    MEM_free(block);
    return out;
}

CTexPage* page_of(const TexShapeEntry* e) {
    return e && e->group ? e->group->GetPage(e->page) : nullptr;
}

// Where a shape of the group lies on its page.
void texel_origin(const TexShapeEntry* e, int* x, int* y) {
    // Only the 16 header bytes are copied in, so nothing of h beyond the header may be read.
    SHAPE h;
    std::memcpy(&h, e->header, 16);
    const CTexPage* p = page_of(e);
    *x = TEXPAGE_shapex(h.position) - (p ? p->Offset() : 0);
    *y = TEXPAGE_shapey(h.position);
}

int shape_width(SHAPE* s) {
    return s ? s->width : 0;
}

// With all set, each spot is drawn whatever the cache says; otherwise only spots whose values
// differ from it. The cache is refreshed in both cases, so a later pass compares with what was
// handled here.
void draw_fields(bool all) {
    CTexPage* page = page_of(g.scor);
    g.redrawn = 0;
    if (!page || !page->Lock()) return;
    for (int h = 0; h < g.hotCount && h < SCOREBOARD_HOTSPOTS; ++h) {
        int v[3];
        SCOREBOARD_FieldValue(h, g.info, v);
        if (!all && std::memcmp(v, g.cache[h], sizeof v) == 0) continue;
        std::memcpy(g.cache[h], v, sizeof v);
        std::vector<ScoreGlyph> glyphs = SCOREBOARD_Layout(h, g.info);
        // Spots without a field have an empty layout and are not counted as redrawn.
        if (glyphs.empty()) continue;
        ++g.redrawn;
        int x = g.scorX + g.hot[h][0];
        const int y = g.scorY + g.hot[h][1];
        for (const ScoreGlyph& q : glyphs) {
            // The blank comes from the glyph's own font, so it covers the old character before the
            // new one goes on top.
            SHAPE* blank = g.font[q.font][10];
            SHAPE* s = g.font[q.font][glyph_index(q.ch)];
            if (q.erase && blank) page->DrawShape(blank, x, y);
            if (q.drawn && q.ch != 'B' && s) page->DrawShape(s, x, y);
            // The point is skipped over by its width, as every character is.
            x += shape_width(s ? s : blank);
        }
    }
    page->Unlock();
}

// Each side's logo fills the boxes two penalty hot spots span: side 0's
// those of 8 and 9 and of 12 and 13, side 1's those of 10 and 11 and of 14
// and 15. A pair whose first lies at (0, 0), or that spans no area, shows
// none.
void draw_logos() {
    CTexPage* page = page_of(g.scor);
    if (!page || !g.texture || !g.texture->group || !page->Lock()) return;
    const GameSetupRecord& setup = MATCH_SetupRecord();
    const int teams[2] = {setup.homeTeam, setup.awayTeam};
    for (int side = 0; side < 2; ++side) {
        // Team 7 looks for the shape TM07. A team without a logo shape is passed over, and the
        // other side still gets its own.
        char name[16];
        std::snprintf(name, sizeof name, "TM%02d", teams[side]);
        SHAPE* logo = g.texture->group->LocateShape(name);
        if (!logo) continue;
        // Gives 8 and 12 for side 0, 10 and 14 for side 1: the first spot of each pair.
        for (int a : {8 + 2 * side, 12 + 2 * side}) {
            int x0, y0, x1, y1;
            if (!SCOREBOARD_LogoBox(a, &x0, &y0, &x1, &y1)) continue;
            page->DrawShapeScaled(logo, x0, y0, x1 - x0, y1 - y0);
        }
    }
    page->Unlock();
}

// Copies a 64 x 64 block of 16-bit pixels to the screen's place on its page. Pixels that fall
// outside the page are dropped one by one, so a screen at the edge is cut and not wrapped.
void put_pixels(Screen& sc, const uint16_t* px) {
    CTexPage* page = page_of(sc.entry);
    WINDOW* w = page ? page->Lock() : nullptr;
    if (!w || !w->pixels || w->bits != 16) {
        if (page) page->Unlock();
        return;
    }
    for (int y = 0; y < SCOREBOARD_SCREEN; ++y) {
        const int ty = sc.y + y;
        if (ty < 0 || ty >= w->height) continue;
        for (int x = 0; x < SCOREBOARD_SCREEN; ++x) {
            const int tx = sc.x + x;
            if (tx < 0 || tx >= w->width) continue;
            // The stride counts bytes while tx counts pixels, hence the factor 2 on tx alone.
            std::memcpy(w->pixels + size_t(ty) * size_t(w->stride) + size_t(tx) * 2, &px[y * SCOREBOARD_SCREEN + x], 2);
        }
    }
    page->Unlock();
}

void draw_screen(Screen& sc) {
    const std::vector<uint8_t>& f = g.anims[sc.anim];
    if (f.empty() || !sc.entry) return;
    uint16_t px[SCOREBOARD_SCREEN * SCOREBOARD_SCREEN];
    if (sc.anim == ANIM_HALF0 || sc.anim == ANIM_HALF1) {
        // A new slide style is picked each time the counter wraps to 0. The first pass uses the
        // style from SCOREBOARD_PlayAnimation, because SCOREBOARD_Update steps the counter before
        // drawing.
        if (sc.counter == 0) sc.style = ARENA_Random(3);
        int a = 0, b = 0;
        BIT_HalfPair(sc.type, &a, &b);
        BIT_DrawHalf(f, a, b, sc.style, sc.counter, px);
    } else {
        if (g.frames[sc.anim] <= 0) return;
        // A short file repeats: with 20 frames, counter 45 shows frame 5. The counter stops at 60,
        // so frames past 60 are not reached. If decoding fails, the screen keeps its last picture.
        if (!BIT_DecodeFrame(f, sc.counter % g.frames[sc.anim], SCOREBOARD_SCREEN, SCOREBOARD_SCREEN, px)) return;
    }
    put_pixels(sc, px);
}

int frame_callback(void*) {
    SCOREBOARD_Update();
    return 1;
}

} // namespace

void SCOREBOARD_FieldValue(int h, const uint8_t* info, int out[3]) {
    // -1000 marks an unused value. It lies outside what a byte can give, so unused slots compare
    // equal from one pass to the next.
    out[0] = out[1] = out[2] = -1000;
    if (h == 0) {
        out[0] = info[4], out[1] = info[5], out[2] = info[6];
    } else if (h == 1) {
        // The period is stored from 0 and shown from 1.
        out[0] = sbyte(info, 7) + 1;
    } else if (h == 2 || h == 3) {
        // The order is crossed: spot 2 shows byte 1 and spot 3 shows byte 0. Spots 28 and 29 cross
        // bytes 3 and 2 in the same way.
        out[0] = sbyte(info, h == 2 ? 1 : 0);
    } else if (h >= 8 && h <= 27) {
        // Ten penalty rows in two blocks of five; even spots show the player and odd ones the
        // time. Spot 21 has k = (21 - 18) / 2 = 1, so its player is byte 9 and its time bytes 19
        // and 29. Spot 13 has k = 2 and uses bytes 15, 25 and 35.
        const bool sideB = h <= 17;
        const int k = (h - (sideB ? 8 : 18)) / 2;
        const int player = sbyte(info, (sideB ? 13 : 8) + k);
        // A time spot carries the player too, so that it is redrawn when the player becomes 0 and
        // the row must go blank.
        out[0] = player;
        if ((h - 8) % 2 == 1) {
            out[1] = sbyte(info, (sideB ? 23 : 18) + k);
            out[2] = sbyte(info, (sideB ? 33 : 28) + k);
        }
    } else if (h == 28 || h == 29) {
        out[0] = sbyte(info, h == 28 ? 3 : 2);
    }
}

std::vector<ScoreGlyph> SCOREBOARD_Layout(int h, const uint8_t* info) {
    std::vector<ScoreGlyph> out;
    int v[3];
    SCOREBOARD_FieldValue(h, info, v);
    if (h == 0) {
        const int minutes = info[4], seconds = info[5], tenths = info[6];
        // The clock shows minutes and seconds except in the last minute, where it changes to
        // seconds and tenths. Below one second it goes back to 0:00.
        if (minutes != 0 || seconds == 0) {
            minutes_seconds(out, 0, minutes, seconds);
        } else {
            const float value = float(seconds) + float(tenths) / 10.0f;
            // Works in whole tenths, rounded so that float error can't lose one: 42 seconds and 5
            // tenths make 425, split into 4, 2 and 5. For 7.3 seconds t is 73 and the leading zero
            // stays hidden.
            int t = int(value * 10.0f + 0.5f) % 1000;
            if (t < 0) return out;
            out.push_back({0, char('0' + t / 100), t / 100 > 0, true});
            out.push_back({0, char('0' + t / 10 % 10), true, true});
            out.push_back({0, 'P', false, false});
            out.push_back({0, char('0' + t % 10), true, true});
        }
    } else if (h == 1) {
        number(out, 1, v[0]);
    } else if (h == 2 || h == 3) {
        number(out, 0, v[0]);
    } else if (h >= 8 && h <= 27) {
        const bool time = (h - 8) % 2 == 1;
        // Player 0 means that the row holds no penalty, so the number or time is wiped.
        if (v[0] == 0)
            blanks(out, 2, time);
        else if (time)
            minutes_seconds(out, 2, v[1], v[2]);
        else
            number(out, 2, v[0]);
    } else if (h == 28 || h == 29) {
        number(out, 2, v[0]);
    }
    return out;
}

// Byte 6 holds the frame count, and a 4-byte table entry for each frame follows the 12-byte
// header: 10 frames need at least 52 bytes. The frames' own data is not looked at; BIT_DecodeFrame
// checks that as it reads. On success why is left alone, which SCOREBOARD_Init relies on.
bool BIT_Check(const std::vector<uint8_t>& f, std::string* why) {
    if (f.size() < 12) {
        if (why) *why = "shorter than its 12-byte header";
        return false;
    }
    const int frames = f[6];
    if (12 + size_t(frames) * 4 > f.size()) {
        if (why) *why = "its frame table runs past the end of the file";
        return false;
    }
    return true;
}

bool BIT_DecodeFrame(const std::vector<uint8_t>& f, int frame, int width, int height, uint16_t* out) {
    if (!BIT_Check(f, nullptr) || frame < 0 || frame >= f[6] || width <= 0 || height <= 0) return false;
    // The table gives each frame's start in bits, counted from the end of the header. An entry of
    // 320 means 40 bytes on, at byte 52 of the file. Starts that are not on a 4-byte step are
    // refused.
    const uint32_t bits = uint32_t(read_le32(f, 12 + size_t(frame) * 4));
    size_t at = 12 + size_t(bits / 8);
    if (bits % 32 != 0 || at + 32 > f.size() || at < 12) return false;
    uint16_t palette[8];
    for (int i = 0; i < 8; ++i) {
        const uint8_t b = f[at + 4 * size_t(i)], gr = f[at + 4 * size_t(i) + 1], r = f[at + 4 * size_t(i) + 2];
        // Palette entries are four bytes, blue first, with the fourth ignored. Each colour keeps
        // its top 5 bits and the alpha bit is set: red 255, green 128, blue 0 becomes 0xFE00.
        palette[i] = uint16_t((r >> 3) << 10 | (gr >> 3) << 5 | (b >> 3) | 0x8000);
    }
    at += 32;
    const int total = width * height;
    int n = 0;
    while (n < total) {
        if (at + 4 > f.size()) return false;
        const uint32_t w = uint32_t(read_le32(f, at));
        at += 4;
        // The top bit marks a run: bits 16 to 18 choose the colour and the low 16 bits hold the
        // length less one. 0x80020004 is five pixels of colour 2. Runs carry on over row ends,
        // since n counts through the whole picture.
        if (w & 0x80000000u) {
            // A run longer than what is left of the screen stops at its end.
            const int run = int(w & 0xFFFF) + 1;
            const uint16_t c = palette[(w >> 16) & 7];
            for (int k = 0; k < run && n < total; ++k) out[n++] = c;
        } else {
            // Without the top bit, a word holds ten 3-bit colours, lowest bits first: 0x0000000A
            // gives colours 2 and 1, then eight of colour 0. Those past the last pixel are
            // dropped.
            for (int k = 0; k < 10 && n < total; ++k) out[n++] = palette[(w >> (3 * k)) & 7];
        }
    }
    return true;
}

// Pictures of 256 bytes follow an 8-byte header, eight bytes to a row with the lowest bit
// leftmost. Pixel (10, 3) is bit 2 of the picture's byte 25. Picture 2 needs a file of at least
// 776 bytes.
bool BIT_Picture(const std::vector<uint8_t>& f, int n, uint8_t out[64 * 32]) {
    if (n < 0 || 8 + 256 * size_t(n) + 256 > f.size()) return false;
    const uint8_t* p = f.data() + 8 + 256 * size_t(n);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) out[y * 64 + x] = (p[y * 8 + x / 8] >> (x % 8)) & 1;
    return true;
}

// The numbers are picture indexes in the set: type 14 takes row 10, pictures 9 and 26. For a type
// outside the table both outputs keep their old values.
bool BIT_HalfPair(int type, int* first, int* second) {
    static const int kPairs[24][2] = {{2, 32},  {14, 32}, {13, 32}, {16, 32}, {9, 32},  {3, 32},
                                      {5, 32},  {6, 32},  {7, 32},  {15, 32}, {9, 26},  {4, 26},
                                      {5, 26},  {7, 26},  {10, 26}, {8, 26},  {1, 17},  {5, 17},
                                      {7, 17},  {10, 17}, {8, 17},  {33, 11}, {27, 18}, {21, 12}};
    if (type < 4 || type > 27) return false;
    *first = kPairs[type - 4][0], *second = kPairs[type - 4][1];
    return true;
}

void BIT_DrawHalf(const std::vector<uint8_t>& f, int first, int second, int style, int a, uint16_t* screen) {
    for (int i = 0; i < 64 * 64; ++i) screen[i] = 0x8000;
    for (int i = 0; i < 2; ++i) {
        // Style and half together choose the starting offset. Style 0 brings the halves in
        // sideways from 192 and 64 columns away, style 1 along y from 224 and 32 rows, and style 2
        // sideways from 64 and 192.
        const int d = style + 3 * i;
        int e = 0, fo = 192;
        if (d == 1) e = 224, fo = 0;
        else if (d == 2 || d == 3) e = 0, fo = 64;
        else if (d == 4) e = 32, fo = 0;
        else e = 0, fo = 192;
        // The offset shrinks evenly to 0 at step 16, so both halves arrive together however far
        // they started. From 192, step 11 leaves 60, with four columns in view, and step 12 leaves
        // 48. From step 16 on the picture stands still.
        const int xo = a < 16 ? (16 - a) * fo / 16 : 0, yo = a < 16 ? (16 - a) * e / 16 : 0;
        uint8_t pic[64 * 32];
        if (!BIT_Picture(f, i == 0 ? first : second, pic)) continue;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x) {
                const int sx = x + xo, sy = y + yo + 32 * i;
                // Only lit pixels are written, so one half sliding across the other does not black
                // it out.
                if (pic[y * 64 + x] && sx >= 0 && sx < 64 && sy >= 0 && sy < 64) screen[sy * 64 + sx] = 0xFFFF;
            }
    }
}

// Ids 0 to 29 give logo_01 to logo_30 and 34 to 53 give flag_01 to flag_20; other ids share one
// fallback file.
std::string SCOREBOARD_ArenaAnimation(int id) {
    char b[16];
    if (id >= 0 && id <= 29)
        std::snprintf(b, sizeof b, "logo_%02d.bit", id + 1);
    else if (id >= 34 && id <= 53)
        std::snprintf(b, sizeof b, "flag_%02d.bit", id - 33);
    else
        std::snprintf(b, sizeof b, "krevona.bit");
    return b;
}

// Starts from an empty board, so a record handed over earlier is forgotten. Run
// SCOREBOARD_Shutdown before a second call, because only that removes the callback added below.
// Without the world or its texture the board stays idle, as SCOREBOARD_Update needs the instance
// found here.
void SCOREBOARD_Init(int arenaId) {
    g = Board{};
    g.world = ARENA_GetWorld();
    if (!g.world) return;
    g.texture = g.world->FindTexture("T_Scoreboard");
    if (!g.texture || !g.texture->group) {
        RM_Debug("SCOREBOARD_Init: no texture T_Scoreboard in the arena script; no scoreboard\n");
        return;
    }
    CTexGroup* group = g.texture->group;
    const char* screenNames[2] = {"VIDA", "VIDB"};
    for (int i = 0; i < 2; ++i) {
        g.screens[i].entry = group->FindShape(screenNames[i]);
        if (g.screens[i].entry) texel_origin(g.screens[i].entry, &g.screens[i].x, &g.screens[i].y);
    }
    const std::string files[ANIMS] = {SCOREBOARD_ArenaAnimation(arenaId), "hands.bit", "half.bit", "half.bit",
                                      "vorrund.bit"};
    for (int i = 0; i < ANIMS; ++i) {
        g.anims[i] = load(files[i].c_str());
        std::string why;
        if (g.anims[i].empty()) continue;
        // The half files are picture sets with an 8-byte header and no frame table, so BIT_Check
        // does not apply to them. BIT_Picture checks each picture's range when drawing.
        if (i == ANIM_HALF0 || i == ANIM_HALF1) {
            if (g.anims[i].size() < 8) why = "shorter than its header";
        } else if (BIT_Check(g.anims[i], &why)) {
            g.frames[i] = g.anims[i][6];
        }
        if (!why.empty()) {
            std::fprintf(stderr, "SCOREBOARD_Init - %s: %s; the animation is left out\n", files[i].c_str(), why.c_str());
            // An emptied entry is what makes draw_screen skip the animation; the rest of the board
            // carries on.
            g.anims[i].clear();
            g.frames[i] = 0;
        }
    }
    SCOREBOARD_PlayAnimation(0, 0);
    SCOREBOARD_PlayAnimation(0, 1);
    g.world->AddCallback(frame_callback, nullptr);
    g.instance = g.world->FindInstance("I_Scoreboard");
    // Both lookups are needed: the entry tells the page and position, while the located shape
    // carries the hot spots.
    g.scor = group->FindShape("SCOR");
    SHAPE* scor = group->LocateShape("SCOR");
    if (g.scor) texel_origin(g.scor, &g.scorX, &g.scorY);
    if (scor) {
        const uint8_t* spots = static_cast<const uint8_t*>(SHAPE_gethotspots(scor));
        // The count word before the pairs; the pairs must lie inside the file.
        int count = 0;
        if (spots && g.texture->shapes) {
            int32_t n;
            // The count is the 4-byte word just before the first pair, and each pair is two 32-bit
            // numbers. It is held to 0 to 30, then lowered until the last pair ends inside the
            // shape file: a count of 35 uses 30 at most.
            std::memcpy(&n, spots - 4, 4);
            const uint8_t* end = reinterpret_cast<const uint8_t*>(g.texture->shapes) + g.texture->shapes->size;
            count = std::clamp(n, 0, SCOREBOARD_HOTSPOTS);
            while (count > 0 && spots + 8 * size_t(count) > end) --count;
            if (n > SCOREBOARD_HOTSPOTS || count < std::min(n, SCOREBOARD_HOTSPOTS))
                std::fprintf(stderr, "SCOREBOARD_Init - SCOR has %d hot spots; %d used\n", int(n), count);
        }
        for (int i = 0; i < count; ++i) {
            int32_t xy[2];
            std::memcpy(xy, spots + 8 * i, 8);
            g.hot[i][0] = xy[0], g.hot[i][1] = xy[1];
        }
        g.hotCount = count;
    } else {
        RM_Debug("SCOREBOARD_Init: no shape SCOR in T_Scoreboard; no fields\n");
    }
    for (int f = 0; f < 3; ++f)
        for (int i = 0; i < 13; ++i) {
            // Builds names such as NM0B, the blank of font 0. A shape that isn't found stays null,
            // which draw_fields checks before drawing.
            const char name[5] = {'N', 'M', char('0' + f), kGlyphs[i], 0};
            g.font[f][i] = group->LocateShape(name);
        }
    for (auto& c : g.cache) c[0] = c[1] = c[2] = 255;
    g.info[4] = g.info[5] = 0;
    g.firstFrame = true;
}

void SCOREBOARD_Shutdown() {
    // The callback must go before g is cleared, since the world pointer is kept in g.
    if (g.world) g.world->RemoveCallback(frame_callback);
    g = Board{};
}

// Fills goals, shots, clock and period only. The penalty bytes stay 0, so those rows show blank
// until a record is handed over.
void SCOREBOARD_MatchInfo(uint8_t out[SCOREBOARD_INFOSIZE]) {
    std::memset(out, 0, SCOREBOARD_INFOSIZE);
    for (int side = 0; side < 2; ++side) {
        // Held to 127 because SCOREBOARD_FieldValue reads these bytes as signed.
        out[side] = uint8_t(std::clamp<int>(gTeams[side].goals, 0, 127));
        out[2 + side] = uint8_t(std::clamp<int>(gTeams[side].shotsOnGoal, 0, 127));
    }
    const int seconds = std::max<int>(0, gMatch.clockSeconds);
    // 125 seconds become 2 and 5. Minutes stop at 99 to fit two digits.
    out[4] = uint8_t(std::min(seconds / 60, 99));
    out[5] = uint8_t(seconds % 60);
    // Thirty ticks to the second become tenths: tick 17 gives 5.
    out[6] = uint8_t(std::clamp<int>(gMatch.clockTicks, 0, 29) / 3);
    out[7] = uint8_t(std::clamp<int>(gMatch.period, 0, 3));
}

// The buffer must hold all 43 bytes. Nothing is drawn here; the next SCOREBOARD_Update that runs
// picks the record up.
void ARENA_SetScoreboardInfo(const char* info) {
    if (!info) return;
    g.handed = true;
    std::memcpy(g.info, info, SCOREBOARD_INFOSIZE);
    g.fieldsDirty = true;
}

// Asks for another compare pass. The cache is kept, so fields with unchanged values are still not
// redrawn.
void SCOREBOARD_Invalidate() {
    g.fieldsDirty = true;
}

void SCOREBOARD_PlayAnimation(int type, int screen) {
    if (screen < 0 || screen > 1) return;
    Screen& sc = g.screens[screen];
    sc.type = type;
    // Types 4 to 27 use the half slot of their screen, 1 and 3 have their own files, and each
    // other type plays the arena's animation.
    sc.anim = type == 1 ? ANIM_HANDS : type == 3 ? ANIM_VORRUND : type >= 4 && type <= 27 ? (screen == 1 ? ANIM_HALF1 : ANIM_HALF0) : ANIM_ARENA;
    sc.counter = 0;
    sc.playing = 1;
    sc.style = ARENA_Random(3);
}

void SCOREBOARD_ResetScreens() {
    SCOREBOARD_PlayAnimation(0, 0);
    SCOREBOARD_PlayAnimation(0, 1);
}

void SCOREBOARD_Update() {
    // While the board is switched off or hidden nothing advances: counters stand still, and a
    // pending redraw or the first full draw waits until it is visible.
    if (gViewSwitches.scoreboard != 1 || !g.instance || !g.instance->visible) return;
    if (!g.handed) {
        // Until a director hands the record, the match's own numbers.
        uint8_t info[SCOREBOARD_INFOSIZE];
        SCOREBOARD_MatchInfo(info);
        if (std::memcmp(info, g.info, sizeof info) != 0) {
            std::memcpy(g.info, info, sizeof info);
            g.fieldsDirty = true;
        }
    }
    for (Screen& sc : g.screens) {
        // The counter steps before drawing, so a new animation begins at 1 and reaches 0 only
        // after passing 60.
        if (sc.playing && ++sc.counter > 60) sc.counter = 0;
        draw_screen(sc);
    }
    if (g.firstFrame) {
        g.firstFrame = false;
        // Logos go down once and before the fields, so that digits sharing the same area end up on
        // top.
        draw_logos();
        draw_fields(true);
        g.fieldsDirty = false;
    } else if (g.fieldsDirty) {
        draw_fields(false);
        g.fieldsDirty = false;
    }
}

int SCOREBOARD_LastRedrawn() {
    return g.redrawn;
}

bool SCOREBOARD_HotSpotTexel(int h, int* x, int* y) {
    if (h < 0 || h >= g.hotCount || !g.scor) return false;
    *x = g.scorX + g.hot[h][0], *y = g.scorY + g.hot[h][1];
    return true;
}

// The two spots may be any opposite corners. With SCOR at (100, 50), spots (40, 10) and (8, 30)
// give a box from (108, 60) to (140, 80). When the box has no area the outputs are written all the
// same, so callers must check the result.
bool SCOREBOARD_LogoBox(int h, int* x0, int* y0, int* x1, int* y1) {
    if (h < 0 || h + 1 >= g.hotCount || !g.scor) return false;
    const int* a = g.hot[h];
    const int* b = g.hot[h + 1];
    if (a[0] == 0 && a[1] == 0) return false;
    *x0 = g.scorX + std::min(a[0], b[0]), *x1 = g.scorX + std::max(a[0], b[0]);
    *y0 = g.scorY + std::min(a[1], b[1]), *y1 = g.scorY + std::max(a[1], b[1]);
    return *x1 > *x0 && *y1 > *y0;
}
