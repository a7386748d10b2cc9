// Row 30, "Quicktime Movie" (import only): the sound track of a movie file,
// described from the movie and read through a WAVE file the movie layer
// writes. The movie is opened by the name in the library's name buffer
// (SONDROI_setname before info); the stream given to open serves identify
// only. One movie is open through the library at a time: it stays open
// from info to close.
#pragma once
#include "soundlib/model/model.h"

SABOUT* SONDROI_movieabout();
int SONDROI_movieidentify(FSTREAM* stream);
int SONDROI_movieinfo(SINSTANCE* instance, SINFO** info, int element);
int SONDROI_movieread(SINSTANCE* instance, SINFO* info, int element);
int SONDROI_movieclose(SINSTANCE* instance);
