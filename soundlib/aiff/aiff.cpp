// The AIFF/AIFC module. The reader walks the chunks of the form; the writer
// puts COMM, INST, the loop's MARK, one APPL per user-data block and SSND,
// and patches the lengths when the samples are written.
#include "soundlib/aiff/aiff.h"

#include <cstring>
#include <vector>

#include "soundlib/codec/codec.h"
#include "soundlib/error/error.h"
#include "soundlib/samplerep/samplerep.h"
#include "soundlib/single/single.h"
#include "sys/mem/mem.h"

namespace {

// Returns 0, the failure value, so a caller can set the message and leave in one statement.
int fail(const char* message) {
    SONDROI_seterror(message);
    return 0;
}

struct CHUNK {
    char id[4];
    uint32_t length;
    int64_t body; // file position of the body
};

// The length stored in a chunk leaves out the pad byte, so a body of 5 bytes takes 6 in the file.
// The 64-bit argument keeps a length of 0xFFFFFFFF from wrapping to 0.
int64_t even(int64_t n) { return n + (n & 1); }

// False is also the normal end of a walk, when fewer than 8 bytes are left. The length is not
// compared with the file size here; a caller that allocates by it must do so.
bool readchunk(FSTREAM* s, int64_t at, CHUNK* c) {
    uint8_t h[8];
    if (at + 8 > FSTREAM_size(s) || !SONDROI_seek(s, at) || !SONDROI_readall(s, h, 8)) return false;
    std::memcpy(c->id, h, 4);
    c->length = FSTREAM_getbigendian(h + 4, 4);
    c->body = at + 8;
    return true;
}

// The first chunk with the id after the form's header, or false.
bool findchunk(FSTREAM* s, int64_t form, const char* id, CHUNK* c) {
    // The form's header takes 12 bytes: id, length and type. Each step moves on by at least the 8
    // bytes of a chunk header, so the walk ends even over empty chunks.
    for (int64_t at = form + 12; readchunk(s, at, c); at = c->body + even(c->length))
        if (std::memcmp(c->id, id, 4) == 0) return true;
    return false;
}

// Bytes of the chunk body, at most n; the rest of the buffer is zero.
bool readbody(FSTREAM* s, const CHUNK& c, uint8_t* to, int n) {
    if (n > 0) std::memset(to, 0, (size_t)n); // an empty body has no buffer
    // A short body is no failure. The 18-byte COMM of a plain AIFF, read into 22 bytes, leaves
    // zeros where the compression type would be.
    int take = c.length < (uint32_t)n ? (int)c.length : n;
    return SONDROI_seek(s, c.body) && SONDROI_readall(s, to, take);
}

// The position of the marker with the id in a MARK body, or -1.
int64_t markerposition(const uint8_t* mark, int size, int id) {
    if (size < 2) return -1;
    int count = (int)FSTREAM_getbigendian(mark, 2), at = 2;
    // The count comes from the file and may promise more than the body holds, so each turn needs
    // the 7 bytes up to the name's length byte. An 8-character name gives name = 9 and a step of 6
    // + 9 + 1 = 16.
    for (int i = 0; i < count && at + 7 <= size; i++) {
        int mid = (int)FSTREAM_getbigendian(mark + at, 2);
        int64_t position = FSTREAM_getbigendian(mark + at + 2, 4);
        int name = 1 + mark[at + 6];
        if (mid == id) return position;
        at += 6 + name + (name & 1);
    }
    return -1;
}

// Bytes a frame takes, scaled by 2 (DVI mono packs two frames a byte).
int64_t halfbytesperframe(int samplerep, int channels) {
    // Doubling keeps the half byte of a mono DVI frame a whole number; 16-bit stereo gives 8. The
    // 0 for other representations must be tested before dividing.
    switch (samplerep) {
    case SONDRO_S16B_INT: return 4 * channels;
    case SONDRO_S8_INT: return 2 * channels;
    case SONDRO_DVI_INT: return channels == 1 ? 1 : 2;
    default: return 0;
    }
}

} // namespace

