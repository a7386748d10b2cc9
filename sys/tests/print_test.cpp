/*
 * Checks the print module at two levels: the formatter, by comparing the text it writes into a
 * buffer, and the channel and device tables, by seeing which prints get through. For the second,
 * recording callbacks are installed as output devices and append what they receive to a shared
 * global list, which the tests then inspect. The module's state is global and its defaults come
 * from two environment variables, so the fixture has to set the variables first, then reset and
 * initialise the module, before each test and each table row.
 */
#include "sys/print/print.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Formats one 32-bit argument and returns the text. Along the way it checks that the returned
// pointer stands on the terminator, so that callers can append from there. The check is an EXPECT,
// so a failure is reported and the text is still returned for comparison. The output has to fit in
// 256 bytes, since PRINT_format is given no size.
std::string fmt1(const char* format, int32_t arg) {
    char buf[256];
    char* end = PRINT_format(buf, format, arg);
    EXPECT_EQ(size_t(end - buf), std::strlen(buf)) << format;
    return buf;
}

// The argument is passed even when the format uses none, as in "%%"; a surplus variadic argument
// is harmless.
struct Case {
    const char* format;
    int32_t arg;
    const char* want;
};

TEST(PrintFormat, OneWordConversions) {
    // Several results differ from the C library's printf. The fraction is cut, not rounded:
    // 0x10001 is 1 + 1/65536 = 1.0000152..., written as 1.00001. Precision covers the whole item,
    // so "%.5d" of -42 gives the sign, two zeros and two digits, five characters in all, where
    // printf gives "-00042". With "%.2c" the last two characters of the word are kept, not the
    // first two.
    const Case cases[] = {
        // 16.16 fixed point
        {"%5.2f", 0x18000, "  1.5"},
        {"%f", 0x10000, "1"},
        {"%f", -0x8000, "-0.5"},
        {"%f", 0x14000, "1.25"},
        {"%f", 0, "0"},
        {"%f", 0x10001, "1.00001"}, // inner zeros are written, at most 5 digits
        {"%f", 0x7FFFFFFF, "32767.99998"},
        {"%f", INT_MIN, "-32768"},
        {"%.1f", 0x14000, "1.2"},
        {"%.4f", 0x18000, "01.5"}, // the precision is also the minimum length
        {"%+f", 0x8000, "+0.5"},
        // alternate forms and prefixes
        {"%#x", 0, "0"},
        {"%#x", 255, "0xff"},
        {"%#X", 255, "0XFF"},
        {"%x", int32_t(0xDEADBEEF), "deadbeef"},
        {"%#o", 8, "010"},
        {"%#o", 0, "0"},
        {"%o", 8, "10"},
        {"%b", 5, "101"},
        {"%b", 0, "0"},
        // characters packed in a word, most significant first
        {"%c", 0x4142, "AB"},
        {"%c", 0x61, "a"},
        {"%c", 0, ""},
        {"%c", 0x41424344, "ABCD"},
        {"%.2c", 0x41424344, "CD"},
        // signs: only the signed conversions keep them
        {"%d", -42, "-42"},
        {"%+d", 5, "+5"},
        {"% d", 5, " 5"},
        {"% +d", 5, "+5"},
        {"%+ d", 5, "+5"},
        {"%+u", 5, "5"},
        {"%u", -1, "4294967295"},
        {"%i", INT_MIN, "-2147483648"},
        {"%D", 12, "12"},
        {"%ld", -1, "-1"},
        {"%hu", 7, "7"},
        // precision counts the sign and the prefix
        {"%.5d", -42, "-0042"},
        {"%.3d", 7, "007"},
        {"%#.6x", 255, "0x00ff"},
        {"%.0d", 0, ""},
        {"%5.0d", 0, "     "},
        // widths and justification
        {"%-4d", 7, "7   "},
        {"%4d", 7, "   7"},
        {"%05d", -42, "-0042"},
        {"%08.3d", 7, "     007"}, // a precision cancels the zero flag
        {"%-05d", 7, "7    "},
        {"%#8x", 255, "    0xff"},
        {"%#08x", 255, "0x0000ff"},
        {"%12d", 1, "           1"},
        // anything else is the character itself
        {"%%", 0, "%"},
        {"100%y", 0, "100y"},
        {"end%", 0, "end"},
    };
    for (const Case& c : cases) EXPECT_EQ(fmt1(c.format, c.arg), c.want) << "format " << c.format;
}

