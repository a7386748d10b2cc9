/*
 * Runs the main menu: it animates the pictures, opens the entries in turn, turns keys and item
 * events into focus and choices, and starts a demonstration when the idle timer expires.
 * MAINMENU_Enter builds the items and queues the tasks that move them; MAINMENU_Leave takes them
 * down again. An entry goes from opening to selectable, focused and closing, and the callbacks at
 * the end of its animations drive much of that path. They share the one State record g, where a
 * null items pointer means that no menu is open.
 */
#include "frontend/mainmenu/mainmenu.h"

#include "frontend/dialogs/backdrop.h"
#include "frontend/dialogs/dialogs.h"
#include "frontend/dialogs/popup.h"
#include "frontend/loop/loop.h"
#include "frontend/mainmenu/lists.h"
#include "frontend/menu/menu.h"
#include "frontend/movie/movie.h"
#include "frontend/setup/conset.h"
#include "frontend/widgets/items.h"
#include "gfx/shape/shape.h"
#include "gfx/shapedraw/shapedraw.h"
#include "gfx/window/window.h"
#include "shell/control/control.h"
#include "shell/gamefile/gamefile.h"
#include "shell/league/db.h"
#include "shell/league/league.h"
#include "shell/league/setup.h"
#include "shell/settings/settings.h"
#include "shell/text/text.h"
#include "sys/math/math.h"
#include "sys/mem/mem.h"
#include "sys/timer/timer.h"

#include <algorithm>
#include <cstring>

