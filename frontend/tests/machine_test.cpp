// The menu machinery: tasks, hooks, the event ring, repeats, the idle timer,
// screen switches and screenshots.
#include "frontend/tests/menu_fixture.h"
#include "sys/tests/test_pool.h"
#include "platform/window/keys.h"
#include "sys/input/input.h"
#include "sys/input/host.h"
#include "sys/key/key.h"
#include "sys/mouse/mouse.h"
#include "sys/tests/input_fixture.h"

#include <filesystem>
#include <fstream>
#include <mutex>

using namespace menutest;

namespace {

std::vector<std::string>& order() {
    static std::vector<std::string> o;
    return o;
}

int tasks_used() {
    int n = 0;
    for (MenuTask t : gMenu->tasks) n += t != nullptr;
    return n;
}

int counting(MenuTaskRecord* r) {
    order().push_back("count" + std::to_string(r->key));
    return 0;
}
int once(MenuTaskRecord* r) {
    order().push_back("once");
    MENU_RemoveTask(once, r->key);
    return 0;
}

std::vector<MenuEvent> drain() {
    std::vector<MenuEvent> out;
    MenuEvent e;
    while (MENU_TakeEvent(&e)) out.push_back(e);
    return out;
}

} // namespace

TEST_F(Menu, TasksKeepOneSlotAFunctionAndKeyAndRunInOrder) {
    order().clear();
    MENU_AddTask(counting, 1);
    MENU_AddTask(counting, 1);
    EXPECT_EQ(tasks_used(), 1);
    MENU_AddTask(counting, 2);
    EXPECT_EQ(tasks_used(), 2);
    MENU_AddTask(once, 0);
    for (int n = 0; n < 3; ++n) frame();
    EXPECT_EQ(order(), (std::vector<std::string>{"count1", "count2", "once", "count1", "count2", "count1", "count2"}));
    EXPECT_EQ(MENU_RemoveTask(counting, 7), MENU_TASKS);
    MENU_RemoveTaskAll(counting);
    EXPECT_EQ(tasks_used(), 0);
    // A full list (slot 31 taken) takes nothing more.
    for (int k = 0; k < MENU_TASKS; ++k) MENU_AddTask(counting, k);
    EXPECT_EQ(MENU_AddTask(once, 0), -1);
    EXPECT_EQ(tasks_used(), MENU_TASKS);
    MENU_RemoveTaskAll(counting);
    // Hook tables: the same function once; full tables answer their size.
    static MenuHook hooks[] = {[] {}, [] {}, [] {}, [] {}, [] {}};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(MENU_AddDrawHook(hooks[i]), i);
    EXPECT_EQ(MENU_AddDrawHook(hooks[2]), 2);
    EXPECT_EQ(MENU_AddDrawHook(hooks[4]), MENU_DRAWHOOKS);
    for (MenuHook h : hooks) MENU_RemoveDrawHook(h);
}

namespace {
int task_a(MenuTaskRecord*) {
    order().push_back("a");
    return 0;
}
int new_screen(MenuTaskRecord* r) {
    order().push_back("new");
    MENU_RemoveTask(new_screen, r->key);
    return 0;
}
int old_leave(MenuTaskRecord* r) {
    order().push_back("leave" + std::to_string(r->key));
    MENU_RemoveTaskAll(task_a);
    return 0;
}
int switcher(MenuTaskRecord*) {
    order().push_back("switch");
    MENU_RemoveTaskAll(switcher);
    MENU_RequestRefresh();
    MENU_SwitchScreen(new_screen, 5);
    return 0;
}
int task_c(MenuTaskRecord*) {
    order().push_back("c");
    return 0;
}
} // namespace

