// Stream voices: audio streams read by a STREAM, fed chunk by chunk to a
// platform stream whose voice the mixer plays.
#include "sound/vesk/internal.h"

#include "sound/stream/stream.h"

#include <cstring>

namespace {

// A stream runs SCHl (format and length), SCCl (a count word), SCDl (samples) and SCEl (end). SCEl
// is also the end tag handed to the STREAM with each file or memory request.
constexpr uint32_t TAG_SCHL = STREAM_tag("SCHl");
constexpr uint32_t TAG_SCCL = STREAM_tag("SCCl");
constexpr uint32_t TAG_SCDL = STREAM_tag("SCDl");
constexpr uint32_t TAG_SCEL = STREAM_tag("SCEl");

// One queued request. played, total and submitted count samples: total comes from the header and
// is corrected in end_entry, submitted grows in feed, played grows in on_played. The entry leaves
// the queue when played reaches a total above zero.
struct Entry {
    uint32_t request;
    int32_t key;
    int32_t firstid, lastid;
    int32_t bps;
    int64_t played, total, submitted;
    int32_t datachunks;
    int32_t countword;
    int16_t threshold;
    uint8_t started;
};

// State of one stream voice, placed at the start of the caller's buffer. Entries below reading are
// fully read and are only playing out, entries[reading] is being fed, and those behind it wait, so
// reading stays between 0 and count. The head, entries[0], is the one that samples played are
// counted against.
struct Voice {
    Entry* entries;
    int qlen, count;
    int reading;    // the entry whose chunks the feeder takes
    STREAM* stream;
    int own;
    int ps;         // platform stream slot
    int32_t key;    // platform voice key, -1 none
    uint32_t serial;
    int state;      // 0 idle, 1 playing, 2 format change waiting
    VeskRate rate, waitrate;
    VeskFormat format, waitformat;
    int haveformat;
    VeskVoiceParams params;
    int index;
    int posset;          // the speaker levels apply to new platform voices
    uint8_t gains[16];
    int64_t played;      // samples the platform stream has played since the stop
};

// The index is the voice number and also the low byte of every entry key; null marks a free slot.
Voice* g_voices[32];
int g_open = 0;

// Approximate byte rate, used only to turn buffered bytes into milliseconds for the threshold.
// 16-bit PCM in stereo at 44100 gives 176400. Codec 10 packs 28 samples in 15 bytes, about 0.536 a
// sample, which 136/256 approximates. An unknown codec gives 0.
int bytes_per_second(const VeskRate& r) {
    int n = r.channels, rate = r.rate;
    switch (r.codec) {
    case 4: return rate * n * 51 / 256;
    case 7:
    case 8: return 2 * rate * n;
    case 9: return rate * n;
    case 10: return rate * n * 136 / 256;
    case 14: return 12 * n;
    case 15: return 8 * n;
    default: return 0;
    }
}

Voice* voice_at(int v) { return v >= 0 && v < 32 ? g_voices[v] : nullptr; }

// Chunks accepted by the platform stream stay held in the STREAM until they come back here; feed
// releases only those it did not hand over.
void on_release(const void* chunk, void* arg) {
    auto* sv = static_cast<Voice*>(arg);
    if (chunk && sv->stream) STREAM_release(sv->stream, const_cast<void*>(chunk));
}

// Shares n played samples out over the queue from the head. If the head has 900 of 1000 played and
// n is 300, it takes 100 and leaves the queue, and the next entry gets the other 200.
void on_played(int, int n, void* arg) {
    auto* sv = static_cast<Voice*>(arg);
    if (n > 0) sv->played += n;
    for (int guard = 0; n > 0 && sv->count > 0 && guard < 200; ++guard) {
        Entry& e = sv->entries[0];
        int64_t take = e.total > e.played ? e.total - e.played : 0;
        if (take > n) take = n;
        e.played += take;
        n -= int(take);
        if (e.played >= e.total && e.total > 0) {
            std::memmove(sv->entries, sv->entries + 1, sizeof(Entry) * size_t(sv->count - 1));
            --sv->count;
            // The entries moved down by one, so reading follows to stay on the same entry.
            if (sv->reading > 0) --sv->reading;
        } else {
            // The head still has samples to come, or its header has not been read and total is 0;
            // either way it must stay.
            break;
        }
    }
}

// Replaces the platform voice, using the current rate and format. The gains are not part of
// params, so they have to be set again on each new voice while posset holds.
void start_platform_voice(Voice* sv) {
    if (sv->key >= 0) VESK_stopvoice(sv->key);
    sv->key = VESK_startstreamvoice(sv->ps, &sv->rate, &sv->format, &sv->params);
    if (sv->key < 0) sv->key = -1;
    else if (sv->posset) VESK_setgains(sv->key, sv->gains);
}

// Decides whether the next entry can run on in the present platform voice without a restart.
bool same_format(const VeskRate& a, const VeskRate& b) {
    return a.rate == b.rate && a.channels == b.channels && a.codec == b.codec;
}

// The entry being read has no more data: it plays what it submitted (a
// header may claim more samples than the stream holds), and one that
// submitted nothing, or has played it all, leaves the queue now.
void end_entry(Voice* sv) {
    // With a header of 10000 samples but 9000 submitted, total becomes 9000; otherwise on_played
    // would wait for 1000 samples that do not come and the entry would block the queue.
    Entry& e = sv->entries[sv->reading];
    if (e.total > e.submitted) e.total = e.submitted;
    if (e.played < e.total) {
        ++sv->reading;
        return;
    }
    // reading is left as it is, since the entry behind has just moved into this place.
    std::memmove(&e, &e + 1, sizeof(Entry) * size_t(sv->count - sv->reading - 1));
    --sv->count;
}

// The STREAM has finished reading a request (to its end tag, or ended by a
// disk or data error, or cancelled). Asked before taking a chunk, so that an
// empty tap afterwards means every chunk of it has been taken.
bool request_over(Voice* sv, uint32_t id) {
    int state = STREAM_requeststate(sv->stream, id);
    return state == STREAMREQ_DONE || state == STREAMREQ_CANCELLED || state == STREAMREQ_FREE;
}

// One feeding pass for a voice, run by VESK_streamfeeder under the lock. It finishes a waiting
// format change, then checks the threshold, then moves chunks from the STREAM to the platform
// stream until slots, chunks or entries run out.
void feed(Voice* sv) {
    // A new format waits until the old one has played out.
    if (sv->state == 2) {
        // Starting the new voice earlier would cut off chunks of the old format that are still
        // queued.
        if (VESK_platformqueued(sv->ps) > 0) return;
        sv->rate = sv->waitrate;
        sv->format = sv->waitformat;
        start_platform_voice(sv);
        sv->state = 1;
    }
    if (sv->reading >= sv->count) return;
    Entry& cur = sv->entries[sv->reading];
    // A negative threshold holds the entry back: none of its chunks are taken here.
    if (cur.threshold < 0) return;
    if (cur.threshold > 0) {
        // The buffered amount is what waits in the voice's tap.
        int64_t bytes = sv->stream->bytes;
        if (bytes > 4000000) bytes = 4000000;
        // An entry has its own bps only if an earlier pass ran past the previous end tag into its
        // header; until then the voice's current rate serves. 88200 bytes at 176400 a second are
        // 500 ms, which meets a threshold of 400. With bps 0, ms stays 0 and only a stalled STREAM
        // lets the entry through.
        int bps = cur.bps ? cur.bps : bytes_per_second(sv->rate);
        int64_t ms = bps ? bytes * 1000 / bps : 0;
        if (ms < cur.threshold && STREAM_state(sv->stream) != STREAM_STALLED) return;
        // Cleared once met, so a buffer that runs low later does not hold up the rest of the
        // entry.
        cur.threshold = 0;
    }
    // While playing, the pass is limited to the free platform slots. Before that, ten turns are
    // enough to look for the first header.
    int n = sv->state == 1 ? VESK_platformfree(sv->ps) : 10;
    for (int i = 0; i < n && sv->reading < sv->count; ++i) {
        bool over = request_over(sv, sv->entries[sv->reading].request);
        uint8_t* c = STREAM_get(sv->stream);
        if (!c) {
            // This ends an entry whose request stopped without an SCEl chunk, which would
            // otherwise keep reading from moving on.
            if (over) end_entry(sv);
            break;
        }
        // Looked up again on each turn, because end_entry changes which entry is being read.
        Entry& e = sv->entries[sv->reading];
        uint32_t tag = STREAM_chunktag(c), size = STREAM_chunksize(c);
        if (tag == TAG_SCHL) {
            VeskDataWords w;
            VESK_parseformat(c + 8, size - 8, &sv->waitrate, &sv->waitformat, &w);
            // Reported from last to first, and before the release below, while the chunk's bytes
            // are still held.
            for (int u = sv->waitformat.usercount - 1; u >= 0; --u) {
                VeskDataRecord r{3, sv->waitformat.user[u].data, sv->waitformat.user[u].size, uint32_t(e.key)};
                VESK_reportdata(&r);
            }
            STREAM_release(sv->stream, c);
            e.total = w.length;
            e.bps = bytes_per_second(sv->waitrate);
            // Same format: the running platform voice carries on, and a new one is started only if
            // there is none.
            if (sv->haveformat && same_format(sv->waitrate, sv->rate) && sv->state != 2) {
                if (sv->key < 0) start_platform_voice(sv);
                sv->state = 1;
            } else if (sv->haveformat && sv->key >= 0 && VESK_platformqueued(sv->ps) > 0) {
                // The old format still has chunks queued, so the new one stays in waitrate and
                // waitformat until a later pass finds the queue empty.
                sv->state = 2;
            } else {
                sv->rate = sv->waitrate;
                sv->format = sv->waitformat;
                sv->haveformat = 1;
                start_platform_voice(sv);
                sv->state = 1;
            }
            // The pass ends at a header. In state 2 the chunks that follow are in the waiting
            // format and must not be submitted yet, and n was worked out for the state before the
            // header.
            break;
        } else if (tag == TAG_SCCL) {
            if (size >= 12) std::memcpy(&e.countword, c + 8, 4);
            STREAM_release(sv->stream, c);
        } else if (tag == TAG_SCDL && size >= 12) {
            uint32_t word;
            std::memcpy(&word, c + 8, 4);
            // The top bit is kept out of the count because it serves as the first-chunk mark
            // below.
            uint32_t count = word & 0x7FFFFFFF;
            // data has room for four channels; a channel count outside 1 to 4 is read as one.
            int ch = sv->rate.channels >= 1 && sv->rate.channels <= 4 ? sv->rate.channels : 1;
            const uint8_t* data[4] = {};
            const uint8_t* end = c + size;
            bool ok = count > 0 && size >= 12 + 4u * uint32_t(ch);
            for (int k = 0; ok && k < ch; ++k) {
                uint32_t off;
                std::memcpy(&off, c + 12 + 4 * k, 4);
                // Offsets count from the end of the offset table: in stereo the table ends at byte
                // 20, so offset 0 means c + 20. The sum is 64-bit so that a huge offset cannot
                // wrap round and pass the size test.
                uint64_t at = 12 + 4ull * uint32_t(ch) + off;
                if (at >= size) ok = false;
                else data[k] = c + at;
            }
            if (!ok) {
                // A malformed chunk is dropped before it is counted in submitted, so end_entry
                // later trims total to match.
                STREAM_release(sv->stream, c);
                continue;
            }
            // The first chunk of a codec-15 entry carries 481 samples of
            // decoder delay when it holds whole frames of 1152.
            if (sv->rate.codec == 15 && !e.started && count >= 1152 && count % 1152 == 0) {
                // A first chunk of 2304 becomes 1823. total shrinks by the same 481 so that it
                // stays comparable with submitted and played.
                count -= 481;
                e.total = e.total > 481 ? e.total - 481 : 0;
            }
            e.submitted += count;
            ++e.datachunks;
            // The top bit tells the platform stream that this chunk is the first of its entry.
            uint32_t marked = count | (e.started ? 0 : 0x80000000u);
            int id = VESK_submitchunk(sv->ps, marked, data, c, uint32_t(e.key), end);
            if (id < 0) {
                STREAM_release(sv->stream, c);
                break;
            }
            if (!e.started) e.firstid = id;
            e.lastid = id;
            e.started = 1;
        } else if (tag == TAG_SCEL) {
            STREAM_release(sv->stream, c);
            // reading now stands on the next entry, and the loop goes on with its chunks in the
            // same pass.
            end_entry(sv);
        } else {
            STREAM_release(sv->stream, c);
        }
    }
}

// Lays out the caller's buffer as Voice, entries, platform stream and, unless a STREAM is given,
// the voice's own STREAM in what remains. The buffer must stay in place until the voice is closed.
// Returns the voice number or a negative error.
int open_voice(STREAM* given, const VeskVoiceParams* params, int queue, int slots, void* buffer, size_t size) {
    if (!g_vesk.running) return VESK_ERR_NOTRUNNING;
    if (!buffer || queue < 1 || slots < 2 || size < VESK_streamvoicebytes(queue, slots)) return VESK_ERR_ARGUMENT;
    int max = g_vesk.config.set.streamvoices;
    int v = -1;
    for (int i = 0; i < max && i < 32; ++i)
        if (!g_voices[i]) {
            v = i;
            break;
        }
    if (v < 0) return VESK_ERR_NOSLOT;
    auto* base = static_cast<uint8_t*>(buffer);
    auto* sv = new (base) Voice();
    size_t at = (sizeof(Voice) + 7) & ~size_t(7);
    sv->entries = reinterpret_cast<Entry*>(base + at);
    at += sizeof(Entry) * size_t(queue);
    at = (at + 7) & ~size_t(7);
    size_t psize = VESK_platformstreamsize(slots);
    sv->ps = VESK_openplatformstream(on_release, on_played, sv, base + at, psize);
    if (sv->ps < 0) return sv->ps;
    at += psize;
    sv->qlen = queue;
    // Set explicitly because the zeroed Voice would hold key 0, which counts as a live platform
    // voice.
    sv->key = -1;
    sv->index = v;
    sv->params = params ? *params : VeskVoiceParams{};
    if (given) {
        // own stays 0, so stopping does not kill this STREAM and closing does not destroy it.
        sv->stream = given;
    } else {
        sv->own = 1;
        sv->stream = STREAM_create(queue + 2, 1, 1, base + at, int(size - at));
        if (!sv->stream) {
            VESK_closeplatformstream(sv->ps);
            return VESK_ERR_ARGUMENT;
        }
        STREAM_setgreedylevel(sv->stream, STREAM_buffersize(sv->stream) / 3);
    }
    VESK_lock();
    // The voice is entered in the table last, under the lock, so the feeder only meets one that is
    // fully set up.
    g_voices[v] = sv;
    // The first open voice starts the feeder's timer and closing the last one removes it.
    if (g_open++ == 0) VESK_addtimer(VESK_streamfeeder);
    VESK_unlock();
    return v;
}

}  // namespace