namespace {

// Indexes into the screen's item array. I_ALTA and I_ALTB must stay neighbours, as the code
// reaches the second one as I_ALTA + 1.
enum { I_CAROUSELA, I_CAROUSELB, I_LOGOS, I_LOOP, I_ALTA, I_ALTB, I_TITLE, I_ENTRIES, I_BAR, I_COUNT };
// Indexes into an entry's elements. The first four must keep the order of the anims table in
// make_entry, which fills them by position.
enum { E_OPENING, E_HIGHLIGHT, E_PULSE, E_CLOSING, E_HITBOX, E_LABEL, E_COUNT };

constexpr int SCREEN_WIDTH = 640;
constexpr int TITLE_ARCHIVE = 1;
constexpr uint32_t TITLE_TICKS = 480; // the attract sequence's title picture, 4 s
constexpr int CAROUSEL_COPIES = 7, CAROUSEL_RADIUS = 100;
constexpr float SPEED_A = -10.0f, SPEED_B = 20.0f;
constexpr int ANIM_X = -15, ANIM_Y = 85, ALT_DX = 35, ALT_DY = 43;
constexpr int ENTRY_ANIMX = -24, ENTRY_ANIMY = -4;
constexpr int KEY_LOGOS = 0x4D4D4C47, KEY_ALTERNATE = 0x4D4D414C;

struct Entry {
    int label, hint;
};
constexpr Entry kEntries[MAINMENU_ENTRIES] = {{2544, 1024}, {2545, 2580}, {2501, 2502},
                                              {2498, 2499}, {2578, 1821}, {2579, 2581}};
// Row p lists the entries in the order they open. In row 2 entry 0 opens first, entry 5 second and
// entry 1 third.
constexpr int kOrders[4][MAINMENU_ENTRIES] = {
    {0, 1, 2, 3, 4, 5}, {5, 4, 3, 2, 1, 0}, {0, 5, 1, 4, 2, 3}, {3, 2, 4, 1, 5, 0}};
// Delays by place in the opening order, not by entry number.
constexpr int kDelays[MAINMENU_ENTRIES] = {11, 23, 35, 46, 58, 70};

// One flight: right is 1 when the logo moves to the right, time is how long the crossing takes,
// start is when it began.
struct Logo {
    int right, time, width;
    uint32_t start;
};
// One of two animations that take turns; next is the earliest time for its next run and counts
// while active is set.
struct Alternate {
    int active;
    uint32_t next;
};

// pictures tells whether the table holds shapes to free, and title is freed on leaving.
// pointerRemoved records that an entry's closing has taken the pointer handler away, so that it is
// put back once.
struct State {
    SHAPE* table[MAINMENU_SHAPES];
    bool pictures;
    SHAPEFILE* title;
    MenuItem* items;
    CCarousel* carousel[2];
    Logo logos[MAINMENU_LOGOS];
    Alternate alt[2];
    int entryMode;
    int idleSeconds;
    int pattern;
    bool pointerRemoved;
};
State g{};
// Kept outside State and not reset on leaving, since it counts the demonstrations across visits to
// the menu and moves their seed along.
int g_demos = 0;

uint32_t lib_rand() {
    return MATH_rand();
}

const char* front(int n) {
    const char* s = TXT_Get(0, n);
    return s ? s : "";
}

// Gives null when no menu is open or n is out of range, so tasks that run late can call it freely.
MenuItem* entry_of(int n) {
    MenuItem* group = g.items ? &g.items[I_ENTRIES] : nullptr;
    return group && group->children && n >= 0 && n < group->childCount ? &group->children[n] : nullptr;
}

// Queues the countdown under the entry's number, kept in the low byte of its flags. The values are
// the pop-up depth, the delay and 0 for a clock not yet started; MAINMENU_EntryOpening reads them
// in that order.
void add_opening(MenuItem* item, int delay) {
    MENU_AddTask(MAINMENU_EntryOpening, int(item->flags & 0xFF), MENU_GetPopupDepth(), delay, 0);
}

// A countdown still waiting must go with its item.
void entry_destroyed(MenuItem* item) {
    MENU_RemoveTask(MAINMENU_EntryOpening, int(item->flags & 0xFF));
}

// Can be called at any time: without a removed handler it does nothing, so the handler is not
// added twice.
void pointer_back() {
    if (!g.pointerRemoved) return;
    MENU_AddInputHandler(MENU_PointerHandler);
    g.pointerRemoved = false;
}

// From here on the entry can take the focus. The posted pointer move lets a pointer already
// resting on the entry be noticed without being moved.
void opening_done(MenuElement* e, MenuItem* item) {
    if (!item || item->state != MM_STATEOPENING) return;
    item->state = ITEM_SELECTABLE;
    ELEM_SetFrame(e, 0);
    MENU_RedrawItem(item);
    MENU_PostPointerMove();
}

void highlight_done(MenuElement* e, MenuItem* item) {
    // The pulse starts only when the highlight has stopped on its last frame with the entry still
    // focused. A highlight that stops on another frame, or after the focus has gone, starts
    // nothing.
    if (!item || item->state != ITEM_FOCUSED || ELEM_GetFrame(e) != ELEM_GetFrameCount(e) - 1) return;
    MenuElement* pulse = &item->elements[E_PULSE];
    ELEM_SetMask(pulse, ITEM_FOCUSED);
    ELEM_SetFrame(pulse, 0);
    ELEM_StartAnimation(pulse, 64 | 4); // ping-pong, looping
    MENU_RedrawItem(item);
}

// Puts the entry back into its opening state and queues its opening again, so that an entry whose
// choice leads nowhere reappears. The handler is called last because it may switch to another
// screen.
void closing_done(MenuElement* e, MenuItem* item) {
    if (!item || item->state != MM_STATECLOSING) return;
    pointer_back();
    if (gMenu && gMenu->current == item) gMenu->current = nullptr;
    MENU_ShowHint(nullptr);
    item->state = MM_STATEOPENING;
    ELEM_SetFrame(e, 0);
    ELEM_SetFrame(&item->elements[E_OPENING], 0);
    add_opening(item, 1);
    MENU_RedrawItem(item);
    if (item->actionHandler) item->actionHandler(item, ITEM_CHOSEN);
}

void alternate_done(MenuElement* e, MenuItem* item) {
    if (!g.items || !item) return;
    // The two items share this callback, so the finished one is found by its address.
    const int which = item == &g.items[I_ALTA] ? 0 : item == &g.items[I_ALTB] ? 1 : -1;
    if (which < 0) return;
    ELEM_SetFrame(e, 0);
    MENU_SetItemVisible(item, 0);
    MENU_SetItemVisible(&g.items[which ? I_ALTA : I_ALTB], 1);
    g.alt[which].active = 0;
    g.alt[1 - which].active = 1;
    // The other animation waits 500 to 999 from now before its turn comes.
    g.alt[1 - which].next = MENU_Now() + 500 + MATH_rand() % 500;
}

// Builds entry n and stores n in the low byte of its flags, from which the opening task and
// MAINMENU_EntryChosen read it back. It starts in the opening state and turns selectable in
// opening_done.
void make_entry(MenuItem* it, int n) {
    ITEM_Init(it, 0, MAINMENU_ENTRYSTEP * n, E_COUNT, nullptr);
    it->kind = ITEM_KIND('M', 'D', 'B');
    it->soundSet = 9;
    it->hint = front(kEntries[n].hint);
    it->flags = (it->flags & ~0xFFu) | uint32_t(n);
    it->extraHandler = MAINMENU_EntryEvents;
    it->actionHandler = MAINMENU_EntryChosen;
    it->destroy = entry_destroyed;
    it->state = MM_STATEOPENING;
    MenuElement* e = it->elements;
    // Without elements the entry stays in its opening state, so the keys pass over it.
    if (!e) return;
    struct Anim {
        int mask, row, frames, period;
        MenuElementDone done;
    };
    const Anim anims[4] = {{MM_STATEOPENING, MM_OPENING, MM_OPENINGFRAMES, 5, opening_done},
                           {7, MM_HIGHLIGHT, MM_HIGHLIGHTFRAMES, 3, highlight_done},
                           {0, MM_PULSE, MM_PULSEFRAMES, 5, nullptr},
                           {MM_STATECLOSING, MM_CLOSING, MM_CLOSINGFRAMES, 3, closing_done}};
    // The animations point into g.table instead of holding shapes of their own, so the table must
    // stay filled until the screen is closed.
    for (int a = 0; a < 4; ++a)
        ELEM_InitAnimation(&e[a], uint16_t(anims[a].mask), 0, 0, ENTRY_ANIMX, ENTRY_ANIMY, anims[a].frames, 0,
                           &g.table[anims[a].row], anims[a].period, anims[a].done, it, FE_AnimLevel, 255, 2);
    ELEM_InitBox(&e[E_HITBOX], ELEM_ALWAYS, 1, 0, -24, -1, 255, 28, 0, 0);
    ELEM_InitText(&e[E_LABEL], 7, 0, 0, 30, 5, front(kEntries[n].label), 1, 0xFFFFFFFF, 0, 0);
}

// For pictures that only decorate: the item is neither hittable nor enabled, so it takes no part
// in the input.
void make_animation(MenuItem* it, int dx, int dy, int row, int frames, MenuElementDone done) {
    ITEM_Init(it, ANIM_X, ANIM_Y, 1, nullptr);
    it->flags &= ~(ITEM_HITTABLE | ITEM_ENABLED);
    if (it->elements)
        ELEM_InitAnimation(&it->elements[0], ELEM_ALWAYS, 0, 0, dx, dy, frames, 0, &g.table[row], 8, done, it,
                           FE_AnimLevel, 255, 2);
}

// Up and Down move the focus through the open entries (the first press
// takes the first); Left and Right move it along the button bar (the first
// press takes its leftmost button); Enter activates the entry or button
// with the focus.
int keys(MenuEvent* e) {
    if (e->type != MENU_EVENT_KEY || (e->code != MENU_PRESS && e->code != MENU_REPEAT) || !g.items) return 0;
    // pointerRemoved means an entry is closing; refusing keys until then keeps a second entry from
    // being activated during that animation.
    if (MENU_GetPopupDepth() || g.pointerRemoved) return 0;
    MenuItem* current = MENU_GetCurrentItem();
    int at = -1;
    for (int n = 0; n < MAINMENU_ENTRIES; ++n)
        if (entry_of(n) == current) at = n;
    MenuItem& bar = g.items[I_BAR];
    int button = -1;
    for (int k = 0; bar.children && k < bar.childCount; ++k)
        if (&bar.children[k] == current) button = k;
    if (e->value == MENU_KEY_ENTER) {
        // Key repeat must not activate anything, and the item must really have the focus, not
        // merely be the current one.
        if (e->code != MENU_PRESS || (at < 0 && button < 0) || current->state != ITEM_FOCUSED) return 0;
        int cue = MENU_SoundSetCue(current->soundSet, 1);
        if (cue >= 0) FE_PlayCue(cue);
        if (at >= 0) FELOG_Line("event entry %d %d", at, ITEM_ACTIVATED);
        else FELOG_Line("event button %d %d", button, ITEM_ACTIVATED);
        MENU_SendEvent(current, ITEM_ACTIVATED);
        return 0;
    }
    if ((e->value == MENU_KEY_LEFT || e->value == MENU_KEY_RIGHT) && bar.children) {
        // The bar's buttons stand right to left: button k + 1 is left of k.
        const int step = e->value == MENU_KEY_LEFT ? 1 : -1;
        // With button 2 focused, Left tries 3, 4 and so on, and Right tries 1, then 0. Buttons
        // that are not selectable are skipped, and past the ends the focus stays.
        int next = button < 0 ? bar.childCount - 1 : button + step;
        for (; next >= 0 && next < bar.childCount; next += step)
            if (bar.children[next].state == ITEM_SELECTABLE) {
                MENU_FocusItem(&bar.children[next]);
                break;
            }
        return 0;
    }
    int step = e->value == MENU_KEY_DOWN ? 1 : e->value == MENU_KEY_UP ? -1 : 0;
    if (step == 0) return 0;
    // With entry 1 focused and entry 2 still opening, Down passes over 2 and focuses entry 3.
    int next = at < 0 ? 0 : at + step;
    // Past the ends the focus stays; entries still opening are passed over.
    for (; next >= 0 && next < MAINMENU_ENTRIES; next += step) {
        MenuItem* it = entry_of(next);
        if (it && it->state == ITEM_SELECTABLE) {
            MENU_FocusItem(it);
            break;
        }
    }
    return 0;
}

// An item without elements has no logo in flight, so a new one is launched with random shape,
// direction, height, alpha (100 to 254) and crossing time (200 to 599). If the shape or the memory
// is missing, the next call tries again.
void fly_one(MenuItem* it, Logo& l, uint32_t now) {
    if (!it->elements) {
        SHAPE* shape = g.table[MM_FLYING + int(MATH_rand() % MM_FLYINGCOUNT)];
        if (!shape) return;
        MenuElement* e = ELEM_AllocArray(1, MEM_getdefaultflags());
        if (!e) return;
        l.right = int(MATH_rand() % 2);
        const int y = MAINMENU_LogoY(shape->height, MATH_rand());
        const int alpha = 100 + int(MATH_rand() % 155);
        l.time = 200 + int(MATH_rand() % 400);
        l.start = now;
        l.width = shape->width;
        ELEM_InitPicture(&e[0], ELEM_ALWAYS, 0, 0, 0, 0, shape, alpha, 2);
        it->elements = e;
        it->elementCount = 1;
        it->posY = int16_t(y);
    }
    // The place follows from the time elapsed, not from a step per call, so a slow frame does not
    // lengthen the crossing.
    const int x = MAINMENU_LogoX(l.right, int(now - l.start), l.time, l.width, SCREEN_WIDTH);
    if (MAINMENU_LogoGone(l.right, x, l.width, SCREEN_WIDTH)) {
        // The redraw is asked for while the item still has its elements. Clearing them afterwards
        // makes the next call launch a new logo.
        MENU_RedrawItem(it);
        ELEM_Free(it->elements, it->elementCount);
        it->elements = nullptr;
        it->elementCount = 0;
        return;
    }
    it->posX = int16_t(x);
}

void draw_title_picture() {
    // Without a loaded picture or a display nothing is drawn or presented; the window is
    // deselected on both paths.
    if (!g.title || SHAPE_count(g.title) == 0 || !WINDOW_display()) {
        WINDOW_deselect();
        return;
    }
    WINDOW_resetclip();
    SHAPE_drawkeyed(SHAPE_get(g.title, 0), 0, 0);
    WINDOW_deselect();
    FE_Present();
}

// The two movies and the title picture; a movie ended by its key ends it.
void attract_sequence() {
    FELOG_Line("attract");
    // A result other than 0 or a request to quit ends the whole sequence, title picture included.
    if (playmad(MOVIE_INTRO, 1) != 0 || APP_QuitRequested()) return;
    if (playmad(MOVIE_ATTRACT, 1) != 0 || APP_QuitRequested()) return;
    draw_title_picture();
    FELOG_Line("attract title");
    const uint32_t from = TIMER_getticks();
    // The unsigned difference stays right when the tick counter wraps. The periodic tasks are
    // polled while waiting, and under the manual clock the loop steps the clock itself instead of
    // waiting for it.
    while (TIMER_getticks() - from < TITLE_TICKS && !APP_QuitRequested()) {
        TIMER_polltasks(0);
        if (APP_ManualClock())
            APP_StepManualClock();
        else
            TIMER_wait(1);
    }
}

void set_idle(int seconds) {
    g.idleSeconds = seconds;
    MENU_SetIdleTimer(seconds, MAINMENU_IdleExpired);
}

} // namespace

