// The standard in-game window (main frame, title bar, score panel with the
// period or shootout summary and a power-play bar, a hint or a player's stat
// caption along the bottom), the frames the in-game screens draw with, and
// the three modal dialogs of side 0: a timed message box, a text entry and a
// choice dialog.
#include "broadcast/captions/ugiman.h"
#include "broadcast/overlay/ovpanel.h"
#include "broadcast/overlay/ovshapes.h"
#include "engine/texpage/texpage.h"
#include "frontend/grover/grover.h"
#include "frontend/ingame/screens.h"
#include "frontend/ingame/windowparts.h"
#include "ai/slot/slot.h"
#include "match/records/records.h"
#include "match/run/runstate.h"
#include "match/state/state.h"
#include "match/stats/stats.h"
#include "shell/ctrl/ctrl.h"
#include "shell/league/setup.h"
#include "shell/text/text.h"
#include "sys/key/key.h"
#include "sys/mem/mem.h"
#include "sys/timer/timer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const TexShapeEntry* shape(int slot) {
    return GMShape(slot);
}
// Gives 0 for a shape that is not there, so the layout sums below still work without artwork. The
// height helper does the same.
int sw(int slot) {
    const TexShapeEntry* s = GMShape(slot);
    return s ? s->Width() : 0;
}
int sh(int slot) {
    const TexShapeEntry* s = GMShape(slot);
    return s ? s->Height() : 0;
}

const char* game_text(int n) {
    return TXT_Get(0, n);
}

// An element that draws nothing until a panel fills it.
void init_empty(MenuElement* e) {
    GMInitElement(e, 0, 0, 0, 0, 0);
}

// An owned 16- or 32-byte text block of the given name.
char* text_block(const char* name, int size, const char* text) {
    // Cuts the text to size - 1 characters and gives null if the allocation fails. The callers
    // pass the block on with the owned flag set, so the element has to release it.
    auto* block = static_cast<char*>(MEM_alloc(name, size, 0));
    if (block) std::snprintf(block, size_t(size), "%s", text);
    return block;
}

// ---- The summary's numbers ----

// A 16-bit word of the team's match statistics record, by byte offset.
int default_word(int team, int offset) {
    // The low bit of team picks the record. An odd offset, or one whose two bytes would reach past
    // the record, reads as 0 instead of touching other memory.
    const StatsTeam& t = gStats.team[team & 1];
    if (offset < 0 || offset + 2 > int(sizeof t) || (offset & 1)) return 0;
    uint16_t word;
    std::memcpy(&word, reinterpret_cast<const uint8_t*>(&t) + offset, sizeof word);
    return word;
}
// The scoreboard keeps 0 not taken, 1 scored, 2 missed; slot 6 the goals.
int default_mark(int team, int turn) {
    // Converts a turn to the form the summary uses: -1 not taken, 0 missed, 1 scored. Turn 6 holds
    // a count and must come back unconverted.
    const int mark = STATS_GetShootoutMark(team & 1, turn);
    if (turn == 6) return mark;
    return mark == 0 ? -1 : mark == 1 ? 1 : 0;
}
int default_power_play(char* buffer, size_t size) {
    return OVPANEL_FormatPowerPlay(buffer, size, 0);
}
// The summary reads its numbers through these three functions, so GMSetSummarySource can put other
// figures in the window without touching the layout code.
GMSummarySource g_summary{default_word, default_mark, default_power_play};

// ---- The bottom panel: a hint, or a player's stat caption ----

char g_tip[3][70];
UgiCaption g_caption; // the window's copy
// Decides between g_caption and g_tip: when true the window may show the caption, otherwise the
// hint lines. GMChooseTip sets it.
bool g_captionFound;

// The low two bits of the rules word, so 0 to 3; from 2 upwards the bottom panel may show a
// player's caption.
int difficulty() {
    return int(gGameSetup.setup.rules & 3);
}

} // namespace

// Null puts the match's own figures back. The struct is copied, so the caller need not keep it,
// but its functions must stay valid.
void GMSetSummarySource(const GMSummarySource* source) {
    g_summary = source ? *source : GMSummarySource{default_word, default_mark, default_power_play};
}

// ---- Frames ----------------------------------------------------------------------------

void GMInitFrameBorder(MenuElement* e, int width, int height) {
    const int w0 = sw(OVS_FR00), h0 = sh(OVS_FR00), w1 = sw(OVS_FR01), w2 = sw(OVS_FR02), h2 = sh(OVS_FR02),
              w3 = sw(OVS_FR03), h4 = sh(OVS_FR04);
    GMInitShape(&e[0], 0, 0, 0, ELEM_ALWAYS, 0, shape(OVS_FR00), 0);
    GMInitShape(&e[1], width, 0, ALIGN_RIGHT, ELEM_ALWAYS, 0, shape(OVS_FR01), 0);
    GMInitShapeSized(&e[2], w0, 0, 0, ELEM_ALWAYS, 0, shape(OVS_FR04), width - w0 - w1, h4, 0);
    // Sides start one pixel inside the top corner and end one pixel inside the bottom one. With
    // height 100 and corners 10 high, they start at 9, run 82 and end at 91, while the lower
    // corner begins at 90.
    const int sideHeight = height - h2 - h0 + 2;
    GMInitShapeSized(&e[3], 0, h0 - 1, 0, ELEM_ALWAYS, 0, shape(OVS_FR04), h4, sideHeight, 3);
    GMInitShapeSized(&e[4], width, h0 - 1, ALIGN_RIGHT, ELEM_ALWAYS, 0, shape(OVS_FR04), h4, sideHeight, 3);
    GMInitShape(&e[5], 0, height, ALIGN_BOTTOM, ELEM_ALWAYS, 0, shape(OVS_FR02), 0);
    GMInitShape(&e[6], width, height, ALIGN_RIGHT | ALIGN_BOTTOM, ELEM_ALWAYS, 0, shape(OVS_FR03), 0);
    GMInitShapeSized(&e[7], w2, height, ALIGN_BOTTOM, ELEM_ALWAYS, 0, shape(OVS_FR04), width - w2 - w3, h4, 0);
}

