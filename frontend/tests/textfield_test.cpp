// The text field: the edit rules as a table of keys, the caret's blink, and
// the editor as a level over the screen: Escape leaves the caller's buffer,
// Enter copies the text back, a vetoed edit leaves the field enabled.
#include "frontend/dialogs/textfield.h"
#include "frontend/tests/menu_fixture.h"
#include "frontend/widgets/items.h"
#include "frontend/widgets/sounds.h"

#include <deque>
#include <string>

namespace textfield_test {

namespace {

using TextField = menutest::Menu;

// The text left after a run of keys and how many of them were refused. The text is a std::string
// because the buffer it comes from is local to type().
struct Typed {
    std::string text;
    int refused;
};
// Feeds the keys one by one to TXE_EditKey on a local buffer, with the caret starting at the end
// of the text. The start text must fit in 64 characters and its terminator.
Typed type(const char* start, const std::vector<int>& keys, int max, uint32_t classes, int insert = 1,
           int limit = 511) {
    char buffer[65] = {};
    std::strcpy(buffer, start);
    int length = int(std::strlen(buffer));
    TextEdit e{buffer, TXE_Word(max, length, length, insert, classes, limit), nullptr, nullptr};
    int refused = 0;
    for (int k : keys) refused += TXE_EditKey(&e, k) == TXE_REFUSED;
    // The length packed in the word must still agree with the terminated string after the last
    // edit.
    EXPECT_EQ(TXE_Length(e.word), int(std::strlen(buffer)));
    return {buffer, refused};
}

std::vector<int> keys(const char* s) {
    std::vector<int> k;
    // The cast keeps characters above 127 from turning into negative key codes where char is
    // signed.
    for (const char* p = s; *p; ++p) k.push_back(uint8_t(*p));
    return k;
}

TEST_F(TextField, EditRules) {
    const uint32_t L = TXE_LETTERS, D = TXE_DIGITS;
    int w = 0, h = 0;
    // The pixel limit is measured, so "ABC" just fits and the D is refused whatever the font's
    // widths are.
    FE_MeasureText(0, &w, &h, "ABC");
    // The edits run while this array is being built, before the loop compares anything. The
    // maximum counts the terminator: with 8, nine letters leave seven and two refusals.
    // Overwriting "AB" from one step left turns B into X, then Y extends the text to "AXY".
    struct Case {
        const char* name;
        Typed got;
        std::string text;
        int refused;
    } cases[] = {
        {"max 8 takes 7", type("", keys("ABCDEFGHI"), 8, L), "ABCDEFG", 2},
        {"pixel limit", type("", keys("ABCD"), 20, L, 1, w), "ABC", 1},
        {"leading space, insert", type("", keys(" A"), 8, L), "A", 1},
        {"leading space, overwrite", type("XY", {TXE_HOME, ' '}, 8, L, 0), "Y", 0},
        {"never \\ or |", type("", keys("AB\\C|D"), 20, TXE_ANY), "ABCD", 2},
        {"classes", type("", keys("a1.b"), 20, L), "ab", 2},
        {"digits and stop", type("", keys("a1.2"), 20, D | TXE_STOP), "1.2", 1},
        {"backspace and delete", type("ABCD", {8, TXE_HOME, TXE_DELETE}, 20, L), "BC", 0},
        {"insert in the middle", type("AC", {TXE_LEFT, 'B'}, 20, L), "ABC", 0},
        {"overwrite at the end extends", type("AB", {TXE_LEFT, 'X', 'Y'}, 20, L, 0), "AXY", 0},
        {"overwrite of a full text", type("ABC", {'D'}, 4, L, 0), "ABC", 1},
        {"tab is a space", type("A", {9, 'B'}, 20, L), "A B", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.got.text, c.text) << c.name;
        EXPECT_EQ(c.got.refused, c.refused) << c.name;
    }
    // FILTER_NameChar gives back an accepted character unchanged and 0 for a refused one.
    EXPECT_EQ(FILTER_NameChar('@'), 0);
    EXPECT_EQ(FILTER_NameChar('_'), 0);
    EXPECT_EQ(FILTER_NameChar('-'), '-');
    EXPECT_EQ(FILTER_NameChar('a'), 'a');
}

TEST_F(TextField, CaretShows30AndHides40Ticks) {
    // The switch is due at the first tick sampled and the caret starts hidden, so the first step
    // already shows it.
    uint32_t next = 100;
    int visible = 0;
    std::vector<int> seen;
    for (uint32_t t = 100; t < 240; t += 10) {
        TXE_CaretStep(t, &next, &visible);
        seen.push_back(visible);
    }
    // On at 100 for 30 ticks, off at 130 for 40, on again at 170, off at 200.
    EXPECT_EQ(seen, (std::vector<int>{1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0}));
}

std::deque<int>& queue() {
    static std::deque<int> q;
    return q;
}
// Hands the editor one queued key per call, and 0 once the queue is empty.
int next_key() {
    if (queue().empty()) return 0;
    int k = queue().front();
    queue().pop_front();
    return k;
}
std::vector<int> g_events;
int g_veto = 0;
// Records each event in order. Only event 64 is answered with g_veto, where a nonzero answer keeps
// the editor from opening.
int field_events(MenuItem*, int event) {
    g_events.push_back(event);
    return event == 64 ? g_veto : 0;
}

class Editor : public TextField {
  protected:
    void SetUp() override {
        TextField::SetUp();
        TXE_SetKeySource(next_key);
        // The queue, the events and the veto are globals that outlive a test, so each test has to
        // start by resetting them.
        queue().clear();
        g_events.clear();
        g_veto = 0;
        std::strcpy(buffer_, "OLD");
        items_ = MENU_AllocItems(1, 0);
        TXE_MakeSimple(&items_[0], buffer_, 12, 0, nullptr, 0, 100, 100, 200, TXE_LETTERS, field_events);
        MENU_OpenScreen(items_, 1);
    }
    void TearDown() override {
        // Without this, next_key would stay installed as the key source for later tests.
        TXE_SetKeySource(nullptr);
        TextField::TearDown();
    }
    // Opens the editor, queues the text and the closing key, then runs frames until both the
    // editor and its popup level are gone. The limit of 40 frames makes an editor that never
    // closes fail the checks instead of hanging the test.
    void run(const char* typed, int last) {
        MENU_SendEvent(&items_[0], ITEM_ACTIVATED);
        for (int k : keys(typed)) queue().push_back(k);
        queue().push_back(last);
        for (int n = 0; n < 40 && (TXE_Editor() || MENU_GetPopupDepth()); ++n) frame(1);
    }
    char buffer_[16];
    MenuItem* items_ = nullptr;
};

TEST_F(Editor, EscapeLeavesTheBufferAndSends18) {
    run("X", 27);
    // The X went into the editor's own text, so the caller's buffer never saw it.
    EXPECT_STREQ(buffer_, "OLD");
    EXPECT_EQ(g_events.back(), 18);
    EXPECT_EQ(MENU_GetPopupDepth(), 0);
    EXPECT_TRUE(items_[0].flags & ITEM_HITTABLE);
}

TEST_F(Editor, EnterCopiesTheTextBackAndSends17) {
    FE_SoundsPlayedClear();
    // Backspace takes "OLD" to "OL", then A and B make "OLAB" before Enter.
    run("\bAB", 13);
    EXPECT_STREQ(buffer_, "OLAB");
    EXPECT_EQ(g_events.front(), 64);
    EXPECT_EQ(g_events.back(), ITEM_CHOSEN);
    EXPECT_TRUE(items_[0].flags & ITEM_HITTABLE);
    // Three changes and the accept: sounds 9, 9, 9 and 0.
    std::vector<int> sounds;
    // Integer division drops the last three digits of the cue number, so only its thousands are
    // compared.
    for (int n = 0; n < FE_SoundsPlayedCount(); ++n) sounds.push_back(FE_SoundsPlayedAt(n) / 1000);
    EXPECT_EQ(sounds, (std::vector<int>{9, 9, 9, 0}));
}

TEST_F(Editor, AVetoedEditLeavesTheFieldEnabled) {
    // Set before the activation, because the field is asked while that event is being sent.
    g_veto = 1;
    MENU_SendEvent(&items_[0], ITEM_ACTIVATED);
    EXPECT_EQ(TXE_Editor(), nullptr);
    EXPECT_EQ(MENU_GetPopupDepth(), 0);
    EXPECT_TRUE(items_[0].flags & ITEM_HITTABLE);
    EXPECT_EQ(g_events, (std::vector<int>{64, ITEM_ACTIVATED})); // nothing chosen or cancelled
}

} // namespace

}  // namespace textfield_test