// ---- Pure pieces ----

void MAINMENU_OpeningOrder(int pattern, int order[MAINMENU_ENTRIES], uint32_t (*rnd)()) {
    // Patterns 0-3 are fixed rows and draw nothing from rnd; another number shuffles the entries.
    if (pattern >= 0 && pattern < 4) {
        std::copy(kOrders[pattern], kOrders[pattern] + MAINMENU_ENTRIES, order);
        return;
    }
    for (int n = 0; n < MAINMENU_ENTRIES; ++n) order[n] = n;
    // Going down from the last place, each place is swapped with one at or below it, so the result
    // holds every entry exactly once.
    for (int n = MAINMENU_ENTRIES - 1; n > 0; --n) std::swap(order[n], order[int(rnd() % uint32_t(n + 1))]);
}

// A place out of range gets the longest delay.
int MAINMENU_OpeningDelay(int n) {
    return n >= 0 && n < MAINMENU_ENTRIES ? kDelays[n] : kDelays[MAINMENU_ENTRIES - 1];
}

int MAINMENU_LogoX(int right, int elapsed, int time, int width, int screenWidth) {
    // The logo crosses the screen and its own width in its crossing time.
    const long long span = (long long)(screenWidth + width) * elapsed / std::max(time, 1);
    return right ? int(span) - width : screenWidth - int(span);
}

