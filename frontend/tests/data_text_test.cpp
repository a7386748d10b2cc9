// The DAFI reader and the layout loader over texts made here: the reader's
// edge cases as a table, damaged texts, and both layout dialects.
#include "frontend/data/dafi.h"
#include "sys/tests/test_pool.h"
#include "frontend/data/layout.h"
#include "frontend/data/parse.h"
#include "sys/mem/mem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The loaded layout is global, so it is freed after each test, including those that never load
// one.
class DataText : public ::testing::Test {
  protected:
    void SetUp() override { TEST_MemPool(); }
    void TearDown() override { LAYOUT_Free(); }
};

// Every section as "name{key=value;...}", each selected twice: a second
// selection must read the same.
std::string dump(DafiFile* d) {
    // Holds the text of the previous pass; it is empty in pass 0, which is why the comparison
    // waits for pass 1.
    std::string out;
    for (int pass = 0; pass < 2; ++pass) {
        std::string s;
        for (int n = 0; n < DAFI_SectionCount(d); ++n) {
            // Selecting fills keys and keyCount for that section, so it has to come before they
            // are read. Values are then fetched by position, which lets a repeated key show its
            // own value where a lookup by name would find the first.
            EXPECT_EQ(DAFI_SelectSection(d, n), 0);
            s += std::string(d->sectionNames[n]) + "{";
            for (int k = 0; k < d->keyCount; ++k) s += std::string(d->keys[k]) + "=" + DAFI_GetValueAt(d, k) + ";";
            s += "}";
        }
        if (pass == 1) {
            EXPECT_EQ(s, out) << "a second selection differs";
        }
        out = s;
    }
    return out;
}

TEST_F(DataText, DafiReadsSectionsKeysAndValues) {
    struct Case {
        const char* what;
        // A std::string and not a char pointer, because the last case holds a zero byte. Its
        // length of 17 is given by hand: 5 for the header line, 7 for "k=1", the zero, "x" and the
        // line end, 5 for "m=2". The zero ends the value but not the text.
        std::string text;
        const char* sections;
    } cases[] = {
        {"blanks and a comment", "[  Pos ]\r\n  pos =  10,20 ; where\r\n", "Pos{pos=10,20;}"},
        {"first header in column one only", " [A]\r\nk=v\r\n", ""},
        {"later headers after blanks", "x\r\n  [B]\r\nk=v\r\n", "B{k=v;}"},
        {"a [ line without ] is no section", "[A]\r\na=1\r\n[B\r\nb=2\r\n[C]\r\nc=3\r\n", "A{a=1;}C{c=3;}"},
        {"empty value, ; kept in the key", "[A]\r\nk=\r\na;b = 1\r\n", "A{k=;a;b=1;}"},
        {"rest of the header line ignored", "[A] trailing\r\nk=1", "A{k=1;}"},
        // Damaged texts: a line without "=" is skipped, a last one has an
        // empty value, bare LF lines read as CR LF ones.
        {"body line without =", "[A]\r\njunk\r\nk=1\r\n", "A{k=1;}"},
        {"last line without =", "[A]\r\nk=1\r\ntail", "A{k=1;tail=;}"},
        {"bare LF", "[A]\nx=\ny=2\n[B]\nz = 3 ;c\nw=\n", "A{x=;y=2;}B{z=3;w=;}"},
        {"header at the very end", "[A]", "A{}"},
        {"unterminated header at the end", "[A", ""},
        {"zero inside the text", std::string("[A]\r\nk=1\0x\r\nm=2\r\n", 17), "A{k=1;m=2;}"},
    };
    for (const Case& c : cases) {
        DafiFile* d = DAFI_Create(c.text.data(), int(c.text.size()));
        ASSERT_NE(d, nullptr) << c.what;
        // Checked before dump, which selects sections and so moves the index.
        EXPECT_EQ(d->sectionIndex, -1);
        EXPECT_EQ(dump(d), c.sections) << c.what;
        DAFI_Destroy(d);
    }
}

