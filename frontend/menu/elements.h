// Item elements and element animations: what an item shows is a list of
// elements (clip regions, boxes, pictures, texts, numbers, animated
// pictures), each with a table of four operations (draw, hit-test, measure,
// free), so the item code draws, hit-tests, lays out and frees any item
// without knowing its kind. Animated pictures register with the animator,
// which steps them once a frame at the pop-up depths they belong to.
#pragma once
#include "frontend/menu/types.h"

struct WINDOW;

// Kind tags.
enum : uint32_t {
    ELEM_KIND_CLIPBEGIN = 0x434C5042, // 'CLPB'
    ELEM_KIND_CLIPEND = 0x434C5045,
    ELEM_KIND_BOX = 0x424F5820,
    ELEM_KIND_PICTURE = 0x50494354,
    ELEM_KIND_TEXT = 0x54455854,
    ELEM_KIND_NUMBER = 0x4E554D42,
    ELEM_KIND_ANIMATION = 0x414E494D,
};

constexpr int ELEM_MAXANIMATIONS = 768;

MenuElement* ELEM_AllocArray(int count, int memflags);
void ELEM_ClearArray(MenuElement* elements, int count);
void ELEM_Init(MenuElement* e, uint16_t mask, int hit, int align, int x, int y);
void ELEM_InitClipBegin(MenuElement* e, int hit, int align, int x, int y, int width, int height);
void ELEM_InitClipEnd(MenuElement* e);
void ELEM_InitBox(MenuElement* e, uint16_t mask, int hit, int align, int x, int y, int width, int height,
                  uint32_t colour, int border);
void ELEM_InitPicture(MenuElement* e, uint16_t mask, int hit, int align, int x, int y, SHAPE* shape, int alpha,
                      int mode);
void ELEM_InitWindowPicture(MenuElement* e, uint16_t mask, int hit, int align, int x, int y, WINDOW* window,
                            int alpha, int mode);
void ELEM_InitText(MenuElement* e, uint16_t mask, int hit, int align, int x, int y, const char* text, int font,
                   uint32_t colour, int extra, int ownsText);
// A number: value formatted by type (0 "%d", 1-3 that many decimals); with
// a buffer (of at least 32 bytes, owned when ownsBuffer) the text is kept.
void ELEM_InitNumber(MenuElement* e, uint16_t mask, int hit, int align, int x, int y, int32_t value, int type,
                     int font, uint32_t colour, char* buffer, int ownsBuffer);
// Registers the element with the animator; the registration index (-1 when
// the table is full: the element then does not animate).
int ELEM_InitAnimation(MenuElement* e, uint16_t mask, int hit, int align, int x, int y, int frameCount,
                       int firstFrame, SHAPE** frames, int period, MenuElementDone done, MenuItem* item,
                       int levelCode, int alpha, int mode);

void ELEM_SetMask(MenuElement* e, uint16_t mask);
void ELEM_AddMask(MenuElement* e, uint16_t mask);
uint16_t ELEM_GetMask(const MenuElement* e);
void ELEM_SetValue(MenuElement* e, int32_t value);
void ELEM_SetAlpha(MenuElement* e, int alpha);
void ELEM_SetByteValue(MenuElement* e, int value);
void ELEM_SetOwnsText(MenuElement* e, int owns);

void ELEM_StartAnimation(MenuElement* e, int options);
void ELEM_StartLoop(MenuElement* e, int options);
void ELEM_StopAnimation(MenuElement* e);
void ELEM_SetFrame(MenuElement* e, int n);
int ELEM_GetFrame(const MenuElement* e);
int ELEM_GetFrameCount(const MenuElement* e);

// Line breaks ("^") at blanks, so that no line passes width characters;
// the number of breaks.
int ELEM_WrapText(char* text, int width);
// Formats a number element's value as its type says (tests, and the draw).
const char* ELEM_FormatNumber(int32_t value, int type, char out[32]);

void ELEM_Draw(int x, int y, MenuElement* elements, int count, int itemState);
int ELEM_HitTest(int x, int y, MenuElement* elements, int count, int px, int py);
// Extends bounds {x0, y0, x1, y1}.
void ELEM_Measure(int x, int y, MenuElement* elements, int count, MenuRect* bounds);
void ELEM_Free(MenuElement* elements, int count);
void ELEM_AlignPoint(int* x, int* y, int width, int height, int align);

int MENU_AddAnimation(MenuElement* e, MenuItem* item, int levelCode);
void MENU_RemoveAnimation(MenuElement* e);
void MENU_ClearAnimations();
void MENU_SetAnimationLevels(int index, int mask);
int MENU_AnimationCount();
// The frame hook.
void MENU_AnimateElements();
