// The movie import. The sound track is converted into a private temporary
// file, created exclusively in the temporary folder and removed after it is
// read, so that nothing in the current folder is replaced and two imports
// never share a file.
#include "soundlib/movie/movie.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/movie/movie.h"
#include "soundlib/codec/codec.h"
#include "soundlib/error/error.h"
#include "soundlib/io/io.h"
#include "soundlib/samplerep/samplerep.h"
#include "soundlib/single/single.h"
#include "soundlib/wave/wave.h"

namespace {

// The process-wide movie state.
plat::MovieFile* g_file = nullptr;
// Loaded from g_file, so it is disposed of before that file is closed. SONDROI_movieread takes the
// movie from here and not from its instance.
plat::Movie* g_movie = nullptr;

// Returns the importers' failure value, so that a caller can set the message and leave in one
// statement.
int fail(const char* message) {
    SONDROI_seterror(message);
    return 0;
}

uint32_t fourcc(const char* s) {
    // The first character lands in the top byte: "raw " becomes 0x72617720. The casts to uint8_t
    // keep a char above 127 from spreading its sign bit over the other bytes.
    return (uint32_t)(uint8_t)s[0] << 24 | (uint32_t)(uint8_t)s[1] << 16 | (uint32_t)(uint8_t)s[2] << 8 |
           (uint8_t)s[3];
}

// Before a new movie is opened, the one the last info left open goes.
void forget() {
    // This also runs before the first import, when g_movie is still null. The result of closing is
    // ignored here, whereas SONDROI_movieclose reports it.
    plat::movie_dispose(g_movie);
    g_movie = nullptr;
    if (g_file) plat::movie_closefile(g_file);
    g_file = nullptr;
}

int describe(SSOUND* t) {
    if (plat::movie_initialize() != 0 || plat::movie_enter() != 0)
        return fail("Could not initialize the movie player: do a full install of the QuickTime run-time.");
    const char* name = SONDROI_name();
    if (!*name || std::strlen(name) >= SONDRO_NAMESIZE) return fail("Could not load Quicktime movie data");
    // This comes after the name check, so a bad name leaves the earlier movie open, and before the
    // open call, which would overwrite the old handle.
    forget();
    if (plat::movie_openfile(name, &g_file) != 0) return fail("Could not load Quicktime movie data");
    if (plat::movie_load(g_file, &g_movie) != 0) return fail("Could not load Quicktime movie data");
    plat::MovieSound sound;
    int r = plat::movie_sound(g_movie, &sound);
    if (r == plat::MOVIE_ERR_NOSOUND) return fail("Could not find audio info in Quicktime movie");
    // A channel count the track cannot hold, or a frame count beyond its
    // range, makes the header unusable.
    if (r != 0 || sound.channels < 1 || sound.channels > SONDRO_MAXCHANNELS || sound.frames < 0 ||
        sound.frames > 0x7FFFFFFF)
        return fail("Could not parse sound header");
    t->numchannels = (uint8_t)sound.channels;
    // The samplerep chosen here also decides in importwave how the converted file is read.
    if (sound.format == fourcc("raw ")) t->samplerep = SONDRO_U8_INT;
    else if (sound.format == fourcc("sowt")) t->samplerep = SONDRO_S16L_INT;
    else if (sound.format == fourcc("twos")) t->samplerep = SONDRO_S16B_INT;
    else return fail("Unrecognized audio format in Quicktime Movie");
    t->numframes = (int32_t)sound.frames;
    // The rate is 16.16 fixed point and loses its fraction: 0x56220000 gives 22050.
    t->samplerate = (int32_t)(sound.rate >> 16);
    return 1;
}

// Imports the track's frames from the converted WAVE file.
int importwave(const char* path, SSOUND* t) {
    FSTREAM* s = FSTREAM_openread(path);
    if (!s) return fail("Couldn't read from file.");
    int result = 0;
    int64_t body;
    uint32_t length;
    if (SONDROI_wavefinddata(s, &body, &length)) {
        // The WAVE file holds little-endian samples.
        const int rep = t->samplerep == SONDRO_S16B_INT ? (int)SONDRO_S16L_INT : (int)t->samplerep;
        // rep describes the file, not the movie: for a big-endian movie it differs from
        // t->samplerep, which is not changed here.
        result = SONDROI_singleimport(s, t, body, rep);
    }
    FSTREAM_close(s);
    return result;
}

} // namespace

