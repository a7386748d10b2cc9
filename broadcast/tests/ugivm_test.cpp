// The caption expression machine: its instructions on small assembled
// blobs, its load checks, and blobs that reach outside themselves.
#include "broadcast/captions/format.h"
#include "broadcast/captions/ugivm.h"
#include "broadcast/tests/overlay_fixture.h"
#include "shell/league/setup.h"
#include "tools/mkdata/lib/ugiasm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

int32_t values(int32_t id) {
    return id == 1024 ? 754 : id * 2;
}

class Ugivm : public ::testing::Test {
  protected:
    void SetUp() override {
        overlay_memory();
        ASSERT_EQ(UGIVM_Create(64, 128, 512, values, &vm_), 0);
    }
    void TearDown() override { UGIVM_Destroy(&vm_); }
    // Load and run; the run's code (or the load's when it failed).
    int run(const mkdata::Bytes& blob, UgiResult* out) {
        blob_ = blob;
        const int load = UGIVM_Load(blob_.data(), blob_.size(), &vm_);
        return load != 0 ? load : UGIVM_Run(&vm_, out);
    }
    int run(const std::string& source, UgiResult* out) {
        std::string error;
        mkdata::Bytes blob = mkdata::ugi_assemble(source, &error);
        EXPECT_FALSE(blob.empty()) << error;
        return run(blob, out);
    }
    UGIVM vm_;
    mkdata::Bytes blob_;
};

