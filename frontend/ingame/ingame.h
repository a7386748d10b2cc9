// The in-game menus: item trees drawn in 2D panels over the match, one menu
// screen per side (side 0 may stack five popups over its screen), the input
// that reaches them (mouse events and the controller layer's menu commands),
// the per-side callbacks that screens use as timers and deferred actions, and
// the ready-made controls (labels, buttons, toggles, sliders, meters, lists and
// a sortable statistics grid). Game thread only.
//
// Items are the front end's item record (frontend/menu/types.h) read the
// in-game way: kindHandler is the control's own handler, called first,
// actionHandler the screen's (the "user handler"); links[0..3] are the
// neighbours up, right, down and left; the words after the parent hold the
// control's data. Coordinates are pixels of the 640 x 480 space of the panel.
#pragma once
#include "frontend/menu/types.h"

#include <cstdint>

struct TexShapeEntry;
struct GroverFont;

// Kind tags: four characters packed high byte first ("SYS" ends in a zero).
constexpr uint32_t GMTag(const char* s) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
           uint32_t(uint8_t(s[3]));
}
constexpr uint32_t GMTAG_SYS = GMTag("SYS"), GMTAG_RCT = GMTag("RCT"), GMTAG_SHP = GMTag("SHP"),
                   GMTAG_GTX = GMTag("GTX"), GMTAG_GLB = GMTag("GLB"), GMTAG_GSH = GMTag("GSH"),
                   GMTAG_BTN = GMTag("BTN"), GMTAG_GSB = GMTag("GSB"), GMTAG_GTG = GMTag("GTG"),
                   GMTAG_GVL = GMTag("GVL"), GMTAG_GVK = GMTag("GVK"), GMTAG_SCL = GMTag("SCL"),
                   GMTAG_STT = GMTag("STT");

// Item flags.
enum : uint32_t {
    GMF_USERBYTE = 0xFFu,
    GMF_VISIBLE = 1u << 8,
    GMF_ENABLED = 1u << 9,
    GMF_DIRTY = 1u << 10,
    GMF_SIDE1 = 1u << 11,
    GMF_OWNER = 1u << 12,
    GMF_LEVEL = 1u << 13,
    GMF_VERTICAL = 1u << 14,
    GMF_CAPTURED = 1u << 17,
    GMF_NOPOINTERFOCUS = 1u << 18,
    GMF_SCROLLEDOUT = 1u << 19,
};
// Item states.
enum : uint8_t { GMS_NORMAL = 1, GMS_FOCUSED = 2, GMS_PRESSED = 4 };
// Element flags of the in-game kinds beside the front end's.
enum : uint32_t { GME_STRETCHED = 1u << 9, GME_TILED = 1u << 10 };
// Item sound sets: plain, choice toggle, buttons and arrows.
enum : uint8_t { GM_SOUNDS_PLAIN = 25, GM_SOUNDS_TOGGLE = 26, GM_SOUNDS_BUTTON = 27 };
// Item events beside the front end's (ITEM_*).
enum : int {
    GME_UP = 0,
    GME_RIGHT = 1,
    GME_DOWN = 2,
    GME_LEFT = 3,
    GME_ACTIVATE = 12,
    GME_FOCUS = 14,
    GME_UNFOCUS = 15,
    GME_DRAG = 16,
    GME_CONFIRM = 17,
    GME_BACK = 18,
    GME_ALTRELEASE = 19,
    GME_PRESS = 20,
    GME_ALTPRESS = 21,
    GME_POINTERPRESS = 57,
    GME_CAPTUREEND = 61,
    GME_CAPTUREMOVE = 62,
};
// Colours of the controls (ARGB).
constexpr uint32_t GM_TEXT_NORMAL = 0xff686868, GM_TEXT_FOCUSED = 0xff143d87, GM_TEXT_PRESSED = 0xff904000,
                   GM_TEXT_DISABLED = 0xffb8b8b8, GM_PANEL_FILL = 0xe6d0d0d0;

