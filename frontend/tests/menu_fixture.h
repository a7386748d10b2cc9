// Shared by the menu tests: the memory pool, a recording abort hook, and the
// machinery on a time and input source the test moves by hand.
#pragma once
#include "frontend/menu/menu.h"
#include "sys/tests/test_pool.h"
#include "gfx/tests/gfxtest.h"
#include "gfx/draw2d/draw2d.h"
#include "gfx/window/window.h"
#include "platform/fs/fs.h"
#include "sys/abort/abort.h"
#include "sys/file/file.h"
#include "sys/mem/mem.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace menutest {

struct Fake {
    uint32_t now = 1000;
    int buttons = 0, x = 0, y = 0;
    bool mouse = true;
    uint8_t keys[256] = {};
    int inactive = 0;
};
inline Fake& fake() {
    static Fake f;
    return f;
}

// The abort hook's recorder is the graphics tests'.
using gfxtest::messages;
using gfxtest::recorder;

inline const MenuInputSource& fake_source() {
    static const MenuInputSource s{
        [] { return fake().now; },
        [] { return 120; },
        [](int* b, int* x, int* y) {
            *b = fake().buttons, *x = fake().x, *y = fake().y;
            return fake().mouse ? 1 : 0;
        },
        []() -> const uint8_t* { return fake().keys; },
        [] { return fake().inactive; },
        []() -> uint32_t { return 0; },
        [] { return 0; },
    };
    return s;
}

// The machinery started on the fake source; shut down afterwards.
class Menu : public ::testing::Test {
  protected:
    void SetUp() override {
        TEST_MemPool();
        if (!FILESYS_isinitialized()) FILESYS_init(0, 0, 0); // screenshots are saved through it
        saved_ = SYS_aborthook;
        SYS_aborthook = recorder;
        messages().clear();
        fake() = Fake{};
        MENU_SetInputSource(&fake_source());
        MENU_Init();
        FE_PlayCue_Clear();
    }
    void TearDown() override {
        MENU_CloseScreen();
        MENU_Shutdown();
        MENU_SetInputSource(nullptr);
        SYS_aborthook = saved_;
    }
    // One frame of the machinery, time moved on first.
    static void frame(uint32_t ticks = 1) {
        fake().now += ticks;
        MENU_Update();
    }

  private:
    SYS_ABORTHOOK saved_ = nullptr;
};

// Items that record the events they get, as "item:event".
inline std::vector<std::string>& heard() {
    static std::vector<std::string> h;
    return h;
}
inline int listener(MenuItem* item, int event) {
    heard().push_back(std::to_string(item->data) + ":" + std::to_string(event));
    return 0;
}

// count selectable items, each a hit-testable box of w x h at (x, y + n * step),
// their data word their index; an owning array.
inline MenuItem* boxes(int count, int x, int y, int w, int h, int step, uint32_t colour = 0xFF204060) {
    MenuItem* items = MENU_AllocItems(count, 0);
    for (int n = 0; n < count; ++n) {
        MenuItem& it = items[n];
        it.state = ITEM_SELECTABLE;
        it.flags |= ITEM_VISIBLE | ITEM_HITTABLE;
        it.posX = int16_t(x), it.posY = int16_t(y + n * step);
        it.elements = ELEM_AllocArray(1, 0);
        it.elementCount = 1;
        ELEM_InitBox(&it.elements[0], ELEM_ALWAYS, 1, 0, 0, 0, w, h, colour, 0);
        it.kindHandler = listener;
        it.data = n;
    }
    return items;
}

inline void pointer(int x, int y, int buttons) {
    MenuEvent e{MENU_EVENT_POINTER, MENU_MOVE, buttons, x, y};
    MENU_PointerHandler(&e);
}
inline void button(int code, int which, int x, int y) {
    MenuEvent e{MENU_EVENT_POINTER, code, which, x, y};
    MENU_PointerHandler(&e);
}

} // namespace menutest