// Uses 14 elements: 0 to 4 for the fill and header band, 5 held free, and 6 to 13 for the border.
// Clearing the enabled flag keeps the frame from being picked as a control.
void GMInitFrameBox(MenuItem* item, int x, int y, int width, int height, int endCaps) {
    GMInitItem(item, x, y, 14, nullptr);
    item->flags &= ~GMF_ENABLED;
    MenuElement* e = item->elements;
    if (!e) return;
    const int gh = sh(OVS_GR00);
    GMInitRect(&e[0], 5, 5, 0, ELEM_ALWAYS, 0, width - 10, height - 10, GM_FRAME_FILL);
    GMInitGradient(&e[1], 5, 5, 0, ELEM_ALWAYS, 0, 60, gh, GM_GRADIENT_END, GM_DARK_BLUE, GM_DARK_BLUE,
                   GM_GRADIENT_END);
    // Picks up where the 60-wide gradient ends at 65 and runs to the right inset: 5 + 60 + (width
    // - 70) = width - 5.
    GMInitRect(&e[2], 65, 5, 0, ELEM_ALWAYS, 0, width - 70, gh, GM_DARK_BLUE);
    if (endCaps) {
        // Both caps are right-aligned, so the inner one is moved left by the outer one's width to
        // make them meet.
        GMInitShape(&e[4], width - 5, 5, ALIGN_RIGHT, ELEM_ALWAYS, 0, shape(OVS_GR01), 0);
        GMInitShape(&e[3], width - 5 - sw(OVS_GR01), 5, ALIGN_RIGHT, ELEM_ALWAYS, 0, shape(OVS_GR00), 0);
    } else {
        init_empty(&e[3]);
        init_empty(&e[4]);
    }
    // Kept for the window: init_score_panel puts the power-play bar here and init_caption_panel
    // the gradient behind the face. Moving it means changing both.
    init_empty(&e[5]);
    GMInitFrameBorder(&e[6], width, height);
}

// A box with a tab strip along its top. The box must stay child 0, because init_score_panel
// reaches through it to the free element.
void GMInitFramePanel(MenuItem* item, int x, int y, int width, int height, int endCaps) {
    GMInitItem(item, x, y, 0, nullptr);
    item->flags &= ~GMF_ENABLED;
    item->children = GMAllocItems(2, 0, 0);
    if (!item->children) return;
    item->childCount = 2;
    // The box starts 12 lower and is 12 shorter, leaving room for the tab while its foot stays at
    // the panel's full height.
    GMInitFrameBox(&item->children[0], 0, 12, width, height - 12, endCaps);
    MenuItem* tab = &item->children[1];
    GMInitItem(tab, 0, 0, 3, nullptr);
    tab->flags &= ~GMF_ENABLED;
    if (MenuElement* e = tab->elements) {
        const int w = sw(OVS_TB00);
        GMInitShape(&e[0], 0, 0, 0, ELEM_ALWAYS, 0, shape(OVS_TB00), 0);
        // The middle piece fills what two end pieces of width w leave over; the right end reuses
        // the left end's shape.
        GMInitShapeSized(&e[1], w, 0, 0, ELEM_ALWAYS, 0, shape(OVS_TB01), width - 2 * w, sh(OVS_TB01), 0);
        GMInitShape(&e[2], width, 0, ALIGN_RIGHT, ELEM_ALWAYS, 0, shape(OVS_TB00), 4);
    }
    GMSetParents(item->children, 2, item);
}

void GMInitPopupFrame(MenuItem* item, int x, int y, int width, int height, const char* title, int owned, int side) {
    GMInitItem(item, x, y, 18, nullptr);
    item->flags &= ~GMF_ENABLED;
    MenuElement* e = item->elements;
    if (!e) return;
    // Only elements 0 to 12 are filled below, so the whole set of 18 is emptied first and the last
    // five draw nothing until someone fills them.
    for (int i = 0; i < 18; ++i) init_empty(&e[i]);
    GMInitRect(&e[0], 5, 5, 0, ELEM_ALWAYS, 0, width - 10, height - 10, GM_FRAME_FILL);
    GMInitGradient(&e[1], 5, 5, 0, ELEM_ALWAYS, 0, 62, 15, GM_GRADIENT_END, GM_DARK_BLUE, GM_DARK_BLUE,
                   GM_GRADIENT_END);
    // Begins at 5 + 62 = 67, right after the gradient, and is width - 72 wide so that it stops at
    // the right inset.
    GMInitRect(&e[2], 67, 5, 0, ELEM_ALWAYS, 0, width - 72, 15, GM_DARK_BLUE);
    GMInitFrameBorder(&e[3], width, height);
    GMInitText(&e[11], 62, 6, 0, ELEM_ALWAYS, 0, title, nullptr, GM_AMBER, owned);
    // Side 1 gets the away logo and every other value the home logo.
    GMInitShape(&e[12], 31, 7, ALIGN_HCENTRE | ALIGN_VCENTRE, ELEM_ALWAYS, 0,
                shape(side == 1 ? OVS_AWAY0 : OVS_HOME0), 0);
}

void GMInitPlainBox(MenuItem* item, int x, int y, int width, int height, uint32_t fill) {
    // One fill plus the eight border elements.
    GMInitItem(item, x, y, 9, nullptr);
    item->flags &= ~GMF_ENABLED;
    if (!item->elements) return;
    GMInitRect(&item->elements[0], 5, 5, 0, ELEM_ALWAYS, 0, width - 10, height - 10, fill);
    GMInitFrameBorder(&item->elements[1], width, height);
}

