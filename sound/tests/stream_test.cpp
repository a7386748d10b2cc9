// The chunk-stream reader over memory and file sources, on real files
// through the file system's asynchronous operations.
#include "platform/fs/fs.h"
#include "sound/stream/stream.h"

#include "sys/tests/file_fixture.h"
#include "tools/mkdata/lib/sound.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace {

using filetest::aborts;
using mkdata::Bytes;

constexpr uint32_t SCHl = STREAM_tag("SCHl");
constexpr uint32_t SCDl = STREAM_tag("SCDl");
constexpr uint32_t SCEl = STREAM_tag("SCEl");
constexpr uint32_t JUNK = STREAM_tag("JUNK");

// A chunk whose body is size - 8 bytes counting up from seed.
Bytes chunk(const char* tag, size_t size, uint8_t seed = 0) {
    // The size counts the 8 header bytes, so it must be at least 8: a smaller one would wrap the
    // unsigned subtraction. Body bytes wrap after 255.
    Bytes body(size - 8);
    for (size_t i = 0; i < body.size(); ++i) body[i] = uint8_t(seed + i);
    return mkdata::snd_chunk(tag, body);
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

class Stream : public filetest::FileSysTest {
  protected:
    // The stream lives inside this memory, so it must not be resized or refilled while s is in
    // use.
    std::vector<uint8_t> buffer;
    STREAM* s = nullptr;
    SYS_ABORTHOOK was = nullptr; // the hook the tests after these find again

    void SetUp() override {
        FileSysTest::SetUp();
        was = STREAM_printhook;
        STREAM_printhook = filetest::record_abort;
    }
    void TearDown() override {
        // The stream goes first, while the recording hook and the file system are still there for
        // a read in flight or a late message.
        if (s) STREAM_destroy(s);
        STREAM_printhook = was;
        FileSysTest::TearDown();
    }
    // Allots the header space for the given counts plus room for the ring. A second call in one
    // test refills the buffer, so the earlier stream must be destroyed before it.
    STREAM* make(int room = STREAM_MINROOM, int requests = 4, int filters = 2, int taps = 2) {
        buffer.assign(size_t(STREAM_headersize(requests, filters, taps) + room), 0);
        s = STREAM_create(requests, filters, taps, buffer.data(), int(buffer.size()));
        return s;
    }
    // Waits (bounded) until the stream is no longer reading.
    bool settle() {
        // Gives up after 5000 sleeps of a millisecond, at least 5 seconds. A stalled stream counts
        // as settled too, so true does not mean that its requests are finished.
        for (int i = 0; i < 5000; ++i) {
            if (STREAM_state(s) != STREAM_READING) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // Takes every chunk of a tap: tag, size, body checksum; released at once.
    std::vector<std::pair<uint32_t, uint32_t>> drain(STREAM* tap, bool release = true) {
        // Tag and size are read before the release, since the chunk's space may be reused after
        // it. Chunks are taken from the tap but released to the stream that owns the ring. With
        // release false they stay held and keep occupying space.
        std::vector<std::pair<uint32_t, uint32_t>> got;
        while (uint8_t* c = STREAM_get(tap)) {
            got.emplace_back(STREAM_chunktag(c), STREAM_chunksize(c));
            if (release) STREAM_release(s, c);
        }
        return got;
    }
};

TEST_F(Stream, FiltersRouteHeadersToTheirTapAndTheEndTagEndsTheRequest) {
    ASSERT_NE(make(), nullptr);
    // Filter 1 compares the whole tag and sends headers to tap 2. Chunks it does not match fall
    // through to tap 1, which is the stream handle itself.
    STREAM_setfilter(s, 1, 0xFFFFFFFF, SCHl, 2);
    Bytes data = cat({chunk("SCHl", 24), chunk("SCDl", 100), chunk("JUNK", 16), chunk("SCEl", 8), chunk("SCDl", 40)});
    uint32_t id = STREAM_queuemem(s, data.data(), uint32_t(data.size()), SCEl);
    EXPECT_NE(id, 0u);
    // A memory source that fits the ring is copied within the queue call, so there is nothing to
    // wait for.
    EXPECT_EQ(STREAM_state(s), STREAM_IDLE);
    STREAM* tap2 = STREAM_taphandle(s, 2);
    EXPECT_EQ(drain(tap2), (std::vector<std::pair<uint32_t, uint32_t>>{{SCHl, 24}}));
    // The chunk after the end tag is dropped.
    EXPECT_EQ(drain(s), (std::vector<std::pair<uint32_t, uint32_t>>{{SCDl, 100}, {JUNK, 16}, {SCEl, 8}}));
    EXPECT_TRUE(STREAM_isendofstream(s));
    // The low byte of a request id is its place in the request table, and the bits above it are a
    // serial number.
    EXPECT_EQ(STREAM_gettable(s)[id & 0xFF].state, STREAMREQ_DONE);
    EXPECT_TRUE(aborts().empty());
}

TEST_F(Stream, DiscardTapsDropSilentlyOrWithTheAbortMessage) {
    // Three filters are needed for two rules, because the last filter has to stay null.
    ASSERT_NE(make(24576, 4, 3, 1), nullptr);
    // Tap -1 drops a chunk without a word and tap -2 drops it with a message, so just the SCHl
    // chunk is reported below.
    STREAM_setfilter(s, 1, 0xFFFFFFFF, JUNK, -1);
    STREAM_setfilter(s, 2, 0xFFFFFFFF, SCHl, -2);
    Bytes data = cat({chunk("JUNK", 16), chunk("SCHl", 16), chunk("SCDl", 20), chunk("SCEl", 8)});
    STREAM_queuemem(s, data.data(), uint32_t(data.size()), SCEl);
    EXPECT_EQ(drain(s), (std::vector<std::pair<uint32_t, uint32_t>>{{SCDl, 20}, {SCEl, 8}}));
    EXPECT_EQ(aborts(), std::vector<std::string>{"STREAM - chunk received at abort tap\n"});
}

TEST_F(Stream, BadSizesEndTheRequestAndTheNextStartsAtItsOwnSource) {
    ASSERT_NE(make(), nullptr);
    // The first chunk is 12 bytes and a size sits at bytes 4 to 7 of its chunk, low byte first.
    // Byte 12 + 7 therefore makes the second size far larger than the source.
    Bytes garbage = cat({chunk("SCDl", 12), chunk("SCDl", 12)});
    garbage[12 + 7] = 0x80; // top byte of the second size
    // A size of 3 is smaller than the chunk's own 8-byte header. The sound chunk behind it must
    // not be delivered, since its start can no longer be trusted.
    Bytes tiny = cat({chunk("SCDl", 16), Bytes{'S', 'C', 'D', 'l', 3, 0, 0, 0}, chunk("SCDl", 16)});
    Bytes good = cat({chunk("JUNK", 12), chunk("SCEl", 8)});
    STREAM_queuemem(s, garbage.data(), uint32_t(garbage.size()), SCEl);
    STREAM_queuemem(s, tiny.data(), uint32_t(tiny.size()), SCEl);
    STREAM_queuemem(s, good.data(), uint32_t(good.size()), SCEl);
    // Each bad size became an end-tag chunk of 8 bytes.
    EXPECT_EQ(drain(s), (std::vector<std::pair<uint32_t, uint32_t>>{
                            {SCDl, 12}, {SCEl, 8}, {SCDl, 16}, {SCEl, 8}, {JUNK, 12}, {SCEl, 8}}));
    EXPECT_EQ(aborts(), std::vector<std::string>{"STREAM - invalid chunk size\n"});
}

TEST_F(Stream, MemoryOfSizeZeroRunsToTheEndTagOrAMalformedChunk) {
    ASSERT_NE(make(), nullptr);
    Bytes a = cat({chunk("SCDl", 20), chunk("SCEl", 8), chunk("SCDl", 20)});
    Bytes b = cat({chunk("SCDl", 20), Bytes{'S', 'C', 'D', 'l', 0, 0, 0, 0}});
    // Size 0 means that the length is unknown, not that the source is empty. The reader then
    // depends on the end tag or a malformed chunk to stop, so such memory must contain one of
    // them.
    STREAM_queuemem(s, a.data(), 0, SCEl);
    STREAM_queuemem(s, b.data(), 0, SCEl);
    EXPECT_EQ(drain(s), (std::vector<std::pair<uint32_t, uint32_t>>{{SCDl, 20}, {SCEl, 8}, {SCDl, 20}, {SCEl, 8}}));
}

TEST_F(Stream, WrapsCopyThePartChunkAndEveryByteArrivesInOrder) {
    ASSERT_NE(make(), nullptr);
    int room = STREAM_buffersize(s);
    // Odd sizes, so chunks straddle the 8 KB reads and the ring's end.
    std::vector<Bytes> parts;
    // Sizes run from 1000 to 4003 bytes and the bodies start at different values, so a chunk
    // delivered out of order or joined wrongly at the wrap fails the comparison.
    for (int i = 0; i < 40; ++i) parts.push_back(chunk(i % 2 ? "SCDl" : "JUNK", size_t(1000 + 77 * i), uint8_t(i)));
    parts.push_back(chunk("SCEl", 8));
    Bytes data;
    for (auto& p : parts) data.insert(data.end(), p.begin(), p.end());
    // The data, 100068 bytes, must be more than twice the ring, or the wrap and the stall might
    // not be exercised.
    ASSERT_GT(data.size(), size_t(2 * room));
    STREAM_queuemem(s, data.data(), uint32_t(data.size()), SCEl);
    size_t next = 0;
    bool stalled_once = false;
    for (int guard = 0; guard < 1000 && next < parts.size(); ++guard) {
        // The state is looked at before a chunk is taken, because a release can restart the copy
        // and end the stall.
        if (STREAM_state(s) == STREAM_STALLED) stalled_once = true;
        uint8_t* c = STREAM_get(s);
        // For a memory source the release in the previous pass refills the ring before it returns,
        // so a null here is a lost chunk and not a matter of waiting.
        ASSERT_NE(c, nullptr) << "chunk " << next;
        ASSERT_EQ(STREAM_chunksize(c), parts[next].size());
        ASSERT_EQ(std::memcmp(c + 8, parts[next].data() + 8, parts[next].size() - 8), 0) << "chunk " << next;
        STREAM_release(s, c);
        ++next;
    }
    EXPECT_EQ(next, parts.size());
    EXPECT_TRUE(stalled_once);
    EXPECT_TRUE(STREAM_isendofstream(s));
}

TEST_F(Stream, OutOfOrderReleaseFreesSpaceOnlyWithTheOldest) {
    ASSERT_NE(make(), nullptr);
    Bytes data;
    for (int i = 0; i < 12; ++i) {
        Bytes c = chunk("SCDl", 4000, uint8_t(i));
        data.insert(data.end(), c.begin(), c.end());
    }
    Bytes end = chunk("SCEl", 8);
    data.insert(data.end(), end.begin(), end.end());
    STREAM_queuemem(s, data.data(), uint32_t(data.size()), SCEl);
    // Twelve chunks of 4000 bytes are more than the ring holds, so the copy stops partway with the
    // request unfinished.
    EXPECT_EQ(STREAM_state(s), STREAM_STALLED);
    std::vector<uint8_t*> held;
    while (uint8_t* c = STREAM_get(s)) held.push_back(c);
    // With fewer than three chunks held, releasing them out of order would prove little.
    ASSERT_GE(held.size(), 3u);
    int before = int(held.size());
    // Releasing all but the oldest gives back nothing usable yet...
    for (size_t i = 1; i < held.size(); ++i) STREAM_release(s, held[i]);
    EXPECT_EQ(STREAM_get(s), nullptr);
    // ...the oldest frees the whole run.
    STREAM_release(s, held[0]);
    int more = 0;
    while (uint8_t* c = STREAM_get(s)) {
        ++more;
        STREAM_release(s, c);
    }
    // The twelve data chunks and the end chunk arrive once, whether they came before or after the
    // stall.
    EXPECT_EQ(before + more, 13);
    EXPECT_TRUE(STREAM_isendofstream(s));
}

TEST_F(Stream, GreedyFlagFollowsTheBytesHeld) {
    ASSERT_NE(make(), nullptr);
    Bytes data = cat({chunk("SCDl", 1000), chunk("SCDl", 1000), chunk("SCEl", 8)});
    // The flag is set while the bytes held are below the level.
    STREAM_setgreedylevel(s, 1500); // nothing held: below the level
    EXPECT_EQ(STREAM_greedy(s), 1);
    STREAM_queuemem(s, data.data(), uint32_t(data.size()), SCEl);
    // 1000 + 1000 + 8: headers count as held, and so do chunks that nobody has taken yet.
    EXPECT_EQ(STREAM_bytesheld(s), 2008);
    EXPECT_EQ(STREAM_greedy(s), 0); // reached the level from below
    uint8_t* c = STREAM_get(s);
    STREAM_release(s, c);
    // Taking a chunk does not lower the count, releasing it does: 2008 - 1000 leaves 1008, below
    // 1500.
    EXPECT_EQ(STREAM_greedy(s), 1); // fell below it
    STREAM_setgreedylevel(s, 0);
    // With level 0 no amount held can be below the level, so the flag stays off.
    EXPECT_EQ(STREAM_greedy(s), 0);
    drain(s);
}

TEST_F(Stream, CancellingTakesExactlyTheRequestsChunks) {
    // The three requests come to 664 bytes, so they fit the ring together and request b is already
    // on both taps when it is cancelled.
    ASSERT_NE(make(24576, 4, 2, 2), nullptr);
    STREAM_setfilter(s, 1, 0xFFFFFFFF, SCHl, 2);
    Bytes a = cat({chunk("SCHl", 16), chunk("SCDl", 100), chunk("SCEl", 8)});
    Bytes b = cat({chunk("SCHl", 24), chunk("SCDl", 200), chunk("SCEl", 8)});
    Bytes c = cat({chunk("SCDl", 300), chunk("SCEl", 8)});
    uint32_t ia = STREAM_queuemem(s, a.data(), uint32_t(a.size()), SCEl);
    uint32_t ib = STREAM_queuemem(s, b.data(), uint32_t(b.size()), SCEl);
    ASSERT_NE(ia, 0u);
    STREAM_cancelrequest(s, ib);
    STREAM_cancelrequest(s, ib); // already cancelled: nothing
    // Adding 256 keeps the table place in the low byte and raises the serial by one. The id must
    // match in both parts, or an old id could cancel a newer request in the same place.
    STREAM_cancelrequest(s, ib + 256); // stale serial: nothing
    uint32_t ic = STREAM_queuemem(s, c.data(), uint32_t(c.size()), SCEl);
    ASSERT_NE(ic, 0u);
    // The cancelled header of 24 bytes is gone from tap 2 while the one from request a stays, so
    // cancelling reaches into every tap the request fed.
    EXPECT_EQ(drain(STREAM_taphandle(s, 2)), (std::vector<std::pair<uint32_t, uint32_t>>{{SCHl, 16}}));
    EXPECT_EQ(drain(s), (std::vector<std::pair<uint32_t, uint32_t>>{{SCDl, 100}, {SCEl, 8}, {SCDl, 300}, {SCEl, 8}}));
    // The bytes of the cancelled chunks were given back as well. If they were not, this count
    // would stay above 0.
    EXPECT_EQ(STREAM_bytesheld(s), 0);
}

TEST_F(Stream, KillEmptiesTheTapsAndAStalledStreamGoesIdle) {
    ASSERT_NE(make(), nullptr);
    Bytes data;
    for (int i = 0; i < 10; ++i) {
        Bytes c = chunk("SCDl", 5000);
        data.insert(data.end(), c.begin(), c.end());
    }
    Bytes queued = cat({chunk("SCDl", 40), chunk("SCEl", 8)});
    STREAM_queuemem(s, data.data(), uint32_t(data.size()), SCEl);
    // This request waits behind the stalled one, and the kill must drop it too.
    STREAM_queuemem(s, queued.data(), uint32_t(queued.size()), SCEl);
    EXPECT_EQ(STREAM_state(s), STREAM_STALLED);
    uint8_t* out = STREAM_get(s); // a consumer still holds one
    // The kill takes back chunks in a consumer's hands as well, so out must not be read after
    // this.
    STREAM_kill(s);
    EXPECT_EQ(STREAM_state(s), STREAM_IDLE);
    EXPECT_EQ(STREAM_bytesheld(s), 0);
    EXPECT_EQ(STREAM_get(s), nullptr);
    STREAM_release(s, out);
    // A late release after a kill is reported and changes nothing, as the next request shows by
    // running normally.
    EXPECT_EQ(aborts(), std::vector<std::string>{"STREAM_release - chunk has already been released\n"});
    // The stream takes new work afterwards.
    Bytes again = cat({chunk("SCDl", 60), chunk("SCEl", 8)});
    STREAM_queuemem(s, again.data(), uint32_t(again.size()), SCEl);
    EXPECT_EQ(drain(s), (std::vector<std::pair<uint32_t, uint32_t>>{{SCDl, 60}, {SCEl, 8}}));
}

TEST_F(Stream, AChunkTheRingCanNeverHoldEndsItsRequest) {
    ASSERT_NE(make(), nullptr);
    Bytes data = cat({chunk("SCDl", 40000), chunk("SCEl", 8)});
    Bytes next = cat({chunk("JUNK", 40), chunk("SCEl", 8)});
    STREAM_queuemem(s, data.data(), uint32_t(data.size()), SCEl);
    STREAM_queuemem(s, next.data(), uint32_t(next.size()), SCEl);
    // Unlike a bad size, a chunk too large for the ring leaves no end chunk in its place, so a
    // consumer that waits for the end tag gets none for this request. The next request is
    // delivered whole.
    EXPECT_EQ(drain(s), (std::vector<std::pair<uint32_t, uint32_t>>{{JUNK, 40}, {SCEl, 8}}));
    EXPECT_EQ(aborts(), std::vector<std::string>{"STREAM - chunk too large for stream buffer\n"});
    EXPECT_EQ(STREAM_state(s), STREAM_IDLE);
}

TEST_F(Stream, FilesReadInTheBackgroundAndShortReadsEndRequests) {
    // The end tag stops a read from offset 0 before the last 500 bytes, so that chunk can only
    // arrive through the second request, which starts at 9528 - 500 = 9028.
    Bytes a = cat({chunk("SCHl", 20), chunk("SCDl", 9000, 3), chunk("SCEl", 8), chunk("SCDl", 500)});
    Bytes b = cat({chunk("SCDl", 300, 9), chunk("JUNK", 30)}); // no end tag
    put("music/a.asf", a);
    // This file ends exactly between two chunks, so its request ends without a message although no
    // end tag was found.
    put("b.asf", b);
    ASSERT_NE(make(), nullptr);
    STREAM_queuefile(s, "music/a.asf", 0, SCEl);
    STREAM_queuefile(s, "music/a.asf", uint32_t(a.size() - 500), SCEl); // the same file again, from an offset
    STREAM_queuefile(s, "b.asf", 0, SCEl);
    // A file that cannot be opened adds no chunk at all, not even an end tag, and the stream must
    // still come to rest.
    STREAM_queuefile(s, "missing.asf", 0, SCEl);
    ASSERT_TRUE(settle());
    auto got = drain(s, false);
    EXPECT_EQ(got, (std::vector<std::pair<uint32_t, uint32_t>>{
                       {SCHl, 20}, {SCDl, 9000}, {SCEl, 8}, {SCDl, 500}, {SCDl, 300}, {JUNK, 30}}));
    std::string missing;
    // The message carries the native path, so the expected text is built from it and not from the
    // name passed in.
    ASSERT_TRUE(plat::native_path("missing.asf", &missing));
    EXPECT_EQ(aborts(), std::vector<std::string>{"STREAM - unable to open file '" + missing + "'\n"});
    // Asked for again, it is not named again.
    STREAM_queuefile(s, "missing.asf", 0, SCEl);
    ASSERT_TRUE(settle());
    drain(s, false);
    EXPECT_EQ(aborts().size(), 1u);
}

// A stream file cut or garbled is named once, by its path, and its request
// still ends there; a file that ends between chunks without the end tag is
// whole (checked silent above).
TEST_F(Stream, DamagedFilesAreNamedOnceAndTheirRequestsEnd) {
    // The header takes 20 bytes, so the data chunk starts at byte 20 and its size is at bytes 24
    // to 27. The cases below damage that field, or cut the file at 4000, inside the 9000-byte
    // body.
    const Bytes whole = cat({chunk("SCHl", 20), chunk("SCDl", 9000, 3), chunk("SCEl", 8)});
    Bytes garbled = whole;
    garbled[20 + 7] = 0x5A; // the data chunk's size: top byte set
    Bytes tiny = whole;
    // All four bytes are set, since 9000 also fills the second one: changing the first alone would
    // not make the size 3.
    tiny[20 + 4] = 3, tiny[20 + 5] = tiny[20 + 6] = tiny[20 + 7] = 0;
    const struct {
        const char* name;
        Bytes bytes;
        uint32_t offset;
        const char* what;
    } cases[] = {
        {"garbled.ast", garbled, 0, "is damaged: a chunk with a bad tag or size"},
        {"tiny.ast", tiny, 0, "is damaged: a chunk with a bad tag or size"},
        {"cut.ast", Bytes(whole.begin(), whole.begin() + 4000), 0, "is cut short: it ends inside a chunk"},
        {"short.big", whole, uint32_t(whole.size() + 100), "is cut short: nothing at the offset asked for"},
    };
    // The cases share one stream, so a damaged file must not keep the requests after it from
    // running.
    ASSERT_NE(make(), nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put(c.name, c.bytes);
        // The recorded messages pile up across the cases, so the comparison starts at the count
        // taken here.
        const size_t before = aborts().size();
        for (int twice = 0; twice < 2; ++twice) {
            const uint32_t id = STREAM_queuefile(s, c.name, c.offset, SCEl);
            ASSERT_NE(id, 0u);
            ASSERT_TRUE(settle());
            // Chunks that came before the damage are released, so the next request has the whole
            // ring.
            drain(s);
            EXPECT_NE(STREAM_state(s), STREAM_READING);
        }
        std::string native;
        ASSERT_TRUE(plat::native_path(c.name, &native));
        // The copy makes both iterators below come from the same vector.
        const std::vector<std::string> all = aborts();
        EXPECT_EQ(std::vector<std::string>(all.begin() + long(before), all.end()),
                  std::vector<std::string>{"STREAM - file '" + native + "' " + c.what + "\n"});
    }
}

// A stream that stops reading, idle at its request's end or stalled on a
// full ring, moves the read-end count and wakes a thread waiting for it.
TEST_F(Stream, StoppingReadingWakesAWaiter) {
    // 3028 bytes fit the ring and end with the end tag, so this stream goes idle. The 64000 bytes
    // of the other file do not fit and nobody takes chunks, so that one stalls.
    Bytes small = cat({chunk("SCHl", 20), chunk("SCDl", 3000), chunk("SCEl", 8)});
    Bytes big;
    for (int i = 0; i < 16; ++i) {
        Bytes c = chunk("SCDl", 4000);
        big.insert(big.end(), c.begin(), c.end());
    }
    put("small.asf", small);
    put("big.asf", big);
    const struct {
        const char* name;
        int state;
    } cases[] = {{"small.asf", STREAM_IDLE}, {"big.asf", STREAM_STALLED}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(make(), nullptr);
        // Read before the file is queued. Taken later, the count might already have moved, and the
        // check at the end would fail.
        const uint32_t seen = STREAM_readends();
        ASSERT_NE(STREAM_queuefile(s, c.name, 0, SCEl), 0u);
        auto t0 = std::chrono::steady_clock::now();
        // Count, look, wait: the way a caller that must not run on while a
        // stream reads uses it.
        for (;;) {
            // The count has to be taken before the state is looked at. If the read stops between
            // the look and the wait, the count no longer matches and the wait returns at once. In
            // the other order that stop would be missed and the thread would sleep until the time
            // limit.
            const uint32_t count = STREAM_readends();
            if (STREAM_state(s) != STREAM_READING) break;
            STREAM_waitreadend(count, 120000);
        }
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(60)); // woken, not timed out
        EXPECT_EQ(STREAM_state(s), c.state);
        EXPECT_NE(STREAM_readends(), seen);
        STREAM_destroy(s);
        // Cleared so that TearDown does not destroy the stream again.
        s = nullptr;
    }
}

TEST_F(Stream, DestroyWaitsForTheReadInFlight) {
    Bytes big;
    for (int i = 0; i < 64; ++i) {
        Bytes c = chunk("SCDl", 4000);
        big.insert(big.end(), c.begin(), c.end());
    }
    put("big.asf", big);
    for (int round = 0; round < 5; ++round) {
        ASSERT_NE(make(), nullptr);
        STREAM_queuefile(s, "big.asf", 0, SCEl);
        // The 256000 bytes have hardly begun to load here. The next round refills the same buffer,
        // so a read that outlived this call would write into the new stream.
        STREAM_destroy(s);
        // The handle still points into memory the test owns, which makes asking a dead stream
        // permissible here. It gives 0 and one message in each of the five rounds.
        EXPECT_EQ(STREAM_state(s), 0); // handle dead: reported
        s = nullptr;
    }
    auto msgs = aborts();
    ASSERT_EQ(msgs.size(), 5u);
    EXPECT_EQ(msgs[0], "STREAM_state - invalid stream handle\n");
}

TEST_F(Stream, CallerErrorsReportThroughTheAbortHook) {
    std::vector<uint8_t> buf(200000);
    // One byte less than the header and the smallest ring need together.
    EXPECT_EQ(STREAM_create(4, 2, 2, buf.data(), STREAM_headersize(4, 2, 2) + STREAM_MINROOM - 1), nullptr);
    EXPECT_EQ(STREAM_create(1, 2, 2, buf.data(), 100000), nullptr);
    // Request ids keep the table place in one byte, so there is no way to number more than 256
    // requests.
    EXPECT_EQ(STREAM_create(257, 2, 2, buf.data(), int(buf.size())), nullptr);
    EXPECT_EQ(STREAM_create(4, 17, 2, buf.data(), 100000), nullptr);
    EXPECT_EQ(STREAM_create(4, 2, 3, buf.data(), 100000), nullptr);
    ASSERT_NE(make(), nullptr);
    STREAM_setfilter(s, 3, 0, 0, 1);
    // With two filters, number 2 is the last one and has to stay null so that unmatched chunks
    // fall through.
    STREAM_setfilter(s, 2, 1, 1, 1);
    STREAM_setfilter(s, 1, 1, 1, 3);
    EXPECT_EQ(STREAM_taphandle(s, 3), nullptr);
    uint8_t outside[16];
    // The array is not part of the ring. The release must notice that from the address and leave
    // the stream as it was.
    STREAM_release(s, outside);
    STREAM_get(nullptr);
    std::string longname(300, 'a');
    EXPECT_EQ(STREAM_queuefile(s, longname.c_str(), 0, SCEl), 0u);
    Bytes data;
    for (int i = 0; i < 10; ++i) {
        Bytes c = chunk("SCDl", 5000);
        data.insert(data.end(), c.begin(), c.end());
    }
    // 50000 bytes stall the stream, so the next call is refused for its timing alone: its filter,
    // tag and tap numbers are valid.
    STREAM_queuemem(s, data.data(), uint32_t(data.size()), SCEl);
    STREAM_setfilter(s, 1, 1, 1, 1);
    // The messages are compared in call order, so a new bad call above needs its text at the same
    // place in this list.
    EXPECT_EQ(aborts(), (std::vector<std::string>{
                            "STREAM_create - stream buffer too small\n",
                            "STREAM_create - a minimum of two requests is required\n",
                            "STREAM_create - too many requests (257)\n",
                            "STREAM_create - invalid number of filters (17)\n",
                            "STREAM_create - invalid number of taps (3)\n",
                            "STREAM_setfilter - invalid filter number\n",
                            "STREAM_setfilter - last filter must be null\n",
                            "STREAM_setfilter - invalid tap number\n",
                            "STREAM_taphandle - invalid tap number\n",
                            "STREAM_release - chunk does not belong to specified stream\n",
                            "STREAM_get - invalid stream handle\n",
                            "STREAM_queuefile - file name too long\n",
                            "STREAM_setfilter - stream must be idle to set filter\n",
                        }));
    // The stalled request still has data to copy from the local vector, which is gone before
    // TearDown runs. The kill drops the request while the vector still exists.
    STREAM_kill(s);
}

TEST_F(Stream, AFullRequestTableReturnsZero) {
    ASSERT_NE(make(), nullptr);
    Bytes data;
    for (int i = 0; i < 10; ++i) {
        Bytes c = chunk("SCDl", 5000);
        data.insert(data.end(), c.begin(), c.end());
    }
    uint32_t ids[5];
    // The first request stalls on the full ring and the ones behind it cannot start, so no place
    // comes free. The table made here has four places, and the fifth call finds none.
    for (int i = 0; i < 5; ++i) ids[i] = STREAM_queuemem(s, data.data(), uint32_t(data.size()), SCEl);
    EXPECT_NE(ids[3], 0u);
    EXPECT_EQ(ids[4], 0u);
    // Serials are never 0 and grow.
    EXPECT_NE(ids[0] >> 8, 0u);
    // The low byte is shifted out because it holds the table place, which says nothing about age.
    EXPECT_GT(ids[1] >> 8, ids[0] >> 8);
    STREAM_kill(s);
}

} // namespace