size_t VESK_streamvoicebytes(int queue, int slots) {
    // Bytes needed without a STREAM. The extra 8 covers rounding the end of the entries up to a
    // multiple of 8.
    return ((sizeof(Voice) + 7) & ~size_t(7)) + sizeof(Entry) * size_t(queue) + 8 + VESK_platformstreamsize(slots);
}

// Adds only the STREAM's own header, not room for data, which the caller has to add on top as the
// stream pool does.
size_t VESK_streamvoicesize(int queue, int slots) {
    return VESK_streamvoicebytes(queue, slots) + size_t(STREAM_headersize(queue + 2, 1, 1));
}

int VESK_openstreamvoice(const VeskVoiceParams* params, int queue, int slots, void* buffer, size_t size) {
    return open_voice(nullptr, params, queue, slots, buffer, size);
}

int VESK_openstreamvoiceon(STREAMTAP* stream, const VeskVoiceParams* params, int queue, int slots, void* buffer,
                           size_t size) {
    if (!stream) return VESK_ERR_ARGUMENT;
    return open_voice(stream, params, queue, slots, buffer, size);
}

// Empties the queue and forgets the format, so the next header starts a new platform voice.
// params, gains and posset survive and apply to that voice. serial survives too, so keys from
// before the stop do not match new entries.
int VESK_stopstreamvoice(int v) {
    if (!g_vesk.running) return VESK_ERR_NOTRUNNING;
    Voice* sv = voice_at(v);
    if (!sv) return VESK_ERR_NOSUCH;
    VESK_lock();
    if (sv->key >= 0) VESK_stopvoice(sv->key);
    sv->key = -1;
    VESK_stopplatformstream(sv->ps);
    if (sv->own) STREAM_kill(sv->stream);
    sv->count = sv->reading = 0;
    sv->state = 0;
    sv->haveformat = 0;
    sv->rate = sv->waitrate = VeskRate{};
    sv->format = sv->waitformat = VeskFormat{};
    sv->played = 0;
    VESK_unlock();
    return 0;
}