void GMInitDialogFrame(MenuItem* item, int x, int y, int width, int height) {
    GMInitItem(item, x, y, 13, nullptr);
    item->flags &= ~GMF_ENABLED;
    MenuElement* e = item->elements;
    if (!e) return;
    // The band's width without the two end caps. With caps of 20 and 10 in a 240 dialog, w is 210:
    // the band runs from 65 to 205, the caps to 225 and 235, the right inset.
    const int w = width - sw(OVS_GR01) - sw(OVS_GR00);
    GMInitRect(&e[0], 5, 5, 0, ELEM_ALWAYS, 0, width - 10, height - 10, GM_FRAME_FILL);
    GMInitGradient(&e[1], 5, 5, 0, ELEM_ALWAYS, 0, 60, 23, GM_GRADIENT_END, GM_DARK_BLUE, GM_DARK_BLUE,
                   GM_GRADIENT_END);
    GMInitRect(&e[2], 65, 5, 0, ELEM_ALWAYS, 0, w - 70, 23, GM_DARK_BLUE);
    GMInitShape(&e[3], w - 5, 5, 0, ELEM_ALWAYS, 0, shape(OVS_GR00), 0);
    GMInitShape(&e[4], w - 5 + sw(OVS_GR00), 5, 0, ELEM_ALWAYS, 0, shape(OVS_GR01), 0);
    GMInitFrameBorder(&e[5], width, height);
}

// ---- The window --------------------------------------------------------------------------

