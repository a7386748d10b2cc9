// The movie-file reader. The movie's 'moov' atom is read into memory and
// walked with every size checked against its parent; sample data is read
// from the file only when a track is written out.
#include "platform/movie/movie.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <unistd.h>
#include <vector>

#include "platform/fs/fs.h"

namespace plat {

// size is measured once at opening, and later reads are checked against it.
struct MovieFile {
    FILE* file;
    int64_t size;
};

// When sound is false the fields after it mean nothing, and when error is set desc and chunks may
// be only partly filled. Chunk offsets count from the start of the file.
struct MovieTrack {
    bool sound;
    int error; // why the sound track cannot be described or written
    MovieSound desc;
    int version;
    int bytesperframe;
    struct Chunk {
        int64_t offset;
        int64_t frames;
    };
    std::vector<Chunk> chunks;
};

// The file is borrowed, not owned: it has to stay open for as long as tracks are written from this
// movie, and movie_dispose leaves it open.
struct Movie {
    MovieFile* file;
    std::vector<MovieTrack> tracks;
};

namespace {

// The size comes from the file itself, so this limit, 64 MiB, is what bounds the buffer allocated
// for it.
constexpr int64_t MOOVMOST = 64 << 20; // a movie's atom tree larger than this is refused

// The first byte is widened before the shift because a value of 128 or more moved up 24 bits would
// not fit an int.
uint32_t be32(const uint8_t* p) { return (uint32_t)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]; }
uint32_t be16(const uint8_t* p) { return (uint32_t)(p[0] << 8 | p[1]); }
uint64_t be64(const uint8_t* p) { return (uint64_t)be32(p) << 32 | be32(p + 4); }
// Reads the four letters in the same byte order as the file, so the result compares directly with
// be32 of a type field.
uint32_t fourcc(const char* s) { return be32((const uint8_t*)s); }

// A view into the buffer of movie_load, valid only while that buffer lives; whatever a track keeps
// is copied out.
struct Span {
    const uint8_t* p;
    int64_t n;
};

// One atom header at the span's start: its type, body and whole size.
bool atomat(Span s, int64_t at, uint32_t* type, Span* body, int64_t* whole) {
    if (at + 8 > s.n) return false;
    // A size of 1 means the real size follows as 64 bits, which makes the header 16 bytes long. A
    // size of 0 means the atom runs to the end of its parent.
    int64_t size = be32(s.p + at), header = 8;
    *type = be32(s.p + at + 4);
    if (size == 1) {
        if (at + 16 > s.n) return false;
        uint64_t big = be64(s.p + at + 8);
        if (big > (uint64_t)INT64_MAX) return false;
        size = (int64_t)big;
        header = 16;
    } else if (size == 0) {
        size = s.n - at;
    }
    // An atom is at least as long as its header, so loops that advance by whole always move on and
    // end. The other half keeps the body inside the parent.
    if (size < header || size > s.n - at) return false;
    *body = {s.p + at + header, size - header};
    *whole = size;
    return true;
}

// The first child atom of the type, or false.
bool child(Span s, uint32_t type, Span* body) {
    uint32_t t;
    int64_t whole;
    // body is overwritten by every atom passed on the way, so it means something only when true is
    // returned.
    for (int64_t at = 0; atomat(s, at, &t, body, &whole); at += whole)
        if (t == type) return true;
    return false;
}

bool path(Span s, std::initializer_list<const char*> names, Span* out) {
    // Each name is looked for inside the atom found before it: {"mdia", "hdlr"} gives the hdlr
    // within the first mdia.
    for (const char* n : names) {
        if (!child(s, fourcc(n), out)) return false;
        s = *out;
    }
    return true;
}

// A full-box table: version and flags, a count, then count entries of the
// size; false when the count does not fit.
bool table(Span box, int entry, int skip, uint32_t* count, const uint8_t** first) {
    if (box.n < 8 + skip) return false;
    *count = be32(box.p + 4 + skip);
    *first = box.p + 8 + skip;
    // The product is taken in 64 bits, as a 32-bit count times the entry size could wrap and seem
    // to fit. An entry size of 0 checks the header alone.
    return (int64_t)*count * entry <= box.n - 8 - skip;
}

int readtrack(Span trak, MovieTrack* t) {
    t->sound = false;
    Span hdlr, stbl;
    if (!path(trak, {"mdia", "hdlr"}, &hdlr) || hdlr.n < 12) return MOVIE_OK; // not a media track
    // The handler type sits after the version and flags and one more 4-byte field. Tracks of other
    // kinds return without an error and keep sound false.
    t->sound = be32(hdlr.p + 8) == fourcc("soun");
    if (!t->sound) return MOVIE_OK;
    if (!path(trak, {"mdia", "minf", "stbl"}, &stbl)) return MOVIE_ERR_FORMAT;

    Span stsd;
    const uint8_t* e;
    uint32_t n;
    if (!child(stbl, fourcc("stsd"), &stsd) || !table(stsd, 0, 0, &n, &e) || n < 1) return MOVIE_ERR_SOUNDDESC;
    // What is left after the 8 bytes of version, flags and count. Only the first description is
    // used, and it must hold the 36 bytes read below.
    const int64_t room = stsd.n - 8;
    if (room < 36 || be32(e) < 36 || be32(e) > room) return MOVIE_ERR_SOUNDDESC;
    MovieSound& d = t->desc;
    d.format = be32(e + 4);
    t->version = (int)be16(e + 16);
    d.channels = (int)be16(e + 24);
    d.bits = (int)be16(e + 26);
    // The rate is 16.16 fixed point and is kept that way here; movie_writewave takes the whole
    // part.
    d.rate = be32(e + 32);
    // 16-bit stereo gives 2 * 2 = 4 bytes a frame.
    t->bytesperframe = d.channels * (d.bits / 8);
    if (t->version == 1) {
        // Version 1 adds four 4-byte fields, so the entry grows from 36 to 52 bytes. The one at 44
        // gives the bytes per frame and replaces the computed figure unless it is 0.
        if (be32(e) < 52) return MOVIE_ERR_SOUNDDESC;
        if (be32(e + 44)) t->bytesperframe = (int)be32(e + 44);
    } else if (t->version != 0) {
        return MOVIE_ERR_SOUNDDESC;
    }

    // Chunks: their file offsets, and their frames from the sample-to-chunk
    // table (runs of chunks with one count, each run from its first chunk).
    Span stco, stsc, stts;
    std::vector<int64_t> offsets;
    if (child(stbl, fourcc("stco"), &stco)) {
        if (!table(stco, 4, 0, &n, &e)) return MOVIE_ERR_FORMAT;
        for (uint32_t i = 0; i < n; i++) offsets.push_back(be32(e + 4 * i));
    } else if (child(stbl, fourcc("co64"), &stco)) {
        if (!table(stco, 8, 0, &n, &e)) return MOVIE_ERR_FORMAT;
        // Clearing the top bit keeps the offset from turning negative; one that is too large is
        // caught by the range check when the chunk is read.
        for (uint32_t i = 0; i < n; i++) offsets.push_back((int64_t)(be64(e + 8 * i) & INT64_MAX));
    } else {
        return MOVIE_ERR_FORMAT;
    }
    if (!child(stbl, fourcc("stsc"), &stsc) || !table(stsc, 12, 0, &n, &e)) return MOVIE_ERR_FORMAT;
    int64_t total = 0;
    for (uint32_t r = 0; r < n; r++) {
        const int64_t firstchunk = be32(e + 12 * r), frames = be32(e + 12 * r + 4);
        // A run ends where the next begins, and the last one reaches the final chunk. With five
        // chunks and runs starting at 1 and 4, the first covers chunks 1 to 3 and the second 4 and
        // 5.
        const int64_t next = r + 1 < n ? be32(e + 12 * (r + 1)) : (int64_t)offsets.size() + 1;
        // Chunks are numbered from 1, which is also why the offset lookup below subtracts 1.
        if (firstchunk < 1 || next < firstchunk) return MOVIE_ERR_FORMAT;
        // The second test keeps a run that claims more chunks than there are offsets from reading
        // past them.
        for (int64_t c = firstchunk; c < next && c <= (int64_t)offsets.size(); c++) {
            t->chunks.push_back({offsets[(size_t)c - 1], frames});
            total += frames;
        }
    }
    // The time-to-sample table counts the track's samples (frames of
    // uncompressed sound); a last chunk may hold fewer than its run says.
    if (child(stbl, fourcc("stts"), &stts)) {
        if (!table(stts, 8, 0, &n, &e)) return MOVIE_ERR_FORMAT;
        int64_t samples = 0;
        for (uint32_t i = 0; i < n; i++) samples += be32(e + 8 * i);
        // The table can only lower the total. Three chunks of 1000 frames with 2500 samples
        // counted give 2500, and the writer then takes 500 from the last chunk.
        if (samples < total) total = samples;
    }
    d.frames = total;
    return MOVIE_OK;
}

} // namespace

