/*
 * Copies user names into a fixed table of row texts and builds a picture item for two teams. Rows
 * are read back as pointers into that table, so the list block can be freed as soon as the load
 * has copied it. The team item uses none of this: its positions come from a layout held only while
 * the pictures are placed.
 */
#include "frontend/standin/teams.h"

#include "frontend/data/layout.h"
#include "frontend/data/logos.h"
#include "frontend/data/ulist.h"
#include "frontend/menu/items.h"
#include "frontend/menu/kit.h"
#include "frontend/widgets/items.h"
#include "sys/mem/mem.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int MOST_ROWS = 12;
char g_rows[MOST_ROWS][ULIST_NAMESIZE];
int g_users = 0;

// The team's pog below its logo box.
constexpr int POG_DX = 8, POG_DY = 70;

} // namespace

int STANDIN_LoadUsers(int most) {
    if (most > MOST_ROWS) most = MOST_ROWS;
    int count = 0;
    UserListEntry* entries = ULIST_List(&count);
    g_users = count;
    FELOG_Line("users %d", count);
    // With most at 12, 5 users give 5 rows and 20 give 12; a count of 0 gives 12 placeholders.
    int rows = count > 0 ? (count < most ? count : most) : most;
    for (int n = 0; n < rows; ++n) {
        if (count > 0)
            std::memcpy(g_rows[n], entries[n].name, ULIST_NAMESIZE);
        else
            std::snprintf(g_rows[n], sizeof g_rows[n], "Row %d", n % 100);
    }
    if (entries) MEM_free(entries);
    return rows;
}

const char* STANDIN_RowText(int n) {
    return n >= 0 && n < MOST_ROWS ? g_rows[n] : "";
}

void STANDIN_MakeTeams(MenuItem* item, int home, int away) {
    ITEM_Init(item, 0, 0, 0, nullptr);
    item->flags &= ~(ITEM_HITTABLE | ITEM_ENABLED);
    MenuItem* pictures = MENU_AllocItems(4, MEM_getdefaultflags());
    // Leaving here keeps the item initialised but without children, before the layout is loaded.
    if (!pictures) return;
    LAYOUT_Load("conset.lay");
    const char* boxes[2] = {"HLOGO", "ALOGO"};
    const int teams[2] = {home, away};
    for (int side = 0; side < 2; ++side) {
        LAYOUT_PlacePicture(&pictures[side], boxes[side], LOGOS_GetLogo(teams[side], 1.0f), nullptr);
        // Pictures 0 and 1 are the logos, 2 and 3 the pogs, home first; each pog starts from its
        // side's logo box and is then shifted.
        MenuItem& pog = pictures[2 + side];
        LAYOUT_PlacePicture(&pog, boxes[side], LOGOS_GetPog(teams[side], 1.0f, 0), nullptr);
        pog.posX = int16_t(pog.posX + POG_DX);
        pog.posY = int16_t(pog.posY + POG_DY);
    }
    LAYOUT_Free();
    item->children = pictures;
    item->childCount = 4;
    MENU_LinkParents(pictures, 4, item);
}