TEST_F(DataText, DafiLookupsAndLimits) {
    std::string text = "[S]\r\nk=first\r\nk=second\r\n";
    DafiFile* d = DAFI_Create(text.data(), int(text.size()));
    ASSERT_NE(d, nullptr);
    // Lookups work on the selected section only, so before a selection even an existing key gives
    // null.
    EXPECT_EQ(DAFI_GetValue(d, "k"), nullptr); // nothing selected yet
    DAFI_SelectSection(d, 0);
    EXPECT_EQ(DAFI_FindKey(d, "k"), 0);
    // With a key given twice the first one wins, and the case must match, so "K" finds nothing.
    EXPECT_STREQ(DAFI_GetValue(d, "k"), "first");
    EXPECT_EQ(DAFI_GetValue(d, "K"), nullptr);
    EXPECT_EQ(DAFI_SelectSection(d, 1), 0); // the count itself: no keys
    EXPECT_EQ(d->keyCount, 0);
    EXPECT_EQ(DAFI_GetValue(d, "k"), nullptr);
    // With one section, 0 is the section, 1 is accepted as an empty selection and 2 is the first
    // index refused.
    EXPECT_EQ(DAFI_SelectSection(d, 2), -1);
    EXPECT_EQ(DAFI_GetValueAt(d, 5), nullptr);
    DAFI_Destroy(d);

    // Both texts overshoot a limit: 600 sections against 500 and 120 keys against 100. The surplus
    // is dropped without failing, so s499 and k99 are the last ones kept and k100 is not found.
    std::string many, keys = "[K]\r\n";
    for (int n = 0; n < 600; ++n) many += "[s" + std::to_string(n) + "]\r\nk=" + std::to_string(n) + "\r\n";
    for (int n = 0; n < 120; ++n) keys += "k" + std::to_string(n) + "=" + std::to_string(n) + "\r\n";
    d = DAFI_Create(many.data(), int(many.size()));
    EXPECT_EQ(DAFI_SectionCount(d), 500);
    DAFI_SelectSection(d, 499);
    EXPECT_STREQ(DAFI_GetValue(d, "k"), "499");
    DAFI_Destroy(d);
    d = DAFI_Create(keys.data(), int(keys.size()));
    DAFI_SelectSection(d, 0);
    EXPECT_EQ(d->keyCount, 100);
    EXPECT_STREQ(DAFI_GetValue(d, "k99"), "99");
    EXPECT_EQ(DAFI_GetValue(d, "k100"), nullptr);
    DAFI_Destroy(d);
}

// Wraps the body in a single object and returns its x, or -1 when the lookup left it untouched.
// The checks are EXPECT because an ASSERT cannot be used in a function that returns a value.
int xposition_of(const std::string& body) {
    std::string text = "[Section0]\r\nname = \"A\"\r\n" + body + "\r\n";
    EXPECT_EQ(LAYOUT_LoadText(text.data(), int(text.size())), 1);
    EXPECT_EQ(LAYOUT_Dialect(), 0);
    int x = -1, y = -1;
    LAYOUT_GetPosition("A", &x, &y);
    return x;
}

TEST_F(DataText, ParseKeysAndValues) {
    struct Case {
        const char* body;
        int x;
    } cases[] = {
        {"xposition =12", 12},
        {"xposition = 12", 12},
        {"xposition\t=\t12", 12},
        {"xposition=12", 12},
        {"xposition 5\r\nxposition = 7", 7}, // without "=" first, then with
        {"oldxposition = 3", 3},             // found at the end of a longer word
        {"xposition = -40", -40},
        {"xposition = +8px", 8},
        {"xposition = abc", 0},
        {"xposition = 99999999999999", 2147483647},
        {"yposition = 4", -1}, // missing: untouched
    };
    for (const Case& c : cases) EXPECT_EQ(xposition_of(c.body), c.x) << c.body;
}