// ---- Items and elements ----------------------------------------------------------------

void GMInitItem(MenuItem* item, int x, int y, int elementCount, MenuItemHandler userHandler);
MenuItem* GMAllocItems(int count, int memflags, int side);
void GMFreeItems(MenuItem* items, int count);
void GMShowItem(MenuItem* item);
void GMHideItem(MenuItem* item);
void GMSetItemEnabled(MenuItem* item, int on);
void GMMarkDirty(MenuItem* item);
void GMMarkDirtyTree(MenuItem* items, int count);
void GMSetParents(MenuItem* items, int count, MenuItem* parent);
void GMLinkColumn(MenuItem* items, int count, int ring);
// Adds the item's and its ancestors' positions to point[0], point[1].
void GMItemOrigin(const MenuItem* item, int point[2]);

MenuElement* GMAllocElements(int count, int memflags);
void GMInitElement(MenuElement* e, int x, int y, int align, uint16_t mask, int hit);
void GMInitRect(MenuElement* e, int x, int y, int align, uint16_t mask, int hit, int width, int height,
                uint32_t colour);
void GMInitGradient(MenuElement* e, int x, int y, int align, uint16_t mask, int hit, int width, int height,
                    uint32_t topLeft, uint32_t topRight, uint32_t bottomRight, uint32_t bottomLeft);
// font null: the in-game menu font.
void GMInitText(MenuElement* e, int x, int y, int align, uint16_t mask, int hit, const char* text,
                GroverFont* font, uint32_t colour, int owned);
void GMSetText(MenuElement* e, const char* text);
void GMInitShape(MenuElement* e, int x, int y, int align, uint16_t mask, int hit, const TexShapeEntry* shape,
                 int orientation);
void GMInitShapeSized(MenuElement* e, int x, int y, int align, uint16_t mask, int hit, const TexShapeEntry* shape,
                      int width, int height, int orientation);
void GMSetShapeOrientation(MenuElement* e, int code);
const char* GMGetElementText(const MenuElement* e);
GroverFont* GMGetElementFont(const MenuElement* e);
uint32_t GMGetElementColour(const MenuElement* e);
void GMSetElementColour(MenuElement* e, uint32_t colour);

void GMDrawItems(MenuItem* items, int count, int x, int y);
void GMDrawDirtyItems(MenuItem* items, int count, int x, int y);
// The draw routine of every in-game menu panel: flags bit 0 a full redraw.
void GMDrawPanel(int flags, int side);
MenuItem* GMHitTestItems(MenuItem* items, int count, int x, int y);
MenuItem* GMHitTestItem(MenuItem* item);

// The menu font and shapes: the overlay set's small font and its shapes by
// slot unless a test gave others. A per-pixel shape test reads the shape's
// 8-bit pixel through the reader (none: every pixel counts as solid).
GroverFont* GMMenuFont();
const TexShapeEntry* GMShape(int slot);
void GMSetShapeSource(const TexShapeEntry* (*get)(int slot), GroverFont* font);
void GMSetPixelReader(int (*read)(const TexShapeEntry* shape, int x, int y));
// Overlay shape slots the controls use.
enum : int {
    GMSHAPE_AR00 = 10, GMSHAPE_AR01 = 11, GMSHAPE_VL00 = 12, GMSHAPE_VL01 = 13, GMSHAPE_VL02 = 14,
    GMSHAPE_VL03 = 15, GMSHAPE_VL05 = 17, GMSHAPE_VK00 = 18, GMSHAPE_VK01 = 19, GMSHAPE_PB00 = 23,
    GMSHAPE_PB01 = 24, GMSHAPE_PB02 = 25,
};

// ---- Sides, input and screens ------------------------------------------------------------

constexpr int GM_CALLBACKS = 20, GM_MAXPOPUPS = 5, GM_LEVELS = 7;