int VESK_closestreamvoice(int v) {
    if (!g_vesk.running) return VESK_ERR_NOTRUNNING;
    Voice* sv = voice_at(v);
    if (!sv) return VESK_ERR_NOSUCH;
    VESK_stopstreamvoice(v);
    VESK_lock();
    // The STREAM is killed under the lock; its read in flight is waited for
    // after leaving it, so the service thread never stalls on a file.
    if (sv->own) STREAM_kill(sv->stream);
    VESK_closeplatformstream(sv->ps);
    g_voices[v] = nullptr;
    if (--g_open == 0) VESK_removetimer(VESK_streamfeeder);
    // Copied under the lock, as the destroy comes after it. By then the voice is out of g_voices
    // and the feeder cannot reach it, but the buffer is in use until STREAM_destroy returns.
    STREAM* own = sv->own ? sv->stream : nullptr;
    VESK_unlock();
    if (own) STREAM_destroy(own);
    return 0;
}

namespace {
// Adds the entry for a request already made; the caller must have checked that count is below
// qlen. A request of 0 means the STREAM refused it, and no entry is used up. The pool's feeder
// gets here with the lock already held, so the lock has to nest.
int32_t queue_entry(Voice* sv, int threshold, uint32_t request) {
    if (!request) return VESK_ERR_DEVICE;
    VESK_lock();
    Entry& e = sv->entries[sv->count++];
    std::memset(&e, 0, sizeof e);
    sv->serial += 256;
    if (int32_t(sv->serial) < 0) sv->serial = 0;
    e.request = request;
    // The low byte is the voice index and the rest is the serial. Voice 3's first entry has serial
    // 0x100 and key 0x203, and key & 0xFF gives 3 again.
    e.key = int32_t(sv->serial | uint32_t(sv->index)) + 0x100;
    e.firstid = e.lastid = -1;
    e.threshold = int16_t(threshold);
    int32_t key = e.key;
    VESK_unlock();
    return key;
}
}  // namespace