void SONDROI_putextended(uint8_t* b, uint32_t rate) {
    std::memset(b, 0, 10);
    if (!rate) return;
    // The rate is not zero here, so the search for its highest set bit ends. For 44100 top is 15,
    // the exponent field 16398 and the mantissa 44100 << 16 = 0xAC440000; the last four bytes stay
    // zero.
    int top = 31;
    while (!(rate >> top)) top--;
    FSTREAM_putbigendian(b, (uint32_t)(16383 + top), 2);
    FSTREAM_putbigendian(b + 2, rate << (31 - top), 4);
}

uint32_t SONDROI_getextended(const uint8_t* b) {
    // The sign bit is read as part of the exponent, so a negative value lands above 31 and gives
    // 0. Any fraction is shifted out: 0xAC440000 with exponent 15 gives 44100.
    const int exponent = (int)FSTREAM_getbigendian(b, 2) - 16383;
    const uint32_t mantissa = FSTREAM_getbigendian(b + 2, 4);
    if (exponent < 0 || exponent > 31) return 0;
    return mantissa >> (31 - exponent);
}

SABOUT* SONDROI_aiffabout() {
    static const uint8_t reps[] = {SONDRO_S16B_INT, SONDRO_S8_INT, SONDRO_DVI_INT};
    return SONDROI_singleabout({"aiff", "Apple AIFF/AIFC", 1, 2, 0x00422003, reps, 3, reps, 3});
}

int SONDROI_aiffidentify(FSTREAM* s) {
    uint8_t h[12];
    if (FSTREAM_size(s) <= 49 || !SONDROI_seek(s, 0) || !SONDROI_readall(s, h, 12)) return 0;
    if (std::memcmp(h, "FORM", 4) != 0) return 0;
    if (std::memcmp(h + 8, "AIFF", 4) == 0) return 100;
    if (std::memcmp(h + 8, "AIFC", 4) != 0) return 0;
    CHUNK c;
    uint8_t comm[22];
    // An AIFC form is accepted only when its COMM reaches through the compression type in bytes 18
    // to 21.
    if (!findchunk(s, 0, "COMM", &c) || c.length < 22 || !readbody(s, c, comm, 22)) return 0;
    return std::memcmp(comm + 18, "ADP4", 4) == 0 || std::memcmp(comm + 18, "NONE", 4) == 0 ? 100 : 0;
}