TEST(PrintFormat, PointersAndStarArguments) {
    char buf[256];
    PRINT_format(buf, "%s", static_cast<const char*>(nullptr));
    EXPECT_STREQ(buf, "null");
    PRINT_format(buf, "%.2s|%-6s|%6s", "hello", "ab", "ab");
    EXPECT_STREQ(buf, "he|ab    |    ab");
    // %p reads the whole 64-bit pointer.
    PRINT_format(buf, "%p %d", reinterpret_cast<void*>(0x123456789ABCull), 9);
    // The 9 comes out right only if %p consumed exactly its own argument; the digits above bit 31
    // show that the pointer was not cut to 32 bits.
    EXPECT_STREQ(buf, "123456789abc 9");
    PRINT_format(buf, "%s%d", "score ", 3);
    EXPECT_STREQ(buf, "score 3");
    PRINT_format(buf, "[%*d][%*d][%.*d][%.*d]", 5, 42, -5, 42, 4, 7, -1, 7);
    // A negative star width means left justification in its absolute value, so -5 pads 42 on the
    // right to five characters. A negative star precision counts as none given, so the last 7 gets
    // no zeros.
    EXPECT_STREQ(buf, "[   42][42   ][0007][7]");
}

TEST(PrintFormat, BoundedFormTruncates) {
    char buf[16];
    std::memset(buf, '#', sizeof buf);
    // The size includes the terminator: with 6, five characters fit and the zero goes to buf[5].
    // The return value points at that zero, not at where the full text would have ended, and the
    // '#' in buf[6] shows that nothing was written beyond.
    char* end = PRINT_formatn(buf, 6, "%s", "abcdefgh");
    EXPECT_STREQ(buf, "abcde");
    EXPECT_EQ(end, buf + 5);
    EXPECT_EQ(buf[6], '#');

    std::memset(buf, '#', sizeof buf);
    // Padding is bounded too: seven of the 99 spaces fit and the digit is lost.
    PRINT_formatn(buf, 8, "%100d", 1);
    EXPECT_STREQ(buf, "       ");
    EXPECT_EQ(buf[8], '#');

    // A size of 1 leaves room for the terminator alone, so the end is the start of the buffer.
    EXPECT_EQ(PRINT_formatn(buf, 1, "%d", 12345), buf);
    EXPECT_STREQ(buf, "");
}

// ---- channels and devices ----

struct Record {
    int device;
    int channel;
    std::string text;
};
// Global because a device callback receives just the channel and the text, with no context pointer
// to carry a destination. Each record copies the text into a string, so it stays valid after the
// callback returns.
std::vector<Record> g_records;
void rec3(int channel, const char* text) {
    g_records.push_back({3, channel, text});
}
void rec4(int channel, const char* text) {
    g_records.push_back({4, channel, text});
}

