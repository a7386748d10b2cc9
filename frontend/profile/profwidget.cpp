/*
 * Builds two menu widgets for picking a user profile and hangs a heap table of names and profile
 * indices on each one's menu item. The list reports a pick through the choice callback kept in its
 * table. The cycler holds its current position in its arrow pair: an arrow event reaches
 * PROFWIDGET_OnArrowEvent, goes on to the cycler's own handler, and that handler calls
 * PROFWIDGET_Step to move and redraw the name. Positions count table entries while callers deal in
 * profile indices, so the table translates between the two. The item's destroy hook frees the
 * table and its names.
 */
#include "frontend/profile/profwidget.h"

#include "frontend/ingame/ingame.h"
#include "frontend/menu/elements.h"
#include "frontend/menu/items.h"
#include "frontend/profile/profilelist.h"
#include "frontend/widgets/buttons.h"
#include "frontend/widgets/items.h"
#include "shell/text/text.h"
#include "sys/mem/mem.h"

#include <cstring>

namespace {

enum { C_ARROWS, C_NAME, C_COUNT };
constexpr uint32_t kWhite = 0xFFFFFFFFu, kGrey = 0xFF606060u;

// The cast is unchecked, so pass only items whose userData was set by PROFWIDGET_MakeList or
// PROFWIDGET_MakeCycler, or is null.
ProfileEntryTable* table_of(const MenuItem* item) {
    return item ? static_cast<ProfileEntryTable*>(item->userData) : nullptr;
}

ProfileEntryTable* new_table() {
    auto* t = new ProfileEntryTable{};
    // The braces above zero the names, the count and the callbacks, but a zero index would read as
    // slot 0, so unused entries get -2.
    for (int32_t& i : t->index) i = -2;
    return t;
}

// A name block as long as its text needs (the guest and no-profile texts
// come from the text banks and may be of any length).
void add_entry(ProfileEntryTable* t, const char* text, int index, bool upper) {
    // Ten saved slots plus the no-profile entry exactly fill the 11 places; further entries are
    // dropped.
    if (t->count >= PROFWIDGET_ENTRIES) return;
    if (!text) text = "";
    const size_t n = std::strlen(text) + 1;
    auto* name = static_cast<char*>(MEM_alloc("PROFILE_NAME", int(n), 0));
    // When the allocation fails the entry is still added with a null name, so positions and
    // indices stay in step.
    if (name) {
        std::memcpy(name, text, n);
        if (upper) TXT_UpperName(name);
    }
    t->names[t->count] = name;
    t->index[t->count] = index;
    ++t->count;
}

void free_table(MenuItem* item) {
    ProfileEntryTable* t = table_of(item);
    if (!t) return;
    // Runs over the whole array, not just count entries; the unused names are null from new_table.
    for (char*& name : t->names) {
        if (name) MEM_free(name);
        name = nullptr;
    }
    delete t;
    // Clearing the pointer makes a second call return at the null check instead of freeing twice.
    item->userData = nullptr;
}

int position_of(const ProfileEntryTable* t, int index) {
    for (int i = 0; i < t->count; ++i)
        if (t->index[i] == index) return i;
    return -1;
}

// The child count is set only after the children were allocated, so this check turns away a cycler
// whose allocation failed.
MenuItem* arrows_of(const MenuItem* cycler) {
    return cycler && cycler->childCount == C_COUNT ? &cycler->children[C_ARROWS] : nullptr;
}

MenuElement* name_of(const MenuItem* cycler) {
    if (!cycler || cycler->childCount != C_COUNT) return nullptr;
    MenuItem& text = cycler->children[C_NAME];
    return text.elementCount ? &text.elements[0] : nullptr;
}

// The in-game list: the current entry's name, centred in its 140 pixels.
constexpr int kInGameWidth = 140;

void show_list_entry(MenuItem* item) {
    const ProfileEntryTable* t = table_of(item);
    if (!t || !item->elements || item->elementCount < 2) return;
    // In the in-game list words[0] holds the current position; a position out of range or a null
    // name shows as empty text.
    const int at = item->words[0];
    const char* name = at >= 0 && at < t->count && t->names[at] ? t->names[at] : "";
    GMSetText(&item->elements[0], name);
    GMSetText(&item->elements[1], name);
    GMMarkDirty(item);
}

// Left and right step through the entries, round.
int step_list(MenuItem* item, int event) {
    const ProfileEntryTable* t = table_of(item);
    // Fewer than two entries leave nothing to step to, and the check also keeps a zero count out
    // of the remainder below.
    if (!t || t->count < 2 || (event != 1 && event != 3)) return 0;
    // Stepping back adds count - 1 to stay non-negative: with 3 entries, position 0 goes to (0 +
    // 2) % 3 = 2. Only the position changes here; PROFWIDGET_OnListEvent redraws and reports it.
    item->words[0] = (item->words[0] + (event == 1 ? 1 : t->count - 1)) % t->count;
    return 0;
}

} // namespace

