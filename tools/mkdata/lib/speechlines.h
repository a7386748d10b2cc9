// The speakers' scripts: for every speech event the lines that voice it.
// A line is text with places for what the request names:
//   {pN} the player whose speech id is in request word N (his name)
//   {tN} the team whose speech id is in request word N
//   {nN} the sweater number in request word N (the rink announcer)
//   {kN} the penalty phrase in request word N (the rink announcer)
//   {bN:a|b|c} the text chosen by the lowest set bit of request word N
// A line whose names the request lacks is passed over for the next.
#pragma once

#include <vector>

namespace mkdata {

// Who speaks a line: the play-by-play commentator, the colour commentator,
// the rink announcer, the local-language commentator.
enum class Speaker : char { Play = 'p', Colour = 'c', Rink = 'r', Local = 'l' };

// A goal's priority; lines of the commentator below a chance's priority are
// the minor ones that wait while an attack builds up.
constexpr int kGoalPriority = 100, kCalmPriority = 55;

struct ScriptEvent {
    int number;
    Speaker who;
    int priority;
    int lifetime;          // ticks; 0 never expires
    int chance = 100;
    bool ordered = false;  // lines tried in order (fullest first), not drawn
    std::vector<const char*> lines;
};

// The commentators' script in English (language 0) or German (2).
const std::vector<ScriptEvent>& play_script(int language);
// The rink announcer's script (English).
const std::vector<ScriptEvent>& rink_script();
// A local-language commentator's script (languages 1, 3, 4, 5).
const std::vector<ScriptEvent>& local_script(int language);
// The announcer's penalty phrases 0..54.
const char* penalty_phrase(int number);

} // namespace mkdata
