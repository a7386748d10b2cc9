// The exit choices and the picture screen.
#include "frontend/title/exit.h"

#include "frontend/credits/credits.h"
#include "frontend/dialogs/dialogs.h"
#include "frontend/menu/menu.h"
#include "frontend/movie/movie.h"
#include "frontend/loop/loop.h"
#include "frontend/widgets/buttons.h"
#include "frontend/widgets/items.h"
#include "gfx/dtex/dtex.h"
#include "gfx/shape/shape.h"
#include "gfx/window/window.h"
#include "shell/gamefile/gamefile.h"
#include "sys/mem/mem.h"

namespace {

constexpr int PICTURE_ROW = 279;
constexpr int PICTURE_IDLESECONDS = 3; // the quick start's
// These values double as indexes into the texts array in EXIT_OpenChoices, so the two orders must
// stay the same.
enum { CHOICE_QUIT = 0, CHOICE_CREDITS = 1, CHOICE_MOVIE = 2 };

// Set only once MENU_OpenPopup has succeeded and cleared by EXIT_CloseHandler, so a failed opening
// never shows up here.
MenuItem* g_choices = nullptr;

struct PictureScreen {
    // Held from PICTURE_Enter until PICTURE_Leave frees it; null when the picture could not be
    // loaded.
    SHAPEFILE* file = nullptr;
    MenuItem* items = nullptr;
} g_picture;

} // namespace

int EXIT_ButtonHandler(MenuItem*, int event) {
    if (event == ITEM_CHOSEN) MENU_AddTask(EXIT_OpenChoices, 0);
    return 0;
}

int EXIT_OpenChoices(MenuTaskRecord* record) {
    // The task is taken off before anything can fail, so each early return below leaves it
    // removed. A null record counts as key 0.
    MENU_RemoveTask(EXIT_OpenChoices, record ? record->key : 0);
    MenuItem* items = MENU_AllocItems(1, MEM_getdefaultflags());
    if (!items) return 0;
    const WINDOW* display = WINDOW_getdisplay();
    // Without a usable display size the dialog is centred on 640x480: x = (640 - 300) / 2 = 170, y
    // = (480 - 184) / 2 = 148.
    const int sw = display && display->width > 0 ? display->width : 640;
    const int sh = display && display->height > 0 ? display->height : 480;
    const int x = (sw - EXIT_WIDTH) / 2, y = (sh - EXIT_HEIGHT) / 2;
    MenuItem* children = DLG_Make(items, x, y, EXIT_WIDTH, EXIT_HEIGHT, nullptr, 3, nullptr, EXIT_CloseHandler);
    if (!children) {
        MENU_FreeItems(items, 1);
        return 0;
    }
    const int texts[3] = {EXIT_TEXTQUIT, EXIT_TEXTCREDITS, EXIT_TEXTMOVIE};
    for (int n = 0; n < 3; ++n) {
        BTN_MakePush(&children[n], EXIT_BUTTONX, EXIT_BUTTONY + n * EXIT_BUTTONSTEP, WIDGETS_Front(texts[n]), 2,
                     EXIT_ChoiceHandler);
        // The low byte carries the choice number that EXIT_ChoiceHandler switches on, and the
        // upper 24 bits are kept. The third button, n = 2, sits at y = 42 + 2 * 30 = 102 and reads
        // back as CHOICE_MOVIE. This has to follow BTN_MakePush, which sets up the item.
        children[n].flags = (children[n].flags & ~0xFFu) | uint32_t(n);
    }
    // Each push needs one pop: the failure branch below does it if the popup does not open,
    // otherwise EXIT_CloseHandler does.
    MOUSELIMIT_Push(x, y, EXIT_WIDTH, EXIT_HEIGHT);
    if (!MENU_OpenPopup(items, 1, 0, 0, nullptr)) {
        MOUSELIMIT_Pop();
        MENU_FreeItems(items, 1);
        return 0;
    }
    g_choices = items;
    FELOG_Line("exit choices %d %d %d %d", x, y, EXIT_WIDTH, EXIT_HEIGHT);
    return 0;
}