// ---- The list ----

void PROFWIDGET_MakeList(MenuItem* item, int x, int y, int selected, int mode, ProfileChoice choice,
                         MenuItemHandler extra) {
    ProfileEntryTable* t = new_table();
    t->choice = choice;
    t->extra = extra;
    if (mode == 0) {
        for (int slot = 0; slot < PROFILE_SLOTS; ++slot)
            if (CSavedProfile* p = gProfileList.GetSavedProfile(slot)) add_entry(t, p->Name(), slot, false);
    } else {
        // Here the stored index is a side, 0 or 1, not a saved slot, so PROFWIDGET_OnListEvent
        // must look it up with GetProfile instead of GetSavedProfile.
        for (int side = 0; side < 2; ++side) {
            CMatchProfile* p = gProfileList.GetProfile(side);
            if (p && p->m_tracking) add_entry(t, p->Name(), side, mode == 1);
        }
    }
    const int at = position_of(t, selected);
    // A selected profile that is not in the table falls back to the first entry; with an empty
    // table this is 0 too, hence the count check before the name is read.
    const int current = at < 0 ? 0 : at;
    if (mode == 0) {
        LDR_Make(item, t->names, TXT_Get(0, 2507), 0, t->count, t->count, current, 3, 1, x, y,
                 PROFWIDGET_OnListEvent);
        LDR_SetHints(item, 2624, 2624, 2624);
    } else {
        // The in-game list: the current entry's name, which left and right
        // step through.
        GMInitItem(item, x, y, 2, PROFWIDGET_OnListEvent);
        item->kindHandler = step_list;
        item->width = kInGameWidth;
        item->words[0] = current;
        const char* name = t->count > 0 && t->names[current] ? t->names[current] : "";
        GMInitItemText(item->elements, kInGameWidth / 2, 0, ALIGN_HCENTRE, name, nullptr, 0, 2);
    }
    // The item takes over the table here, and userValue records the mode that decides how later
    // events are read.
    item->userData = t;
    item->userValue = mode;
    item->destroy = free_table;
}

int PROFWIDGET_OnListEvent(MenuItem* item, int event) {
    ProfileEntryTable* t = table_of(item);
    if (!t) return 0;
    if (item->userValue == 0) {
        // The selector reports only a confirmed choice, while the in-game list below reports on
        // every step and on activation.
        if (event != ITEM_CHOSEN || !t->choice) return 0;
        const int at = LDR_GetIndex(item);
        if (at < 0 || at >= t->count) return 0;
        return t->choice(item, gProfileList.GetSavedProfile(t->index[at]));
    }
    if (event == 1 || event == 3 || event == ITEM_ACTIVATED) {
        const int at = item->words[0];
        if (at < 0 || at >= t->count) return 0;
        show_list_entry(item);
        return t->choice ? t->choice(item, gProfileList.GetProfile(t->index[at])) : 0;
    }
    if (event == 18 && t->extra) return t->extra(item, 18);
    return 0;
}

// ---- The cycler ----

void PROFWIDGET_MakeCycler(MenuItem* item, int x, int y, int selected, int style, MenuItemHandler handler) {
    ProfileEntryTable* t = new_table();
    for (int slot = 0; slot < PROFILE_SLOTS; ++slot)
        if (CSavedProfile* p = gProfileList.GetSavedProfile(slot)) add_entry(t, p->Name(), slot, false);
    // The guest stands in only when no profile is saved; with the no-profile entry after it the
    // table has at least one entry, so reading the current name below stays in range.
    if (t->count == 0) add_entry(t, TXT_Get(0, 2817), PROFILE_GUEST, false);
    add_entry(t, TXT_Get(0, 2743), PROFILE_NONE, false);
    const int at = position_of(t, selected);
    const bool right = style == 0 || style == 16 || style == 32;

    ITEM_Init(item, x, y, 0, handler);
    // Table and destroy hook are attached before the children are allocated, so the early return
    // below does not leak the table.
    item->userData = t;
    item->destroy = free_table;
    item->children = MENU_AllocItems(C_COUNT, 0);
    if (!item->children) return;
    item->childCount = C_COUNT;
    for (int n = 0; n < C_COUNT; ++n) item->children[n].parent = item;
    MenuItem* arrows = &item->children[C_ARROWS];
    ARR_MakePair(arrows, 0, 0, t->count, at < 0 ? 0 : at, right ? 0 : 1, PROFWIDGET_OnArrowEvent);
    for (int n = 0; n < arrows->childCount; ++n) ITEM_SetHint(&arrows->children[n], TXT_Get(0, 2793));
    ITEM_MakeText(&item->children[C_NAME], right ? 52 : 200, 6, style, t->names[ARR_GetPairValue(arrows)], 1, 0,
                  nullptr);
    item->children[C_NAME].parent = item;
}