TEST_F(Ugivm, InstructionsComputeTheirValues) {
    struct Case {
        const char* source;
        int code;
        const char* text; // the text result, or null for the int
        int32_t value;
    } cases[] = {
        {"", 0, nullptr, 0}, // no code: slot 0
        {"type text\npush 1.5\nftos", 0, "1.500000", 0},
        {"type text\npush 7\nbtos", 0, "true", 0},
        {"type text\npush 0\nbtos", 0, "false", 0},
        {"type text\npush 3\npush \"ab\"\nrep", 0, "ababab", 0},
        {"type text\npush \"ab\"\npush 3\nrep2", 0, "ababab", 0},
        {"type text\npush 0\npush \"ab\"\nrep", 0, "", 0},
        {"type text\npush \"ab\"\npush \"cd\"\njoin", 0, "abcd", 0},
        {"type text\npush -42\nitos", 0, "-42", 0},
        {"push 7\npush 2\nidiv", 0, nullptr, 3},
        {"push 7\npush 0\nidiv", UGIVM_FAILED, nullptr, 0},
        {"type float\npush 1.0\npush 0.0\nfdiv", UGIVM_FAILED, nullptr, 0},
        {"push 2.75\nftoi", 0, nullptr, 2},
        {"push -2.75\nftoi", 0, nullptr, -2},
        {"push 5\npush 9\nisub", 0, nullptr, -4},
        {"push 5\npush 9\nilt", 0, nullptr, 1},
        {"push \"b\"\npush \"a\"\nsgt", 0, nullptr, 1},
        {"push 0\nnot", 0, nullptr, 1},
        {"push 3\npush 0\nand", 0, nullptr, 0},
        {"push 3\nineg", 0, nullptr, -3},
        {"push 1\npush 2\nswap\nisub", 0, nullptr, 1},
        {"push 4\nimul", 0, nullptr, 0},               // one value: slot 0 is the left operand
        {"iadd", UGIVM_FAILED, nullptr, 0},            // nothing under slot 0
        {"drop", UGIVM_FAILED, nullptr, 0},
        {"push 1\nswap", 0, nullptr, 0},              // swap with slot 0 below
        {"push id 1024\npush id 3\niadd", 0, nullptr, 760},
        {"push id 9", 0, nullptr, 18},
        {"type truth\npush 5", 0, nullptr, 1},
        {"word 296", UGIVM_FAILED, nullptr, 0},        // no behaviour: refused, never a hang
        {"word 256", UGIVM_FAILED, nullptr, 0},
        {"push 1\npush 1\nword 305", UGIVM_FAILED, nullptr, 0},
        {"push 1\narg top\ncall 9", UGIVM_FAILED, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        UgiResult r;
        ASSERT_EQ(run(c.source, &r), c.code);
        if (c.code != 0) continue;
        if (c.text) {
            ASSERT_TRUE(r.text);
            EXPECT_STREQ(r.text, c.text);
        } else {
            EXPECT_EQ(r.i, c.value);
        }
    }
}

TEST_F(Ugivm, LoadChecksItsBlob) {
    mkdata::Bytes ok = mkdata::ugi_assemble("push 1");
    UgiResult r;
    mkdata::Bytes bad = ok;
    bad[0] = 'X';
    EXPECT_EQ(run(bad, &r), UGIVM_BADBLOB);
    // The kept word has no effect.
    mkdata::Bytes kept = ok;
    kept[4] = 0x77;
    EXPECT_EQ(run(kept, &r), 0);
    EXPECT_EQ(r.i, 1);
    // A result type outside 0-3.
    mkdata::Bytes type = ok;
    type[8] = 4;
    EXPECT_EQ(run(type, &r), UGIVM_BADTYPE);
    // 31 ids load, 32 do not.
    for (int n : {31, 32}) {
        std::string src;
        for (int k = 0; k < n; ++k) src += "push id " + std::to_string(k) + "\n";
        mkdata::Bytes many = mkdata::ugi_assemble(src);
        EXPECT_EQ(run(many, &r), n == 31 ? 0 : UGIVM_FAILED) << n;
    }
    // Heap data larger than the heap.
    mkdata::Bytes big = ok;
    big.resize(big.size() + 513, 'x');
    EXPECT_EQ(run(big, &r), UGIVM_BIGHEAP);
    // A code length past the blob's end, and every cut of a blob.
    mkdata::Bytes lying = ok;
    lying[16] = 0xF0;
    EXPECT_EQ(run(lying, &r), UGIVM_BADBLOB);
    mkdata::Bytes three = mkdata::ugi_assemble("push 1\npush 2\niadd");
    for (size_t cut = 0; cut < three.size(); ++cut) {
        mkdata::Bytes part(three.begin(), three.begin() + long(cut));
        const int code = run(part, &r);
        // Either refused at load or a run of the code that fits: never past it.
        EXPECT_TRUE(code == UGIVM_BADBLOB || code == 0 || code == UGIVM_FAILED) << cut;
    }
}

TEST_F(Ugivm, StacksAndHeapAreBounded) {
    UgiResult r;
    std::string deep;
    for (int k = 0; k < 128; ++k) deep += "push 1\n";
    EXPECT_EQ(run(deep, &r), UGIVM_FAILED) << "the evaluation stack holds 127 above slot 0";
    std::string args;
    for (int k = 0; k < 64; ++k) args += "arg 1\n";
    EXPECT_EQ(run(args, &r), UGIVM_FAILED);
    // A text offset outside the heap, and one whose terminator is not in it.
    EXPECT_EQ(run("type text\npush 600\npush 600\njoin", &r), UGIVM_FAILED);
    EXPECT_EQ(run("type text\npush -1\npush 0\nsgt", &r), UGIVM_FAILED);
    // A repeat that would not fit the heap.
    EXPECT_EQ(run("type text\npush 1000\npush \"abc\"\nrep", &r), UGIVM_FAILED);
    // An operand word past the code's end.
    mkdata::Bytes cut = mkdata::ugi_assemble("push 1");
    cut[16] = 8; // code length 8: the value word is outside
    cut.resize(cut.size() - 4);
    EXPECT_EQ(run(cut, &r), UGIVM_FAILED);
}

TEST_F(Ugivm, BuiltinLabelsAndNames) {
    UgiResult r;
    EXPECT_EQ(run("type text\narg 31\ncall 4", &r), UGIVM_FAILED);
    // Neither side plays team 0: the table's name; the home side's own text.
    gGameSetup.setup.team[0].word0 = 5, gGameSetup.setup.team[1].word0 = 7;
    std::strcpy(gGameSetup.setup.team[0].city, "Home Town");
    EXPECT_EQ(run("type text\narg 0\ncall 1", &r), 0);
    EXPECT_STREQ(r.text, "PORT HALDEN");
    EXPECT_EQ(run("type text\narg 5\ncall 1", &r), 0);
    EXPECT_STREQ(r.text, "Home Town");
    gGameSetup.setup = GameSetupRecord{};
    EXPECT_EQ(run("type text\narg 61\ncall 1", &r), UGIVM_FAILED);
    EXPECT_STREQ(UGIVM_BuiltinName(64), "DISPERSAL");
}

TEST(UgiFormat, OnlyTheExpectedConversions) {
    char out[64];
    struct Case {
        const char* format;
        const char* want; // null: refused
    } cases[] = {
        {"%d%%", "91%"},
        {"Saves %d of %d", nullptr}, // two conversions, one value
        {"%5d|", "   91|"},
        {"%s", "91"},
        {"%n", nullptr},
        {"%x", nullptr},
        {"100%", nullptr},
        {"%%d", "%d"},
        {"no conversion", "no conversion"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const int n = UGIFMT_Format(out, sizeof out, c.format, {UgiArg::Int(91)});
        if (!c.want) {
            EXPECT_EQ(n, -1);
            EXPECT_STREQ(out, "");
        } else {
            EXPECT_STREQ(out, c.want);
        }
    }
    EXPECT_EQ(UGIFMT_Format(out, sizeof out, "%d", {UgiArg::Text("x")}), -1);
    UGIFMT_Format(out, 8, "%s", {UgiArg::Text("a very long name indeed")});
    EXPECT_STREQ(out, "a very ");
    UGIFMT_Format(out, sizeof out, "%f", {UgiArg::Float(1.5f)});
    EXPECT_STREQ(out, "1.500000");
}

} // namespace
