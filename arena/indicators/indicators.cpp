/*
 * Draws the markers of controlled players from one shared state of thirteen slots.
 * RMSetupIndicators loads the font and shapes and RMHookIndicators ties draw_entry to the ice
 * pass, so set-up comes before hooking. RMFeedIndicators clears the slots' flags and refills them
 * from the users' list through RMSetIndicator, which also writes the slot number into the
 * character's state word. RMDrawIndicators later reads that number back, steps the slot's motion
 * and pulse, and draws either the rings with name and icons or an edge arrow, counting what it
 * drew in the frame record.
 */
#include "arena/indicators/indicators.h"

#include "arena/chars/charset.h"
#include "arena/puck/puck.h"
#include "arena/render/flatstate.h"
#include "arena/render/debugout.h"
#include "arena/render/device.h"
#include "arena/render/manager.h"
#include "arena/services.h"
#include "engine/plissen/renderer.h"
#include "engine/texfonts/texfonts.h"
#include "engine/texpage/texpage.h"
#include "engine/world/world.h"
#include "gfx/font/font.h"
#include "gfx/render/render.h"
#include "gfx/vortel/vortel.h"
#include "match/fight/fight.h"
#include "match/pull/pull.h"
#include "match/rating/rating.h"
#include "match/records/records.h"
#include "match/shot/play.h"
#include "match/user/user.h"
#include "shell/gamefile/gamefile.h"
#include "shell/settings/settings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr float PI = 3.14159265358979f;
// One colour per slot, 0xRRGGBB with no alpha; with_alpha adds that at draw time. The last entry
// belongs to the common slot.
constexpr uint32_t kColours[IND_SLOTS] = {0x006CFF, 0x00AF00, 0x00AFFF, 0x7F005F, 0x7F00FF, 0x7B7B7B, 0xCF0000,
                                          0xFFFF00, 0xFF007F, 0xFFAF7F, 0xFF4F00, 0x7B7B7B, 0x000008};
// The arena's ring size: a ring about four feet across.
constexpr float kRingSize = 192.0f;
constexpr float kPuckRingHalf = 30.0f;
constexpr float kRingHeight = 1.0f; // just above the ice
// These serve the 2-D pieces: flat() and the font's depth attributes are both worked out from
// them, so text and icons share one depth.
constexpr float kNear = 50.0f, kFar = 20000.0f;
constexpr int kRenderRate = 9900;

enum Shape { RING0, RING1, ARROW, BIGH, BIGS, ACUR, HERO, SHAPES };
// The order must match the Shape enum, since set-up looks each name up by its index and the
// drawing code picks shapes by enum value.
constexpr const char* kShapeNames[SHAPES] = {"RNG0", "RNG1", "arrw", "bigh", "bigs", "acur", "hero"};

// The shape pointers are looked up in the group and the entry belongs to the world. Neither may be
// used once its source has gone, so RMFreeIndicators nulls the shapes together with the group.
struct State {
    IndicatorSlot slots[IND_SLOTS];
    FONT* font = nullptr;
    CTexGroup* group = nullptr;
    const TexShapeEntry* shapes[SHAPES] = {};
    float scale = 1.0f;
    int puckRing = 0;
    int hidden = 0;
    int names = 1;
    IndicatorFrame frame;
    CWorldDraw* entry = nullptr;
};
State g;

// Returns each slot to its defaults: no character, no motion, and a pulse time of -1 that makes
// the next pulse step start its clock afresh. The slot's own number and colour have to be put back
// after the wipe.
void reset_slots() {
    for (int i = 0; i < IND_SLOTS; ++i) {
        g.slots[i] = IndicatorSlot{};
        g.slots[i].slot = i;
        g.slots[i].colour = kColours[i];
    }
}

// Clamping keeps an alpha beyond 0-255 from spilling out of its byte, and the mask drops any alpha
// the colour already had.
uint32_t with_alpha(uint32_t rgb, int alpha) {
    return uint32_t(std::clamp(alpha, 0, 255)) << 24 | (rgb & 0xFFFFFF);
}