TEST_F(DataText, ParseFindsObjectsByQuotedName) {
    // No object has an xposition, and each yposition differs, so a search that strayed out of B's
    // section would return 1, 3 or 4 instead of 2.
    std::string text = "[Section0]\r\nname = \"A\"\r\nyposition = 1\r\n"
                       "[Section1]\r\nname = \"B\"\r\nyposition = 2\r\nwidth = 30\r\nheight = 40\r\n"
                       "[Section2]\r\nname = \"C\"\r\nyposition = 3\r\n"
                       "[Section3]\r\nname = Start\r\nyposition = 4\r\n";
    ASSERT_EQ(LAYOUT_LoadText(text.data(), int(text.size())), 1);
    int x = 5, y = 0, w = 0, h = 0;
    ASSERT_EQ(LAYOUT_GetRect("B", &x, &y, &w, &h), 1);
    EXPECT_EQ(x, 5); // no xposition: untouched
    EXPECT_EQ(y, 2);
    EXPECT_EQ(w, 30);
    EXPECT_EQ(h, 40);
    LayoutBox box{};
    ASSERT_EQ(LAYOUT_GetBox("B", &box), 1);
    // A missing xposition counts as 0 here. The far edges are inclusive: x1 is 0 + 30 - 1 = 29 and
    // y1 is 2 + 40 - 1 = 41.
    EXPECT_EQ(box.x0, 0);
    EXPECT_EQ(box.x1, 29);
    EXPECT_EQ(box.y1, 41);
    testing::internal::CaptureStdout();
    // A value no object has, to prove that a failed lookup writes nothing. Names are
    // case-sensitive, so "b" does not find B.
    y = -7;
    EXPECT_EQ(LAYOUT_GetPosition("b", &x, &y), 0);
    EXPECT_EQ(LAYOUT_GetPosition("Start", &x, &y), 0); // unquoted: no name
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(y, -7);
    EXPECT_NE(out.find("PARSE: cannot find object b\n"), std::string::npos) << out;
    EXPECT_NE(out.find("PARSE: cannot find object Start\n"), std::string::npos) << out;

    // The same name in quotes is found, so the miss above was due to the quotes and not to the
    // word. Loading again also replaces the four earlier objects.
    text = "[Section0]\r\nname = \"Start\"\r\nxposition = 9\r\n";
    ASSERT_EQ(LAYOUT_LoadText(text.data(), int(text.size())), 1);
    EXPECT_EQ(LAYOUT_GetPosition("Start", &x, &y), 1);
    EXPECT_EQ(x, 9);
}

TEST_F(DataText, ParseCutsLongNamesAndTokensAtTheirFields) {
    const std::string longName(30, 'N'), longHeader(40, 'H'), longValue(400, '7');
    std::string text = "[Section0]\r\nname = \"" + longName + "\"\r\nxposition = " + longValue + "\r\n[" +
                       longHeader + "]\r\nname = \"unclosed\r\n";
    ParseTable table{};
    ASSERT_EQ(PARSE_BuildSectionLUT(text.c_str(), &table), 2);
    // Names and headers are cut to their first 19 characters, so an object with a longer name has
    // to be selected by the cut form, as done below.
    EXPECT_EQ(std::string(table.sections[0].name), longName.substr(0, 19));
    EXPECT_EQ(std::string(table.sections[1].header), longHeader.substr(0, 19));
    EXPECT_EQ(table.sections[1].name[0], 0); // no closing quote: nothing
    ASSERT_EQ(PARSE_SelectSection(&table, longName.substr(0, 19).c_str()), 1);
    int x = 0;
    // PARSE_GetInt is given no table: it reads from the section selected just before, so the order
    // of the two calls matters. The 400 digits end at the largest int instead of wrapping.
    PARSE_GetInt(text.c_str(), "xposition", &x);
    EXPECT_EQ(x, 2147483647);
    // One more than the longest token, for the closing zero.
    char token[PARSE_MAXTOKEN + 1];
    const char* next = nullptr;
    // Kept in a variable because next points into it after the call.
    const std::string line = longValue + " rest";
    // The token is cut at the limit, but next moves past the whole 400-digit word, so the leftover
    // digits are not taken for another token.
    EXPECT_EQ(PARSE_ReadToken(line.c_str(), line.c_str() + line.size(), token, &next), PARSE_MAXTOKEN);
    EXPECT_STREQ(next, " rest");
    PARSE_FreeSectionLUT(&table);
    EXPECT_EQ(table.sections, nullptr);
}

TEST_F(DataText, OtherTextsGoToTheDafiReader) {
    // The later [Section0] does not turn this into the other dialect, as the check below shows.
    // Names need no quotes here, and a blank after the comma in "40, 50" is accepted.
    std::string text = "[obj]\r\nname = HLOGO\r\npos = 40, 50\r\nsize = 64,32\r\n[Section0]\r\nname = x\r\n";
    ASSERT_EQ(LAYOUT_LoadText(text.data(), int(text.size())), 1);
    EXPECT_EQ(LAYOUT_Dialect(), 1);
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_EQ(LAYOUT_GetRect("HLOGO", &x, &y, &w, &h), 1);
    EXPECT_EQ(x, 40);
    EXPECT_EQ(y, 50);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 32);
    EXPECT_EQ(LAYOUT_GetPosition("hlogo", &x, &y), 0);
    ASSERT_EQ(LAYOUT_GetPosition("x", &x, &y), 1); // no "pos": untouched
    // Still the 40 from HLOGO: the object is found and 1 returned although nothing was written, so
    // callers must set their defaults beforehand.
    EXPECT_EQ(x, 40);
}

} // namespace