namespace {

// GMInitWindow gives the main frame width - 187, which leaves a gap of 3 before this panel: at
// width 580 the main frame ends at 393 and the score frame starts at 396.
constexpr int kScoreWidth = 184;
constexpr uint32_t kBlack = 0xff000000;

// Selects the menu font before measuring, and leaves it selected. A null text measures 0, so
// dialogs without a prompt fall back on their minimum width.
int text_width(const char* text) {
    GROVER_SetFont(GMMenuFont());
    return text ? GROVER_TextWidth(text) : 0;
}

// The situation of the match: the clock with the period, or its state.
void build_title(char* out, size_t size) {
    // Tested first, since period 255 would otherwise be treated as a late period and given a
    // clock.
    if (gMatch.period == 255 || MATCH_InShootout()) {
        std::snprintf(out, size, "%s", game_text(470));
    } else if (gMatch.period < 0) {
        out[0] = 0;
    } else {
        const int s = std::max<int>(0, gMatch.clockSeconds);
        // 125 seconds prints as 2:05. The period is capped at 3, so later ones share text 132.
        std::snprintf(out, size, "%d:%02d %s", s / 60, s % 60, game_text(129 + std::min<int>(gMatch.period, 3)));
    }
}

// Builds three children at fixed places: logo, status tab and title. When no subtitle is given,
// the tab shows the match situation from build_title.
void init_title_bar(MenuItem* bar, const char* title, const char* subtitle, int logoKind) {
    GMInitItem(bar, 0, 0, 0, nullptr);
    bar->flags &= ~GMF_ENABLED;
    bar->children = GMAllocItems(3, 0, 0);
    if (!bar->children) return;
    bar->childCount = 3;
    MenuItem* c = bar->children;
    static const int kLogos[4] = {OVS_QV00, OVS_QV00 + 1, OVS_HOME0, OVS_AWAY0};
    // An unknown logo kind still gets an empty item, so child 0 is initialised before its flag is
    // cleared and the parents are set.
    if (logoKind >= 0 && logoKind < 4)
        GMInitPicture(&c[0], 33, 0, ALIGN_HCENTRE, shape(kLogos[logoKind]));
    else
        GMInitItem(&c[0], 33, 0, 0, nullptr);
    c[0].flags &= ~GMF_ENABLED;
    // The status tab: the subtitle (or the match's situation) on a plate.
    GMInitItem(&c[1], 70, 3, 4, nullptr);
    c[1].flags &= ~GMF_ENABLED;
    char situation[48];
    const char* status = subtitle;
    if (!status) {
        build_title(situation, sizeof situation);
        status = situation;
    }
    if (MenuElement* e = c[1].elements) {
        const int tw = text_width(status), w0 = sw(OVS_DR00), w2 = sw(OVS_DR02);
        GMInitShape(&e[0], -4, 0, 0, ELEM_ALWAYS, 0, shape(OVS_DR00), 0);
        // The plate covers the text with 4 before it and 7 after. For a text of 100 and ends 10
        // wide, the middle is 91 and the right end starts at 97, finishing at 107. The max calls
        // keep a short text from giving a negative width or overlapping ends.
        GMInitShapeSized(&e[1], -4 + w0, 0, 0, ELEM_ALWAYS, 0, shape(OVS_DR01), std::max(0, tw + 11 - w0 - w2),
                         sh(OVS_DR01), 0);
        GMInitShape(&e[2], -4 + std::max(w0, tw + 11 - w2), 0, 0, ELEM_ALWAYS, 0, shape(OVS_DR02), 0);
        // The situation lives in a local buffer, so it is copied to an owned block. The caller's
        // subtitle is passed as it is and not owned.
        GMInitText(&e[3], 0, 2, 0, ELEM_ALWAYS, 0, subtitle ? status : text_block("GMTITLE", 48, status),
                   nullptr, GM_WHITE, subtitle ? 0 : 1);
    }
    GMInitLabel(&c[2], 70, 23, 0, title, nullptr, GM_AMBER, 0);
    GMSetParents(c, 3, bar);
}

// One summary row: the away value, the label, the home value.
void init_row(MenuItem* row, int y, int width, const char* label, const char* away, const char* home) {
    GMInitItem(row, 0, y, 3, nullptr);
    row->flags &= ~GMF_ENABLED;
    MenuElement* e = row->elements;
    if (!e) return;
    GMInitText(&e[0], 33, 0, ALIGN_HCENTRE, ELEM_ALWAYS, 0, text_block("NUMSTRING", 16, away), nullptr,
               GM_DARK_BLUE, 1);
    GMInitText(&e[1], width / 2, 0, ALIGN_HCENTRE, ELEM_ALWAYS, 0, label, nullptr, GM_DARK_BLUE, 0);
    GMInitText(&e[2], width - 33, 0, ALIGN_HCENTRE, ELEM_ALWAYS, 0, text_block("NUMSTRING", 16, home), nullptr,
               GM_DARK_BLUE, 1);
}

// Writes one row's figure into out, which must hold 16 bytes. The offsets are bytes into the
// team's record and go through g_summary.
void period_value(int row, int team, char* out) {
    auto word = [team](int offset) { return g_summary.word(team, offset); };
    switch (row) {
    case 0: std::snprintf(out, 16, "%d", word(2)); break;
    case 1: std::snprintf(out, 16, "%d", word(0)); break;
    case 2: std::snprintf(out, 16, "%d", word(48)); break;
    case 3: std::snprintf(out, 16, "%d", word(16)); break;
    // A whole percentage, rounded down: 3 out of 8 gives 37. A zero divisor gives 0 instead of a
    // division fault.
    case 4: std::snprintf(out, 16, "%d", word(50) ? word(52) * 100 / word(50) : 0); break;
    // Whole minutes when the word counts seconds: 150 gives 2.
    case 5: std::snprintf(out, 16, "%d", word(30) / 60); break;
    default: std::snprintf(out, 16, "%d/%d", word(22), word(20)); break;
    }
}

// Normal play has seven statistic rows. In a shootout there is a row per turn and then the goals,
// laid out by the same init_row.
void init_summary(MenuItem* summary, int width) {
    GMInitItem(summary, 0, 50, 0, nullptr);
    summary->flags &= ~GMF_ENABLED;
    const bool shootout = gGameSetup.setup.gameMode == 3 || MATCH_IsShootoutOrOver();
    int rows = 7;
    // Five turns and the total make six rows. A seventh appears once either team has a result in
    // turn index 5, the sixth.
    if (shootout) rows = (g_summary.mark(0, 5) >= 0 || g_summary.mark(1, 5) >= 0) ? 7 : 6;
    summary->children = GMAllocItems(rows, 0, 0);
    if (!summary->children) return;
    summary->childCount = uint16_t(rows);
    char away[16], home[16];
    if (!shootout) {
        static const int kLabels[7] = {266, 70, 516, 299, 1064, 268, 137};
        for (int r = 0; r < 7; ++r) {
            period_value(r, 1, away);
            period_value(r, 0, home);
            init_row(&summary->children[r], r * 22, width, game_text(kLabels[r]), away, home);
        }
    } else {
        // Relies on the three-way mark: a turn not yet taken shows a dash, which is different from
        // a miss shown as 0.
        auto mark = [](int m) { return m < 0 ? "-" : m ? "1" : "0"; };
        const int turns = rows - 1;
        for (int i = 0; i < turns; ++i)
            init_row(&summary->children[i], i * 22, width, game_text(148 + i), mark(g_summary.mark(1, i)),
                     mark(g_summary.mark(0, i)));
        // The total has no dash, so a negative count from the source is shown as 0.
        std::snprintf(away, sizeof away, "%d", std::max(0, g_summary.mark(1, 6)));
        std::snprintf(home, sizeof home, "%d", std::max(0, g_summary.mark(0, 6)));
        init_row(&summary->children[turns], turns * 22, width, game_text(133), away, home);
    }
    GMSetParents(summary->children, summary->childCount, summary);
}

// The logos and heading, the summary, and the power-play line, in that child order; GMSummaryValue
// and GMHasPowerPlayBar look up children 1 and 2. The frame must have been built before, as the
// bar is drawn in one of its elements.
void init_score_panel(MenuItem* panel, MenuItem* frame, int x, int frameHeight) {
    GMInitItem(panel, x, 0, 0, nullptr);
    panel->flags &= ~GMF_ENABLED;
    panel->children = GMAllocItems(3, 0, 0);
    if (!panel->children) return;
    panel->childCount = 3;
    MenuItem* c = panel->children;
    GMInitItem(&c[0], 0, 0, 3, nullptr);
    c[0].flags &= ~GMF_ENABLED;
    if (MenuElement* e = c[0].elements) {
        GMInitShape(&e[0], 33, 0, ALIGN_HCENTRE, ELEM_ALWAYS, 0, shape(OVS_AWAY0), 0);
        GMInitText(&e[1], kScoreWidth / 2, 25, ALIGN_HCENTRE, ELEM_ALWAYS, 0, game_text(973), nullptr, GM_AMBER, 0);
        GMInitShape(&e[2], kScoreWidth - 33, 0, ALIGN_HCENTRE, ELEM_ALWAYS, 0, shape(OVS_HOME0), 0);
    }
    init_summary(&c[1], kScoreWidth);
    // The power-play bar at the foot of the score frame.
    GMInitItem(&c[2], 0, 0, 1, nullptr);
    // Starts hidden. The visible flag is set below when there is a power play, and
    // GMHasPowerPlayBar reports just that flag.
    c[2].flags = 0;
    char* text = static_cast<char*>(MEM_alloc("PP_DESC", 32, 0));
    const bool shootout = gGameSetup.setup.gameMode == 3 || gMatch.period == 255;
    // The source returns -1 when there is nothing to show. The shootout test comes first, so it is
    // not asked then.
    if (text && !shootout && g_summary.powerPlay(text, 32) != -1) {
        // The box sits 12 below the panel's top, so its own height is 12 less; the text below is
        // placed in panel units and uses the full height.
        const int boxHeight = frameHeight - 12;
        MenuItem* box = frame && frame->children ? &frame->children[0] : nullptr;
        if (box && box->elements)
            GMInitRect(&box->elements[5], 5, boxHeight - 17, ALIGN_BOTTOM, ELEM_ALWAYS, 0, kScoreWidth - 10, 20,
                       GM_DARK_BLUE);
        if (c[2].elements) {
            GMInitText(&c[2].elements[0], kScoreWidth / 2, frameHeight - 7, ALIGN_HCENTRE | ALIGN_BOTTOM,
                       ELEM_ALWAYS, 0, text, nullptr, GM_AMBER, 1);
            // The element now owns the block. Clearing the pointer keeps the release further down
            // from freeing it a second time.
            text = nullptr;
        }
        c[2].flags = GMF_VISIBLE;
    }
    if (text) MEM_free(text);
    GMSetParents(c, 3, panel);
}

void init_hint_panel(MenuItem* panel, int y) {
    GMInitItem(panel, 0, y, 4, nullptr);
    panel->flags &= ~GMF_ENABLED;
    MenuElement* e = panel->elements;
    if (!e) return;
    GMInitText(&e[0], 10, 13, 0, ELEM_ALWAYS, 0, game_text(1065), nullptr, GM_AMBER, 0);
    // The elements get pointers into g_tip with no ownership, at heights 31, 49 and 67.
    for (int i = 0; i < 3; ++i)
        GMInitText(&e[1 + i], 10, 31 + 18 * i, 0, ELEM_ALWAYS, 0, g_tip[i], nullptr, GM_DARK_BLUE, 0);
}

// The caption panel: the subject's face in the frame's gradient, his club's
// logo, the caption's title and subtitle and its two rows of values.
void init_caption_panel(MenuItem* panel, MenuItem* frame, int y, int width) {
    const UgiCaption& c = g_caption;
    // Done before OVS_PRIM is measured and placed below, so the picture is prepared for this
    // subject first.
    OVSHAPES_DrawFace(c.team, c.entity, 0);
    if (frame && frame->elements) {
        MenuElement* g = &frame->elements[5];
        // The panel is 88 high with an inset of 5 at top and bottom, which leaves 78 for the
        // gradient and the face.
        const int h = 88 - 10;
        GMInitGradient(g, 5, 5, 0, ELEM_ALWAYS, 0, sw(OVS_PRIM), h, 0x80a8becd, 0, 0x80c3cad8, GM_DARK_BLUE);
        g->children = GMAllocElements(1, 0);
        if (g->children) {
            g->childCount = 1;
            GMInitShape(g->children, 0, h, ALIGN_BOTTOM, ELEM_ALWAYS, 0, shape(OVS_PRIM), 0);
        }
    }
    GMInitItem(panel, 0, y, 9, nullptr);
    panel->flags &= ~GMF_ENABLED;
    MenuElement* e = panel->elements;
    if (!e) return;
    // A caption without team 0 or 1 has no club, and its logo element is left empty.
    const int club = c.team == 1 ? OVS_AWAY0 : c.team == 0 ? OVS_HOME0 : -1;
    if (club >= 0)
        GMInitShape(&e[0], 80, 8, ALIGN_HCENTRE, ELEM_ALWAYS, 0, shape(club), 0);
    else
        init_empty(&e[0]);
    GMInitText(&e[1], 104, 13, 0, ELEM_ALWAYS, 0, c.name, nullptr, GM_AMBER, 0);
    GMInitText(&e[2], 104, 32, 0, ELEM_ALWAYS, 0, c.title, nullptr, kBlack, 0);
    const int layout = OVPANEL_CaptionLayout(c);
    // Layouts up to 1 have one column, 2 to 4 have two, and the higher ones three. Unused elements
    // are emptied, since the item has its nine elements regardless.
    const int columns = layout <= 1 ? 1 : layout <= 4 ? 2 : 3;
    // The overlay's width for the caption, kept inside the window.
    const int w = std::min(OVPANEL_CaptionWidth(c), width);
    for (int row = 0; row < 2; ++row) {
        const int ty = row ? 66 : 49;
        MenuElement* line = &e[3 + 3 * row];
        const char* const text[3] = {c.lines[3 * row], c.lines[3 * row + 1], c.lines[3 * row + 2]};
        GMInitText(&line[0], 104, ty, 0, ELEM_ALWAYS, 0, text[0], nullptr, GM_DARK_BLUE, 0);
        if (columns == 1) {
            init_empty(&line[1]);
            init_empty(&line[2]);
        } else if (columns == 2) {
            GMInitText(&line[1], w - 5, ty, ALIGN_RIGHT, ELEM_ALWAYS, 0, text[1], nullptr, GM_DARK_BLUE, 0);
            init_empty(&line[2]);
        } else {
            // Centres the middle column between the left edge at 104 and the right edge at w - 5;
            // with w at 400 that is 249.
            GMInitText(&line[1], (w - 109) / 2 + 104, ty, ALIGN_HCENTRE, ELEM_ALWAYS, 0, text[1], nullptr,
                       GM_DARK_BLUE, 0);
            GMInitText(&line[2], w - 5, ty, ALIGN_RIGHT, ELEM_ALWAYS, 0, text[2], nullptr, GM_DARK_BLUE, 0);
        }
    }
}

} // namespace

