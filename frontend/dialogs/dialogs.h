// Front-end dialogs: modal menu levels whose first item is a framed box
// ("DIA") with an optional title and OK and cancel buttons; the message
// dialog with its word wrap, confirm, alert, choose-two and progress; and
// the navigation bar at the bottom right of a screen.
#pragma once
#include "frontend/menu/types.h"

constexpr uint32_t KIND_DIA = 'D' | 'I' << 8 | 'A' << 16, KIND_BNF = 'B' | 'N' << 8 | 'F' << 16,
                   KIND_PBD = 'P' | 'B' << 8 | 'D' << 16;

void DLG_MakeBanner(MenuItem* item, int x, int y, int width);
// The width, raised to 154 when smaller.
int DLG_MakeFrame(MenuItem* item, int x, int y, int width, int height, const char* title);
// The frame's body drawn opaque, for a dialog over a busy screen or over
// another dialog, which would otherwise show through it.
void DLG_OpaqueBody(MenuItem* frame);
int DLG_TitleWidth(const char* title, int buttons);
// Builds the dialog in items[0]; its children: extra items for the caller,
// then the OK and the cancel button's places (each built only when its
// handler is given).
MenuItem* DLG_Make(MenuItem* items, int x, int y, int width, int height, const char* title, int extra,
                   MenuItemHandler ok, MenuItemHandler cancel);
MenuItem* DLG_FirstButton(MenuItem* frame);
// A dialog worked with the keys (the key function of its level): the arrows
// move the focus through its parts in order, Enter clicks the part with the
// focus (OK without one), Esc clicks the last button (cancel).
int DLG_Keys(MenuEvent* event);
MenuItem* DLG_LastButton(MenuItem* frame);
// x snapped up so that x - (left corner width) is a whole number of top tiles.
int DLG_Align(int x);

constexpr int DLG_MAXLINES = 24;
// Splits text in place at "^", line feeds and (past the width limit) the
// last space; at most 24 lines, the rest dropped. The line count.
int DLG_WrapText(char* text, char* lines[DLG_MAXLINES], int font, int limit);
int DLG_WidestLine(char* const* lines, int count, int font);
// A centred message dialog: left, top, right, bottom in out.
MenuItem* MakeMsgDlg(MenuItem* items, int side, int top, int lineHeight, int extraHeight, const char* title,
                     int textIndex, const char* text, int out[4], MenuItemHandler ok, MenuItemHandler cancel);

// The caller's answer: data and 0x11 (OK), 0x12 (cancel), 0x3B or 0x3C.
using DialogAnswer = void (*)(void* data, int value);
void DLG_Confirm(const char* text, void* data, DialogAnswer handler);
void DLG_Alert(const char* text, void* data, DialogAnswer handler);
void DLG_ChooseTwo(void* data, DialogAnswer handler);
int DLG_ButtonChosen(MenuItem* item, int event);
void DLG_CloseHandler(int32_t data, MenuTaskRecord* record);
MenuItem* DLG_Progress(const char* text);
void DLG_SetProgress(MenuItem* dialog, int value);
void DLG_CloseTask();
// Pushes a dialog's level with the pointer confined to rect (left, top,
// right, bottom); the handler gets (data, value) once it has closed.
void DLG_Push(MenuItem* items, int count, const int rect[4], void* data, DialogAnswer handler, const char* kind);
// "dialog OPEN|CLOSE KIND" in the front end's log.
void DLG_Log(int open, const char* kind);

// ---- The navigation bar ----
constexpr int NAV_TYPES = 13;
void NAV_Reset();
void NAV_AddEntry(int type, MenuItemHandler handler, int hint);
void NAV_AddListEntry(int type, const char* const* options, int count, const char* caption, MenuItemHandler handler,
                      int hint);
void NAV_Build(MenuItem* bar);
void NAV_Replay();
// The button of an entry type once built (tests); null otherwise.
MenuItem* NAV_Button(int type);
// The first shape entry a type draws from: its own set, or type 0's when
// its set is missing.
int NAV_ShapeBase(int type);
// The "LDR" record of an entry with options once built: its index is the
// option last chosen (null for a plain entry).
MenuItem* NAV_ListRecord(int type);
