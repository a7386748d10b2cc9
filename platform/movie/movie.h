// Movie files as the sound library's movie import sees them: a small reader
// of the atom tree of a movie file (moov, trak, mdia, hdlr, minf, stbl with
// stsd, stts, stsc, stsz and stco or co64), enough to describe the first
// sound track of uncompressed samples and to write a sound track out as a
// WAVE file. Nothing here decodes pictures or compressed sound.
//
// Calls return 0 or one of the MOVIE_ERR codes. Initialisation and exit
// exist for the callers' order of calls and do nothing.
#pragma once
#include <cstdint>
#include <string>

namespace plat {

enum {
    MOVIE_OK = 0,
    MOVIE_ERR_OPEN = -43,        // the file cannot be opened
    MOVIE_ERR_FORMAT = -2048,    // no movie in the file, or its atoms are damaged
    MOVIE_ERR_NOSOUND = -2010,   // the movie has no sound track
    MOVIE_ERR_SOUNDDESC = -206,  // the sound description cannot be used
    MOVIE_ERR_WRITE = -34,       // the output file cannot be written
    MOVIE_ERR_BADTRACK = -2009,  // no such track, or it cannot be converted
};

struct MovieFile;
struct Movie;
struct MovieTrack;

// What the sound description of a sound track says.
struct MovieSound {
    uint32_t format;   // 'raw ', 'twos', 'sowt', or any other four characters
    int channels;
    int bits;          // sample size
    uint32_t rate;     // 16.16 fixed point
    int64_t frames;    // sample frames in the track
};

int movie_initialize();
int movie_enter();
void movie_exit();
void movie_terminate();

// Opens a file by its game path (platform/fs rules) for reading.
int movie_openfile(const char* name, MovieFile** file);
int movie_closefile(MovieFile* file);
// Reads the atom tree of the open file. The movie uses the file until it is
// disposed.
int movie_load(MovieFile* file, Movie** movie);
void movie_dispose(Movie* movie);

int movie_trackcount(const Movie* movie);
// The index-th (from 1) sound track, or null.
const MovieTrack* movie_soundtrack(const Movie* movie, int index);
// The description and frame count of the movie's first sound track.
int movie_sound(const Movie* movie, MovieSound* sound);
int movie_tracksound(const MovieTrack* track, MovieSound* sound);
// Writes the track as a WAVE file (8-bit unsigned for 'raw ', 16-bit
// little-endian for 'twos' and 'sowt') over the native path, creating or
// emptying it.
int movie_writewave(const Movie* movie, const MovieTrack* track, const char* nativepath);

// A new empty file of our own in the temporary folder, created exclusively;
// its native path, or an empty string when none can be made.
std::string movie_tempfile();

} // namespace plat