// Fills the GMW_ children, whose indexes are fixed so that the query functions below can find
// them. A full-width window skips the score parts, and noBottomPanel skips the strip below and
// gives its height to the frames.
void GMInitWindow(MenuItem* window, int x, int y, int width, int height, const char* title, const char* subtitle,
                  int logoKind, int fullWidth, int noBottomPanel) {
    GMInitItem(window, x, y, 0, nullptr);
    window->flags &= ~GMF_ENABLED;
    window->children = GMAllocItems(GMW_CHILDREN, 0, 0);
    if (!window->children) return;
    window->childCount = GMW_CHILDREN;
    MenuItem* c = window->children;
    // 88 for the bottom panel and a gap of 3. A window 410 high has frames down to 319 and the
    // panel from 322.
    const int frameHeight = noBottomPanel ? height : height - 91;
    GMInitFramePanel(&c[GMW_MAIN], 0, 0, fullWidth ? width : width - 187, frameHeight, 1);
    init_title_bar(&c[GMW_TITLE], title, subtitle, logoKind);
    if (!fullWidth) {
        GMInitFramePanel(&c[GMW_SCOREFRAME], width - kScoreWidth, 0, kScoreWidth, frameHeight, 0);
        // Must follow the frame's own setup, which empties the element that the power-play bar is
        // written into.
        init_score_panel(&c[GMW_SCORE], &c[GMW_SCOREFRAME], width - kScoreWidth, frameHeight);
    }
    if (!noBottomPanel) {
        // Both conditions are needed for a caption, so a change of difficulty after the tip was
        // chosen still falls back to the hint.
        if (difficulty() < 2 || !g_captionFound) {
            GMInitFrameBox(&c[GMW_HINTFRAME], 0, height - 88, width, 88, 1);
            init_hint_panel(&c[GMW_HINT], height - 88);
        } else {
            GMInitFrameBox(&c[GMW_CAPTIONFRAME], 0, height - 88, width, 88, 1);
            // Comes after the frame for the same reason as the score panel: the gradient goes into
            // the frame's element 5.
            init_caption_panel(&c[GMW_CAPTION], &c[GMW_CAPTIONFRAME], height - 88, width);
        }
    }
    GMSetParents(c, GMW_CHILDREN, window);
}