// Matches MAINMENU_LogoX at the end of the crossing: for width 60 it reaches 640 to the right or
// -60 to the left, just out of sight.
bool MAINMENU_LogoGone(int right, int x, int width, int screenWidth) {
    return right ? x >= screenWidth : x <= -width;
}

int MAINMENU_LogoY(int height, uint32_t random) {
    // A logo taller than the band still gets a place in it.
    return 212 + int(random % uint32_t(std::max(1, 33 - height)));
}

// ---- Pictures ----

void MAINMENU_LoadPictures(SHAPEFILE* file) {
    MAINMENU_FreePictures();
    if (!file) return;
    BACKDROP_CopyShapes(file, g.table, MAINMENU_SHAPES, MEM_getdefaultflags());
    g.pictures = true;
}

void MAINMENU_FreePictures() {
    // Shapes are freed only if they were loaded, but the table is cleared either way, so
    // MAINMENU_Shape gives null afterwards.
    if (g.pictures) BACKDROP_FreeShapes(g.table, MAINMENU_SHAPES);
    std::fill(g.table, g.table + MAINMENU_SHAPES, nullptr);
    g.pictures = false;
}

SHAPE* MAINMENU_Shape(int row) {
    return row >= 0 && row < MAINMENU_SHAPES ? g.table[row] : nullptr;
}