// False when the shape or its group did not load. The callers then leave that piece out, which is
// how a missing shape file stays harmless to the rest of the drawing.
bool bind(Shape s) {
    const TexShapeEntry* e = g.shapes[s];
    if (!e || !g.group) return false;
    gTexPageManager.SelectGroup(g.group);
    gTexPageManager.MarkStale();
    gTexPageManager.BindPage(e->page);
    return true;
}

// A flat quad on the ice about a centre, half a side h, turned by angle,
// with the shape's texture coordinates shrunk by inset on every side.
void ice_quad(Shape s, const CVector3& c, float h, float angle, uint32_t near0, uint32_t far0, float inset = 0) {
    if (!bind(s)) return;
    const TexShapeEntry* e = g.shapes[s];
    const float cs = std::cos(angle), sn = std::sin(angle);
    static const float kCorner[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    CVector4 p[4];
    float uv[4][2];
    const float du = (e->right - e->left) * inset, dv = (e->bottom - e->top) * inset;
    for (int k = 0; k < 4; ++k) {
        const float x = kCorner[k][0] * h, z = kCorner[k][1] * h;
        // Turns the corner about the centre in the x-z plane. The centre's own height is ignored,
        // so a ring stays on the ice whatever the height of the player or puck it marks.
        p[k] = CVector4(c.x + x * cs + z * sn, kRingHeight, c.z - x * sn + z * cs, 1);
        uv[k][0] = kCorner[k][0] < 0 ? e->left + du : e->right - du;
        uv[k][1] = kCorner[k][1] < 0 ? e->top + dv : e->bottom - dv;
    }
    // The first two corners lie on the low-z side and take near0, the other two take far0, which
    // lets a ring fade from one side to the other.
    gRenderStateDevice.DrawTexturedQuad(&p[0], &p[1], &p[2], &p[3], uv[0], uv[1], uv[2], uv[3], near0, near0, far0,
                                        far0);
}

// The 2-D pieces lie at the near depth, as the font does.
VORTELVERTEX flat(float x, float y, uint32_t colour, float u = 0, float v = 0) {
    // Depth is 51 / 20000 = 0.00255 and the reciprocal w is 1 / 51. RMSetupIndicators gives the
    // font the same two values, so change them together.
    return VORTELVERTEX{x, y, (kNear + 1) / kFar, 1.0f / (kNear + 1), colour, 0, u, v, 0, 0};
}

using Flat = ArenaFlatState;

void rect(float x, float y, float w, float h, uint32_t colour) {
    // The meter relies on this test: a very small power gives a fill width below zero, and such a
    // bar is simply not drawn.
    if (w <= 0 || h <= 0) return;
    VORTELVERTEX q[4] = {flat(x, y, colour), flat(x + w, y, colour), flat(x + w, y + h, colour),
                         flat(x, y + h, colour)};
    RENDER_quad(&q[0], &q[1], &q[2], &q[3]);
}

void icon(Shape s, float x, float y) {
    if (!bind(s)) return;
    const TexShapeEntry* e = g.shapes[s];
    // Icons are three quarters of their picture size on a screen 640 wide and grow with it: at
    // 1024 the factor is 0.75 x 1.6 = 1.2.
    const float k = 0.75f * g.scale, w = float(e->Width()) * k, h = float(e->Height()) * k;
    const uint32_t c = 0xA0FFFFFF;
    VORTELVERTEX q[4] = {flat(x, y, c, e->left, e->top), flat(x + w, y, c, e->right, e->top),
                         flat(x + w, y + h, c, e->right, e->bottom), flat(x, y + h, c, e->left, e->bottom)};
    RENDER_quad(&q[0], &q[1], &q[2], &q[3]);
}

float text_width(const char* text) {
    float minx = 0, miny = 0, w = 0, h = 0;
    FONT_getextent(g.font, text, &minx, &miny, &w, &h);
    return w;
}

// All text here is printed through this function, which sets the colour afresh for each string and
// marks the page manager stale after the font has drawn.
void print_centred(const char* text, float x, float y, uint32_t colour) {
    FONT_setattr(g.font, FONT_ATTR_COLOUR, int32_t(colour));
    FONT_print(g.font, x - text_width(text) / 2, y, text);
    gTexPageManager.MarkStale();
}

void draw_arrow(const IndicatorSlot& s, float x, float y) {
    // The edge point replaces the player's projected one in the frame record. The count and
    // position are recorded before the shape is bound, so they are kept even when the arrow
    // picture is missing.
    const IndicatorArrow a = IND_EdgeArrow(x, y, gScreenWidth, gScreenHeight);
    g.frame.arrow[s.slot] = true;
    g.frame.screen[s.slot][0] = a.x, g.frame.screen[s.slot][1] = a.y;
    ++g.frame.arrows;
    if (!bind(ARROW)) return;
    const TexShapeEntry* e = g.shapes[ARROW];
    // The arrow's tip (the shape's right edge) at the edge point, its body
    // reaching 16 pixels back toward the centre.
    const float dx = std::cos(a.angle), dy = -std::sin(a.angle), nx = -dy, ny = dx;
    // The arrow is 16 by 8 pixels times a scale between 1 and 3, and grows as the player nears the
    // screen. The minus in dy above is there because screen y runs downward while the angle is
    // measured upward.
    const float len = 16 * a.scale, half = 8 * a.scale;
    const uint32_t c = with_alpha(s.colour, 0x80);
    auto corner = [&](float along, float across, float u, float v) {
        return flat(a.x - dx * along + nx * across, a.y - dy * along + ny * across, c, u, v);
    };
    VORTELVERTEX q[4] = {corner(len, -half, e->left, e->top), corner(0, -half, e->right, e->top),
                         corner(0, half, e->right, e->bottom), corner(len, half, e->left, e->bottom)};
    RENDER_quad(&q[0], &q[1], &q[2], &q[3]);
}

// Places the meter 45 pixels below the player's projected root, and draws nothing when he is
// behind the camera or off the screen. In state 3 the shot's text takes the place of the bars.
void draw_meter(int character) {
    const CCharacter* c = gCharacterSet.Get(character);
    if (!c) return;
    const CVector3 p = c->RootPosition();
    CVector3 view;
    float s[2] = {0, 0};
    if (!RMWorldToView(&p, &view, s) || IND_OffScreen(s[0], s[1], gScreenWidth, gScreenHeight)) return;
    const float x = s[0], y = s[1] + 45;
    ++g.frame.meters;
    if (gShotMeter.state == 3) {
        if (g.font) print_centred(gShotMeter.text, x, y, 0xFF000000);
        return;
    }
    Flat flat2d;
    gTexPageManager.Unbind();
    const uint32_t grey = 0x8C646464;
    // The three boxes span x-32 to x-8, x-6 to x+32 and x+34 to x+42. Each fill starts one pixel
    // inside its box and is 8 high against 10, so a grey border remains; IND_MeterFill's widths
    // are made for these boxes.
    rect(x - 32, y, 24, 10, grey);
    rect(x - 6, y, 38, 10, grey);
    rect(x + 34, y, 8, 10, grey);
    const MeterFill f = IND_MeterFill(gShotMeter.wristPower, gShotMeter.slapPower);
    rect(x - 32 + 1, y + 1, f.blue, 8, 0xFF0000FF);
    rect(x - 6 + 1, y + 1, f.green, 8, 0xFF00FF00);
    rect(x + 34 + 1, y + 1, f.red, 8, 0xFFFF0000);
}

void draw_indicator(IndicatorSlot& s) {
    const float now = float(RMRenderNow()) / float(kRenderRate);
    const float dt = now - s.lastTime;
    // The time moves on only when the slot is drawn, so the first step after a gap covers the
    // whole gap and a motion may end within it.
    s.lastTime = now;
    IND_StepMotion(s, dt);
    const CCharacter* c = gCharacterSet.Get(s.character);
    if (!c) return;
    const CVector3 p = c->RootPosition();
    CVector3 view;
    float sc[2] = {0, 0};
    const bool ahead = RMWorldToView(&p, &view, sc) != 0;
    if (!ahead) {
        // Behind the camera the projection turns over: the direction the
        // point lies in, far out.
        sc[0] = float(gScreenWidth) / 2 + view.x * 1e4f;
        sc[1] = float(gScreenHeight) / 2 - view.y * 1e4f;
    }
    if (!ahead || IND_OffScreen(sc[0], sc[1], gScreenWidth, gScreenHeight)) {
        Flat flat2d;
        draw_arrow(s, sc[0], sc[1]);
        return;
    }
    g.frame.screen[s.slot][0] = sc[0], g.frame.screen[s.slot][1] = sc[1];
    // The second ring pulses while the player's side has a big momentum
    // lead; with no momentum reading it holds still.
    const bool bigLead = false;
    s.pulseSpeed = bigLead ? std::copysign(0.000266f, s.pulseSpeed == 0 ? 1.0f : s.pulseSpeed) : 0.0f;
    IND_StepPulse(s, RMRenderNow());
    // The rings lie in the ice: tested against what is drawn, written to
    // nothing, so the skaters drawn after stand on them.
    gRenderStateDevice.Push(RSD_DEPTHMODE, 1);
    // The three pushed states are popped in the reverse order below, before the flat state for the
    // name begins. A return added between them would leave the states pushed.
    gRenderStateDevice.Push(RSD_ALPHA, 0);
    gRenderStateDevice.Push(RSD_CULL, 0);
    const float half = kRingSize / 2;
    ice_quad(RING0, p, half, s.angle, with_alpha(s.colour, 255), with_alpha(s.colour, 255));
    ++g.frame.rings;
    if (s.flags & IND_SECOND) {
        if (bigLead) {
            ice_quad(RING1, p, half, 0, with_alpha(0xFF0000, int(std::min(255.0f, 400 * s.pulse))),
                     with_alpha(0xFF0000, int(std::min(255.0f, 400 * (1 - s.pulse)))));
        } else {
            // The near side never falls below alpha 64, so the ring stays visible at low opacity.
            // An opacity of 0.2 gives 51: the near side is drawn at 64, the far side at 51.
            const int a = int(std::lround(s.opacity * 255));
            ice_quad(RING1, p, half, 0, with_alpha(s.colour, std::max(64, a)), with_alpha(s.colour, a));
        }
        ++g.frame.secondRings;
    }
    gRenderStateDevice.Pop(RSD_CULL);
    gRenderStateDevice.Pop(RSD_ALPHA);
    gRenderStateDevice.Pop(RSD_DEPTHMODE);
    // The icons hang on the name: with no name, no font, names switched off or a fight under way,
    // neither is drawn, though the rings above already are.
    if (!s.name[0] || !g.font || !g.names || FIGHT_IsActive()) return;
    Flat flat2d;
    const float x = sc[0], y = sc[1];
    print_centred(s.name, x, y + 26, (s.flags & IND_RED) ? 0xFFAA0000 : 0xFF000000);
    ++g.frame.names;
    const float half_name = text_width(s.name) / 2;
    float right = x + half_name + 3;
    // Each icon that is set moves the next one 14 scaled pixels to the right, so an unset flag
    // leaves no gap. The "bigh" icon stands alone on the name's left.
    for (auto [flag, shape] : {std::pair{IND_BIGS, BIGS}, std::pair{IND_ACUR, ACUR}, std::pair{IND_HERO, HERO}})
        if (s.flags & flag) {
            icon(shape, right, y + 20);
            right += 14 * g.scale;
        }
    if (s.flags & IND_BIGH) icon(BIGH, x - half_name * g.scale - 16, y + 20);
}

// The name the indicator shows for an actor: the name option's choice.
void choose_name(const Actor& a, int user, char out[20]) {
    // An empty name is the result whenever no branch below fills it, as for an option above 2 or a
    // missing character. Longer names are cut to 19 characters.
    out[0] = 0;
    const int option = gGameSettings.names;
    if (option <= 1) {
        if (const CCharacter* c = gCharacterSet.Get(a.index)) std::snprintf(out, 20, "%s", c->m_name);
    } else if (option == 2) {
        // His on-ice slot's name; none off the ice.
        const int slot = a.player ? a.player->positionCode : -1;
        if (slot >= 0) std::snprintf(out, 20, "%s", RMGetIndicatorLabel(slot));
    }
    (void)user; // the users' profile names are not reachable from here
}

} // namespace

