/*
 * Supplies the options dialog's texts from one constant table of string ids and English wordings.
 * options_front_strings walks the table, grows the caller's list where an id lies past its end,
 * and puts what translate returns for the language into slots that are still empty. Strings the
 * caller has already set therefore win, so whatever must take precedence has to be in the list
 * before the call. Nothing is kept between calls.
 */
#include "tools/mkdata/lib/optionstext.h"
#include "tools/mkdata/lib/translate.h"

namespace mkdata {

namespace {

struct Text {
    // Index into the caller's list, not a position in this table, so rows may stand in any order.
    // It must not be negative, as the cast to size_t would turn it into a huge index.
    int n;
    const char* text;
};

// Equal wordings keep separate ids: "Off" stands at 24, 2743 and 2059, and "Line changes" at 900
// for the rules page and 2270 for the opponent's. Merging such rows would leave the dropped slots
// unfilled by this table. The highest id is 2819, so the list has at least 2820 entries after the
// call.
const Text kTexts[] = {
    // Tabs, the defaults button and the questions.
    {3, "Rules"}, {2118, "Opponent"}, {1350, "Display"}, {1349, "Details"}, {1348, "Sound"},
    {27, "Defaults"}, {1119, "Put this page back as it was when the game came"},
    {1286, "Put this page back to its defaults?"}, {1974, "Throw your changes away?"},
    // Value texts.
    {24, "Off"}, {23, "On"}, {616, "Few"}, {124, "Many"}, {96, "None"}, {741, "5 minutes"}, {742, "10 minutes"},
    {743, "20 minutes"}, {1886, "Until a goal"}, {1887, "5 minutes and a shootout"}, {142, "Shootout"},
    {901, "Automatic"}, {902, "By hand"}, {2194, "Broadcast"}, {378, "Overhead"}, {377, "Side"}, {2237, "Follow"},
    {383, "End zone"}, {2743, "Off"}, {49, "Numbers"}, {126, "Names"}, {162, "Names and numbers"}, {2753, "Low"},
    {2747, "High"}, {2750, "Medium"}, {193, "Two"}, {195, "Four"}, {2059, "Off"}, {2060, "Home team"},
    {2061, "Both teams"},
    // The rules page.
    {1455, "Period length"}, {421, "minutes"}, {1056, "How long a period lasts"}, {94, "Penalties"},
    {1057, "How strictly the referee calls penalties"}, {16, "Game speed"}, {1058, "How fast the game plays"},
    {17, "Offside"}, {18, "Icing"}, {19, "Two-line pass"}, {20, "Fighting"}, {1059, "Whether offside is called"},
    {1060, "Whether icing is called"}, {1061, "Whether a pass over two lines is called"},
    {1062, "Whether the players fight"}, {707, "Injuries"}, {1069, "How often players get hurt"}, {706, "Fatigue"},
    {1070, "How fast the players tire"}, {740, "Overtime"}, {1071, "What follows a tied game"},
    {900, "Line changes"}, {1072, "Who sends the lines out"},
    // The computer opponent's page.
    {583, "Level"}, {1049, "How good the computer opponent is"}, {2790, "Aggression"}, {2261, "Passing"},
    {2262, "Shooting"}, {2263, "Skating"}, {2264, "Checking"}, {2819, "Goaltending"}, {2265, "Forechecking"},
    {2266, "Backchecking"}, {2267, "Positioning"}, {2268, "Patience"}, {2269, "Dekes"}, {2270, "Line changes"},
    {2271, "Rushes"}, {2272, "Rebounds"}, {2273, "Dump-ins"}, {2274, "Power play"}, {2275, "Penalty killing"},
    {2276, "Pulling the goalie"}, {2277, "Faceoffs"}, {2789, "Fighting"},
    // The display page.
    {266, "Camera"}, {1080, "Where the game camera looks from"}, {1819, "Auto zoom"},
    {1878, "The camera closes in on the play"}, {2547, "Breakaway camera"},
    {2548, "A close camera follows a breakaway"}, {2636, "On-play cameras"}, {2637, "How many cameras cut in play"},
    {1312, "Player names"}, {1081, "What shows over the players"}, {1008, "Clock"}, {1079, "Show the game clock"},
    {2645, "Momentum meter"}, {2259, "Show the momentum meter"}, {1251, "Shot meter"}, {1252, "Show the shot meter"},
    {22, "Indicators"}, {1066, "How much the player indicators show"}, {745, "Opening show"},
    {1067, "The arena's show before the first faceoff plays in full"}, {693, "Skip cut-scenes"},
    {1068, "Play goes on between whistles without the cut-scenes"}, {663, "Puck shadow"},
    {1088, "The puck casts a shadow"},
    // The details page.
    {977, "Players in play"}, {978, "Players off play"}, {979, "Arena in play"}, {980, "Arena off play"},
    {1090, "Detail of the players while the puck is in play"}, {1091, "Detail of the players at stoppages"},
    {1092, "Detail of the arena while the puck is in play"}, {1093, "Detail of the arena at stoppages"},
    {1208, "Resolution"}, {1085, "The screen size of the match"},
    // The sound page.
    {52, "Music volume"}, {51, "Effects volume"}, {53, "Crowd volume"}, {56, "Commentary volume"},
    {55, "Announcer volume"}, {1094, "How loud the music plays"}, {1095, "How loud the sound effects play"},
    {1096, "How loud the crowd is"}, {1099, "How loud the commentator speaks"},
    {1098, "How loud the rink announcer speaks"}, {575, "Colour commentary"},
    {1824, "A second voice comments on the play"}, {613, "Audio quality"}, {1087, "The quality of the sound"},
    {1818, "Speakers"}, {1078, "How many speakers play the sound"}, {2058, "Arena music"},
    {2062, "Which teams' music the arena plays"}, {2077, "Menu tunes"}, {2078, "Choose the tunes of the menus"},
    // The menu tunes pop-up.
    {2079, "Tune 1"}, {2080, "Tune 2"}, {2081, "Tune 3"}, {2082, "Tune 4"}, {2083, "Tune 5"},
    {2084, "Your own tunes"}, {2085, "Play this among the menu tunes"}, {2086, "Play"}, {2087, "Stop"},
    {2088, "Hear the tune"}, {2089, "Stop the tune"},
};

} // namespace

// The list never shrinks and a text already present is not replaced, so a second call on the same
// list with another language leaves the first call's texts in place.
void options_front_strings(std::vector<std::string>& s, int language) {
    for (const Text& t : kTexts) {
        // The id itself must be a valid index, hence the + 1: for 2819 a list of 2800 becomes 2820
        // long. New slots that no row names stay empty. This has to come before the test below,
        // which reads the slot.
        if (s.size() <= size_t(t.n)) s.resize(size_t(t.n) + 1);
        if (s[size_t(t.n)].empty()) s[size_t(t.n)] = translate(t.text, language);
    }
}

} // namespace mkdata