// ---- The screen ----

int MAINMENU_Enter(MenuTaskRecord* record) {
    // Must be read before the mode is set to 2 below: mode 1 tells MAINMENU_ArmIdleTimer that a
    // demonstration has just ended.
    g.entryMode = gGameSettings.gameMode;
    MAINMENU_ArmIdleTimer();
    MENU_RemoveTask(MAINMENU_Enter, record ? record->key : 0);
    FELOG_Line("screen mainmenu");
    DB_CloseLeague();
    // The hook goes in before the backdrop is set, because the items below take their shapes from
    // the table it fills.
    BACKDROP_SetLoadHook(MAINMENU_LoadPictures);
    BACKDROP_SetScreen("mainmenu.fsh", nullptr, 0, nullptr, 2, 0);
    gGameSettings.gameMode = 2;
    DB_SelectLeague(nullptr, 0);
    DB_OpenLeague();

    MenuItem* items = MENU_AllocItems(I_COUNT, MEM_getdefaultflags());
    MenuItem* logos = items ? MENU_AllocItems(MAINMENU_LOGOS, MEM_getdefaultflags()) : nullptr;
    MenuItem* entries = logos ? MENU_AllocItems(MAINMENU_ENTRIES, MEM_getdefaultflags()) : nullptr;
    // Each allocation depends on the one before, so this one test covers all three; what was
    // obtained is freed and the program is asked to end.
    if (!entries) {
        if (logos) MENU_FreeItems(logos, MAINMENU_LOGOS);
        if (items) MENU_FreeItems(items, I_COUNT);
        FE_RequestQuit();
        return 0;
    }
    g.items = items;
    g.carousel[0] = new CCarousel(&items[I_CAROUSELA], 357, 202, CAROUSEL_RADIUS, CAROUSEL_COPIES,
                                  g.table[MM_CAROUSELB], SPEED_A);
    g.carousel[1] = new CCarousel(&items[I_CAROUSELB], 317, 205, CAROUSEL_RADIUS, CAROUSEL_COPIES,
                                  g.table[MM_CAROUSELA], SPEED_B);

    ITEM_Init(&items[I_LOGOS], 0, 0, 0, nullptr);
    items[I_LOGOS].flags &= ~(ITEM_HITTABLE | ITEM_ENABLED);
    for (int n = 0; n < MAINMENU_LOGOS; ++n) {
        ITEM_Init(&logos[n], 0, 0, 0, nullptr);
        logos[n].flags &= ~(ITEM_HITTABLE | ITEM_ENABLED);
        g.logos[n] = Logo{};
    }
    items[I_LOGOS].children = logos;
    items[I_LOGOS].childCount = MAINMENU_LOGOS;
    MENU_LinkParents(logos, MAINMENU_LOGOS, &items[I_LOGOS]);
    MENU_AddTask(MAINMENU_FlyLogos, KEY_LOGOS);

    make_animation(&items[I_LOOP], 0, 0, MM_LOOP, MM_LOOPFRAMES, nullptr);
    if (items[I_LOOP].elements) ELEM_StartLoop(&items[I_LOOP].elements[0], 0);
    make_animation(&items[I_ALTA], ALT_DX, ALT_DY, MM_ALTA, MM_ALTAFRAMES, alternate_done);
    make_animation(&items[I_ALTB], ALT_DX, ALT_DY, MM_ALTB, MM_ALTBFRAMES, alternate_done);
    // Chance picks which of the pair shows first. The other is hidden until alternate_done swaps
    // them.
    const int first = int(MATH_rand() % 2);
    const uint32_t now = MENU_Now();
    for (int a = 0; a < 2; ++a) {
        g.alt[a] = Alternate{a == first ? 1 : 0, now + 500 + MATH_rand() % 500};
        if (a != first) items[I_ALTA + a].flags &= ~ITEM_VISIBLE;
    }
    MENU_AddTask(MAINMENU_AlternateAnimations, KEY_ALTERNATE);

    ITEM_Init(&items[I_TITLE], MAINMENU_TITLEX, MAINMENU_TITLEY, 1, nullptr);
    items[I_TITLE].flags &= ~(ITEM_HITTABLE | ITEM_ENABLED);
    if (items[I_TITLE].elements)
        ELEM_InitPicture(&items[I_TITLE].elements[0], ELEM_ALWAYS, 0, 0, 0, 0, g.table[MM_TITLE], 255, 2);

    // A container without hit elements of its own: the pointer reaches its
    // entries through it.
    ITEM_Init(&items[I_ENTRIES], MAINMENU_ENTRYX, MAINMENU_ENTRYY, 0, nullptr);
    items[I_ENTRIES].children = entries;
    items[I_ENTRIES].childCount = MAINMENU_ENTRIES;
    for (int n = 0; n < MAINMENU_ENTRIES; ++n) entries[n].parent = &items[I_ENTRIES];
    for (int n = 0; n < MAINMENU_ENTRIES; ++n) make_entry(&entries[n], n);
    // Gives 0 to 4, where 4 means a shuffle; the limit catches a draw that would reach 5.
    g.pattern = std::min(int(MATH_frand() * 5), 4);
    int order[MAINMENU_ENTRIES];
    MAINMENU_OpeningOrder(g.pattern, order, lib_rand);
    // Delays go by place: with pattern 1, entry 5 gets 11 and entry 0 gets 70.
    for (int n = 0; n < MAINMENU_ENTRIES; ++n) add_opening(&entries[order[n]], MAINMENU_OpeningDelay(n));
    FELOG_Line("openings %d", g.pattern);

    // The bar is emptied, filled and then built into its item, and this must be done before the
    // screen opens with that item.
    NAV_Reset();
    MMENU_RegisterBar();
    NAV_Build(&items[I_BAR]);

    MENU_OpenScreen(items, I_COUNT);
    MENU_AddInputHandler(keys);
    MENU_SetLeaveCallback(MAINMENU_Leave);
    // The start-up message: once, over the first main menu after it is set.
    if (FE_StartupMessage) {
        // The openings were queued before this message, at the depth without it, so their
        // countdowns wait until it is closed.
        FE_StartupMessage = 0;
        FELOG_Line("startup message");
        DLG_Alert(front(1602), nullptr, nullptr);
    }
    return 0;
}