uint32_t IND_SlotColour(int slot) {
    return slot >= 0 && slot < IND_SLOTS ? kColours[slot] : kColours[IND_COMMON];
}

void RMSetupIndicators() {
    g.entry = nullptr; // hooked in a world that has gone
    RMFreeIndicators();
    reset_slots();
    // The factor is 1/640, so the scale is 1 on a screen 640 wide and 1.6 at 1024.
    g.scale = float(gScreenWidth) * 0.0015625f;
    // The font and the shapes come from this archive, so both loads must stand before the call
    // with null at the end.
    GAMEFILE_OpenArchiveByName("arenapc.viv");
    g.font = gTexFonts.LoadFont("plyrind.ffn", 0);
    if (g.font) {
        if (gScreenWidth != 640) {
            // The font takes its scale in 16.16 fixed point, where 65536 means 1; a scale of 1.6
            // becomes 104857.
            FONT_setattr(g.font, FONT_ATTR_XSCALE, int32_t(g.scale * 65536));
            FONT_setattr(g.font, FONT_ATTR_YSCALE, int32_t(g.scale * 65536));
        }
        FONT_setattrf(g.font, FONT_ATTR_Z, (kNear + 1) / kFar);
        FONT_setattrf(g.font, FONT_ATTR_RHW, 1.0f / (kNear + 1));
        FONT_setattr(g.font, FONT_ATTR_COLOUR, int32_t(0xFF000000));
    } else {
        RM_Debug("RMSetupIndicators: no font plyrind.ffn; indicators show no names\n");
    }
    g.group = gTexPageManager.NewGroup("Indicator Logos", 44);
    if (g.group && !g.group->LoadShapes("plyrind.fsh", 0, 0))
        RM_Debug("RMSetupIndicators: plyrind.fsh is missing or refused; no rings, arrows or icons\n");
    // The shapes are placed on their pages now: their places are known.
    if (g.group) g.group->BuildPages();
    for (int i = 0; i < SHAPES; ++i) g.shapes[i] = g.group ? g.group->FindShape(kShapeNames[i]) : nullptr;
    GAMEFILE_OpenArchiveByName(nullptr);
}

