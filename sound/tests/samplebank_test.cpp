// Sample headers, sample banks and platform streams on banks from the data
// builder.
#include "vesk_fixture.h"

#include "tools/mkdata/lib/sound.h"

#include <cstring>

namespace samplebank_test {

namespace {

using mkdata::BankOptions;
using mkdata::BankSample;
using mkdata::BankZone;
using mkdata::Bytes;
using vesktest::Engine;

// Builds small banks in memory with mkdata and checks what the engine reads back, from single tags
// up to zones and bank slots. The SampleHeader tests call the readers directly and start no
// engine, while the Banks tests start one with three slots and watch it through callbacks. The
// callbacks record into file-level globals such as g_reports, so leftovers have to be cleared
// before a list or a sum is compared. The last test queues chunks on a platform stream and follows
// them until they are released.
std::vector<std::pair<int, std::string>> g_reports;
// Copies by size, because text() leaves out the terminating zero. Kind 0 arrives on registration
// and kind 2 on release.
void record_data(const VeskDataRecord* r) {
    g_reports.emplace_back(r->kind, std::string(static_cast<const char*>(r->data), r->size));
}

Bytes text(const char* s) { return Bytes(s, s + std::strlen(s)); }

// The tag lists start 4 bytes into the sample header, and VESK_parsezone moves the cursor on, so
// one cursor serves the whole walk. No header gives an empty list; otherwise there is at least one
// entry, even if that zone is not valid.
std::vector<VeskZone> zones_of(const Bytes& bank, int index) {
    std::vector<VeskZone> out;
    const uint8_t* h = VESK_samplebankheader(bank.data(), index);
    if (!h) return out;
    const uint8_t* cur = h + 4;
    for (;;) {
        VeskZone z;
        z.header = h;
        int more = VESK_parsezone(&cur, &z, bank.data(), VESK_samplebankbytes(bank.data()));
        out.push_back(z);
        // A zero result still comes with a zone, the last one, so the zone is stored before this
        // check.
        if (!more) break;
    }
    return out;
}

TEST(SampleHeader, TagsReadBigEndianWithLongLengths) {
    const uint8_t one[] = {0xFF};
    const uint8_t three[] = {0x80, 0x00, 0x01};
    EXPECT_EQ(VESK_readint(one, 1), -1);
    // The top bit of the first byte is the sign at any width: 0x800001 is 8388609, and less 2^24
    // that is -8388607.
    EXPECT_EQ(VESK_readint(three, 3), -8388607);
    // 252 is passed over. In the length place 255 announces a four-byte length, here 0 0 0 2, so
    // tag 7 holds 0x12 0x34. 253 comes back as a tag but has no length, so the 9 after it is the
    // next tag. In the tag place 255 ends the list.
    const uint8_t list[] = {252, 7, 255, 0, 0, 0, 2, 0x12, 0x34, 253, 9, 1, 5, 255};
    const uint8_t* cur = list;
    int tag;
    const uint8_t* pl;
    uint32_t n;
    ASSERT_TRUE(VESK_readtag(&cur, list + sizeof list, &tag, &pl, &n));
    EXPECT_EQ(tag, 7);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(VESK_readint(pl, n), 0x1234);
    ASSERT_TRUE(VESK_readtag(&cur, list + sizeof list, &tag, &pl, &n));
    EXPECT_EQ(tag, 253);
    ASSERT_TRUE(VESK_readtag(&cur, list + sizeof list, &tag, &pl, &n));
    EXPECT_EQ(tag, 9);
    EXPECT_FALSE(VESK_readtag(&cur, list + sizeof list, &tag, &pl, &n));
    // A length past the end stops the walk.
    const uint8_t cut[] = {7, 200, 1};
    cur = cut;
    // Tag 7 claims 200 bytes where one is left.
    EXPECT_FALSE(VESK_readtag(&cur, cut + sizeof cut, &tag, &pl, &n));
}

TEST(SampleHeader, ZonesTakeDefaultsLongLengthsAndSplits) {
    BankZone a{{{2, 100}, {132, 11025}, {133, 4}, {160, 7}}, {{20, text("one")}, {20, text("two")}},
               {mkdata::pcm16({1, 2, 3, 4})}};
    BankZone b{{{1, 101}, {130, 2}, {133, 2}, {160, 7}, {161, 0x81}}, {}, {mkdata::pcm16({5, 6}), mkdata::pcm16({7, 8})}};
    BankSample s{{a, b}};
    // The longlen option may change how the bank is written but not what is read, so both passes
    // share one set of expected values.
    for (bool longlen : {false, true}) {
        Bytes bank = mkdata::sample_bank({s, BankSample{}}, BankOptions{longlen, 2});
        auto z = zones_of(bank, 0);
        ASSERT_EQ(z.size(), 2u);
        EXPECT_EQ(z[0].minvel, 0);
        EXPECT_EQ(z[0].maxvel, 100);
        EXPECT_EQ(z[0].rootnote, 60);
        EXPECT_EQ(z[0].voicebyte, -1);
        EXPECT_EQ(z[0].pan, 64);
        EXPECT_EQ(z[0].volume, 127);
        EXPECT_EQ(z[0].initlevel, 127);
        EXPECT_EQ(z[0].envelope, nullptr); // the built-in envelope
        EXPECT_EQ(z[0].loopstart, -1);
        EXPECT_EQ(z[0].rate, 11025u);
        EXPECT_EQ(z[0].channels, 1);
        EXPECT_EQ(z[0].usercount, 2);
        EXPECT_TRUE(z[0].valid);
        int16_t first;
        // Data offsets count from the start of the bank, not from the sample header. The copy
        // avoids reading an int16_t at an address that may be unaligned.
        std::memcpy(&first, bank.data() + z[0].dataoffset[0], 2);
        EXPECT_EQ(first, 1);
        EXPECT_EQ(z[1].minvel, 101);
        EXPECT_EQ(z[1].channels, 2);
        EXPECT_EQ(z[1].kind, 0x21);
        EXPECT_EQ(z[1].codec, 7);
        // Each channel has its own offset: channel 1 of zone b starts at the 7 of {7, 8}.
        std::memcpy(&first, bank.data() + z[1].dataoffset[1], 2);
        EXPECT_EQ(first, 7);
        EXPECT_EQ(VESK_samplebankheader(bank.data(), 1), nullptr); // offset 0
        EXPECT_EQ(VESK_samplebankheader(bank.data(), 2), nullptr); // past the count
    }
}

// Sample 0 claims 5 channels but brings data for one; sample 1 claims a length of 100000 with two
// 16-bit values behind it. Parsing still returns both zones, with valid false, so callers must
// look at that flag.
TEST(SampleHeader, ZonesLeavingTheirBankAreAbsent) {
    BankZone wide{{{130, 5}, {133, 1}, {160, 9}}, {}, {Bytes{1}}};
    BankZone longer{{{133, 100000}, {160, 7}}, {}, {mkdata::pcm16({1, 2})}};
    Bytes bank = mkdata::sample_bank({BankSample{{wide}}, BankSample{{longer}}});
    EXPECT_FALSE(zones_of(bank, 0)[0].valid);
    EXPECT_FALSE(zones_of(bank, 1)[0].valid);
    // A directory offset past the bank gives no header.
    Bytes bad = bank;
    // These two bytes lie in the directory offset of sample 0. The edit goes into a copy and makes
    // the offset far larger than this tiny bank.
    bad[20] = 0xF0;
    bad[21] = 0xFF;
    EXPECT_EQ(VESK_samplebankheader(bad.data(), 0), nullptr);
}

class Banks : public Engine {
  protected:
    void SetUp() override {
        Engine::SetUp();
        g_reports.clear();
        ASSERT_EQ(start([](VeskConfig& c) { c.set.samplebankslots = 3; }), 0);
        VESK_adddatahandler(record_data);
    }
};

// Both banks carry the same two texts, so the expected lists fix the order inside a zone (last
// written, first reported) but not which bank is released first.
TEST_F(Banks, RegistrationReportsUserDataLastFirstAndReleaseOfAll) {
    BankZone z{{{133, 1}, {160, 7}}, {{20, text("a")}, {20, text("b")}}, {mkdata::pcm16({1})}};
    Bytes b1 = mkdata::sample_bank({BankSample{{z}}});
    Bytes b2 = mkdata::sample_bank({BankSample{}, BankSample{{z}}});
    int s1 = -1, s2 = -1;
    EXPECT_EQ(VESK_registersamplebank(&s1, b1.data()), 8);
    EXPECT_EQ(VESK_registersamplebank(&s2, b2.data()), 8);
    EXPECT_EQ(s1, 0);
    EXPECT_EQ(s2, 1);
    EXPECT_EQ(VESK_samplebanksize(s1), int(b1.size()));
    using R = std::vector<std::pair<int, std::string>>;
    EXPECT_EQ(g_reports, (R{{0, "b"}, {0, "a"}, {0, "b"}, {0, "a"}}));
    g_reports.clear();
    EXPECT_EQ(VESK_releasesamplebank(2), -8); // empty
    // Slot -1 stands for all slots. It returns 0, and afterwards slot 0 is as empty as one never
    // used.
    EXPECT_EQ(VESK_releasesamplebank(-1), 0);
    EXPECT_EQ(g_reports, (R{{2, "b"}, {2, "a"}, {2, "b"}, {2, "a"}}));
    EXPECT_EQ(VESK_samplebank(0), nullptr);
    EXPECT_EQ(VESK_releasesamplebank(0), -8);
}

TEST_F(Banks, AFullTableGivesMinus9BeforeStoring) {
    Bytes b = mkdata::sample_bank({BankSample{}});
    int slot;
    for (int i = 0; i < 3; ++i) ASSERT_EQ(VESK_registersamplebank(&slot, b.data()), 8);
    EXPECT_EQ(VESK_registersamplebank(&slot, b.data()), -9);
    // The caller's slot variable receives the error too, so an index kept there is lost when
    // registration fails.
    EXPECT_EQ(slot, -9);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(VESK_samplebank(i), b.data());
    // The slots hold b's own address, not a copy, so they are emptied before b is destroyed.
    VESK_releasesamplebank(-1);
}

int g_busy;
// Runs inside VESK_registersamplebank, while slot 0 is only half registered, and keeps the refusal
// for the test to check.
void release_inside(const VeskDataRecord* r) {
    if (r->kind == 0) g_busy = VESK_releasesamplebank(0);
}

TEST_F(Banks, ASlotBeingRegisteredIsBusy) {
    // The user data is essential: without it no record is sent, the handler never runs and g_busy
    // stays 0.
    BankZone z{{{133, 1}, {160, 7}}, {{20, text("x")}}, {mkdata::pcm16({1})}};
    Bytes b = mkdata::sample_bank({BankSample{{z}}});
    VESK_adddatahandler(release_inside);
    int slot;
    EXPECT_EQ(VESK_registersamplebank(&slot, b.data()), 8);
    EXPECT_EQ(g_busy, -18);
    VESK_removedatahandler(release_inside);
    // Moving a bank keeps it registered at its new place.
    std::vector<uint8_t> moved(b.size());
    EXPECT_EQ(VESK_movesamplebank(moved.data(), slot), 0);
    EXPECT_EQ(VESK_samplebank(slot), moved.data());
    EXPECT_EQ(std::memcmp(moved.data(), b.data(), b.size()), 0);
    VESK_releasesamplebank(-1);
}

std::vector<const void*> g_released;
int g_played;
// The chunk pointer is the one given to VESK_submitchunk, so it identifies which chunk was let go.
void on_release(const void* chunk, void*) { g_released.push_back(chunk); }
void on_played(int, int n, void*) { g_played += n; }

TEST_F(Banks, PlatformStreamsQueueAndReleaseOneBehindTheDecoder) {
    g_released.clear();
    g_played = 0;
    std::vector<uint8_t> block(VESK_platformstreamsize(300));
    int ps = VESK_openplatformstream(on_release, on_played, nullptr, block.data(), block.size());
    ASSERT_GE(ps, 0);
    // Each element only lends a distinct address to one chunk. The vector is never resized, so the
    // addresses stay comparable.
    std::vector<int> chunks(300);
    const uint8_t* data[4] = {reinterpret_cast<const uint8_t*>(&chunks[0]), nullptr, nullptr, nullptr};
    int accepted = 0;
    for (int i = 0; i < 300; ++i) {
        data[0] = reinterpret_cast<const uint8_t*>(&chunks[size_t(i)]);
        // Stops at the first refusal, so accepted is the capacity: 299, one less than the 300 the
        // block was sized for.
        if (VESK_submitchunk(ps, 10, data, &chunks[size_t(i)], 0) < 0) break;
        ++accepted;
    }
    EXPECT_EQ(accepted, 299);
    EXPECT_EQ(VESK_submitchunk(ps, 10, data, nullptr, 0), -13);
    EXPECT_EQ(VESK_platformfree(ps), 0);
    EXPECT_EQ(VESK_platformqueued(ps), 2990);
    int n, first;
    EXPECT_EQ(VESK_nextchunk(ps, 0, &n, &first), reinterpret_cast<const uint8_t*>(&chunks[0]));
    EXPECT_EQ(n, 10);
    EXPECT_TRUE(g_released.empty());
    EXPECT_EQ(VESK_nextchunk(ps, 0, &n, &first), reinterpret_cast<const uint8_t*>(&chunks[1]));
    ASSERT_EQ(g_released.size(), 1u); // the first chunk goes when the second is taken
    EXPECT_EQ(g_released[0], &chunks[0]);
    EXPECT_EQ(VESK_nextchunk(ps, 1, &n, &first), nullptr); // a mono stream has no channel 1
    VESK_chunkplayed(ps, 0, 10);
    EXPECT_EQ(g_played, 10);
    // Two chunks have been taken but only 10 reported as played, and only those 10 leave the
    // queued count.
    EXPECT_EQ(VESK_platformqueued(ps), 2990 - 10);
    // Takes chunks 2 to 298. Taking chunk i releases chunk i - 1, so chunks 0 to 297 are gone
    // afterwards, 298 in all.
    for (int i = 2; i < 299; ++i) VESK_nextchunk(ps, 0, &n, &first);
    EXPECT_EQ(g_released.size(), 298u);
    // Drained: the last chunk goes on the next ask.
    EXPECT_EQ(VESK_nextchunk(ps, 0, &n, &first), nullptr);
    EXPECT_EQ(g_released.size(), 299u);
    // Asking an empty stream again must not release the last chunk twice.
    EXPECT_EQ(VESK_nextchunk(ps, 0, &n, &first), nullptr);
    EXPECT_EQ(g_released.size(), 299u);
    VESK_closeplatformstream(ps);
}

} // namespace

}  // namespace samplebank_test