// Side callbacks, close handlers and follow-ups get their 16-byte record.
using GMCallback = void (*)(MenuTaskRecord* data);
// A menu command or mouse event: code, button word, position.
struct GMCommand {
    int code, buttons, x, y;
};
using GMInputFn = void (*)(GMCommand* command);
using GMWatcher = void (*)(int shown);

struct GMSideMenu {
    MenuItem* pointerItem;  // side 1: the focus
    MenuItem* commandFocus; // side 0 only
    MenuItem levels[GM_LEVELS];
    int panel;
    int16_t popupDepth;
    uint8_t closeRequested, followUpRequested;
    GMCallback callbacks[GM_CALLBACKS];
    MenuTaskRecord callbackData[GM_CALLBACKS];
    GMInputFn inputHandler; // side 0's serves both
    GMCallback closeHandler;
    MenuTaskRecord closeContext; // value3 the side
    GMCallback followUp;
    MenuTaskRecord followUpData; // three values and the side
};
extern GMSideMenu gGMSides[2];

void GMInitMENU();
void GMShutdownMENU();
void GMEnableInput();
void GMDisableInput();
// Once a frame from the match frame.
void GMUpdate();

void GMOpenScreen(MenuItem* items, int count, int side);
void GMSetPanel(int side, int panel);
int GMGetPanel(int side);
MenuItem* GMGetScreenItems(int side);
int GMGetScreenCount(int side);
void GMSetCloseHandler(GMCallback handler, const MenuTaskRecord* context);
void GMRequestClose(int side);
void GMSetFollowUp(GMCallback function, int value1, int value2, int value3, int side);
void GMRequestFollowUp(int side);
void GMCloseScreen(int side);
void GMFreeScreen(int side);
void GMFreeScreenPanel0(int code);
void GMFreeScreenPanel1(int code);
void GMSetInputHandler(GMInputFn handler);
void GMClearInputHandler(GMInputFn handler);
void GMInputHandler(GMCommand* command);

void GMSetFocus(MenuItem* item, int side);
void GMSetCommandFocus(MenuItem* item, int side);
int GMIsPointerMode();

void GMAddSideCallbackEx(int side, GMCallback function, int key, int value1, int value2, int value3);
void GMAddSideCallback(GMCallback function, int key, int value1, int value2, int side);
void GMRemoveSideCallback(int side, GMCallback function, int key);
void GMRemoveSideCallbacks(int side, GMCallback function);
void GMCompactSideCallbacks();

int GMGetPointer(int* x, int* y);
int GMGetEventPointer(int* x, int* y);
void GMRefreshPointer();
void GMBeginCapture();
void GMEndCapture();
int GMGetCaptureMotion(int* dx, int* dy);
void GMSetIdleTimeout(int milliseconds);
void GMSetPointerWatcher(GMWatcher watcher);
void GMHidePointer();
int GMNoteActivity();

int GMPushPopup(MenuItem* items, int count, MenuItem* focus, int value, MenuCloseCallback close);
void GMPopPopup(MenuTaskRecord* data);

// Sending events: both handlers (kind, then user); and the kit's moves.
int GMSendEvent(MenuItem* item, int event);
MenuItem* GMNavigate(MenuItem* item, int direction);
void GMCommandPress(MenuItem* item);
void GMCommandRelease(MenuItem* item);
void GMPointerMove(MenuItem* levels, int count, int x, int y);
void GMPointerPress(int x, int y);
void GMPointerRelease(int x, int y);
void GMPointerAltPress(int x, int y);
void GMPointerAltRelease(int x, int y);