namespace {
int draw_entry(void*) {
    // The entry can be run for other views too; drawing in slot 0 alone keeps the indicators out
    // of those.
    if (RMDrawingSlot() == 0) RMDrawIndicators();
    return 1;
}
} // namespace

// The old hook is removed first, so hooking again never leaves two callbacks. That needs the old
// world's entry to be still alive, which is why RMSetupIndicators drops the pointer beforehand. A
// null world just unhooks.
void RMHookIndicators(CWorld* world) {
    if (g.entry) g.entry->RemoveCallback(draw_entry);
    g.entry = world ? world->FindDraw("D_IceLogoLayer") : nullptr;
    if (g.entry)
        g.entry->AddCallback(draw_entry, nullptr, 1, true);
    else if (world)
        RM_Debug("RMHookIndicators: no draw entry D_IceLogoLayer in the arena script; no indicators\n");
}

// Each handle is tested and then nulled, so a second call does nothing further to it. The callback
// goes before the font and shapes it draws with, and the hide, name and puck ring switches return
// to their defaults.
void RMFreeIndicators() {
    if (g.entry) g.entry->RemoveCallback(draw_entry);
    g.entry = nullptr;
    if (g.font) gTexFonts.FreeFont(g.font);
    g.font = nullptr;
    if (g.group) gTexPageManager.FreeGroup(g.group);
    g.group = nullptr;
    for (const TexShapeEntry*& e : g.shapes) e = nullptr;
    g.puckRing = g.hidden = 0;
    g.names = 1;
    g.frame = IndicatorFrame{};
    reset_slots();
}

