/*
 * Supplies English wording for two string banks and passes each entry through translate for the
 * requested language. The two banks are addressed differently: one function writes scattered
 * numeric ids into a vector the caller owns and others may have filled already, while the other
 * returns a new vector in which a hint's position is its number. Because the first leaves occupied
 * slots alone, the order in which a bank's contributors run decides whose wording stays. Neither
 * function keeps state between calls beyond its constant table, so each language can be built
 * separately.
 */
#include "tools/mkdata/lib/ingametext.h"
#include "tools/mkdata/lib/translate.h"

namespace mkdata {

// Changes the bank in place and may enlarge it, so references to its strings must not be held
// across the call. The highest id in the table is 1074, which means the bank has at least 1075
// entries afterwards; a longer one keeps its length, and ids nobody names stay empty strings.
void ingame_text_strings(std::vector<std::string>& s, int language) {
    // One row per slot, so the order of rows has no effect on where a text lands. Should an id be
    // listed twice, the earlier row wins, since the later one finds the slot filled.
    struct Text {
        int id;
        // The English wording is also what translate is given; it never sees the id. Rewording a
        // row therefore changes the request for the other languages too, and a "%s" has to survive
        // any rewording because the row is a format.
        const char* text;
    };
    static const Text kTexts[] = {
        // The window's score panel and dialogs.
        {70, "Shots"}, {133, "TOTAL"}, {153, "6"}, {268, "PIM"}, {299, "Faceoffs"}, {516, "Hits"},
        {1064, "PCT"}, {1065, "PLAYING TIP"},
        {525, "CANCEL"}, {544, "OK"}, {973, "SCORE"},
        // The line menus.
        {529, "POWER PLAY UNITS"}, {530, "PENALTY KILL UNITS"}, {531, "LINE CHANGE"},
        // The controller set-up.
        {334, "DONE"}, {365, "CONTROLLERS"}, {730, "VIEW ONLY"}, {731, "-"}, {736, "KEYBOARD"},
        {737, "JOYPAD"}, {738, "PRESS FIRE TO LOCK A PLAYER TO HIS POSITION OR TO LET HIM ROAM"},
        // The challenge points screen.
        {466, "POINTS"}, {984, "VALUE"}, {985, "CHALLENGES"}, {987, "GROUP"}, {988, "ROOKIE"}, {989, "VETERAN"},
        {990, "ALL-STAR"}, {991, "LEGEND"},
        // The pause menu, its quit question and the settings pages.
        {362, "GAME PAUSED"}, {370, "RESUME GAME"}, {804, "THREE STARS"}, {763, "SETTINGS"},
        {69, "SHOOTOUT SETTINGS"}, {67, "STATISTICS"}, {1069, "%s STRATEGY"}, {992, "USER PROFILE"},
        {363, "INSTANT REPLAY"}, {371, "QUIT GAME"}, {372, "QUIT THIS GAME?"}, {373, "YES"}, {374, "NO"},
        {367, "GAME RULES"}, {766, "GAMEPLAY"}, {765, "DETAIL"}, {764, "SOUND"}, {412, "CAMERA"},
        {851, "OVERHEAD"}, {415, "SIDE"}, {414, "END ZONE"}, {856, "PLAYER"}, {420, "BROADCAST"},
        {795, "AUTO ZOOM"}, {58, "OFF"}, {57, "ON"}, {974, "BREAKAWAY CAM"}, {1042, "ON-PLAY CAMS"},
        {796, "PLAYER NAMES"}, {109, "NONE"}, {360, "NUMBERS"}, {696, "NAMES"}, {697, "BOTH"}, {636, "CLOCK"},
        {747, "SHOT METER"}, {540, "PUCK SHADOW"}, {699, "ON-PLAY PLAYERS"}, {700, "OFF-PLAY PLAYERS"},
        {701, "ON-PLAY ARENA"}, {702, "OFF-PLAY ARENA"}, {59, "MUSIC"}, {60, "SOUND EFFECTS"}, {61, "CROWD"},
        {709, "PLAY-BY-PLAY"}, {965, "RINK ANNOUNCER"}, {710, "COLOUR COMMENTARY"}, {986, "CARDS"},
        {996, "PROFILE"},
        // Saving highlights and games: the name goes in for the one "%s".
        {748, "%s EXISTS. REPLACE IT?"}, {750, "REPLACE WHICH HIGHLIGHT?"}, {751, "GAME SAVED AS %s"},
        {757, "NAME THE HIGHLIGHT"}, {1067, "HIGHLIGHT %s SAVED"}, {1074, "THE FILE COULD NOT BE SAVED"},
        // The replay screen's camera targets.
        {426, "PUCK"}, {532, "HOME NET"}, {533, "AWAY NET"}, {534, "ICE"}, {535, "REFEREE"}, {967, "LINESMAN"},
        {968, "LINESMAN"},
        // The statistics screens and summaries: infractions 1-20, their
        // lengths (436-440), period names and the tables' headers. 127 and
        // 835 are formats of one "%s".
        {1, "Boarding"}, {2, "Roughing"}, {3, "Hooking"}, {4, "Slashing"}, {5, "High-sticking"},
        {6, "Cross-checking"}, {7, "Interference"}, {8, "Holding"}, {9, "Tripping"}, {10, "Holding the stick"},
        {11, "Elbowing"}, {12, "Checking from behind"}, {13, "Spearing"}, {14, "Charging"}, {15, "Kneeing"},
        {16, "Unsportsmanlike conduct"}, {17, "Delay of game"}, {18, "Too many men"}, {19, "Fighting"},
        {20, "Instigating"}, {44, "THREE STARS"}, {45, "Penalties"}, {48, "GA"}, {49, "G"},
        {50, "A"}, {51, "PTS"}, {52, "+/-"}, {53, "PIM"}, {54, "S"}, {55, "SA"},
        {91, "Penalty minutes"}, {102, "GAA"}, {124, "SECOND"}, {125, "THIRD"}, {126, "OVERTIME"},
        {127, "%s PERIOD"}, {134, "Unassisted"}, {135, "NO SCORING"}, {139, "1ST"}, {140, "2ND"},
        {141, "3RD"}, {264, "PPG"}, {265, "SHG"}, {282, "SAVES"}, {297, "Stick plays"},
        {358, "POS"}, {359, "NO"}, {375, "Shooting percentage"}, {376, "Power-play goals"},
        {377, "Power-play time"}, {378, "Short-handed goals"}, {379, "Breakaways"}, {380, "Penalty shots"},
        {381, "Faceoffs won"}, {382, "Stick play percentage"}, {395, "GOALS"}, {396, "ASSISTS"},
        {421, "THE BEST PLAYERS OF THE MATCH"}, {422, "Empty-net goals"}, {429, "(EN)"}, {430, "(PP)"},
        {431, "(SH)"}, {435, "Game misconduct"}, {436, "Minor"}, {437, "Double minor"}, {438, "Major"},
        {439, "Major"}, {440, "Game misconduct"}, {442, "PCT"}, {449, "ENG"}, {450, "SV"}, {451, "SV%"},
        {478, "GOALIE"}, {485, "BEFORE THE MATCH"}, {517, "One-timers / passes"}, {518, "Released-shot goals"},
        {519, "Attack-zone time"}, {528, "HITS"}, {683, "SCORING SUMMARY"}, {684, "PENALTY SUMMARY"},
        {685, "GOALIES"}, {686, "NO PENALTIES"}, {729, "E"}, {759, "PRACTICE"}, {762, "SCORE BY PERIOD"},
        {802, "ASSIST"}, {835, "%s PLAYERS"}, {839, "WARM-UP"}, {844, "FIRST STAR"}, {845, "SECOND STAR"},
        {846, "THIRD STAR"}, {853, "TEAM COMPARISON"}, {969, "REPLAY"}, {972, "TOI"},
    };
    for (const Text& t : kTexts) {
        // Ids must not be negative: converted to size_t, a negative one would become an enormous
        // index and the resize below would fail.
        const size_t at = size_t(t.id);
        // Grows the bank only when the id lies past its end. Starting from an empty bank, id 70
        // makes it 71 long and id 133 then makes it 134; a following lower id such as 1 or 44 fits
        // without resizing.
        if (at >= s.size()) s.resize(at + 1);
        // Only an empty slot is filled, which keeps texts set earlier by other code. Ids 359 and
        // 374 share the English "NO", but 359 is a column heading beside "POS" and 374 answers the
        // quit question. The extra "number" tells translate which is meant; without it both calls
        // would be identical and give the same word.
        if (s[at].empty()) s[at] = translate(t.text, language, t.id == 359 ? "number" : nullptr);
    }
}

// bank_strings in league.cpp returns this vector unchanged as a whole bank, picking the language
// as the file number modulo 6: file 14 gives 14 / 6 = 2, the hint bank, and 14 % 6 = 2 as the
// language. make_text_bank then writes one offset per entry, so the vector's length is the bank's
// length.
std::vector<std::string> hint_strings(int language) {
    // A hint's number is its place here, counted from 0, so inserting or moving a line renumbers
    // those after it in every language. Add new hints at the end to keep existing numbers.
    static const char* const kHints[] = {
        "Press the pass button twice quickly for a one-timer from the point.",
        "A tired line skates slower: watch the energy meters when you change lines.",
        "Hold the speed button to burst past a defender, but it tires your skater.",
        "Body checks work best when you skate into the puck carrier, not after him.",
        "On a power play keep the puck moving and look for the open man at the side of the net.",
        "Shots from a sharp angle rarely beat a goalie who is square to the shooter.",
        "Dump the puck in when the blue line is crowded and chase it with your forwards.",
        "Pull your goalie late in the game when you trail by a goal.",
        "The F keys choose the next line at a stoppage before the puck is dropped.",
        "Icing the puck brings the faceoff back to your end: clear it along the boards instead.",
        "A rebound is your best chance: crash the net after every shot.",
        "Lock a player to his position in the controller set-up to keep him out of the play.",
        "A fresh penalty-kill unit blocks more shots than a tired one.",
        "Switch to the skater closest to the puck before you try to check.",
        "Faceoffs are won by timing: press the shot button as the puck drops.",
        "Skating backwards keeps the attacker in front of you on defence.",
        "A quick pass across the slot moves the goalie and opens the far side.",
        "Hooking and tripping calls come from reaching for the puck from behind.",
        "The fourth line can give your top lines a rest late in a period.",
        "Shots on goal from the blue line create rebounds for your forwards.",
        "Change lines on the fly when the puck is deep in the other end.",
        "Keep your defence pair home when your forwards carry the puck in.",
        "A fight changes the momentum of a match, for better or for worse.",
        "Watch the clock: a goal in the last minute counts for the same.",
        "Pause the match to see each team's statistics and your challenges.",
        "Earn challenges in a match to collect points for your profile.",
    };
    std::vector<std::string> out;
    // Each hint adds exactly one entry, whatever translate returns, so numbering stays the same
    // across languages.
    for (const char* hint : kHints) out.push_back(translate(hint, language));
    return out;
}

} // namespace mkdata