int32_t VESK_queuestreamfile(int v, int threshold, const char* name, uint32_t offset) {
    if (!g_vesk.running) return VESK_ERR_NOTRUNNING;
    Voice* sv = voice_at(v);
    if (!sv) return VESK_ERR_NOSUCH;
    // Checked before the STREAM is asked, so that no request is made without an entry to follow
    // it.
    if (sv->count >= sv->qlen) return VESK_ERR_FULL;
    return queue_entry(sv, threshold, STREAM_queuefile(sv->stream, name, offset, TAG_SCEL));
}

int32_t VESK_queuestreammem(int v, int threshold, const void* address, uint32_t size) {
    if (!g_vesk.running) return VESK_ERR_NOTRUNNING;
    Voice* sv = voice_at(v);
    if (!sv) return VESK_ERR_NOSUCH;
    if (sv->count >= sv->qlen) return VESK_ERR_FULL;
    return queue_entry(sv, threshold, STREAM_queuemem(sv->stream, address, size, TAG_SCEL));
}

// The request must belong to this voice's own or given STREAM, since feed asks that STREAM for its
// state.
int32_t VESK_queuestreamrequest(int v, int threshold, uint32_t request) {
    if (!g_vesk.running) return VESK_ERR_NOTRUNNING;
    Voice* sv = voice_at(v);
    if (!sv) return VESK_ERR_NOSUCH;
    if (sv->count >= sv->qlen) return VESK_ERR_FULL;
    return queue_entry(sv, threshold, request);
}

