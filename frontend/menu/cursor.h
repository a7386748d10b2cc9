// Pointer cursors and mouse limits: the animated pointer the machinery draws
// into the back window (five kinds from game file 8), the stack of
// rectangles that confine the mouse while dialogs are open, and CCursor, the
// pointer sprite drawn over the match.
#pragma once
#include <cstdint>

class CTexGroup;
struct TexShapeEntry;
struct SHAPEFILE;
struct MOUSELATCH;

constexpr int CURSOR_KINDS = 5;
enum : int { CURSOR_POINTER = 0, CURSOR_LOADING = 1, CURSOR_GRAB = 2, CURSOR_DRAG = 3, CURSOR_GIVE = 4 };

void CURSOR_Init();
void CURSOR_Free();
void CURSOR_SetKind(int kind);
void CURSOR_Draw();
void CURSOR_Erase();
// The end of a frame: the cursor comes off, but its tiles are marked only
// when the next frame would show it otherwise (CURSOR_Settle, before that
// frame's redraw), so that a frame in which nothing moved draws and copies
// nothing.
void CURSOR_EraseLater();
void CURSOR_Settle();
void CURSOR_Enable();
void CURSOR_Disable();
int CURSOR_IsEnabled();
// Reads the mouse: buttons bit 0 left, bit 1 right. 0 without a mouse.
int CURSOR_ReadPointer(int* buttons, int* x, int* y);
// The same through a latch: a button pressed since the latch's last read
// reads down even when it is up again, and its bit is set in fresh too.
int CURSOR_ReadLatchedPointer(MOUSELATCH* latch, int* buttons, int* fresh, int* x, int* y);

// What the cursor shows now (tests).
struct CursorView {
    int kind, frame, loaded, drawn;
    uint32_t nextChange;
    int x, y, width, height; // the last drawn rectangle
};
CursorView CURSOR_View();

// Mouse limits.
constexpr int MOUSELIMIT_DEPTH = 20;
void MOUSELIMIT_Reset(int width, int height);
void MOUSELIMIT_Push(int x, int y, int width, int height);
int MOUSELIMIT_Pop();
int MOUSELIMIT_Depth();
// Entry n: x0, y0, x1, y1, saved x, saved y.
void MOUSELIMIT_Entry(int n, int out[6]);

// The pointer sprite of the match.
class CCursor {
  public:
    // Where the in-game pointer is (640 x 480 positions); 0 while it is off.
    using PointerSource = int (*)(int* x, int* y);

    CCursor();
    ~CCursor();
    CCursor(const CCursor&) = delete;
    CCursor& operator=(const CCursor&) = delete;

    void Load(SHAPEFILE* image, int shape);
    void SetShape(int index);
    void Update();
    void Draw(float x, float y);
    void SetPointerSource(PointerSource source) { m_source = source; }
    void SetScreenSize(int width, int height) { m_screenWidth = width, m_screenHeight = height; }

    int32_t m_enabled = 1;
    int32_t m_hotX = 0, m_hotY = 0;
    int32_t m_visible = 0;
    int32_t m_x = 0, m_y = 0;
    const TexShapeEntry* m_shape = nullptr;
    CTexGroup* m_group = nullptr;

  private:
    PointerSource m_source = nullptr;
    int m_screenWidth = 0, m_screenHeight = 0;
};