void RMClearIndicators() {
    // Zero flags keep the slot from being drawn. Angle, motion and pulse are left alone, so a
    // turning ring runs on smoothly through the clear and refill of each feed.
    for (IndicatorSlot& s : g.slots) s.flags = 0;
}

void RMSetIndicator(int character, const IndicatorParams& p) {
    CCharacter* c = gCharacterSet.Get(character);
    if (!c) return;
    // Anything outside 0-11 shares the common slot, where the latest character set replaces the
    // one before.
    const int slot = p.slot >= 0 && p.slot < IND_COMMON ? p.slot : IND_COMMON;
    // The old slot bits are cleared before the new ones go in. Slot 3 gives 0x18000, and with the
    // flag bit 0x98000.
    c->m_state = (c->m_state & ~(IND_STATESLOT | IND_STATEFLAG)) | uint32_t(slot) << IND_STATESHIFT | IND_STATEFLAG;
    IndicatorSlot& s = g.slots[slot];
    s.character = character;
    // The name is copied, since RMFeedIndicators passes a local buffer that is gone after the
    // call.
    std::snprintf(s.name, sizeof s.name, "%s", p.name ? p.name : "");
    // IND_ON makes the flags nonzero even when no option is asked for; the draw loop skips a slot
    // whose flags are 0.
    s.flags = IND_ON | (p.secondRing ? IND_SECOND : 0) | (p.bigh ? IND_BIGH : 0) |
              (p.iconType == 1 ? IND_BIGS : p.iconType == 2 ? IND_ACUR : 0) | (p.hero ? IND_HERO : 0) |
              (p.redName ? IND_RED : 0);
    s.opacity = std::clamp(p.opacity, 0.0f, 1.0f);
}