// Undoes MAINMENU_Enter. The carousels go while their items still exist, and the pictures are
// freed after the screen is closed because the elements point into their table. Leaving while an
// entry closes also brings the pointer handler back.
int MAINMENU_Leave(MenuTaskRecord*) {
    MAINMENU_DisarmIdleTimer();
    if (g.title) MEM_free(g.title);
    g.title = nullptr;
    pointer_back();
    MENU_RemoveInputHandler(keys);
    for (CCarousel*& c : g.carousel) {
        delete c;
        c = nullptr;
    }
    NAV_Reset();
    MENU_CloseScreen();
    g.items = nullptr;
    MENU_RemoveTask(MAINMENU_FlyLogos, KEY_LOGOS);
    MENU_RemoveTask(MAINMENU_AlternateAnimations, KEY_ALTERNATE);
    MENU_RemoveTaskAll(MAINMENU_EntryOpening);
    MAINMENU_FreePictures();
    return 0;
}

// For callers that cannot know whether the menu is open; a second call does nothing.
void MAINMENU_LeaveIfOpen() {
    if (g.items) MAINMENU_Leave(nullptr);
}

// ---- Tasks ----

int MAINMENU_FlyLogos(MenuTaskRecord*) {
    if (!g.items) return 0;
    MenuItem& band = g.items[I_LOGOS];
    const uint32_t now = MENU_Now();
    for (int n = 0; n < band.childCount && n < MAINMENU_LOGOS; ++n) fly_one(&band.children[n], g.logos[n], now);
    // fly_one only writes the positions, so the band is laid out again after the logos have moved.
    MENU_LayoutItems(band.children, band.childCount);
    return 0;
}