// What the kit reads of its surroundings: the mouse (buttons bit 0 left, bit 1
// right; 0 without a mouse), where it is put, and the menu's hold on the game.
struct GMEnvironment {
    int (*readMouse)(int* buttons, int* x, int* y);
    void (*moveMouse)(int x, int y);
    void (*playSound)(int cue);
};
extern GMEnvironment gGMEnv;
// The cursor the kit shows in pointer mode.
struct GMCursorState {
    int visible, x, y;
};
extern GMCursorState gGMCursor;
// Kit state (tests).
struct GMKitState {
    uint8_t inputEnabled, pointerMode, captured, pointerHidden;
    int idleTimeout;
    uint32_t lastActivity;
    int lastX, lastY, lastButtons;
    int eventX, eventY;
    int centreX, centreY, motionX, motionY;
    GMWatcher watcher;
    bool busy;
};
extern GMKitState gGMKit;

// ---- Controls --------------------------------------------------------------------------

void GMInitItemText(MenuElement* elements, int x, int y, int align, const char* text, GroverFont* font, int owned,
                    int mode);
void GMInitLabel(MenuItem* item, int x, int y, int align, const char* text, GroverFont* font, uint32_t colour,
                 int owned);
void GMSetLabelText(MenuItem* item, const char* text);
void GMInitPicture(MenuItem* item, int x, int y, int align, const TexShapeEntry* shape);
void GMInitPictureSized(MenuItem* item, int x, int y, int align, const TexShapeEntry* shape, int width, int height);
void GMInitButton(MenuItem* item, int x, int y, int align, int width, int height, const char* text, int owned,
                  MenuItemHandler handler);
void GMDisableButton(MenuItem* item);
void GMInitArrowButton(MenuItem* item, int x, int y, int align, const TexShapeEntry* normal,
                       const TexShapeEntry* focused, const TexShapeEntry* pressed, MenuItemHandler handler);
void GMInitDirectionArrow(MenuItem* item, int x, int y, int align, int type, MenuItemHandler handler);
void GMSetArrowOrientation(MenuItem* item, int code);

void GMInitChoiceEx(MenuItem* item, int x, int y, int labelAlign, const char* label, int valueX, int valueAlign,
                    const char** choices, int count, int index, int valueWidth, MenuItemHandler callback);
void GMInitChoice(MenuItem* item, int x, int y, int valueAlign, const char** choices, int count, int index,
                  int width, MenuItemHandler callback);
void GMSetChoice(MenuItem* item, int index);
const char** GMGetChoices(MenuItem* item);
int GMGetValue(const MenuItem* item);
void GMDisableChoice(MenuItem* item);
int GMChoiceCallback(MenuItem* item, int event);
int GMChoiceArrowCallback(MenuItem* item, int event);

void GMInitSlider(MenuItem* item, int x, int y, int align, const char* label, int trackX, int spare, int trackWidth,
                  int steps, int value, MenuItemHandler handler);
void GMSetSliderValue(MenuItem* item, int value);
void GMDisableSlider(MenuItem* item);
int GMSliderOwnCallback(MenuItem* item, int event);
int GMSliderEndCallback(MenuItem* item, int event);
int GMSliderCallback(MenuItem* item, int event);
// The slider's knob item (tests and screens).
MenuItem* GMSliderKnob(MenuItem* slider);

void GMInitBarMeter(MenuItem* item, int x, int y, int align, int width, int percent, MenuItemHandler handler);
uint32_t GMMeterColour(int percent);
// A new reading of a meter (the fill's width and colour).
void GMSetBarMeter(MenuItem* item, int percent);

void GMInitList(MenuItem* item, MenuItem* rows, int total, int visible, int x, int y, int width, int height,
                MenuItemHandler handler);
void GMInitSelectList(MenuItem* item, MenuItem* rows, int total, int visible, int x, int y, int width, int height,
                      MenuItemHandler handler);
void GMInitPageList(MenuItem* item, MenuItem* rows, int total, int visible, int x, int y, int width, int height,
                    MenuItemHandler handler);
