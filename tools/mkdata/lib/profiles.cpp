/*
 * Fills the tables of front-end, challenge and card texts for one language, and lays out a profile
 * as a fixed-size binary image. The text functions write strings at fixed numbers, so a string's
 * place in the vector matters as much as its wording. The image is written field by field at byte
 * offsets into a zeroed buffer, and make_card_file() returns that same image compressed.
 */
#include "tools/mkdata/lib/profiles.h"
#include "tools/mkdata/lib/translate.h"

#include <algorithm>
#include <cstring>

namespace mkdata {

namespace {

// Writes the lowest byte first, one at a time, so the offset needs no alignment; the profile has
// words at odd offsets such as 25 and 789. Four bytes must exist from at onwards.
void put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// The front end's profile texts by language: the list's title and hint, no
// profile, the cycler's hint, the guest.
const char* const kFront[6][5] = {
    {"Profiles", "Choose a profile", "No profile", "Change the profile", "Guest"},
    {"Profiler", "V\xE4lj en profil", "Ingen profil", "Byt profil", "G\xE4st"},
    {"Profile", "Profil w\xE4hlen", "Kein Profil", "Profil wechseln", "Gast"},
    {"Profiilit", "Valitse profiili", "Ei profiilia", "Vaihda profiili", "Vieras"},
    {"Profils", "Choisir un profil", "Aucun profil", "Changer de profil", "Invit\xE9"},
    {"Profily", "Vyberte profil", "Bez profilu", "Zm\xECnit profil", "Host"},
};
// String numbers in the column order of kFront. The largest, 2817, is also the limit
// profile_front_strings() grows the vector to, so a larger one needs that size changed too.
constexpr int kFrontNumbers[5] = {2507, 2624, 2743, 2793, 2817};

// The id must stay within 0 to 83, because it is the title's index and, with 84 added, the
// description's. The texts are passed to translate(), so rewording one here changes what is looked
// up.
struct Task {
    int id;
    const char* title;
    const char* description;
};

// What each challenge rewards; the ids not listed are not offered.
const Task kTasks[] = {
    {0, "Tape to tape", "Make more than nine passes^in one period."},
    {1, "Star of the night", "Have one of your players^named a star of the game."},
    {2, "On the board", "Score a goal."},
    {3, "Two on one", "Score off a two-on-one rush."},
    {4, "Second chance", "Score on a rebound."},
    {5, "Cannon", "Score with a hard shooter."},
    {6, "Clutch", "Score while your team^pushes late in the game."},
    {7, "Draw specialist", "Win more than nine faceoffs^in one period."},
    {8, "Spread it around", "Have two different players^score for your team."},
    {9, "Shooting gallery", "Put more than nine shots^on goal in one period."},
    {10, "First blood", "Score the opening goal."},
    {11, "Brick wall", "Stop more than nine shots^in a match."},
    {12, "Turn the tide", "Take the momentum lead."},
    {13, "Off the draw", "Win a faceoff."},
    {14, "Sniper", "Score two goals from^released shots."},
    {15, "Faceoff run", "Win more than four faceoffs."},
    {16, "Picked off", "Intercept a pass."},
    {17, "Twice", "Have a player score his^second goal of the match."},
    {18, "Three up", "Score three goals as a team."},
    {19, "Victory", "Win the match."},
    {20, "Big hit", "Lay a big hit."},
    {21, "Shutout", "Allow no goals in a match."},
    {22, "Heavy going", "Make more than fourteen hits^in one period."},
    {23, "Wrecking ball", "Have a skater lay more than^four big hits in a match."},
    {24, "Hat trick", "Have a player score^three goals in a match."},
    {25, "Short-handed", "Score while a man short."},
    {26, "From the point", "Score from the blue line."},
    {27, "Clean sheet", "Take fewer than three^penalties in a match."},
    {28, "Level at the end", "Tie the match with the^last goal scored."},
    {29, "Natural hat trick", "Have a player score three^goals in a row."},
    {30, "Redirect", "Score on a deflection."},
    {31, "Plus player", "Have a skater finish^better than plus three."},
    {42, "Quick start", "Score in the first thirty^seconds of a period."},
    {43, "Full night's work", "Have a player with a goal,^an assist and a penalty."},
    {44, "Shootout trio", "Score three shootout goals."},
    {45, "Power surge", "Score on at least half^of your power plays."},
    {46, "Penalty killers", "Hold the opponent to a fifth^of their power plays."},
    {63, "Double hat trick", "Have two players score^three goals each."},
    {64, "Short-handed winner", "Score the winning goal^while a man short."},
    {65, "Two men short", "Score while two men short."},
    {66, "Shootout five", "Score five shootout goals."},
    {67, "First shot", "Score with the match's^first shot on goal."},
    {72, "Everyone counts", "Have every skater score^or assist."},
    {83, "Power feast", "Score five power-play goals."},
};

// One text per language, in kFront's order. In such strings a hex escape swallows every hex digit
// after it, so a letter from a to f next to one needs the literal split.
const char* const kClosed[6] = {"Not offered", "Erbjuds inte", "Nicht angeboten",
                                "Ei tarjolla", "Non propos\xE9", "Nenab\xEDzeno"};

// Names of cards 153 to 170 in order; the loop in card_strings() relies on there being 18.
const char* const kMatchCards[18] = {
    "Fresh legs",   "Hot stick",     "Iron wall",    "Quick feet",  "Hard hitter", "Sharp eye",
    "Steady hands", "Power boost",   "Penalty kill", "Last minute", "Home crowd",  "Second wind",
    "Cold goalie",  "Lucky bounce",  "Captain's call", "Time out",  "Playoff push", "Overtime hero",
};

} // namespace

// A language out of range falls back to the nearest row. The vector grows when it is too short but
// is not cut, and strings at other numbers stay as they were.
void profile_front_strings(std::vector<std::string>& s, int language) {
    const int l = std::clamp(language, 0, 5);
    if (s.size() <= 2817) s.resize(2818);
    for (int n = 0; n < 5; ++n) s[size_t(kFrontNumbers[n])] = kFront[l][n];
}

std::vector<std::string> task_strings(int language) {
    const int l = std::clamp(language, 0, 5);
    // Titles fill 0 to 83 and descriptions 84 to 167. Everything begins as not offered, and the
    // listed tasks then overwrite their two places: task 19 has its title at 19 and its
    // description at 103.
    std::vector<std::string> s(168, kClosed[l]);
    for (int id = 0; id < 84; ++id) s[size_t(84 + id)] = std::string(kClosed[l]) + ".";
    for (const Task& t : kTasks) {
        s[size_t(t.id)] = translate(t.title, l);
        s[size_t(84 + t.id)] = translate(t.description, l);
    }
    return s;
}

// The 189 cards fall into four runs without gaps: 0 to 152, 153 to 170, 171 to 179 and 180 to 188.
// The repeated words are translated once and numbered in the loops.
std::vector<std::string> card_strings(int language) {
    std::vector<std::string> s(189);
    const std::string player = translate("Player card", language), celebration = translate("Celebration", language),
                      unlock = translate("Unlock", language);
    for (int c = 0; c < 153; ++c) s[size_t(c)] = player + " " + std::to_string(c + 1);
    for (int c = 153; c < 171; ++c) s[size_t(c)] = translate(kMatchCards[c - 153], language);
    // The shown numbers start at 7 and end at 15, while the unlocks below run from 0 to 8.
    for (int c = 171; c < 180; ++c) s[size_t(c)] = celebration + " " + std::to_string(c - 164);
    for (int c = 180; c < 189; ++c) s[size_t(c)] = unlock + " " + std::to_string(c - 180);
    return s;
}

// The fields follow one another: 756 card bytes from 33 end at 789, three words end at 801, nine
// unlock bytes end at 810, and four blocks of 128 end at 1322. Bytes not written stay zero up to
// 1336. Changing a field's size moves the offsets after it.
Bytes make_profile_image(const ProfileImage& p) {
    Bytes b(1336, 0);
    put32(b, 0, uint32_t(p.slot));
    put32(b, 4, uint32_t(p.uniqueId));
    // Longer names are cut at 16 bytes, where the points begin at 25. A name of exactly 16 has no
    // zero after it, while a shorter one is padded with zeros.
    std::memcpy(b.data() + 9, p.name.data(), std::min<size_t>(p.name.size(), 16));
    put32(b, 25, uint32_t(p.points));
    for (auto [at, count] : p.cards)
        if (at >= 0 && at < 756) b[33 + size_t(at)] = uint8_t(count);
    for (int i = 0; i < 3; ++i) put32(b, 789 + 4 * size_t(i), uint32_t(p.celebrations[i]));
    std::memcpy(b.data() + 801, p.unlocks, 9);
    for (int d = 0; d < 4; ++d) {
        // One flag byte per challenge id, with ids outside 0 to 83 ignored and repeated ones
        // harmless. Id 5 in block 2 sets byte 810 + 256 + 5 = 1071.
        for (int id : p.earned[d])
            if (id >= 0 && id < 84) b[810 + 128 * size_t(d) + size_t(id)] = 1;
        put32(b, 810 + 128 * size_t(d) + 84, 0);
    }
    return b;
}

Bytes make_card_file(const ProfileImage& p) {
    return pack_lz(make_profile_image(p));
}

} // namespace mkdata