void RMSetIndicatorMotion(int slot, float d, float t) {
    if (slot < 0 || slot >= IND_SLOTS) return;
    IndicatorSlot& s = g.slots[slot];
    s.previousAngle = s.angle;
    s.motionDistance = d;
    s.motionLeft = t;
    // Chosen so that IND_StepMotion starts exactly at d: with d = 3 and t = 2 this is 1.5, and 1.5
    // x 2 x 2 / 2 = 3. A time of zero or less starts no motion and leaves the angle as it is.
    s.motionAcceleration = t > 0 ? 2 * d / (t * t) : 0;
}

void RMSetIndicatorLogo(int slot, const char* shape) {
    if (slot < 0 || slot >= IND_SLOTS) return;
    // The field holds seven characters and the closing zero, so a longer name is cut. Null empties
    // it, and RMGetIndicatorLogo then returns null.
    std::snprintf(g.slots[slot].logo, sizeof g.slots[slot].logo, "%s", shape ? shape : "");
}

const char* RMGetIndicatorLogo(int slot) {
    if (slot < 0 || slot >= IND_SLOTS || !g.slots[slot].logo[0]) return nullptr;
    return g.slots[slot].logo;
}

void RMShowPuckRing(int on) {
    g.puckRing = on ? 1 : 0;
}

void RMHideIndicators(int hidden) {
    g.hidden = hidden ? 1 : 0;
}