// Reads what the window displays, not the statistics themselves. Gives null for a null or unbuilt
// window, a missing summary or a row out of range. Columns follow init_row: element 0 is away, 2
// is home.
const char* GMSummaryValue(const MenuItem* window, int row, int home) {
    if (!window || window->childCount < GMW_CHILDREN) return nullptr;
    const MenuItem& panel = window->children[GMW_SCORE];
    if (panel.childCount < 2) return nullptr;
    const MenuItem& summary = panel.children[1];
    if (row < 0 || row >= summary.childCount || !summary.children[row].elements) return nullptr;
    return GMGetElementText(&summary.children[row].elements[home ? 2 : 0]);
}

bool GMHasPowerPlayBar(const MenuItem* window) {
    if (!window || window->childCount < GMW_CHILDREN) return false;
    const MenuItem& panel = window->children[GMW_SCORE];
    return panel.childCount >= 3 && (panel.children[2].flags & GMF_VISIBLE);
}

// Clears the hint and the caption before choosing again. The cleared caption matters:
// GMPickCaption may leave the record as it was, and an empty name is then what tells it that
// nothing was found.
void GMResetTipPanel() {
    std::memset(g_tip, 0, sizeof g_tip);
    g_caption = UgiCaption{};
    g_caption.kind = 2;
    g_caption.team = g_caption.entity = 0;
    g_captionFound = false;
    GMChooseTip();
}

// Borrows the overlay's caption record: it saves what is there, has a caption formatted for a
// picked player, copies the result into g_caption, and puts the old contents back. True means that
// g_caption has a name to show.
bool GMPickCaption() {
    // The caption the overlay may be showing goes back when we are done.
    const UgiCaption* current = UGIMAN_GetCurrentCaption();
    const bool saved = current != nullptr;
    const UgiCaption keep = saved ? *current : UgiCaption{};
    bool found = false;
    for (int attempt = 0; attempt < 80; ++attempt) {
        int team = UGIMAN_NOTEAM, entity = UGIMAN_NOENTITY;
        UGIMAN_PickEntity(&team, &entity, 0);
        // A pick without a usable team or entity is tried again, up to 80 times; the first usable
        // one ends the search, whether or not it produced a caption.
        if (entity == UGIMAN_NOENTITY || team < 0 || team > 1 || entity < 0 || entity >= 20) continue;
        // Entities 0 to 17 are skaters and 18 and 19 goalies, who are numbered from 0 in their own
        // call: 19 becomes goalie 1.
        if (entity >= 18)
            UGIMAN_ShowGoalieCaption(team, entity - 18, 1);
        else
            UGIMAN_ShowSkaterCaption(team, entity, 1);
        // A search that formats nothing still ends: the record keeps what it
        // held (nothing, before the first caption: then the hint).
        if (const UgiCaption* ready = UGIMAN_GetCurrentCaption()) g_caption = *ready;
        found = g_caption.name[0] != 0;
        break;
    }
    if (saved) {
        *UGIMAN_GetCaptionRecord() = keep;
        UGIMAN_SetCaptionReady(1);
    } else if (!found) {
        UGIMAN_SetCaptionReady(0); // the picks leave the record marked ready
    }
    return found;
}

// Below difficulty 2 the test stops short and no caption is picked, so the overlay's record is not
// touched. Without a caption, one of 26 hints is split over the three lines.
void GMChooseTip() {
    g_captionFound = difficulty() >= 2 && GMPickCaption();
    if (g_captionFound) return;
    // The plain run-time generator: the game's own must not move for a hint.
    const char* hint = TXT_Get(1, std::rand() % 26);
    for (auto& line : g_tip) {
        char cut[70];
        // Continues from where the previous line ended. With a limit of 69, a piece and its
        // terminator fit the 70-byte buffers; text beyond the third line is dropped.
        hint = WordWrapLine(cut, sizeof cut, hint, 69);
        TXT_CopyUpperNameN(line, sizeof line, cut);
    }
}

const UgiCaption* GMTipCaption() {
    return g_captionFound ? &g_caption : nullptr;
}

// A line out of range gives an empty string rather than null, so the result can be printed
// directly.
const char* GMTipLine(int line) {
    return line >= 0 && line < 3 ? g_tip[line] : "";
}