namespace {
// Runs set (voice, platform key or -1) under the lock for an open voice.
template <class F>
int with_voice(int v, F set) {
    if (!g_vesk.running) return VESK_ERR_NOTRUNNING;
    Voice* sv = voice_at(v);
    if (!sv) return VESK_ERR_NOSUCH;
    VESK_lock();
    set(sv);
    VESK_unlock();
    return 0;
}
uint8_t byte127(int x) { return uint8_t(x < 0 ? 0 : x > 127 ? 127 : x); }
uint16_t word16(int x) { return uint16_t(x < 0 ? 0 : x > 65535 ? 65535 : x); }
}  // namespace

// Like the other setters, this stores the limited value in params and passes it on only if a
// platform voice exists; a value set while idle is used when the next one starts.
int VESK_setstreamvolume(int v, int fadems, int volume) {
    return with_voice(v, [&](Voice* sv) {
        sv->params.volume = byte127(volume);
        // The fade time is passed in steps of 10 ms: 250 gives 25, and anything under 10 gives 0.
        if (sv->key >= 0) VESK_fade(sv->key, fadems / 10, sv->params.volume);
    });
}

int VESK_setstreampitch(int v, int pitch) {
    return with_voice(v, [&](Voice* sv) {
        sv->params.pitchmul = word16(pitch);
        if (sv->key >= 0) VESK_setpitchmul(sv->key, sv->params.pitchmul);
    });
}