void RMShowIndicatorNames(int on) {
    g.names = on ? 1 : 0;
}

const IndicatorSlot& RMGetIndicatorSlot(int slot) {
    return g.slots[slot >= 0 && slot < IND_SLOTS ? slot : IND_COMMON];
}

FONT* RMIndicatorFont() {
    return g.font;
}

const IndicatorFrame& RMIndicatorFrame() {
    return g.frame;
}

void RMFeedIndicators() {
    if (!gActors) return;
    // Cleared first so that a user who has dropped out of the list loses his indicator; those
    // still listed are switched on again below.
    RMClearIndicators();
    const bool live = REPLAY_GetMode() == 1;
    const int n = USER_IndicatorCount();
    const UserIndicator* list = USER_Indicators();
    for (int i = 0; i < n; ++i) {
        const UserIndicator& e = list[i];
        if (e.actor >= ACTOR_COUNT) continue;
        const Actor& a = gActors[e.actor];
        IndicatorParams p;
        p.slot = e.user;
        p.secondRing = e.secondRing;
        // The list's opacity runs to 127, which becomes 1.
        p.opacity = float(e.opacity) / 127.0f;
        // Icons only in live play: a replay's list keeps none.
        if (live && a.player) {
            p.redName = ACTOR_HasAnyTrait(&a) ? 1 : 0;
            // The last two indexes of each twenty (18, 19, 38, 39 and so on) get no icons. For the
            // others the hero icon shuts out the physical and shot icons, so these are looked up
            // only without the boost.
            if (a.index % 20 < 18) {
                if (ACTOR_HasClutchBoost(&a)) {
                    p.hero = 1;
                } else {
                    p.bigh = ACTOR_IsPhysicalPlayer(&a) ? 1 : 0;
                    p.iconType = ACTOR_ShotStrength(&a);
                }
            }
        }
        // A replay's rings hold still: the live spin is not replayed.
        if (!live && a.user >= 0) RMSetIndicatorMotion(a.user, 0, 2.0f);
        char name[20];
        choose_name(a, e.user, name);
        p.name = name;
        RMSetIndicator(e.actor, p);
    }
}

void RMDrawIndicators() {
    // Emptied before the view is tested, so a call without a view reports nothing drawn rather
    // than the last view's counts.
    g.frame = IndicatorFrame{};
    if (!gRenderer.View()) return;
    if (g.puckRing && RMIsPuckShown()) {
        gRenderStateDevice.Push(RSD_DEPTHMODE, 1);
        gRenderStateDevice.Push(RSD_ALPHA, 0);
        gRenderStateDevice.Push(RSD_CULL, 0);
        const CVector3 p = RMPuckDrawnPosition();
        ice_quad(RING0, CVector3(p.x, 0, p.z), kPuckRingHalf, 0, 0xC0FFE040, 0xC0FFE040, 0.05f);
        ++g.frame.puckRings;
        gRenderStateDevice.Pop(RSD_CULL);
        gRenderStateDevice.Pop(RSD_ALPHA);
        gRenderStateDevice.Pop(RSD_DEPTHMODE);
    }
    // The test stands after the puck ring because hiding the indicators must not hide that ring.
    if (g.hidden) return;
    for (IndicatorSlot& s : g.slots) {
        if (!s.flags) continue;
        const CCharacter* c = gCharacterSet.Get(s.character);
        if (!c || c->GetDisplayMode() != 2) continue;
        // The slot drawn is the one named in the character's state word, as last written by
        // RMSetIndicator, so that word and the slots must be kept in step.
        const int own = int((c->m_state & IND_STATESLOT) >> IND_STATESHIFT);
        draw_indicator(g.slots[own]);
        if (REPLAY_GetMode() == 1 && gShotMeter.player == s.character && gShotMeter.state != 0) draw_meter(s.character);
    }
    gTexPageManager.Unbind();
}