int SONDROI_aiffinfoat(FSTREAM* s, int64_t form, SINFO** out) {
    *out = nullptr;
    uint8_t h[12];
    if (!SONDROI_seek(s, form) || !SONDROI_readall(s, h, 12)) return fail("Couldn't read from file.");
    const bool aifc = std::memcmp(h + 8, "AIFC", 4) == 0;
    SINFO* info = SONDROI_newsinfo();
    if (!info) return 0;
    SSOUND* t = info->tracks[0];
    CHUNK ssnd;
    const bool hasssnd = findchunk(s, form, "SSND", &ssnd);
    // datapos is the start of the chunk body, 8 bytes before the first sample.
    if (hasssnd) t->datapos = (int32_t)ssnd.body;

    // The form's length counts from behind its own length field, hence the 8. The walk stops
    // there, so chunks that follow an embedded form are not read as part of it.
    const int64_t end = form + 8 + (int64_t)FSTREAM_getbigendian(h + 4, 4);
    bool comm = false;
    int playmode = 0, beginid = 0, endid = 0;
    std::vector<uint8_t> mark;
    const char* error = nullptr;
    CHUNK c;
    for (int64_t at = form + 12; !error && at < end && readchunk(s, at, &c); at = c.body + even(c.length)) {
        // The chunks kept whole must lie within the file before their
        // bodies are allocated.
        const bool whole = std::memcmp(c.id, "APPL", 4) == 0 || std::memcmp(c.id, "MARK", 4) == 0;
        if (whole && (int64_t)c.length > FSTREAM_size(s) - c.body) {
            error = "Couldn't read from file.";
        } else if (std::memcmp(c.id, "APPL", 4) == 0) {
            // Only blocks tagged "User" become user data, stored without the 4-byte tag; other
            // APPL chunks are read and dropped.
            std::vector<uint8_t> body(c.length);
            if (!readbody(s, c, body.data(), (int)c.length)) error = "Couldn't read from file.";
            else if (c.length >= 4 && std::memcmp(body.data(), "User", 4) == 0 &&
                     !SONDROI_adduserdata(t, (int)c.length - 4, body.data() + 4))
                error = "Couldn't allocate memory for an application (user) chunk.";
        } else if (std::memcmp(c.id, "COMM", 4) == 0) {
            uint8_t b[22];
            if (!readbody(s, c, b, sizeof b)) {
                error = "Couldn't read from file.";
                break;
            }
            const int channels = (int)FSTREAM_getbigendian(b, 2), bits = (int)FSTREAM_getbigendian(b + 6, 2);
            const uint32_t rate = SONDROI_getextended(b + 8);
            // The bits field must be 8 or 16 even for ADP4, which then replaces the representation
            // chosen here. The writer puts 16 for DVI.
            if (bits == 8) t->samplerep = SONDRO_S8_INT;
            else if (bits == 16) t->samplerep = SONDRO_S16B_INT;
            else error = "Unsupported bits per sample in AIFF importer.";
            if (aifc && std::memcmp(b + 18, "ADP4", 4) == 0) t->samplerep = SONDRO_DVI_INT;
            else if (aifc && std::memcmp(b + 18, "NONE", 4) != 0 && std::memcmp(b + 18, "twos", 4) != 0)
                error = "Unsupported compression type in AIFF importer.";
            // A rate the shift cannot give, or a channel count the track
            // cannot hold, refuses the file.
            if (rate == 0 || rate > 0x7FFFFFFF) error = "Unsupported sample rate in AIFF importer.";
            if (channels < 1 || channels > SONDRO_MAXCHANNELS) error = "Unsupported channel count in AIFF importer.";
            t->numchannels = (uint8_t)channels;
            t->samplerate = (int32_t)rate;
            uint32_t frames = FSTREAM_getbigendian(b + 2, 4);
            t->numframes = frames > 0x7FFFFFFF ? 0x7FFFFFFF : (int32_t)frames;
            comm = true;
        } else if (std::memcmp(c.id, "INST", 4) == 0) {
            uint8_t b[20];
            if (!readbody(s, c, b, sizeof b)) error = "Couldn't read from file.";
            // The sustain loop follows six note bytes and two bytes of gain, as the writer lays
            // them out.
            playmode = (int)FSTREAM_getbigendian(b + 8, 2);
            beginid = (int)FSTREAM_getbigendian(b + 10, 2);
            endid = (int)FSTREAM_getbigendian(b + 12, 2);
        } else if (std::memcmp(c.id, "MARK", 4) == 0) {
            std::vector<uint8_t> body(c.length);
            if (!readbody(s, c, body.data(), (int)c.length)) error = "Couldn't read from file.";
            // The swap keeps the body after this block ends. The ids are looked up only after the
            // walk, because INST and MARK may come in either order.
            mark.swap(body);
        } else if (c.length == 0) {
            error = "AIFF file had a chunk of size zero.";
        }
    }
    if (error) {
        // Errors in the walk only set the string, so the partly filled info is freed in this one
        // place and *out stays null.
        SONDRO_freesinfo(info);
        return fail(error);
    }
    if (!mark.empty() && playmode == 1) {
        int64_t b = markerposition(mark.data(), (int)mark.size(), beginid);
        int64_t e = markerposition(mark.data(), (int)mark.size(), endid);
        // The end marker stands one past the last frame of the loop, while loopend is that frame:
        // markers at 100 and 200 give 100 and 199. A marker not found is -1 and leaves its field
        // alone.
        if (b >= 0 && b <= 0x7FFFFFFF) t->loopstart = (int32_t)b;
        if (e >= 1 && e <= 0x7FFFFFFF) t->loopend = (int32_t)(e - 1);
    }
    // No more frames than the sound data chunk holds.
    if (comm) {
        int64_t half = halfbytesperframe(t->samplerep, t->numchannels);
        int64_t bytes = hasssnd ? (int64_t)ssnd.length - 8 : 0;
        int64_t left = hasssnd ? FSTREAM_size(s) - (ssnd.body + 8) : 0;
        // The smaller of the chunk's claim and the bytes really in the file counts. For 16-bit
        // stereo with an SSND length of 408, 400 bytes remain after the two fields, and 400 * 2 /
        // 8 limits numframes to 100.
        if (bytes > left) bytes = left;
        if (bytes < 0) bytes = 0;
        int64_t most = half ? bytes * 2 / half : 0;
        if (t->numframes > most) t->numframes = (int32_t)most;
    }
    *out = info;
    return 1;
}