int MAINMENU_AlternateAnimations(MenuTaskRecord*) {
    if (!g.items) return 0;
    const uint32_t now = MENU_Now();
    MenuElement* loop = g.items[I_LOOP].elements;
    for (int a = 0; a < 2; ++a) {
        // The signed difference keeps the comparison right when the clock wraps.
        if (!g.alt[a].active || int32_t(now - g.alt[a].next) < 0) continue;
        MenuElement* e = g.items[I_ALTA + a].elements;
        // A turn that is due waits until the animation rests on frame 0 and the loop is at its
        // frame 0 too, so both start together. The due time stays as it is, and the next call
        // tries again.
        if (!e || (e->flags & ELEM_RUNNING) || ELEM_GetFrame(e) != 0 || (loop && ELEM_GetFrame(loop) != 0)) continue;
        ELEM_StartAnimation(e, 0);
        for (int c = 0; c < 2; ++c)
            if (g.carousel[c]) g.carousel[c]->m_targetSpeed = g.carousel[c]->m_speed = c ? SPEED_B : SPEED_A;
        g.alt[a].next = now + 500 + MATH_rand() % 500;
    }
    return 0;
}

int MAINMENU_EntryOpening(MenuTaskRecord* record) {
    // A pop-up over the menu holds the countdown.
    if (record->value1 != MENU_GetPopupDepth()) return 0;
    const uint32_t now = MENU_Now();
    // The first call only starts the clock, so time spent before the task first ran does not
    // count. With delay 23 and a start at 1000, a call at 1010 leaves 13 and one at 1025 goes
    // below 0 and opens the entry.
    if (record->value3 == 0) {
        record->value3 = int32_t(now);
        return 0;
    }
    record->value2 -= int32_t(now - uint32_t(record->value3));
    record->value3 = int32_t(now);
    if (record->value2 > 0) return 0;
    // The number is copied because the record belongs to the task removed on the next line and is
    // not used after that.
    const int n = record->key;
    MENU_RemoveTask(MAINMENU_EntryOpening, n);
    if (MenuItem* it = entry_of(n)) {
        if (it->elements) {
            ELEM_SetFrame(&it->elements[E_OPENING], 0);
            ELEM_StartAnimation(&it->elements[E_OPENING], 0);
        }
        MENU_RedrawItem(it);
    }
    return 0;
}

// ---- Entry events ----