// ---- Message box -----------------------------------------------------------------------

namespace {

void message_timer(MenuTaskRecord* data) {
    // The signed difference stays right when the tick counter wraps: with the deadline at 0x10 and
    // the time at 0xFFFFFFF0 it is -32, so the box stays up.
    if (int32_t(TIMER_getticks() - uint32_t(data->key)) <= 0) return;
    // Copied first, because the callback that data belongs to is removed before the record is used
    // again.
    MenuTaskRecord record = *data;
    // The deadline doubles as the key, which picks out this box's timer.
    GMRemoveSideCallback(0, message_timer, record.key);
    GMPopPopup(&record);
}

} // namespace

// Shows a text for duration timer ticks without waiting for it; message_timer takes it down later.
// An owned text passes to the label, or is freed here if the items cannot be had.
void GMMessageBox(int x, int y, int width, int height, const char* text, int owned, int duration) {
    MenuItem* items = GMAllocItems(2, 0, 0);
    if (!items) {
        if (owned && text) MEM_free(const_cast<char*>(text));
        return;
    }
    const int boxWidth = std::max(240, text_width(text) + 32);
    const int left = x + width / 2 - 120;
    GMInitPlainBox(&items[0], left, y + height / 2 - 20, boxWidth, 40, GM_BOX_FILL);
    GMInitLabel(&items[1], left + boxWidth / 2, y + height / 2 - 7, ALIGN_HCENTRE, text, nullptr, GM_TEXT_NORMAL,
                owned);
    GMPushPopup(items, 2, nullptr, 0, nullptr);
    GMAddSideCallbackEx(0, message_timer, int32_t(TIMER_getticks() + uint32_t(duration)), 0, 0, 0);
}

// ---- Text entry --------------------------------------------------------------------------

namespace {

struct TextEntry {
    // The caller's own buffer, edited in place as keys arrive. It must hold maximum + 1 bytes and
    // outlive the dialog.
    char* text;
    int length, maximum;
    uint32_t nextBlink;
    MenuItem* items;
    uint8_t confirmed; // 1 Enter taken, 2 Enter up, 3 the handler called
    uint8_t cursorShown;
};
TextEntry g_entry;
// Source of the next key, with 0 for none. GMSetEntryKeySource can replace it.
int (*g_entryKeys)() = CTRL_GetKey;

enum : int { TE_FRAME, TE_PROMPT, TE_FIELD };

// The characters a name may not hold become 0.
int filter_key(int key) {
    static const char kRefused[] = "!\"$&;=@_`{}|";
    // The range test comes first for two reasons: strchr would find the terminator for key 0, and
    // it would cut an extended code such as 0x4B24 down to a '$'.
    if (key > 0 && key < 256 && std::strchr(kRefused, key)) return 0;
    return key;
}

bool enter_held() {
    // No keyboard state: nothing counts as held, so Enter is up.
    const auto* state = static_cast<const KEYSTATE*>(KEY_getstate(6));
    return state && (state->keys[28] & 0x80);
}

// Puts the cursor just after the text, so its place depends on the width of what has been typed.
// Call it after a change to the text.
void place_cursor() {
    MenuItem* field = &g_entry.items[TE_FIELD];
    if (!field->elements) return;
    field->elements[2].x = int16_t(field->elements[1].x + text_width(g_entry.text));
}

// Runs as a side callback while the dialog is up: it blinks the cursor, takes one key per call
// until Enter, waits for Enter to be let go, and then calls the field's handler.
void entry_task(MenuTaskRecord*) {
    if (!g_entry.items) return;
    MenuItem* field = &g_entry.items[TE_FIELD];
    const uint32_t now = TIMER_getticks();
    if (int32_t(now - g_entry.nextBlink) >= 0 && field->elements) {
        g_entry.cursorShown ^= 1;
        // Shown for 30 ticks and hidden for 80. The signed comparison above copes with a wrapped
        // tick counter.
        g_entry.nextBlink = now + (g_entry.cursorShown ? 30 : 80);
        field->elements[2].mask = g_entry.cursorShown ? 0x100 : 0;
        if (!g_entry.cursorShown) place_cursor();
        GMMarkDirty(field);
    }
    if (!g_entry.confirmed) {
        const int key = filter_key(g_entryKeys());
        bool changed = false;
        // There is no moving within the text: backspace and the two extended codes alike remove
        // the last character.
        if (key == 8 || key == 0x4B00 || key == 0x5300) {
            if (g_entry.length > 0) g_entry.text[--g_entry.length] = 0, changed = true;
        } else if (key == 13) {
            g_entry.confirmed = 1;
        } else if (key >= 32 && key <= 255 && key != '%' && key != '\\' && g_entry.length < g_entry.maximum) {
            g_entry.text[g_entry.length++] = char(key);
            g_entry.text[g_entry.length] = 0;
            changed = true;
        }
        if (changed) {
            place_cursor();
            if (field->elements) GMSetText(&field->elements[1], g_entry.text);
            GMMarkDirtyTree(g_entry.items, 3);
        }
        return;
    }
    if (g_entry.confirmed == 1) {
        // Held back until the key is up, so the handler does not run with Enter still down.
        if (!enter_held()) g_entry.confirmed = 2; // one more frame, then the handler
        return;
    }
    // The handler runs once: a confirmation must not, say, save twice.
    if (g_entry.confirmed == 2) {
        // Set before the call, because the handler may close the dialog. entry_closed then clears
        // g_entry, and a later write would mark the cleared state, or a new entry, as finished.
        g_entry.confirmed = 3;
        if (field->actionHandler) field->actionHandler(field, GME_CONFIRM);
    }
}

void entry_closed(int32_t, MenuTaskRecord* record) {
    if (!record || record->value3 != 1) return; // before the items go
    GMRemoveSideCallbacks(0, entry_task);
    // Clearing items also makes entry_task return at once if it should run again. The calls after
    // it undo the disabled key handlers of GMTextEntry and drop leftover input.
    g_entry = TextEntry{};
    CTRL_EnableKeyHandlers();
    CTRL_FlushMenuInput();
    KEY_flush();
}

} // namespace