int EXIT_ChoiceHandler(MenuItem* item, int event) {
    if (event != ITEM_CHOSEN || !item) return 0;
    switch (item->flags & 0xFF) {
    case CHOICE_QUIT:
        MENU_RequestRefresh();
        MENU_AddTask(EXIT_QuitTask, 0);
        break;
    case CHOICE_CREDITS:
        // ITEM_CHOSEN is passed explicitly because the close handler ignores every other event.
        EXIT_CloseHandler(item, ITEM_CHOSEN);
        CREDITS_Open();
        break;
    case CHOICE_MOVIE:
        // The choices stay open here, so the whole 640x480 area is marked for redrawing after the
        // movie call.
        playmad(MOVIE_SELL, 1);
        MENU_MarkRedraw(0, 0, 640, 480);
        FELOG_Line("redraw 0 0 640 480");
        break;
    default:
        break;
    }
    return 0;
}

// Serves both as the dialog's own handler and as a direct call from the credits choice. The popup
// is closed by a queued task, while the mouse limit and g_choices are dealt with at once.
int EXIT_CloseHandler(MenuItem*, int event) {
    if (event != ITEM_CHOSEN) return 0;
    MENU_AddTask(MENU_ClosePopup, 0);
    MOUSELIMIT_Pop();
    g_choices = nullptr;
    FELOG_Line("exit closed");
    return 0;
}

int EXIT_QuitTask(MenuTaskRecord* record) {
    MENU_RemoveTask(EXIT_QuitTask, record ? record->key : 0);
    FE_RequestQuit();
    return 0;
}

MenuItem* EXIT_Choices() {
    return g_choices;
}

int PICTURE_OpenButton(MenuItem*, int event) {
    if (event != ITEM_CHOSEN) return 0;
    MENU_RequestRefresh();
    MENU_SwitchScreen(PICTURE_Enter, 0);
    return 0;
}

int PICTURE_Enter(MenuTaskRecord* record) {
    MENU_RemoveTask(PICTURE_Enter, record ? record->key : 0);
    FELOG_Line("screen picture");
    MenuItem* items = MENU_AllocItems(2, MEM_getdefaultflags());
    if (!items) {
        // With no items there is no screen to show, so the program is asked to quit.
        FE_RequestQuit();
        return 0;
    }
    // The archive is opened by name only when selecting it returns 0 and the row exists.
    if (!GAMEFILE_SelectArchiveOf(PICTURE_ROW))
        if (const GameFileRow* row = GAMEFILE_Row(PICTURE_ROW)) GAMEFILE_OpenArchiveByName(row->name);
    g_picture.file = SHAPE_tryload("E3.fsh", 0);
    ITEM_Init(&items[0], 0, 0, 1, nullptr);
    // A missing or empty shape file only leaves the picture out; the screen still opens with its
    // button.
    if (g_picture.file && SHAPE_count(g_picture.file) > 0 && items[0].elements)
        ELEM_InitPicture(&items[0].elements[0], ELEM_ALWAYS, 0, 0, 0, 0, SHAPE_get(g_picture.file, 0), 255, 0);
    // Old entries are cleared first, and the button is added before NAV_Build fills the second
    // item from the entries.
    NAV_Reset();
    NAV_AddEntry(EXIT_BUTTONSLOT, PICTURE_ButtonHandler, -1);
    NAV_Build(&items[1]);
    g_picture.items = items;
    MENU_OpenScreen(items, 2);
    MENU_SetLeaveCallback(PICTURE_Leave);
    // The picture waits for the user's quit; only the tests' quick start
    // (the set-up first, its match by itself) ends the program after 3 s.
    if (FE_SetupFirst()) MENU_SetIdleTimer(PICTURE_IDLESECONDS, FE_RequestQuit);
    return 0;
}

int PICTURE_Leave(MenuTaskRecord*) {
    NAV_Reset();
    // The screen is closed before the shape file is freed, because its picture element was set up
    // with a shape from that file.
    MENU_CloseScreen();
    g_picture.items = nullptr;
    if (g_picture.file) MEM_free(g_picture.file);
    g_picture.file = nullptr;
    return 0;
}

int PICTURE_ButtonHandler(MenuItem*, int event) {
    if (event != ITEM_CHOSEN) return 0;
    MENU_RequestRefresh();
    MENU_AddTask(EXIT_QuitTask, 0);
    return 0;
}

void SelectChainTexture() {
    DTEX_select(nullptr);
}