SABOUT* SONDROI_movieabout() {
    static const uint8_t reps[] = {SONDRO_S16B_INT, SONDRO_S8_INT, SONDRO_S16L_INT};
    return SONDROI_singleabout({"quicktime", "Quicktime Movie", 0, 2, 0x1, reps, 3, nullptr, -1});
}

int SONDROI_movieidentify(FSTREAM* s) {
    uint8_t h[16];
    if (!SONDROI_seek(s, 0) || !SONDROI_readall(s, h, 8)) return 0;
    const uint8_t* atom = h;
    // An 8-byte "wide" atom is a bare header with no body, so the next atom starts at byte 8 and
    // is judged instead. A "wide" of another size is not skipped and scores 0.
    if (std::memcmp(h + 4, "wide", 4) == 0 && FSTREAM_getbigendian(h, 4) == 8) {
        if (!SONDROI_readall(s, h + 8, 8)) return 0;
        atom = h + 8;
    }
    return std::memcmp(atom + 4, "mdat", 4) == 0 || std::memcmp(atom + 4, "moov", 4) == 0 ? 100 : 0;
}

int SONDROI_movieinfo(SINSTANCE*, SINFO** out, int element) {
    *out = nullptr;
    if (element != 0) return fail("An attempt to get info from a patch element other than 0 was made.");
    SINFO* info = SONDROI_newsinfo();
    if (!info) return 0;
    // The record passes to the caller only on success; until then it is freed here and the output
    // stays null.
    if (!describe(info->tracks[0])) {
        SONDRO_freesinfo(info);
        return 0;
    }
    *out = info;
    return 1;
}

// Needs a successful SONDROI_movieinfo first: that call opened g_movie and set the samplerep which
// importwave relies on.
int SONDROI_movieread(SINSTANCE*, SINFO* info, int) {
    SSOUND* t = info->tracks[0];
    if (!t) return fail("could not obtain sound media");
    const plat::MovieTrack* track = nullptr;
    std::string temp;
    bool ok = false;
    const int count = plat::movie_trackcount(g_movie);
    if (count == 0) {
        fail("Could not read tracks from Quicktime movie");
    } else {
        // Track numbers start at 1, and the first one that yields a sound track is taken.
        for (int i = 1; i <= count && !track; i++) track = plat::movie_soundtrack(g_movie, i);
        if (!track) fail("could not find any sound tracks");
        else if ((temp = plat::movie_tempfile()).empty() || plat::movie_writewave(g_movie, track, temp.c_str()) != 0)
            fail("could not convert sound track to a file");
        else ok = true;
    }
    if (!ok) {
        // A conversion that fails may already have created the file, so its name is kept and the
        // file removed here. An empty name means there is nothing to remove.
        if (!temp.empty()) std::remove(temp.c_str());
        return fail("could not obtain sound media");
    }
    int result = importwave(temp.c_str(), t);
    // importwave has closed its stream by now, and its result is held back so that the file goes
    // after success and failure alike.
    std::remove(temp.c_str());
    return result;
}

int SONDROI_movieclose(SINSTANCE* instance) {
    plat::movie_dispose(g_movie);
    g_movie = nullptr;
    if (g_file && plat::movie_closefile(g_file) != 0) {
        // Cleared on failure too, so that a later forget does not close the same file twice.
        g_file = nullptr;
        return fail("Error in closing quicktime movie");
    }
    g_file = nullptr;
    // Undoes movie_enter and movie_initialize from describe, in reverse order.
    plat::movie_exit();
    plat::movie_terminate();
    return SONDROI_singleclose(instance);
}