// Edits text in place and calls confirm once after Enter. The buffer needs maxLength + 1 bytes,
// and since typing changes it directly, closing without Enter does not bring the old contents
// back. If the dialog cannot be built, an owned prompt is freed and confirm is not called.
void GMTextEntry(int x, int y, int width, int height, const char* prompt, int owned, char* text, int maxLength,
                 GMEntryHandler confirm) {
    MenuItem* items = GMAllocItems(3, 0, 0);
    if (!items || !text) {
        if (items) GMFreeItems(items, 3);
        if (owned && prompt) MEM_free(const_cast<char*>(prompt));
        return;
    }
    const int dialogWidth = std::max(240, text_width(prompt) + 24);
    const int left = x + width / 2 - 120, top = y + height / 2 - 32;
    GMInitDialogFrame(&items[TE_FRAME], left, top, dialogWidth, 64);
    GMInitLabel(&items[TE_PROMPT], left + dialogWidth / 2, top + 12, ALIGN_HCENTRE, prompt, nullptr, GM_AMBER, owned);
    // The field is made wide enough for maxLength letters W, plus 10 for margins.
    std::string wide(size_t(std::max(0, maxLength)), 'W');
    const int fieldWidth = text_width(wide.c_str()) + 10;
    MenuItem* field = &items[TE_FIELD];
    GMInitItem(field, left + (dialogWidth - fieldWidth) / 2, top + 36, 3, confirm);
    if (MenuElement* e = field->elements) {
        GMInitRect(&e[0], 0, 0, 0, ELEM_ALWAYS, 1, fieldWidth, 18, GM_BOX_FILL);
        GMInitText(&e[1], 4, 1, 0, ELEM_ALWAYS, 0, text, nullptr, GM_TEXT_NORMAL, 0);
        GMInitRect(&e[2], 4, 14, 0, 0, 0, 10, 3, 0xffaa0000);
    }
    // The blink time is already due and the cursor starts hidden, so the first run of entry_task
    // shows it.
    g_entry = TextEntry{text, int(std::strlen(text)), maxLength, TIMER_getticks(), items, 0, 0};
    // A text longer than allowed is cut in the caller's buffer at once.
    if (g_entry.length > maxLength) g_entry.length = maxLength, text[maxLength] = 0;
    // Drains waiting keys so that the one that opened the dialog is not typed into it. A
    // replacement key source must reach 0, or this loop does not end.
    while (g_entryKeys()) {
    }
    KEY_flush();
    CTRL_DisableKeyHandlers();
    GMPushPopup(items, 3, field, 0, entry_closed);
    GMAddSideCallbackEx(0, entry_task, 0, 0, 0, 0);
}

void GMSetEntryKeySource(int (*next)()) {
    g_entryKeys = next ? next : CTRL_GetKey;
}

// Reads 0 when no entry is open, as closing clears the record.
int GMTextEntryLength() {
    return g_entry.length;
}

// ---- Choice dialog ---------------------------------------------------------------------

namespace {

struct ChoiceDialog {
    GMChoiceResult result;
    MenuItem* toggle;
    const char** choices;
    int freeChoices;
};
// A single record, so one choice dialog at a time; a null toggle means none is open.
ChoiceDialog g_choice;

int choice_button(MenuItem* item, int event) {
    if (event != GME_ACTIVATE || !g_choice.toggle) return 0;
    // The value, the button's flag and the callback are read before the popup goes, since popping
    // it ends the items and choice_closed clears g_choice. The callback runs last and may
    // therefore open another dialog.
    const int index = GMGetValue(g_choice.toggle);
    const int accepted = int(item->flags & GMF_USERBYTE);
    const GMChoiceResult result = g_choice.result;
    GMPopPopup(nullptr);
    if (result) result(index, accepted);
    return 1; // the item is gone
}

void choice_closed(int32_t, MenuTaskRecord* record) {
    if (!record || record->value3 != 1) return;
    // Frees the array of pointers, not the strings it points to.
    if (g_choice.freeChoices && g_choice.choices) MEM_free(static_cast<void*>(g_choice.choices));
    g_choice = ChoiceDialog{};
}

} // namespace

// Shows a choice with an accepting and a refusing button; result receives the chosen index and 1
// or 0. With freeChoices set, the choices array must come from MEM_alloc and is released on
// closing.
void GMChoiceDialog(int x, int y, int width, int height, const char* title, int owned, const char** choices,
                    int index, int count, int freeChoices, GMChoiceResult result) {
    MenuItem* items = GMAllocItems(5, 0, 0);
    if (!items) return;
    const int centre = x + width / 2, top = y + (height - 102) / 2;
    GMInitDialogFrame(&items[0], centre - 120, top, 240, 102);
    GMInitLabel(&items[1], centre, top + 12, ALIGN_HCENTRE, title, nullptr, GM_AMBER, owned);
    GMInitChoice(&items[2], centre, top + 36, ALIGN_HCENTRE, choices, count, index, 200, nullptr);
    GMInitButton(&items[3], centre, top + 58, 220, 20, game_text(544), 1, ALIGN_HCENTRE, choice_button);
    GMInitButton(&items[4], centre, top + 80, 220, 20, game_text(525), 0, ALIGN_HCENTRE, choice_button);
    // Links the choice and the two buttons, items 2 to 4, leaving out the frame and the title.
    GMLinkColumn(&items[2], 3, 1);
    g_choice = ChoiceDialog{result, &items[2], choices, freeChoices};
    GMPushPopup(items, 5, &items[2], 0, choice_closed);
}