int PROFWIDGET_OnArrowEvent(MenuItem* arrow, int event) {
    if (event != 1 && event != 3) return 0;
    MenuItem* cycler = arrow ? arrow->parent : nullptr;
    if (!cycler || !cycler->actionHandler) return 0;
    // The pair has stepped already; the cycler's handler steps it (Step).
    const int count = ARR_GetPairCount(arrow);
    // Takes back the pair's own step so that the handler's PROFWIDGET_Step does not move it twice.
    // With 4 entries at 0, event 3 has put the pair at 3; (3 + 1) % 4 = 0 restores it, and the
    // later step lands on 3 again.
    if (count > 0) ARR_SetPairValue(arrow, (ARR_GetPairValue(arrow) + (event == 3 ? 1 : count - 1)) % count);
    return cycler->actionHandler(cycler, event);
}

int PROFWIDGET_Step(MenuItem* cycler, int event) {
    MenuItem* arrows = arrows_of(cycler);
    ProfileEntryTable* t = table_of(cycler);
    if (!arrows || !t || t->count <= 0) return PROFILE_NONE;
    const int at = (ARR_GetPairValue(arrows) + (event == 3 ? t->count - 1 : 1)) % t->count;
    ARR_SetPairValue(arrows, at);
    PROFWIDGET_ShowCurrent(cycler);
    return t->index[at];
}

int PROFWIDGET_SelectProfile(MenuItem* cycler, int index) {
    ProfileEntryTable* t = table_of(cycler);
    MenuItem* arrows = arrows_of(cycler);
    const int at = t ? position_of(t, index) : -1;
    if (!arrows || at < 0) return -1;
    // Position and name are updated before the handler runs, so it can read the new profile with
    // PROFWIDGET_GetProfileSlot. The handler is called even when the entry was already current.
    ARR_SetPairValue(arrows, at);
    PROFWIDGET_ShowCurrent(cycler);
    return cycler->actionHandler ? cycler->actionHandler(cycler, ITEM_ACTIVATED) : 0;
}

int PROFWIDGET_GetProfileSlot(const MenuItem* cycler) {
    const ProfileEntryTable* t = table_of(cycler);
    const MenuItem* arrows = arrows_of(cycler);
    if (!t || !arrows || t->count <= 0) return PROFILE_NONE;
    // Translates position to profile index: with slots 2 and 5 saved, position 1 gives 5 and
    // position 2 gives PROFILE_NONE.
    return t->index[ARR_GetPairValue(arrows)];
}

int PROFWIDGET_GetPosition(const MenuItem* cycler) {
    const MenuItem* arrows = arrows_of(cycler);
    return arrows ? ARR_GetPairValue(arrows) : 0;
}

void PROFWIDGET_SetPosition(MenuItem* cycler, int position) {
    // Moves the pair without redrawing the name or telling the handler; PROFWIDGET_ShowCurrent
    // brings the name up to date.
    if (MenuItem* arrows = arrows_of(cycler)) ARR_SetPairValue(arrows, position);
}

int PROFWIDGET_GetCount(const MenuItem* cycler) {
    const MenuItem* arrows = arrows_of(cycler);
    return arrows ? ARR_GetPairCount(arrows) : 0;
}

const char* PROFWIDGET_CurrentName(const MenuItem* cycler) {
    const ProfileEntryTable* t = table_of(cycler);
    const MenuItem* arrows = arrows_of(cycler);
    if (!t || !arrows || t->count <= 0) return "";
    const char* name = t->names[ARR_GetPairValue(arrows)];
    return name ? name : "";
}

void PROFWIDGET_ShowCurrent(MenuItem* cycler) {
    MenuElement* e = name_of(cycler);
    if (!e) return;
    MenuItem* name = &cycler->children[C_NAME];
    MENU_RedrawItem(name); // the old name's area
    ITEM_SetElementOwnsData(name, 0); // the names belong to the entry table
    // The element points straight into the table, so the text is valid only as long as the item
    // keeps its table.
    ITEM_SetElementData(name, const_cast<char*>(PROFWIDGET_CurrentName(cycler)));
    MENU_RedrawItem(name);
}

void PROFWIDGET_Enable(MenuItem* cycler) {
    if (MenuItem* arrows = arrows_of(cycler)) ARR_EnablePair(arrows);
    if (name_of(cycler)) ITEM_SetElementColour(&cycler->children[C_NAME], kWhite);
}

void PROFWIDGET_Disable(MenuItem* cycler) {
    if (MenuItem* arrows = arrows_of(cycler)) ARR_DisablePair(arrows);
    if (name_of(cycler)) ITEM_SetElementColour(&cycler->children[C_NAME], kGrey);
}
