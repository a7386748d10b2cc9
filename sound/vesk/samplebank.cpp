// Tag-length-value sample headers, the sample-bank table and the platform
// streams through which stream voices hand chunks to the decoders.
#include "sound/vesk/internal.h"

#include <cstring>

namespace {

// The bank's own header and offset table are little-endian, while tag payloads are big-endian and
// go through VESK_readint. Reading byte by byte also puts no alignment demand on the image.
uint32_t rd32le(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t rd16le(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

bool inside(const uint8_t* p, const uint8_t* base, uint32_t size) { return p >= base && p < base + size; }

// Bytes a channel of length frames takes in a codec; at least 1, so the
// data's start lies inside the bank whatever the codec.
uint64_t channel_bytes(int codec, int32_t length) {
    uint64_t n = length > 0 ? uint64_t(length) : 0;
    uint64_t bytes = 1;
    switch (codec) {
    case 7:
    case 8: bytes = n * 2; break;
    case 9: bytes = n; break;
    // Blocks of 28 frames take 15 bytes each and a partial block counts whole: 100 frames need 4
    // blocks, or 60 bytes.
    case 10: bytes = (n + 27) / 28 * 15; break;
    default: break;
    }
    return bytes ? bytes : 1;
}

void report_zone(const VeskZone& z, int kind) {
    // User records are reported last to first. The callers pass kind 0 when a bank is registered
    // and 2 when it is released.
    for (int i = z.usercount - 1; i >= 0; --i) {
        VeskDataRecord r{kind, z.user[i].data, z.user[i].size, 0};
        VESK_reportdata(&r);
    }
}

// Walks every zone of every sample of a bank.
template <class F>
void each_zone(const uint8_t* bank, F fn) {
    uint32_t size = VESK_samplebankbytes(bank);
    if (!size) return;
    int count = rd16le(bank + 6);
    for (int i = 0; i < count; ++i) {
        const uint8_t* h = VESK_samplebankheader(bank, i);
        if (!h) continue;
        // The tag list starts after four bytes of sample header. VESK_parsezone advances cur past
        // each zone, so the next pass continues where the last one stopped.
        const uint8_t* cur = h + 4;
        // Caps a sample at 256 zones, however many separators its list holds.
        for (int guard = 0; guard < 256; ++guard) {
            VeskZone z;
            // Must be set before the call: VESK_parsezone clears the zone but carries this pointer
            // over.
            z.header = h;
            int more = VESK_parsezone(&cur, &z, bank, size);
            // Zones that failed the bounds check are passed on too; fn has to look at z.valid if
            // it cares.
            fn(z);
            if (!more) break;
        }
    }
}

int release_slot(int slot);

}  // namespace

// Reads one entry: a tag byte, a length byte and the payload. Bytes of 252 are padding and 255
// ends the list; the cursor then stays on the 255, so further calls return false as well. The
// bytes 14, 1, 100 give tag 14 with a one-byte payload of 100. The payload points into the input
// and is not copied.
bool VESK_readtag(const uint8_t** cursor, const uint8_t* end, int* tag, const uint8_t** payload, uint32_t* length) {
    const uint8_t* p = *cursor;
    while (p < end && *p == 252) ++p;
    if (p >= end || *p == 255) {
        *cursor = p;
        return false;
    }
    *tag = *p++;
    *payload = p;
    *length = 0;
    // These two are bare markers with no length byte; reading one would swallow the next tag.
    if (*tag == 253 || *tag == 254) {
        *cursor = p;
        return true;
    }
    // A truncated entry moves the cursor to the end, here and below, so that a caller's loop
    // cannot pick up again in the middle of it.
    if (p >= end) {
        *cursor = end;
        return false;
    }
    uint32_t n = *p++;
    // A length byte of 255 announces a four-byte big-endian length, so 254 is the longest payload
    // the short form can express.
    if (n == 255) {
        if (end - p < 4) {
            *cursor = end;
            return false;
        }
        n = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
        p += 4;
    }
    // Compares against the bytes left rather than forming p + n first, which could point beyond
    // the buffer for a large n.
    if (uint64_t(end - p) < n) {
        *cursor = end;
        return false;
    }
    *payload = p;
    *length = n;
    *cursor = p + n;
    return true;
}

// Big-endian and signed, from one to four bytes; an empty payload reads as 0 and bytes after the
// fourth are ignored.
int32_t VESK_readint(const uint8_t* p, uint32_t n) {
    if (n == 0) return 0;
    if (n > 4) n = 4;
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; ++i) v = v << 8 | p[i];
    // Extends the sign of short values: FF 38 becomes FFFFFF38, which is -200. A single byte of
    // 200 reads as -56, but callers that cast to uint8_t get 200 back. Four bytes are left out
    // because shifting a 32-bit value by 32 is undefined.
    if (n < 4 && (p[0] & 0x80)) v |= ~0u << (8 * n);
    return int32_t(v);
}

// Fills z with defaults and then overrides them from the tags up to the next separator. Returns 1
// when tag 254 ended the zone, meaning another follows at the cursor, and 0 at the end of the
// list. A repeated tag overwrites the earlier value, except for tag 20, which appends. Pointers in
// z lead into the bank, so they last only as long as the bank stays at this address.
int VESK_parsezone(const uint8_t** cursor, VeskZone* z, const uint8_t* base, uint32_t banksize) {
    const uint8_t* h = z->header;
    std::memset(z, 0, sizeof *z);
    z->header = h;
    z->maxvel = 127;
    z->maxnote = 127;
    z->rootnote = 60;
    z->voicebyte = -1;
    z->envsegments = 1;
    z->pan = 64;
    z->volume = 127;
    z->initlevel = 127;
    z->zonebyte37 = 1;
    z->channels = 1;
    z->rate = 22050;
    z->loopstart = -1;
    z->loopend = -1;
    z->codec = 10;
    uint16_t kind140 = 0, kind161 = 0;
    const uint8_t* end = base + banksize;
    int tag;
    const uint8_t* pl;
    uint32_t n;
    int more = 0;
    // The offset is signed and counts from the payload's own first byte, not from the bank's
    // start. A target outside the bank becomes null; only its first byte is checked, not its
    // extent.
    auto rel = [&](const uint8_t* payload, uint32_t len) -> const uint8_t* {
        const uint8_t* p = payload + VESK_readint(payload, len);
        return inside(p, base, banksize) ? p : nullptr;
    };
    while (VESK_readtag(cursor, end, &tag, &pl, &n)) {
        if (tag == 254) {
            more = 1;
            break;
        }
        if (tag == 253) continue;
        int32_t v = VESK_readint(pl, n);
        switch (tag) {
        case 1: z->minvel = uint8_t(v); break;
        case 2: z->maxvel = uint8_t(v); break;
        case 3: z->minnote = uint8_t(v); break;
        case 4: z->maxnote = uint8_t(v); break;
        case 6: z->priority = uint8_t(v); break;
        case 7: z->rootnote = uint8_t(v); break;
        case 8: z->voicebyte = int8_t(v); break;
        case 9: z->envsegments = uint8_t(v); break;
        case 10: z->bendrange = int8_t(v); break;
        case 12: z->pan = uint8_t(v); break;
        case 13: z->panspread = uint8_t(v); break;
        case 14: z->volume = uint8_t(v); break;
        case 15: z->volspread = uint8_t(v); break;
        case 16: z->finetune = int16_t(v); break;
        case 17: z->pitchspread = int16_t(v); break;
        case 18: z->volcurve = rel(pl, n); break;
        case 19: z->send = uint8_t(v); break;
        case 20:
            // Only the first four user records are kept; later ones are dropped.
            if (z->usercount < 4) z->user[z->usercount++] = VeskUserData{pl, n};
            break;
        case 23: z->bendcurve = rel(pl, n); break;
        case 25: z->envelope = rel(pl, n); break;
        case 28: z->initlevel = uint8_t(v); break;
        case 29: z->volmod = rel(pl, n); break;
        case 30: z->volmodlength = v; break;
        case 31: z->volmodrandom = v; break;
        case 32: z->pitchmod = rel(pl, n); break;
        case 33: z->pitchmodlength = v; break;
        case 34: z->pitchmoddepth = v; break;
        case 35: z->pitchmodrandom = v != 0; break;
        case 36: z->sharedspread = int16_t(v); break;
        case 37: z->zonebyte37 = uint8_t(v); break;
        case 128: z->zonebyte128 = uint8_t(v); break;
        case 130: z->channels = uint8_t(v); break;
        case 132: z->rate = uint32_t(v); break;
        case 133: z->length = v; break;
        case 134: z->loopstart = v; break;
        case 135: z->loopend = v; break;
        case 136: z->dataoffset[0] = uint32_t(v); break;
        case 137: z->dataoffset[1] = uint32_t(v); break;
        case 148: z->dataoffset[2] = uint32_t(v); break;
        case 149: z->dataoffset[3] = uint32_t(v); break;
        case 138: z->payload = pl; break;
        case 140: kind140 = uint16_t(v); break;
        case 152:
        case 153:
        case 154:
        case 155:
            z->stretch[tag - 152] = pl;
            z->stretchlength[tag - 152] = n;
            break;
        case 156:
        case 157:
        case 158:
        case 159: z->angle[tag - 156] = int16_t(v); break;
        case 160: z->codec = uint8_t(v); break;
        case 161: kind161 = uint16_t(v); break;
        default: break;
        }
    }
    // A non-zero tag 140 wins. Otherwise the bits of tag 161 are rearranged: 0x01, 0x02 and 0x40
    // stay in place and 0x80 moves to 0x20, so 0x81 becomes 0x21.
    if (kind140) z->kind = kind140;
    else
        z->kind = uint16_t((kind161 & 0x01) | (kind161 & 0x02) | (kind161 & 0x80 ? 0x20 : 0) | (kind161 & 0x40));
    // Sample data must lie inside its bank; more than 4 channels is no sample.
    z->valid = z->channels >= 1 && z->channels <= 4 && z->length >= 0;
    // The channel count has to pass first, since it bounds the index into the four offsets. The
    // sum is taken in 64 bits so that a large offset cannot wrap around to a small one.
    for (int c = 0; z->valid && c < z->channels; ++c)
        if (uint64_t(z->dataoffset[c]) + channel_bytes(z->codec, z->length) > banksize) z->valid = 0;
    return more;
}

// Reads a stream's header with the same tags as a bank zone, but keeps nothing that depends on a
// bank's bounds. The outputs are filled even when the channel count is outside 1 to 4 and an error
// is returned.
int VESK_parseformat(const uint8_t* header, uint32_t size, VeskRate* rate, VeskFormat* f, VeskDataWords* w) {
    // Clears f without freeing anything, so stretch blocks from an earlier parse must have been
    // released or handed on before.
    std::memset(f, 0, sizeof *f);
    std::memset(w, 0, sizeof *w);
    *rate = VeskRate{22050, 1, 10};
    f->volume = 127;
    f->pan = 64;
    const uint8_t* p = header;
    const uint8_t* end = header + size;
    if (size >= 4 && p[0] == 'P' && p[1] == 'T') {
        int flags = p[3];
        p += 4;
        // Bit 1 of the flags adds four more bytes before the tag list; the clamp below covers a
        // header too short to hold them.
        if (flags & 2) p += 4;
        if (p > end) p = end;
    }
    uint16_t kind140 = 0, kind161 = 0;
    int16_t offsets[4] = {};
    int tag;
    const uint8_t* pl;
    uint32_t n;
    while (VESK_readtag(&p, end, &tag, &pl, &n)) {
        if (tag == 254) break; // only the first track is read
        if (tag == 253) continue;
        int32_t v = VESK_readint(pl, n);
        switch (tag) {
        case 6: f->priority = uint8_t(v); break;
        case 10: f->bendrange = int8_t(v); break;
        case 12: f->pan = uint8_t(v); break;
        case 14: f->volume = uint8_t(v); break;
        case 16: f->pitch = int16_t(v); break;
        case 19: f->send = uint8_t(v); break;
        case 20:
            if (f->usercount < 4) f->user[f->usercount++] = VeskUserData{pl, n};
            break;
        case 128: f->byte128 = uint8_t(v); break;
        case 130: rate->channels = uint8_t(v); break;
        case 132: rate->rate = uint16_t(v); break;
        case 133: w->length = v; break;
        case 136: w->offset[0] = uint32_t(v); break;
        case 137: w->offset[1] = uint32_t(v); break;
        case 148: w->offset[2] = uint32_t(v); break;
        case 149: w->offset[3] = uint32_t(v); break;
        case 140: kind140 = uint16_t(v); break;
        case 152:
        case 153:
        case 154:
        case 155:
            // These payloads are copied to the engine heap, unlike the bank pointers of
            // VESK_parsezone, so they need a running engine. Freeing the old block first keeps a
            // repeated tag from leaking it.
            if (g_vesk.running && n) {
                int c = tag - 152;
                VESK_heapfree(f->stretch[c]);
                f->stretch[c] = VESK_heapalloc(n);
                if (f->stretch[c]) {
                    std::memcpy(f->stretch[c], pl, n);
                    f->stretchlength[c] = n;
                }
            }
            break;
        case 156:
        case 157:
        case 158:
        case 159: offsets[tag - 156] = int16_t(v); break;
        case 160: rate->codec = uint8_t(v); break;
        case 161: kind161 = uint16_t(v); break;
        default: break;
        }
    }
    f->kind = kind140 ? kind140
                      : uint16_t((kind161 & 0x03) | (kind161 & 0x80 ? 0x20 : 0) | (kind161 & 0x40));
    // A bad channel count falls back to one here so that the angles are still defined; the return
    // value reports it.
    int ch = rate->channels >= 1 && rate->channels <= 4 ? rate->channels : 1;
    const uint16_t* a = VESK_channelangles(ch);
    // Stereo on a two-channel setup keeps the table angles and ignores the offsets from tags 156
    // to 159.
    bool plain = ch == 2 && g_vesk.config.set.channels == 2;
    for (int c = 0; c < 4; ++c) f->angle[c] = int16_t(a[c] + (plain ? 0 : offsets[c]));
    return rate->channels >= 1 && rate->channels <= 4 ? 0 : VESK_ERR_ARGUMENT;
}

const uint16_t* VESK_channelangles(int channels) {
    if (channels < 1) channels = 1;
    if (channels > 4) channels = 4;
    return g_vesk.chanangles[channels - 1];
}

// The size is the sum of the words at bytes 8 and 12. It is 0 for null, for a sum too small to
// hold the 20-byte header and its table (3 entries need 32 bytes), and for one that would not fit
// an int. At least 16 bytes must be readable.
uint32_t VESK_samplebankbytes(const uint8_t* bank) {
    if (!bank) return 0;
    uint64_t size = uint64_t(rd32le(bank + 8)) + rd32le(bank + 12);
    int count = rd16le(bank + 6);
    if (size < 20 + 4 * uint64_t(count) || size > 0x7FFFFFFF) return 0;
    return uint32_t(size);
}

// Each table entry holds an offset counted from that entry's own position: entry 2 lies at byte
// 28, so an offset of 100 leads to byte 128. Zero marks an empty entry.
const uint8_t* VESK_samplebankheader(const uint8_t* bank, int index) {
    uint32_t size = VESK_samplebankbytes(bank);
    if (!size || index < 0 || index >= rd16le(bank + 6)) return nullptr;
    const uint8_t* at = bank + 20 + 4 * index;
    uint32_t off = rd32le(at);
    if (off == 0) return nullptr;
    uint64_t pos = uint64_t(20 + 4 * index) + off;
    if (pos + 4 >= size) return nullptr; // the header's list must start inside
    return bank + pos;
}

int VESK_freesamplebankslot() {
    for (int i = 0; i < g_vesk.nbanks; ++i)
        if (!g_vesk.banks[i].bank) return i;
    return VESK_ERR_NOSLOT;
}

// Returns 0 only for a slot that holds a bank and is not in the middle of registration.
int VESK_checksamplebankslot(int slot) {
    if (slot < 0 || slot >= g_vesk.nbanks || !g_vesk.banks[slot].bank) return VESK_ERR_NOSUCH;
    if (g_vesk.banks[slot].busy) return VESK_ERR_INUSE;
    return 0;
}

// Keeps the caller's pointer without copying the image, so the memory must outlive the
// registration. Success returns 8; the slot number goes out through slot, which receives the error
// code instead when no slot is free.
int VESK_registersamplebank(int* slot, const void* bankv) {
    if (!g_vesk.running) return VESK_ERR_NOTRUNNING;
    auto* bank = static_cast<const uint8_t*>(bankv);
    g_vesk.releasebanks = VESK_releasesamplebank;
    VESK_lock();
    int s = VESK_freesamplebankslot();
    if (slot) *slot = s;
    if (s < 0) {
        VESK_unlock();
        return s;
    }
    g_vesk.banks[s].bank = bank;
    // While the zones are being loaded and reported, this makes release_slot refuse the bank with
    // VESK_ERR_INUSE.
    g_vesk.banks[s].busy = 1;
    each_zone(bank, [bank](const VeskZone& z) {
        VESK_bankbuffersload(&z, bank, VESK_samplebankbytes(bank));
        report_zone(z, 0);
    });
    g_vesk.banks[s].busy = 0;
    VESK_unlock();
    return 8;
}

int VESK_samplebanksize(int slot) {
    if (!g_vesk.running) return VESK_ERR_NOTRUNNING;
    if (slot < 0 || slot >= g_vesk.nbanks || !g_vesk.banks[slot].bank) return VESK_ERR_NOSUCH;
    const uint8_t* b = g_vesk.banks[slot].bank;
    return int(rd32le(b + 8) + rd32le(b + 12));
}

// The image needs no patching because its offsets are relative; only the slot's pointer changes,
// and pointers taken from the bank before still refer to the old place. address needs room for
// VESK_samplebanksize bytes and may overlap the old image.
int VESK_movesamplebank(void* address, int slot) {
    int size = VESK_samplebanksize(slot);
    if (size < 0) return size;
    std::memmove(address, g_vesk.banks[slot].bank, size_t(size));
    g_vesk.banks[slot].bank = static_cast<const uint8_t*>(address);
    return 0;
}

namespace {
int release_slot(int slot) {
    int r = VESK_checksamplebankslot(slot);
    if (r) return r;
    VESK_lock();
    // Voices stop before the buffers are freed and the slot is cleared, because they may still be
    // playing from this bank.
    VESK_stopbankvoices(slot);
    each_zone(g_vesk.banks[slot].bank, [](const VeskZone& z) {
        VESK_bankbuffersfree(&z);
        report_zone(z, 2);
    });
    g_vesk.banks[slot] = VeskSampleBankSlot{};
    VESK_unlock();
    return 0;
}
}  // namespace

int VESK_releasesamplebank(int slot) {
    if (!g_vesk.running) return VESK_ERR_NOTRUNNING;
    if (slot == -1) {
        // Empty and busy slots are skipped, and their codes are not passed on.
        for (int i = 0; i < g_vesk.nbanks; ++i) release_slot(i);
        return 0;
    }
    return release_slot(slot);
}

const uint8_t* VESK_samplebank(int slot) {
    if (slot < 0 || slot >= g_vesk.nbanks) return nullptr;
    return g_vesk.banks[slot].bank;
}

// ---- Platform streams ----

size_t VESK_platformstreamsize(int slots) { return sizeof(VeskPlatformStream) + size_t(slots) * sizeof(VeskStreamSlot); }

// Builds the stream inside the caller's block: the header first, then as many slots as fit. Two is
// the minimum because one slot always stays unqueued. The result is the stream number or an error
// code.
int VESK_openplatformstream(VeskReleaseFn release, VeskPlayedFn played, void* argument, void* block, size_t size) {
    if (!g_vesk.running) return VESK_ERR_NOTRUNNING;
    if (!block || size < VESK_platformstreamsize(2)) return VESK_ERR_ARGUMENT;
    int n = g_vesk.config.set.streamvoices;
    int s = -1;
    for (int i = 0; i < n && i < 32; ++i)
        if (!g_vesk.streams[i]) {
            s = i;
            break;
        }
    if (s < 0) return VESK_ERR_NOSLOT;
    auto* ps = static_cast<VeskPlatformStream*>(block);
    std::memset(ps, 0, sizeof *ps);
    ps->voicekey = -1;
    // The slot count follows from the block's size; a block with 8 slots can queue 7 chunks.
    ps->slots = int32_t((size - sizeof(VeskPlatformStream)) / sizeof(VeskStreamSlot));
    ps->slot = reinterpret_cast<VeskStreamSlot*>(ps + 1);
    std::memset(ps->slot, 0, sizeof(VeskStreamSlot) * size_t(ps->slots));
    ps->release = release;
    ps->played = played;
    ps->argument = argument;
    ps->format = VeskRate{22050, 1, 10};
    g_vesk.streams[s] = ps;
    return s;
}

VeskPlatformStream* VESK_platformstream(int stream) {
    if (stream < 0 || stream >= 32) return nullptr;
    return g_vesk.streams[stream];
}

// Only forgets the stream: the block stays with the caller, queued chunks get no release call, and
// stretch data is freed by VESK_stopplatformstream instead.
void VESK_closeplatformstream(int stream) {
    if (stream >= 0 && stream < 32) g_vesk.streams[stream] = nullptr;
}

void VESK_stopplatformstream(int stream) {
    VeskPlatformStream* ps = VESK_platformstream(stream);
    if (!ps) return;
    ps->voicekey = -1;
    for (int c = 0; c < 4; ++c) {
        VESK_heapfree(ps->stretch[c]);
        ps->stretch[c] = nullptr;
    }
}

// Queues one chunk for all channels of the current format and returns its id. The low 31 bits of
// count are the samples and the top bit is the flag that VESK_nextchunk returns through first.
int VESK_submitchunk(int stream, uint32_t count, const uint8_t* const data[4], const void* chunk, uint32_t key,
                     const uint8_t* end) {
    VeskPlatformStream* ps = VESK_platformstream(stream);
    if (!ps) return VESK_ERR_NOSUCH;
    // One slot is held back because the chunk last handed out has left the count but is still to
    // be released from its slot.
    if (ps->queuedcount[0] >= ps->slots - 1) return VESK_ERR_FULL;
    VeskStreamSlot& sl = ps->slot[ps->writeindex];
    sl.id = ps->nextid++;
    sl.count = count;
    for (int c = 0; c < 4; ++c) sl.data[c] = data ? data[c] : nullptr;
    sl.chunk = chunk;
    sl.end = end;
    sl.key = key;
    int ch = ps->format.channels >= 1 && ps->format.channels <= 4 ? ps->format.channels : 1;
    // Each channel has its own count and read index, since the channels fetch the same chunk at
    // different times.
    for (int c = 0; c < ch; ++c) ++ps->queuedcount[c];
    ps->queued += int32_t(count & 0x7FFFFFFF);
    ps->datapresent = 1;
    ps->writeindex = (ps->writeindex + 1) % ps->slots;
    return int(sl.id);
}

int VESK_platformfree(int stream) {
    VeskPlatformStream* ps = VESK_platformstream(stream);
    return ps ? ps->slots - ps->queuedcount[0] - 1 : 0;
}

// Samples still queued plus those handed out but not yet reported as played, so handing out a
// chunk does not change the total.
int VESK_platformqueued(int stream) {
    VeskPlatformStream* ps = VESK_platformstream(stream);
    return ps ? ps->queued + ps->handedout : 0;
}

namespace {
void release_one(VeskPlatformStream* ps) {
    const VeskStreamSlot& sl = ps->slot[ps->releaseindex];
    if (ps->release) ps->release(sl.chunk, ps->argument);
    ps->releaseindex = (ps->releaseindex + 1) % ps->slots;
}
}  // namespace

// Hands the next chunk to one channel, or returns null when none is queued. A chunk without data
// for this channel returns the address -1, so the caller can tell it from an empty queue and still
// use its sample count.
const uint8_t* VESK_nextchunk(int stream, int channel, int* samples, int* first, const uint8_t** end) {
    VeskPlatformStream* ps = VESK_platformstream(stream);
    if (!ps || channel < 0 || channel > 3) return nullptr;
    if (ps->queuedcount[channel] > 0) {
        int idx = ps->readindex[channel];
        const VeskStreamSlot& sl = ps->slot[idx];
        int n = int(sl.count & 0x7FFFFFFF);
        if (samples) *samples = n;
        if (first) *first = (sl.count >> 31) != 0;
        if (end) *end = sl.end;
        // Only the accounting channel moves the totals and releases chunks, so a chunk shared by
        // several channels is counted once.
        if (channel == ps->accounting) {
            // A chunk is released when its successor is taken: taking chunk 0 releases nothing,
            // taking chunk 1 releases chunk 0.
            if (ps->releaseindex != idx) release_one(ps);
            ps->queued -= n;
            ps->handedout += n;
        }
        ps->readindex[channel] = int16_t((idx + 1) % ps->slots);
        --ps->queuedcount[channel];
        if (channel == ps->accounting && ps->queuedcount[channel] == 0) ps->datapresent = 0;
        return sl.data[channel] ? sl.data[channel] : reinterpret_cast<const uint8_t*>(intptr_t(-1));
    }
    // With the queue drained there is no successor, so the next fetch releases the last chunk.
    // That brings releaseindex level with readindex, and further fetches release nothing.
    if (channel == ps->accounting && !ps->datapresent && ps->releaseindex != ps->readindex[channel]) release_one(ps);
    return nullptr;
}

void VESK_chunkplayed(int stream, int channel, int samples) {
    VeskPlatformStream* ps = VESK_platformstream(stream);
    if (!ps || channel != ps->accounting) return;
    // Lowers the figure VESK_platformqueued returns before the callback runs, so played already
    // sees the new total.
    ps->handedout -= samples;
    if (ps->played) ps->played(stream, samples, ps->argument);
}