// Starts every test from the defaults. TearDown removes the variables before it resets the module,
// so that the next initialisation, whoever triggers it, cannot pick up this test's settings.
class PrintChannels : public ::testing::Test {
  protected:
    void SetUp() override { Reset(nullptr, nullptr); }
    void TearDown() override {
        unsetenv("PRINT_DEVICE");
        unsetenv("PRINT_CHANNEL");
        PRINT_reset();
        g_records.clear();
    }
    // Sets both variables (null removes) and makes the module start afresh.
    static void Reset(const char* channels, const char* devices) {
        if (channels)
            setenv("PRINT_CHANNEL", channels, 1);
        else
            unsetenv("PRINT_CHANNEL");
        if (devices)
            setenv("PRINT_DEVICE", devices, 1);
        else
            unsetenv("PRINT_DEVICE");
        // The variables must be in place by now, because initialisation reads them. The reset
        // comes first to discard slots and enabled bits left by an earlier case.
        PRINT_reset();
        PRINT_init();
        g_records.clear();
    }
    // Lists every enabled channel in ascending order, so comparing with an expected list also
    // proves that no other channel is on.
    static std::vector<int> Enabled() {
        std::vector<int> on;
        for (int i = 0; i < PRINT_MAXCHANNELS; ++i)
            if (PRINT_ischannelenabled(i)) on.push_back(i);
        return on;
    }
};

// The words edit the default set, channel 2 alone, instead of replacing it: "-alert,file" removes
// 2 and adds 7. Case is ignored, a comma, space or semicolon separates words, and a word that
// matches no name changes nothing.
TEST_F(PrintChannels, ChannelVariable) {
    std::vector<int> real16;
    for (int i = 0; i < 16; ++i) real16.push_back(i);
    std::vector<int> all64;
    for (int i = 0; i < 64; ++i) all64.push_back(i);
    struct {
        const char* value;
        std::vector<int> want;
    } cases[] = {
        {nullptr, {2}},
        {"", {2}},
        {"-alert,file", {7}},
        {"!all", {}},
        {"all", all64},
        {"real", real16},
        {"real -alert",
         [&] {
             auto v = real16;
             // Element i holds channel i, so erasing index 2 removes channel 2, the alert channel.
             v.erase(v.begin() + 2);
             return v;
         }()},
        {"xyz", {2}},
        {"g", {2, 3}},         // "general" wins the tie with "graphics"
        {"graphicsx", {2, 6}}, // the longest shared prefix wins
        {"GRAPHICS;Memory", {2, 4, 6}},
        {"con", {2, 5}},
        {"-", {2}},
    };
    for (auto& c : cases) {
        // A fresh start for each row; otherwise the channels enabled by one row would carry over
        // into the next.
        Reset(c.value, nullptr);
        EXPECT_EQ(Enabled(), c.want) << "PRINT_CHANNEL=" << (c.value ? c.value : "(unset)");
    }
}

// Same word rules as for channels, with the console as the default. "NULL,-c" shows case being
// ignored and one letter being enough to name a device.
TEST_F(PrintChannels, DeviceVariable) {
    struct {
        const char* value;
        int null, console, debugger;
    } cases[] = {
        {nullptr, 0, 1, 0},   {"deb", 0, 1, 1}, {"-con", 0, 0, 0}, {"-console debugger", 0, 0, 1},
        {"NULL,-c", 1, 0, 0}, {"xyz", 0, 1, 0},
    };
    for (auto& c : cases) {
        Reset(nullptr, c.value);
        const char* v = c.value ? c.value : "(unset)";
        EXPECT_EQ(PRINT_isdeviceenabled(0), c.null) << v;
        EXPECT_EQ(PRINT_isdeviceenabled(1), c.console) << v;
        EXPECT_EQ(PRINT_isdeviceenabled(2), c.debugger) << v;
    }
}

TEST_F(PrintChannels, VariableNamesAddedSlots) {
    // The names are given before any slot carries them. They take effect when setdevice and
    // setchannel register a matching name, which is why neither slot is enabled explicitly below.
    Reset("mychan", "recorder,-console");
    PRINT_setdevice(3, "recorder", rec3);
    EXPECT_EQ(PRINT_isdeviceenabled(3), 1);
    PRINT_setchannel(40, "mychan");
    EXPECT_EQ(PRINT_ischannelenabled(40), 1);
    PRINT_printf(40, "x%d", 1);
    ASSERT_EQ(g_records.size(), 1u);
    EXPECT_EQ(g_records[0].channel, 40);
    EXPECT_EQ(g_records[0].text, "x1");

    // A fresh start empties the added slots again.
    Reset(nullptr, nullptr);
    EXPECT_EQ(PRINT_calldevice(3, 2, "gone"), 0);
    EXPECT_TRUE(g_records.empty());
}