int MAINMENU_EntryEvents(MenuItem* item, int event) {
    MenuElement* e = item->elements;
    if (!e) return 0;
    switch (event) {
    case ITEM_FOCUS:
        ELEM_StartAnimation(&e[E_HIGHLIGHT], 0);
        return 0;
    case ITEM_UNFOCUS:
        ELEM_SetMask(&e[E_PULSE], 0);
        ELEM_StopAnimation(&e[E_PULSE]);
        ELEM_StartAnimation(&e[E_HIGHLIGHT], 2);
        MENU_RedrawItem(item);
        return 0;
    case ITEM_ACTIVATED:
        ELEM_StopAnimation(&e[E_HIGHLIGHT]);
        ELEM_SetFrame(&e[E_HIGHLIGHT], 0);
        ELEM_SetMask(&e[E_PULSE], 0);
        ELEM_StopAnimation(&e[E_PULSE]);
        // closing_done checks for this state, so it must be set before the animation starts.
        item->state = MM_STATECLOSING;
        ELEM_SetFrame(&e[E_CLOSING], 0);
        ELEM_StartAnimation(&e[E_CLOSING], 0);
        // With the pointer handler gone, and the keys refused by the same flag, no other entry can
        // be activated until closing_done brings it back.
        if (!g.pointerRemoved) {
            MENU_RemoveInputHandler(MENU_PointerHandler);
            g.pointerRemoved = true;
        }
        MENU_RedrawItem(item);
        return 1;
    default:
        return 0;
    }
}

int MAINMENU_EntryChosen(MenuItem* item, int event) {
    if (event != ITEM_CHOSEN) return 0;
    const int n = int(item->flags & 0xFF);
    FELOG_Line("entry %d", n);
    // Only entry 0 leads on; the others are logged, and closing_done has already queued their
    // reopening.
    if (n != 0) return 0;
    // The mode and league slot are written before the set-up is made and its screen is entered.
    gGameSettings.gameMode = 2;
    gGameSettings.leagueSlot = 0;
    MakeGameSetup(&gGameSetup.setup);
    MENU_RequestRefresh();
    MENU_SwitchScreen(CONSET_Enter, 1);
    return 0;
}

// ---- Idle timer and demonstrations ----

void MAINMENU_ArmIdleTimer() {
    if (!g.title) {
        // The archive is opened first for the title picture. The load may fail, in which case
        // draw_title_picture shows nothing.
        GAMEFILE_OpenArchive(TITLE_ARCHIVE);
        g.title = SHAPE_tryload("TITLE.FSH", 0);
    }
    // Without a demonstration just played there is nothing to clean up, and the first idle time
    // applies.
    if (g.entryMode != 1) {
        set_idle(MAINMENU_IDLEFIRST);
        return;
    }
    // The flag is read here before it is cleared below. Setting entryMode to 2 afterwards keeps a
    // second arming from repeating the sequence.
    if (!DemoEndedByKey) attract_sequence();
    gGameSettings.gameMode = 2;
    DemoRunning = DemoInterrupted = DemoEndedByKey = 0;
    g.entryMode = 2;
    set_idle(MAINMENU_IDLEAFTER);
}

// Takes the callback away, so an expiry cannot start a demonstration.
void MAINMENU_DisarmIdleTimer() {
    MENU_SetIdleTimer(MAINMENU_IDLEAFTER, nullptr);
}

void MAINMENU_IdleExpired() {
    // An open pop-up keeps the demonstration from starting over it.
    if (!g.items || MENU_GetPopupDepth()) return;
    gGameSettings.gameMode = 1;
    gGameSettings.leagueSlot = 0;
    MENU_RequestRefresh();
    // The start is left to a task. Mode 1 is already set when FE_StartMatch runs there, and it is
    // also what the next MAINMENU_Enter recognises a played demonstration by.
    MENU_AddTask(MAINMENU_StartDemo, 0);
}

int MAINMENU_StartDemo(MenuTaskRecord* record) {
    MENU_RemoveTask(MAINMENU_StartDemo, record ? record->key : 0);
    // Comes before the seed is written, because it prepares the set-up that the seed goes into.
    // With a fixed seed of 100 the demonstrations play with 100, 101, 102 and so on.
    FE_StartMatch();
    // A fixed seed (HOCKEY_SEED) stands in for the demonstrations' own, so
    // that a test's seed picks the match it plays.
    gGameSetup.setup.seed = (gFixedSeed ? gFixedSeed : MAINMENU_DEMOSEED) + uint32_t(g_demos++);
    FELOG_Line("demo %d %d %u", gGameSetup.setup.homeTeam, gGameSetup.setup.awayTeam, gGameSetup.setup.seed);
    return 0;
}

// ---- Tests ----

MenuItem* MAINMENU_Items() {
    return g.items;
}
MenuItem* MAINMENU_Entry(int n) {
    return entry_of(n);
}
int MAINMENU_DemoCount() {
    return g_demos;
}
int MAINMENU_IdleSeconds() {
    return g.idleSeconds;
}
int MAINMENU_Pattern() {
    return g.pattern;
}
