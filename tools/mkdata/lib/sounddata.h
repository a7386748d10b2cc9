// The game's sound data: the system modules, the banks, the rink's room
// effect and the banks' stream files, synthesised here.
#pragma once

#include "tools/mkdata/lib/gametree.h"

#include <string>

namespace mkdata {

// What the module's events play.
enum SoundEvent : int {
    SND_CROWD = 0,   // (home, away) 0-511: the crowd, a looped streamed sample (CROWDS.ABK)
    SND_CHEER = 1,   // an enveloped cheer that ends itself after a second (CORESFX.ABK)
    SND_ECHO = 19,   // the horn's echo, started by the horn's event starter (the arena bank)
    SND_HORN = 18,   // the horn
    SND_MURMUR = 16, // (level 0-100, unused): a looped sample under a volume parameter until stopped
    SND_CLICK = 56,  // a one-shot click at the effects level
    // One-shots of the match at the effects level, by the game events' cues.
    SND_GOALROAR = 5, SND_GROAN = 10, SND_HOMECHEER = 14, SND_WHOO = 84, SND_WHISTLE = 21, SND_ENDHORN = 6,
    SND_GOALHORN = 61, SND_SHOT = 20, SND_WRIST = 28, SND_SNAP = 53, SND_SLAP = 101, SND_SAVE = 52,
    SND_BOARDS = 79, SND_GLASS = 62, SND_POST = 24, SND_CROSSBAR = 54, SND_NET = 32, SND_SKATE = 100,
    SND_STOP = 106, SND_CHECK = 45, SND_BOUNCE = 42, SND_BOUNCE2 = 44, SND_BOUNCE3 = 43, SND_STICKS = 78,
    SND_CHEERS = 12, SND_SWELL = 7, SND_JEER = 13, // the visitors jeered, the home side cheered (14)
    SND_OVATION = 8, SND_ROAR = 2, SND_SHOUT = 85, SND_FINALHORN = 51, // the game's end
    SND_TUNE = 17, // (level, team, flag, volume): the arena's organ riff, looped until stopped
    SND_EVENTS = 144,
};
// The sting table's categories and the sting music's phrases.
constexpr int DITTY_CATEGORY_COUNT = 43;
// Module variables: 0 and 1 the crowd level, 2 the effects level, 3 music.
// Bank ids by the game's bank order: crowds 1, camera ambience 2, core
// effects 3 (the front-end bank too), fireworks 4, heckles 5, player yells 6,
// the arena's horns 7.

// "system.vsk" and "system_low.vsk", the match banks (normal and low
// quality, the arena banks "ZH00.ABK".."ZH29.ABK" and "HORNS.ABK") and
// "rink.fx" in the sound archive; the front-end bank (row 252); the stream
// files of rows 248-251 (PCM crowds, QVXA stereo ambience).
bool build_sound(GameTree& tree, std::string* error);

}  // namespace mkdata