void GMUpdateListArrows(MenuItem* list);
void GMDisableList(MenuItem* list);
void GMEnableList(MenuItem* list);
void GMPlaceListArrows(MenuItem* list, int x, int upY, int downY);
MenuItem* GMGetListArrows(MenuItem* list);
void GMSetListTop(MenuItem* list, int top);
int GMListTop(const MenuItem* list);
int GMListFocusedRow(const MenuItem* list);
MenuItem* GMListRows(MenuItem* list);
int GMSelectListRowCallback(MenuItem* item, int event);
int GMPageListRowCallback(MenuItem* item, int event);
int GMListArrowCallback(MenuItem* item, int event);

// The statistics grid. A column's format writes the text of a row's cell
// (at most size - 1 characters); compare orders two rows (null: the column
// does not sort).
using GMGridFormat = void (*)(void* data, int row, char* text, int size);
using GMGridCompare = int (*)(void* data, int a, int b);
void GMInitGrid(MenuItem* item, int totalRows, int totalColumns, int visibleRows, int visibleColumns,
                int labelWidth, int columnWidth, int rowHeight, int16_t* rowOrder, int x, int y,
                MenuItemHandler handler);
void GMSetGridLabelColumn(MenuItem* grid, const char* title, void* data, GMGridFormat format, GMGridCompare compare);
void GMSetGridColumn(MenuItem* grid, int column, const char* title, void* data, int flags, GMGridFormat format,
                     GMGridCompare compare);
void GMRefreshGrid(MenuItem* grid);
void GMSortGrid(MenuItem* grid, int column);
int GMGridCellCallback(MenuItem* item, int event);
int GMGridArrowCallback(MenuItem* item, int event);
// The grid's view (tests): selected column, first visible row and column.
int GMGridSelected(const MenuItem* grid);
int GMGridFirstRow(const MenuItem* grid);
int GMGridFirstColumn(const MenuItem* grid);
// Cell (column 0 the labels, row 0 the headers) of the visible window.
MenuItem* GMGridCell(MenuItem* grid, int column, int row);

// ---- The kit's names that the in-game screens call -----------------------------------------

MenuItem* GMNewItems(int count, const char* blockName);
void GMInitButton(MenuItem* item, int x, int y, int width, int height, const char* text, int value, int align,
                  MenuItemHandler handler);
void GMGreyItem(MenuItem* item);
using GMScreenFn = void (*)(int side, int value1, int value2, int value3);
void GMNextScreen(int side, GMScreenFn screen, int value1, int value2, int value3);
// The side's panel has gone: the screen GMNextScreen named opens next frame.
void GMNextScreenGone(int side);
void GMSetCloseCallback(int side, GMCallback callback);
void GMAttachPanel(int side, int panel);
void GMClosePanel(int side);
void GMAddSideCallback(int side, GMCallback function, int key, int value1, int value2);
void GMSetIdleCallback(GMWatcher callback);
void GMSetIdleTime(int milliseconds);

// ---- The pause and the match's hooks ----------------------------------------------------

// True while the in-game menu holds the game (and while the menus are not set up).
bool GMIsMenuActive();
// The controller layer's hooks: a pause of a reason (1 the user's), control
// messages 11 (resume) and 13 (restart).
int GMPauseHook(int reason);
int GMResumeHook();
int GMRestartHook();
// What the pause asks of the match runner (either may be null): stop (0) or
// start (1) the players' attached objects, and start a restarted match.
struct GMMatchHooks {
    void (*setPlayersRunning)(int on);
    void (*restart)();
};
void GMSetMatchHooks(const GMMatchHooks* hooks);
// The match frame's step (GMUpdate) and whether the menus exist.
void GMFrameMENU();
// 1 once after the screenshot key asked for a picture of the match (the
// controller layer's screenshot hook while the in-game menus are up).
int GMTakeScreenshotRequest();
int GM_IsUp();
// Writes a "focus" log line for an item (its path of child indexes).
void GMLogFocus(int side, const MenuItem* item);