// The reader has no global state, so these four have nothing to set up or release.
int movie_initialize() { return MOVIE_OK; }
int movie_enter() { return MOVIE_OK; }
void movie_exit() {}
void movie_terminate() {}

int movie_openfile(const char* name, MovieFile** out) {
    *out = nullptr;
    std::string native;
    if (!name || !native_path(name, &native)) return MOVIE_ERR_OPEN;
    FILE* f = std::fopen(native.c_str(), "rb");
    if (!f) return MOVIE_ERR_OPEN;
    if (fseeko(f, 0, SEEK_END) != 0) {
        std::fclose(f);
        return MOVIE_ERR_OPEN;
    }
    *out = new MovieFile{f, (int64_t)ftello(f)};
    return MOVIE_OK;
}

int movie_closefile(MovieFile* file) {
    if (!file) return MOVIE_ERR_OPEN;
    int r = std::fclose(file->file);
    // The structure is freed even when fclose reports an error, so the pointer is dead either way.
    delete file;
    return r == 0 ? MOVIE_OK : MOVIE_ERR_OPEN;
}

int movie_load(MovieFile* file, Movie** out) {
    *out = nullptr;
    if (!file) return MOVIE_ERR_FORMAT;
    // The top-level atoms, read header by header from the file.
    int64_t at = 0, moovat = -1, moovsize = 0;
    while (at + 8 <= file->size) {
        uint8_t h[16];
        if (fseeko(file->file, at, SEEK_SET) != 0 || std::fread(h, 1, 8, file->file) != 8) break;
        int64_t size = be32(h), header = 8;
        if (size == 1) {
            // The position is just past the first 8 bytes, so the long size can be read without
            // another seek.
            if (std::fread(h + 8, 1, 8, file->file) != 8 || be64(h + 8) > (uint64_t)INT64_MAX) break;
            size = (int64_t)be64(h + 8);
            header = 16;
        } else if (size == 0) {
            size = file->size - at;
        }
        // A damaged atom ends the search, and with no moov found by then the load fails as a
        // format error.
        if (size < header || size > file->size - at) break;
        if (be32(h + 4) == fourcc("moov")) {
            moovat = at + header;
            moovsize = size - header;
            break;
        }
        at += size;
    }
    // Tested before the buffer is allocated, because moovsize is whatever the file claims.
    if (moovat < 0 || moovsize > MOOVMOST) return MOVIE_ERR_FORMAT;
    std::vector<uint8_t> moov((size_t)moovsize);
    if (fseeko(file->file, moovat, SEEK_SET) != 0 ||
        (moovsize && std::fread(moov.data(), 1, (size_t)moovsize, file->file) != (size_t)moovsize))
        return MOVIE_ERR_FORMAT;

    auto movie = std::make_unique<Movie>();
    movie->file = file;
    Span s{moov.data(), moovsize}, body;
    uint32_t type;
    int64_t whole;
    for (int64_t a = 0; atomat(s, a, &type, &body, &whole); a += whole) {
        if (type != fourcc("trak")) continue;
        MovieTrack t{};
        // A track that cannot be read does not fail the load. It is kept with its error, so
        // movie_trackcount counts every trak atom and the error comes out when the track is asked
        // for.
        t.error = readtrack(body, &t);
        movie->tracks.push_back(std::move(t));
    }
    *out = movie.release();
    return MOVIE_OK;
}