int VESK_setstreamposition(int v, const int32_t words[4]) {
    if (!words) return VESK_ERR_ARGUMENT;
    return with_voice(v, [&](Voice* sv) {
        // The four words are taken as 16 gain bytes, in memory order.
        std::memcpy(sv->gains, words, sizeof sv->gains);
        sv->posset = 1;
        if (sv->key >= 0) VESK_setgains(sv->key, sv->gains);
    });
}

// Shares params.volume with VESK_setstreamvolume, so the later call wins; this one has no fade.
int VESK_setstreamlevel(int v, int level) {
    return with_voice(v, [&](Voice* sv) {
        sv->params.volume = byte127(level);
        if (sv->key >= 0) VESK_setlevel(sv->key, sv->params.volume);
    });
}

int VESK_setstreamsend(int v, int send) {
    return with_voice(v, [&](Voice* sv) {
        sv->params.send = byte127(send);
        if (sv->key >= 0) VESK_setsend(sv->key, 0, sv->params.send);
    });
}

int VESK_setstreamdirection(int v, int direction, int elevation) {
    return with_voice(v, [&](Voice* sv) {
        sv->params.direction = uint16_t(direction);
        // Elevation is limited to its range, while direction above simply wraps at 16 bits.
        sv->params.elevation = int16_t(elevation < -0x4000 ? -0x4000 : elevation > 0x3FFF ? 0x3FFF : elevation);
        // Direction replaces the explicit gains, which must not be set again on the next platform
        // voice.
        sv->posset = 0;
        if (sv->key >= 0) VESK_setdirection(sv->key, sv->params.direction, sv->params.elevation);
    });
}