// ---- The pieces ----

bool IND_OffScreen(float x, float y, int width, int height) {
    // The margin itself still counts as on the screen: at a width of 640, x = 660 is inside and
    // 661 is off.
    return x < -20 || y < -20 || x > float(width) + 20 || y > float(height) + 20;
}

IndicatorArrow IND_EdgeArrow(float x, float y, int width, int height) {
    const float cx = float(width) / 2, cy = float(height) / 2;
    const float rx = x - cx, ry = y - cy;
    IndicatorArrow a;
    a.angle = std::atan2(cy - y, rx); // -ry, without a negative zero

    // The smaller factor is the side the line meets first. On 640 x 480 the point (1280, 240) lies
    // 960 right of the centre, so t = 320 / 960 and the arrow stands at (640, 240). A point
    // exactly at the centre has no direction; t becomes 0 and the arrow stays there.
    float t = 1e30f;
    if (rx != 0) t = std::min(t, cx / std::fabs(rx));
    if (ry != 0) t = std::min(t, cy / std::fabs(ry));
    if (t > 1e29f) t = 0;
    a.x = cx + rx * t, a.y = cy + ry * t;
    // The scale falls by 1 for each 1000 pixels from the centre and stops at 1 from 2000 on; the
    // point above gets 3 - 0.96 = 2.04.
    a.scale = std::max(1.0f, 3.0f - std::hypot(rx, ry) / 1000.0f);
    return a;
}

void IND_StepMotion(IndicatorSlot& s, float dt) {
    if (s.motionLeft <= 0) return;
    // The angle is taken from the time left before this step is subtracted, so the first step
    // shows the full starting angle. For d = 3 and t = 2, one second left gives 1.5 x 1 / 2 =
    // 0.75.
    const float c = s.motionLeft;
    float a = s.motionAcceleration * c * c / 2;
    // fmod keeps the sign of its argument, so a negative angle still needs a full turn added: -1
    // becomes about 5.28.
    if (a < 0 || a >= 2 * PI) a = std::fmod(a, 2 * PI);
    if (a < 0) a += 2 * PI;
    s.angle = a;
    s.motionLeft -= dt;
    // The motion ends where it was going: back at 0.
    if (s.motionLeft <= 0) s.angle = 0;
}

void IND_StepPulse(IndicatorSlot& s, int now) {
    // The first call merely notes the time, so the pulse does not jump by the whole clock.
    if (s.pulseTime < 0) {
        s.pulseTime = now;
        return;
    }
    s.pulse += float(now - s.pulseTime) * s.pulseSpeed;
    // The pulse bounces between 0 and 1, turning its speed at each end: 1.1 becomes 0.9. The loop
    // covers long steps: 2.3 goes to -0.3, then 0.3, and two turns leave the speed's sign as it
    // was.
    while (s.pulse < 0 || s.pulse > 1) {
        s.pulse = s.pulse < 0 ? -s.pulse : 2 - s.pulse;
        s.pulseSpeed = -s.pulseSpeed;
    }
    s.pulseTime = now;
}

// Full bars are 22, 36 and 6 wide, two less than their boxes. Wrist 45 gives blue 45 / 90 x 24 - 2
// = 10. Green is full at slap 80 and red takes the last 20: slap 90 gives green 36 and red 50 x
// 0.08 - 2 = 2. Tiny powers give a negative width, which rect() drops.
MeterFill IND_MeterFill(int wrist, int slap) {
    MeterFill f{0, 0, 0};
    if (wrist > 0) f.blue = float(std::min(wrist, 90)) / 90.0f * 24 - 2;
    const float p = std::min(float(slap) / 80.0f * 100.0f, 100.0f);
    if (p > 0) f.green = p * 0.38f - 2;
    const float q = std::min(float(std::max(slap - 80, 0)) / 20.0f * 100.0f, 100.0f);
    if (q > 0) f.red = q * 0.08f - 2;
    return f;
}