int SONDROI_aiffreadat(FSTREAM* s, int64_t form, SINFO* info) {
    SSOUND* t = info->tracks[0];
    CHUNK ssnd;
    if (!t || !findchunk(s, form, "SSND", &ssnd)) return fail("Couldn't find the SSND chunk.");
    // The samples start after two 4-byte fields. samplerep must already be set, as
    // SONDROI_aiffinfoat does.
    return SONDROI_singleimport(s, t, ssnd.body + 8, t->samplerep);
}

int SONDROI_aiffinfo(SINSTANCE* in, SINFO** info, int element) {
    if (element != 0) {
        *info = nullptr;
        return fail("An attempt to get info from a patch element other than 0 was made.");
    }
    return SONDROI_aiffinfoat(in->stream, 0, info);
}

int SONDROI_aiffread(SINSTANCE* in, SINFO* info, int element) {
    if (element != 0) return fail("An attempt to read from a patch element other than 0 was made.");
    return SONDROI_aiffreadat(in->stream, 0, info);
}

namespace {

// Once a write or seek fails, ok stays false and later puts do nothing, so the caller can write a
// run of fields and test once.
struct WRITER {
    FSTREAM* s;
    bool ok = true;
    void put(const void* b, int n) { ok = ok && SONDROI_writeall(s, b, n); }
    void id(const char* four) { put(four, 4); }
    void be(uint32_t v, int n) {
        uint8_t b[4];
        FSTREAM_putbigendian(b, v, n);
        put(b, n);
    }
    void padeven() {
        static const uint8_t zero = 0;
        // Parity is that of the stream position, not of the chunk's length; the two agree when the
        // form starts at an even position.
        if (FSTREAM_tell(s) & 1) put(&zero, 1);
    }
    void patch(int64_t at, uint32_t v) {
        // The position is restored so that writing goes on at the end of the data after a length
        // is filled in.
        int64_t back = FSTREAM_tell(s);
        ok = ok && SONDROI_seek(s, at);
        be(v, 4);
        ok = ok && SONDROI_seek(s, back);
    }
};

void marker(WRITER& w, int id, uint32_t position, const char* name) {
    w.be((uint32_t)id, 2);
    w.be(position, 4);
    w.be(8, 1);
    w.put(name, 8);
    w.be(0, 1); // count byte and eight characters, padded to ten
}

} // namespace