void movie_dispose(Movie* movie) { delete movie; }

int movie_trackcount(const Movie* movie) { return movie ? (int)movie->tracks.size() : 0; }

const MovieTrack* movie_soundtrack(const Movie* movie, int index) {
    if (!movie) return nullptr;
    // index counts from 1 and over sound tracks only; 0 or a number too high gives null. The
    // result points into the movie and is dead once that is disposed of.
    for (const MovieTrack& t : movie->tracks)
        if (t.sound && --index == 0) return &t;
    return nullptr;
}

int movie_tracksound(const MovieTrack* track, MovieSound* sound) {
    if (!track || !track->sound) return MOVIE_ERR_NOSOUND;
    if (track->error) return track->error;
    *sound = track->desc;
    return MOVIE_OK;
}

// A movie without sound passes null on, which movie_tracksound answers with MOVIE_ERR_NOSOUND.
int movie_sound(const Movie* movie, MovieSound* sound) { return movie_tracksound(movie_soundtrack(movie, 1), sound); }

int movie_writewave(const Movie* movie, const MovieTrack* track, const char* nativepath) {
    if (!movie || !track || !track->sound || track->error) return MOVIE_ERR_BADTRACK;
    const MovieSound& d = track->desc;
    // Three uncompressed forms are written: "raw " as 8-bit unsigned, "twos" as signed with the
    // high byte first, and "sowt" as signed with the low byte first.
    const bool raw = d.format == fourcc("raw "), twos = d.format == fourcc("twos"), sowt = d.format == fourcc("sowt");
    if (!(raw && d.bits == 8) && !((twos || sowt) && (d.bits == 8 || d.bits == 16))) return MOVIE_ERR_BADTRACK;
    // The copy loop takes samples as lying side by side, so a bytes-per-frame figure from a
    // version 1 description must agree with that.
    if (d.channels < 1 || d.channels > 16 || track->bytesperframe != d.channels * d.bits / 8)
        return MOVIE_ERR_BADTRACK;
    // 8-bit samples in a WAVE file are unsigned, so signed ones are widened to 16 bits while raw
    // ones pass through as they are.
    const int inbytes = d.bits / 8, outbytes = raw ? 1 : 2;
    const int64_t frame = (int64_t)d.channels * outbytes;
    // The sizes in the header are 32 bits wide and one of them also counts 36 header bytes and a
    // padding byte.
    if (d.frames * frame > 0xFFFFFF00LL - 36) return MOVIE_ERR_BADTRACK;
    FILE* out = std::fopen(nativepath, "wb");
    if (!out) return MOVIE_ERR_WRITE;

    // The shift drops the fraction of the rate: 0x56220000 gives 22050.
    const uint32_t datalength = (uint32_t)(d.frames * frame), rate = d.rate >> 16;
    uint8_t h[44];
    auto le = [](uint8_t* p, uint32_t v, int n) {
        for (int i = 0; i < n; i++) p[i] = (uint8_t)(v >> (8 * i));
    };
    std::memcpy(h, "RIFF", 4);
    // Everything after these first 8 bytes: 36 more of header, the data, and a padding byte when
    // the data is odd. Five bytes of data give 42.
    le(h + 4, 36 + datalength + (datalength & 1), 4);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    le(h + 16, 16, 4);
    le(h + 20, 1, 2);
    le(h + 22, (uint32_t)d.channels, 2);
    le(h + 24, rate, 4);
    le(h + 28, rate * (uint32_t)frame, 4);
    le(h + 32, (uint32_t)frame, 2);
    le(h + 34, (uint32_t)outbytes * 8, 2);
    std::memcpy(h + 36, "data", 4);
    le(h + 40, datalength, 4);
    bool ok = std::fwrite(h, 1, 44, out) == 44;

    std::vector<uint8_t> in, conv;
    int64_t left = d.frames;
    for (const MovieTrack::Chunk& c : track->chunks) {
        if (!ok || left <= 0) break;
        const int64_t frames = c.frames < left ? c.frames : left;
        for (int64_t done = 0; ok && done < frames;) {
            // Working in pieces of at most 65536 frames keeps the buffers small, however many
            // frames a chunk claims.
            const int64_t n = frames - done < 65536 ? frames - done : 65536;
            const int64_t bytes = n * track->bytesperframe;
            const int64_t at = c.offset + done * track->bytesperframe;
            in.resize((size_t)bytes);
            if (at < 0 || at + bytes > movie->file->size || fseeko(movie->file->file, at, SEEK_SET) != 0 ||
                std::fread(in.data(), 1, (size_t)bytes, movie->file->file) != (size_t)bytes) {
                ok = false;
                break;
            }
            conv.resize((size_t)(n * frame));
            const int64_t values = n * d.channels;
            for (int64_t i = 0; i < values; i++) {
                if (raw) {
                    conv[(size_t)i] = in[(size_t)i];
                    continue;
                }
                // A signed byte times 256 fills the 16-bit range, so -128 becomes -32768. For two
                // bytes the cast to int16_t restores the sign, and only the order differs: 12 34
                // in hex is 0x1234 in twos and 0x3412 in sowt.
                int v = inbytes == 1 ? (int)(int8_t)in[(size_t)i] * 256
                        : twos       ? (int)(int16_t)(in[2 * i] << 8 | in[2 * i + 1])
                                     : (int)(int16_t)(in[2 * i + 1] << 8 | in[2 * i]);
                // Written byte by byte, low first, so the result does not depend on the machine's
                // own byte order.
                conv[2 * i] = (uint8_t)v;
                conv[2 * i + 1] = (uint8_t)(v >> 8);
            }
            ok = std::fwrite(conv.data(), 1, conv.size(), out) == conv.size();
            done += n;
            left -= n;
        }
    }
    if (ok && left > 0) ok = false; // the chunks hold fewer frames than the track
    // Chunks in a RIFF file start at even offsets. The padding byte is not part of datalength, but
    // the size at the front counts it.
    if (ok && (datalength & 1)) ok = std::fputc(0, out) != EOF;
    // Buffered data may reach the disk only now, so a failed close counts as a failed write.
    if (std::fclose(out) != 0) ok = false;
    return ok ? MOVIE_OK : MOVIE_ERR_BADTRACK;
}

std::string movie_tempfile() {
    const char* dir = std::getenv("TMPDIR");
    std::string name = std::string(dir && *dir ? dir : "/tmp") + "/sndmovieXXXXXX";
    // mkstemp writes the chosen letters over the X's, so it needs a writable buffer that ends in a
    // zero.
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back(0);
    int fd = mkstemp(buf.data());
    if (fd < 0) return {};
    // The empty file stays behind to hold the name, and removing it is up to the caller. An empty
    // string means none could be made.
    close(fd);
    return buf.data();
}

} // namespace plat
