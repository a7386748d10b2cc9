// The records of the menu machinery: input events, task records, elements
// (what an item shows), items (every widget of a screen) and the one menu
// state. In-memory records: their sizes are the compiler's.
#pragma once
#include <cstdint>

struct MenuItem;
struct MenuElement;
struct SHAPE;

// An input event: type 0 a key, 1 the pointer.
enum : int32_t { MENU_EVENT_KEY = 0, MENU_EVENT_POINTER = 1 };
// Codes: move, press, release, repeat.
enum : int32_t { MENU_MOVE = 16, MENU_PRESS = 32, MENU_RELEASE = 64, MENU_REPEAT = 128 };
// Menu key codes.
enum : int32_t {
    MENU_KEY_UP = 66,
    MENU_KEY_RIGHT = 67,
    MENU_KEY_DOWN = 68,
    MENU_KEY_LEFT = 69,
    MENU_KEY_HOME = 70,
    MENU_KEY_END = 71,
    MENU_KEY_PAGEUP = 72,
    MENU_KEY_PAGEDOWN = 73,
    MENU_KEY_ESC = 82,
    MENU_KEY_ENTER = 83,
};
// Item events.
enum : int {
    ITEM_ACTIVATED = 12,
    ITEM_FOCUS = 14,
    ITEM_UNFOCUS = 15,
    ITEM_DRAG = 16,
    ITEM_CHOSEN = 17,
    ITEM_RIGHTRELEASE = 19,
    ITEM_PRESS = 20,
    ITEM_RIGHTPRESS = 21,
    ITEM_REPEAT = 63,
};

struct MenuEvent {
    int32_t type, code, value, x, y;
};

struct MenuTaskRecord {
    int32_t key, value1, value2, value3;
};
// A task (a screen is one) and the leave callback: called with the record.
using MenuTask = int (*)(MenuTaskRecord* record);
using MenuInputHandler = int (*)(MenuEvent* event);
using MenuHook = void (*)();

// ---- Elements ----

struct MenuRect {
    int x0, y0, x1, y1;
};

struct MenuElementOps {
    void (*draw)(MenuElement* e, int x, int y);
    int (*hit)(MenuElement* e, int x, int y, int px, int py);
    // 1 with the placed rectangle (x, y, width, height) in out.
    int (*measure)(MenuElement* e, int x, int y, int out[4]);
    void (*free)(MenuElement* e);
};

using MenuElementDone = void (*)(MenuElement* e, MenuItem* item);

// Element flags.
enum : uint32_t {
    ELEM_HIT = 1u << 0,
    ELEM_PIXELHIT = 1u << 1,
    ELEM_MODE_KEYED = 1u << 2, // with bit 3: by alpha
    ELEM_MODE_ALPHA = 1u << 3,
    ELEM_OWNER = 1u << 5,
    ELEM_FREED = 1u << 6,
    ELEM_WINDOW = 1u << 7, // pictures: the data is a window; texts: the text is owned
    ELEM_OWNSTEXT = 1u << 7,
    ELEM_DESTROYWINDOW = 1u << 8,
    // Animated pictures.
    ELEM_RUNNING = 0x80,
    ELEM_BACKWARDS = 0x100,
    ELEM_LOOP = 0x200,
    ELEM_RANDOMFRAME = 0x400,
    ELEM_RANDOMTIME = 0x800,
    ELEM_DELAYED = 0x1000,
    ELEM_PINGPONG = 0x2000,
    ELEM_ANIMOPTIONS = 0x3F80,
};
// Element state masks beside the item states.
constexpr uint16_t ELEM_ALWAYS = 0x100;
// Alignment.
enum : uint8_t { ALIGN_HCENTRE = 1, ALIGN_RIGHT = 2, ALIGN_VCENTRE = 0x10, ALIGN_BOTTOM = 0x20 };