// A switch asked for in the middle of the pass stops it; the next frame
// calls the old screen's leave callback before the new screen runs.
TEST_F(Menu, AScreenSwitchTakesTwoFrames) {
    order().clear();
    MENU_PushHistory(counting, 9, 0, 0, 0);
    MENU_SetLeaveCallback(old_leave);
    MENU_AddTask(task_a, 0);
    MENU_AddTask(switcher, 0);
    MENU_AddTask(task_c, 0);
    frame();
    EXPECT_EQ(order(), (std::vector<std::string>{"a", "switch"}));
    order().clear();
    frame();
    // The leave callback gets the history's current entry: the new screen's.
    EXPECT_EQ(order(), (std::vector<std::string>{"leave5", "c", "new"}));
    MenuTask screen = nullptr;
    ASSERT_TRUE(MENU_GetHistoryScreen(&screen, 0));
    EXPECT_EQ(screen, new_screen);
    ASSERT_TRUE(MENU_GetHistoryScreen(&screen, 1));
    EXPECT_EQ(screen, counting);
    // Back: the entry before becomes current; older ones are never reached.
    EXPECT_EQ(MENU_PopHistory(), 1);
    int key = -1;
    EXPECT_TRUE(MENU_GetHistoryValues(&key, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(key, 9);
    MENU_RemoveTaskAll(task_c);
}

TEST_F(Menu, TheRingHoldsFifteenEvents) {
    for (int n = 0; n < 16; ++n) EXPECT_EQ(MENU_PostEvent(0, MENU_PRESS, n, 0, 0), n < 15 ? 1 : 0) << n;
    std::vector<MenuEvent> got = drain();
    ASSERT_EQ(got.size(), 15u);
    for (int n = 0; n < 15; ++n) EXPECT_EQ(got[size_t(n)].value, n);
    EXPECT_EQ(MENU_PostEvent(1, MENU_MOVE, 0, 3, 4), 1);
    EXPECT_EQ(drain().size(), 1u);
}

// Keys and buttons held for 60 ticks, the events they post and when.
TEST_F(Menu, HeldKeysAndButtonsRepeatAsTheTableSays) {
    struct Case {
        const char* what;
        int key;     // key-state index, or 0 for a button
        int buttons; // held button bits
        std::vector<std::pair<uint32_t, int>> want; // tick after the press, code
    } cases[] = {
        {"Up", 200, 0, {{0, MENU_PRESS}, {15, MENU_REPEAT}, {30, MENU_REPEAT}, {45, MENU_REPEAT}, {60, MENU_REPEAT}}},
        {"Enter", 28, 0, {{0, MENU_PRESS}}},
        {"Esc", 1, 0, {{0, MENU_PRESS}}},
        {"left", 0, 1, {{0, MENU_PRESS}, {40, MENU_REPEAT}, {55, MENU_REPEAT}}},
        {"right", 0, 2, {{0, MENU_PRESS}}},
    };
    for (const Case& c : cases) {
        drain();
        const uint32_t start = fake().now + 1;
        std::vector<std::pair<uint32_t, int>> got;
        for (uint32_t t = 0; t <= 60; ++t) {
            fake().now = start + t;
            if (c.key) fake().keys[c.key] = 0x80;
            fake().buttons = c.buttons;
            MENU_PollInput();
            for (const MenuEvent& e : drain())
                if (e.code != MENU_MOVE) got.push_back({t, e.code});
        }
        EXPECT_EQ(got, c.want) << c.what;
        fake().keys[c.key] = 0;
        fake().buttons = 0;
        fake().now += 100;
        MENU_PollInput();
        // Keys post no release; buttons do.
        std::vector<MenuEvent> after = drain();
        EXPECT_EQ(after.size(), c.key ? 0u : 1u) << c.what;
    }
    // A change of the right button stops a running left repeat.
    fake().buttons = 1;
    MENU_PollInput();
    fake().now += 20;
    fake().buttons = 3;
    MENU_PollInput();
    drain();
    fake().now += 100;
    MENU_PollInput();
    EXPECT_TRUE(drain().empty());
    fake().buttons = 0;
    MENU_PollInput();
}

namespace {
int g_idles = 0;
}

TEST_F(Menu, TheIdleTimerFiresOnceWithAScreenAndNoPopup) {
    g_idles = 0;
    MenuItem* items = boxes(1, 10, 10, 50, 20, 0);
    MENU_OpenScreen(items, 1);
    MENU_SetIdleTimer(1, [] { ++g_idles; });
    frame(100);
    // Input pushes the deadline back.
    fake().keys[200] = 0x80;
    frame(1);
    fake().keys[200] = 0;
    frame(100);
    EXPECT_EQ(g_idles, 0);
    // Not while a pop-up is open.
    MenuItem* popup = boxes(1, 200, 200, 50, 20, 0);
    ASSERT_EQ(MENU_OpenPopup(popup, 1, 0, 0, nullptr), 1);
    frame(200);
    EXPECT_EQ(g_idles, 0);
    MenuTaskRecord r{};
    MENU_ClosePopup(&r);
    frame(1);
    EXPECT_EQ(g_idles, 1);
    frame(500);
    EXPECT_EQ(g_idles, 1);
    // Nor without a screen.
    MENU_CloseScreen();
    MENU_SetIdleTimer(1, [] { ++g_idles; });
    frame(500);
    EXPECT_EQ(g_idles, 1);
}

// With 000-004 present the first Print Screen writes 005; holding the key
// writes one file.
TEST_F(Menu, PrintScreenWritesTheNextFreeNameOnce) {
    namespace fs = std::filesystem;
    const char* base = std::getenv("HOCKEY_TEST_TMP");
    fs::path dir = fs::path(base ? base : "/tmp") / ("menushots" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "USER");
    ASSERT_TRUE(plat::set_game_dir(dir.c_str()));
    for (int n = 0; n < 5; ++n) std::ofstream(dir / "USER" / ("KRV00" + std::to_string(n) + ".TGA")) << "x";
    MENU_Shutdown();
    MENU_Init();
    EXPECT_STREQ(MENU_ScreenshotName(), "USER\\KRV005.TGA");
    MenuItem* items = boxes(1, 10, 10, 50, 20, 0);
    MENU_OpenScreen(items, 1);
    for (int n = 0; n < 4; ++n) {
        fake().keys[183] = 0x80;
        MENU_Draw();
    }
    fake().keys[183] = 0;
    MENU_Draw();
    ASSERT_TRUE(fs::exists(dir / "USER" / "KRV005.TGA")) << (messages().empty() ? "" : messages()[0]);
    EXPECT_FALSE(fs::exists(dir / "USER" / "KRV006.TGA"));
    EXPECT_GT(fs::file_size(dir / "USER" / "KRV005.TGA"), 640u * 480u * 2u);
    EXPECT_STREQ(MENU_ScreenshotName(), "USER\\KRV006.TGA");
    plat::set_game_dir(nullptr);
    fs::remove_all(dir);
}

namespace {

// The menus on the system's own keyboard: keys injected as the window layer
// delivers them.
class MenuKeyboard : public inputtest::Desk {
  protected:
    void SetUp() override {
        Desk::SetUp();
        TEST_MemPool();
        INPUT_host.getinstance = [] { return reinterpret_cast<void*>(1); };
        ASSERT_EQ(INPUT_init(), 1);
        ASSERT_EQ(KEY_init(), 1);
        MENU_SetInputSource(nullptr);
        drain();
    }
    void TearDown() override {
        drain();
        Desk::TearDown();
    }
    static void key(int index, bool down) {
        plat::inject_key(*plat::key_from_state_index(uint8_t(index)), down, false);
    }
    static int presses(int menuKey) {
        int n = 0;
        for (const MenuEvent& e : drain()) n += e.type == MENU_EVENT_KEY && e.code == MENU_PRESS && e.value == menuKey;
        return n;
    }
};

} // namespace

// Enter pressed and released between two frames is one press; so is Down.
TEST_F(MenuKeyboard, ATapBetweenTwoFramesIsOnePress) {
    MENU_PollInput();
    drain();
    for (auto [index, menuKey] : {std::pair{28, int(MENU_KEY_ENTER)}, std::pair{208, int(MENU_KEY_DOWN)}}) {
        key(index, true);
        key(index, false);
        MENU_PollInput();
        EXPECT_EQ(presses(menuKey), 1) << index;
        MENU_PollInput();
        EXPECT_EQ(presses(menuKey), 0) << index;
    }
}

namespace {

std::mutex& mouse_lock() {
    static std::mutex m;
    return m;
}

// The menus on the system's own mouse in Windows-cursor mode: button bits as
// the window thread's mouse messages hand them on, the screen two boxes.
class MenuMouse : public Menu {
  protected:
    void SetUp() override {
        Menu::SetUp();
        saved_ = INPUT_host;
        INPUT_host.lock = [](int enter) { enter ? mouse_lock().lock() : mouse_lock().unlock(); };
        MOUSE_windowreset();
        items_ = boxes(2, 100, 100, 100, 20, 50); // item 0 at y 100, item 1 at y 150
        MENU_OpenScreen(items_, 2);
        MENU_SetInputSource(nullptr);
        mouse(110, 155, 0);
        MENU_PollInput(); // the latch learns the counts
        MENU_Update();    // the pointer's move focuses item 1
        heard().clear();
    }
    void TearDown() override {
        mouse(0, 0, 0);
        MENU_SetInputSource(&fake_source());
        Menu::TearDown();
        INPUT_host = saved_;
    }
    static void mouse(int x, int y, int buttons) { MOUSE_windowupdate(x, y, buttons, buttons != 0); }
    MenuItem* items_ = nullptr;

  private:
    INPUTHOSTLINK saved_{};
};

} // namespace

// Pressed and released between two frames: a press and a release in the next
// frame, where the button went down, and the box there is chosen. Let go and pressed
// again between frames: the release, then the press, in one frame.
TEST_F(MenuMouse, AClickBetweenTwoFramesChoosesTheBox) {
    ASSERT_EQ(MENU_GetCurrentItem(), &items_[1]);
    mouse(110, 155, MOUSE_LEFT);
    mouse(110, 155, 0);
    MENU_Update();
    EXPECT_EQ(heard(), (std::vector<std::string>{"1:20", "1:12"}));
    MENU_Update();
    EXPECT_EQ(heard(), (std::vector<std::string>{"1:20", "1:12"}));

    // Clicked on item 0 and moved away before the frame: item 0 is chosen.
    heard().clear();
    mouse(110, 105, 0);
    mouse(110, 105, MOUSE_LEFT);
    mouse(110, 105, 0);
    mouse(300, 300, 0);
    MENU_Update();
    EXPECT_EQ(heard(), (std::vector<std::string>{"1:15", "0:14", "0:20", "0:12", "0:15"}));
    mouse(110, 155, 0);
    MENU_Update();

    heard().clear();
    mouse(110, 155, MOUSE_LEFT);
    MENU_Update();
    mouse(110, 155, 0);
    mouse(110, 155, MOUSE_LEFT);
    MENU_Update();
    EXPECT_EQ(heard(), (std::vector<std::string>{"1:20", "1:12", "1:20"}));
    mouse(110, 155, 0);
    MENU_Update();
    EXPECT_EQ(heard(), (std::vector<std::string>{"1:20", "1:12", "1:20", "1:12"}));
}