int VESK_setstreamspeed(int v, int speed) {
    return with_voice(v, [&](Voice* sv) {
        // Zero or a negative speed selects 4096; larger values are limited to 65535.
        sv->params.speed = speed > 0 ? word16(speed) : 4096;
        if (sv->key >= 0) VESK_setspeed(sv->key, sv->params.speed);
    });
}

int VESK_setstreamfilters(int v, int filtera, int filterb) {
    return with_voice(v, [&](Voice* sv) {
        sv->params.filtera = word16(filtera);
        sv->params.filterb = word16(filterb);
        if (sv->key >= 0) {
            VESK_setfiltera(sv->key, sv->params.filtera);
            VESK_setfilterb(sv->key, sv->params.filterb);
        }
    });
}

int VESK_streamvoiceinfo(int v, VeskStreamInfo* info) {
    if (!info) return VESK_ERR_ARGUMENT;
    return with_voice(v, [&](Voice* sv) {
        info->count = sv->count;
        info->key = sv->count > 0 ? sv->entries[0].key : -1;
        // Before a header has been read the rate is 0, and 22050 keeps the division valid. 66150
        // samples at 44100 give 1500 ms.
        int64_t rate = sv->rate.rate ? sv->rate.rate : 22050;
        info->position = int32_t(sv->played * 1000 / rate);
    });
}

int VESK_streamvoicequeued(int v) {
    Voice* sv = voice_at(v);
    return sv ? VESK_platformqueued(sv->ps) : 0;
}

// This is the platform voice's key, not an entry key from the queue calls, and it can change
// whenever the voice is restarted.
int32_t VESK_streamvoicekey(int v) {
    Voice* sv = voice_at(v);
    return sv ? sv->key : -1;
}

int VESK_streamstatus(int32_t key, VeskStreamStatus* st) {
    if (!st) return VESK_ERR_ARGUMENT;
    std::memset(st, 0, sizeof *st);
    // 3 means the key is not in any queue: played out, stopped or unknown. The call still returns
    // 0 then. A key of -1 gives index 255 and ends up here too.
    st->state = 3;
    Voice* sv = voice_at(key & 0xFF);
    if (!sv) return 0;
    VESK_lock();
    for (int i = 0; i < sv->count; ++i) {
        const Entry& e = sv->entries[i];
        if (e.key != key) continue;
        // The head is measured at the playing rate and later entries at the rate of the last
        // header read.
        const VeskRate& r = i == 0 ? sv->rate : sv->waitrate;
        int64_t rate = r.rate ? r.rate : 22050;
        // 0 means nothing submitted yet, 1 submitted but behind another entry, 2 at the head. With
        // 11025 of 44100 samples played at 44100, position is 250 and remaining 750.
        st->state = !e.started ? 0 : i == 0 ? 2 : 1;
        st->position = int32_t(e.played * 1000 / rate);
        st->remaining = int32_t((e.total - e.played) * 1000 / rate);
        st->submitted = int32_t(e.submitted * 1000 / rate);
        break;
    }
    VESK_unlock();
    return 0;
}

void VESK_closeallstreamvoices() {
    // The pool goes first because it closes its own voices by number; afterwards the loop finds
    // only the others.
    VESK_closestreampool();
    for (int i = 0; i < 32; ++i)
        if (g_voices[i]) VESK_closestreamvoice(i);
}

int VESK_streamsreading() {
    int n = 0;
    for (Voice* sv : g_voices)
        if (sv && sv->stream && STREAM_state(sv->stream) == STREAM_READING) ++n;
    return n;
}

void VESK_streamfeeder() {
    VeskPredicate locked = VESK_globallockpredicate();
    // The whole pass is skipped while the global lock predicate reports true; the queues simply
    // wait for the next timer call.
    if (locked && locked()) return;
    VESK_lock();
    for (Voice* sv : g_voices)
        if (sv && sv->count > 0) feed(sv);
    VESK_unlock();
}