struct MenuElement {
    uint32_t kind;
    uint16_t mask;
    uint8_t align;
    uint8_t childCount;
    uint32_t flags;
    int16_t x, y;
    int16_t width, height;
    MenuElement* children;
    const MenuElementOps* ops;
    void* data;      // shape, window, text or text buffer
    int32_t value;   // colour or number
    uint32_t extra;  // alpha, text colour or border thickness
    uint8_t font;
    int16_t size;    // number type
    int32_t last;    // the number last formatted (low 16 bits), -1 none
    // Animated pictures.
    int32_t period, frame, frameCount;
    SHAPE** frames;
    uint32_t lastStep;
    MenuElementDone done;
    // The in-game menus' kinds: a box's corner colours (top-left, top-right,
    // bottom-right, bottom-left) and a text's panel font.
    uint32_t corners[4];
    void* panelFont;
};

// ---- Items ----

using MenuItemHandler = int (*)(MenuItem* item, int event);
using MenuItemDestroy = void (*)(MenuItem* item);
// A pop-up's close callback: its data word and the closing task's record
// (word 3 is 0 before the level goes, 1 after).
using MenuCloseCallback = void (*)(int32_t data, MenuTaskRecord* record);

// Item states.
enum : uint8_t { ITEM_SELECTABLE = 1, ITEM_FOCUSED = 2, ITEM_PRESSED = 4 };
// Item flags.
enum : uint32_t {
    ITEM_VISIBLE = 0x100,
    ITEM_HITTABLE = 0x200,
    ITEM_OWNSARRAY = 0x1000,
    ITEM_POPUP = 0x2000,
    ITEM_AUTOREPEAT = 0x8000,
    ITEM_CAPTURED = 0x20000,
    ITEM_VERTICAL = 0x4000,
    ITEM_SCROLLEDOUT = 0x80000,
    ITEM_ENABLED = 0x100000, // kept while a scroll list hides the item
    ITEM_KEEPGRAB = 0x800,
    ITEM_DRAGGABLE = 0x10000,
    ITEM_DROPTARGET = 0x40000,
    ITEM_SLIDEBACK = 0x200000,
};

struct MenuItem {
    uint32_t kind;
    uint8_t state;
    uint8_t soundSet;
    uint8_t cursorKind;
    uint8_t dropGroup; // drag and drop: items of one group drop on targets of it
    uint32_t flags;
    uint16_t elementCount, childCount;
    int16_t x, y, height, width; // the bounding box on screen
    int16_t posX, posY;          // relative to the parent
    MenuElement* elements;
    MenuItemHandler kindHandler, actionHandler, extraHandler;
    MenuItemDestroy destroy;
    MenuItem* children;
    MenuItem* parent;
    const char* hint;
    int16_t savedX, savedY;
    // Level records.
    MenuItem* savedCurrent;
    int32_t data;
    MenuCloseCallback close;
    // Free for the screen and for the widget (its kind-specific words).
    void* userData;
    int32_t userValue;
    int32_t words[4];
    // Neighbours. The widgets use the first three for their partners; the
    // in-game menus all four, by direction (0 up, 1 right, 2 down, 3 left).
    MenuItem* links[4];
    // Drag and drop: a draggable item's home and grab offset; a target's
    // drop point (in the first two).
    int16_t dragWords[4];
};

// ---- The menu state ----

constexpr int MENU_LEVELS = 7, MENU_MAXPOPUPS = 5, MENU_TASKS = 32, MENU_INPUTHANDLERS = 4, MENU_FRAMEHOOKS = 8,
              MENU_DRAWHOOKS = 4;

struct MenuState {
    MenuItem* current;
    MenuItem levels[MENU_LEVELS];
    MenuItem* dragItem;
    MenuItem* dragParent;
    int32_t dragTarget;
    uint16_t popupDepth;
    uint16_t refresh;
    MenuTask tasks[MENU_TASKS];
    MenuTaskRecord records[MENU_TASKS];
    MenuInputHandler inputHandlers[MENU_INPUTHANDLERS];
    MenuHook frameHooks[MENU_FRAMEHOOKS];
    MenuHook drawHooks[MENU_DRAWHOOKS];
    MenuTask leave;
};

extern MenuState* gMenu;