TEST_F(PrintChannels, PrintReachesEnabledDevicesInSlotOrder) {
    PRINT_enabledevice(1, 0); // keep stdout quiet
    // Registered and enabled as 4 then 3, so that receiving 3 first can come only from slot order.
    PRINT_setdevice(4, "four", rec4);
    PRINT_setdevice(3, "three", rec3);
    PRINT_enabledevice(4, 1);
    PRINT_enabledevice(3, 1);

    PRINT_printf(7, "off %d", 1); // "file" is off: nothing is formatted or sent
    EXPECT_TRUE(g_records.empty());

    PRINT_printf(2, "alert %s", "now");
    ASSERT_EQ(g_records.size(), 2u);
    EXPECT_EQ(g_records[0].device, 3);
    EXPECT_EQ(g_records[1].device, 4);
    EXPECT_EQ(g_records[1].channel, 2);
    EXPECT_EQ(g_records[1].text, "alert now");

    g_records.clear();
    PRINT_enabledevice(3, 0);
    PRINT_enablechannel(1, 1); // the "real" group: the 16 named channels
    EXPECT_EQ(PRINT_ischannelenabled(15), 1);
    EXPECT_EQ(PRINT_ischannelenabled(16), 0);
    PRINT_printf(15, "x");
    ASSERT_EQ(g_records.size(), 1u);
    EXPECT_EQ(g_records[0].device, 4);

    // Called directly, a device prints whatever its enabled bit.
    g_records.clear();
    // Device 3 was disabled above, yet the direct call reaches it; the return value tells whether
    // the slot had a function to call.
    EXPECT_EQ(PRINT_calldevice(3, 9, "direct"), 1);
    ASSERT_EQ(g_records.size(), 1u);
    EXPECT_EQ(g_records[0].text, "direct");
    EXPECT_EQ(PRINT_calldevice(5, 9, "none"), 0);
    PRINT_enabledevice(5, 1); // no output function: stays off
    EXPECT_EQ(PRINT_isdeviceenabled(5), 0);
    PRINT_printf(99, "out of range");
    PRINT_printf(-1, "out of range");
    // Device 4 is still enabled and would have recorded either print, so the count staying at 1,
    // from the direct call, shows that both channel numbers were rejected.
    EXPECT_EQ(g_records.size(), 1u);
}

TEST_F(PrintChannels, LongTextIsCut) {
    PRINT_enabledevice(1, 0);
    PRINT_setdevice(3, "three", rec3);
    PRINT_enabledevice(3, 1);
    std::string big(5000, 'x');
    PRINT_printf(2, "%s", big.c_str());
    ASSERT_EQ(g_records.size(), 1u);
    // One byte of the text buffer goes to the terminator, and the device still gets the shortened
    // text instead of nothing.
    EXPECT_EQ(g_records[0].text.size(), size_t(PRINT_TEXTSIZE - 1));
}

TEST_F(PrintChannels, ConsoleWritesToStdout) {
    testing::internal::CaptureStdout();
    PRINT_printf(2, "to the %s\n", "console");
    // Channel 3 is off by default, so this line must be missing from the captured output.
    PRINT_printf(3, "not this\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "to the console\n");
}

TEST_F(PrintChannels, ResetReportsPreviousState) {
    // SetUp has already initialised the module, hence 1 here and 0 for the second reset in a row.
    // The query after that initialises it again with the defaults, so the last reset reports 1
    // once more.
    EXPECT_EQ(PRINT_reset(), 1);
    EXPECT_EQ(PRINT_reset(), 0);
    EXPECT_EQ(PRINT_ischannelenabled(2), 1); // any entry point initialises
    EXPECT_EQ(PRINT_reset(), 1);
}

} // namespace