int SONDROI_aiffwrite(SINSTANCE* in, SINFO* info, int element) {
    if (element != 0) return fail("AIFF/C files can only contain element 0.");
    SCODECSTATE* states[4];
    if (SONDROI_alloccodecstates(states) < 0) return 0;
    SSOUND* t = info->tracks[0];
    WRITER w{in->stream};
    // The form may start anywhere in the stream, so its length is patched and measured relative to
    // this position.
    const int64_t start = FSTREAM_tell(w.s);
    const bool dvi = t->samplerep == SONDRO_DVI_INT;
    const int bits = t->samplerep == SONDRO_S8_INT ? 8 : 16;
    w.id("FORM");
    w.be(0, 4);
    w.id(dvi ? "AIFC" : "AIFF");
    w.id("COMM");
    // The DVI form adds 4 bytes of type and a 16-byte counted name to the 18: a length byte, 14
    // characters and a pad.
    w.be(dvi ? 38 : 18, 4);
    if (t->samplerep != SONDRO_S16B_INT && t->samplerep != SONDRO_S8_INT && !dvi) {
        SONDROI_freecodecstates(states);
        return fail("Unsupported samplerep in AIFF exporter.");
    }
    w.be(t->numchannels, 2);
    w.be((uint32_t)t->numframes, 4);
    w.be((uint32_t)bits, 2);
    uint8_t rate[10];
    SONDROI_putextended(rate, t->samplerate > 0 ? (uint32_t)t->samplerate : 0);
    w.put(rate, 10);
    if (dvi) {
        w.id("ADP4");
        w.be(14, 1);
        w.put("DVI 4:1 ADPCM ", 14);
        w.be(0, 1);
    }

    // With loopend below 1, INST carries zeros for the loop and MARK is left out.
    const bool looped = t->loopend >= 1;
    w.id("INST");
    w.be(20, 4);
    const uint8_t notes[6] = {t->playback[16], t->playback[4], t->playback[2],
                              t->playback[3],  t->playback[0], t->playback[1]};
    w.put(notes, 6);
    w.be(0, 2);                // gain
    w.be(looped ? 1 : 0, 2);   // sustain loop: play mode, begin and end markers
    w.be(looped ? 1 : 0, 2);
    w.be(looped ? 2 : 0, 2);
    w.be(0, 4);                // release loop
    w.be(0, 2);
    if (looped) {
        w.id("MARK");
        // 34 is the 2-byte count plus two markers of 16 bytes each.
        w.be(34, 4);
        w.be(2, 2);
        marker(w, 1, (uint32_t)t->loopstart, "beg loop");
        marker(w, 2, (uint32_t)t->loopend + 1, "end loop");
    }
    for (int i = 0; i < SONDRO_USERDATASLOTS; i++) {
        if (!t->userdata[i]) continue;
        w.id("APPL");
        // The length includes the "User" tag but not the pad byte; the reader takes the 4 off
        // again.
        w.be((uint32_t)t->usersize[i] + 4, 4);
        w.id("User");
        w.put(t->userdata[i], t->usersize[i]);
        w.padeven();
    }
    w.id("SSND");
    // Remembers where the length field is, since the size is known only after the export. The zero
    // length is followed by the two fields that precede the samples.
    const int64_t ssndlength = FSTREAM_tell(w.s);
    w.be(0, 4);
    w.be(0, 4);
    w.be(0, 4);
    // Tested before the export, which writes to the stream directly and knows nothing of w.ok.
    if (!w.ok) {
        SONDROI_freecodecstates(states);
        return fail("Couldn't write to file stream.");
    }
    int64_t result = SONDRO_exportstream(w.s, 0, t->numframes, 0, states, nullptr, t);
    SONDROI_freecodecstates(states);
    if (!result) return 0;
    int64_t end = FSTREAM_tell(w.s);
    // Taken before the pad byte, which the chunk length must not count, while the form length
    // below must. For 101 mono 8-bit frames from position 0, without loop or user data, ssndlength
    // is 70 and the end 183: SSND gets 109, and after padding to 184 FORM gets 176.
    w.patch(ssndlength, (uint32_t)(end - ssndlength - 4));
    w.padeven();
    end = FSTREAM_tell(w.s);
    w.patch(start + 4, (uint32_t)(end - start - 8));
    w.padeven();
    if (!w.ok) return fail("Couldn't write to file stream.");
    return result > 0x7FFFFFFF ? 0x7FFFFFFF : (int)result;
}
