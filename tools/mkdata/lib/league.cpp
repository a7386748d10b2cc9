#include "tools/mkdata/lib/league.h"

#include "shell/league/setup.h"
#include "tools/mkdata/lib/faces.h"
#include "tools/mkdata/lib/gametree.h"
#include "tools/mkdata/lib/ingametext.h"
#include "tools/mkdata/lib/menuart.h"
#include "tools/mkdata/lib/optionstext.h"
#include "tools/mkdata/lib/overlays.h"
#include "tools/mkdata/lib/profiles.h"
#include "tools/mkdata/lib/setupart.h"
#include "tools/mkdata/lib/startup.h"

#include <cstdio>
#include <cstring>

namespace mkdata {

namespace {

// A small generator of our own, so that a seed gives the same league everywhere.
struct Rng {
    uint32_t s;
    explicit Rng(uint32_t seed) : s(seed ? seed : 1) {}
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    int range(int lo, int hi) { return lo + int(next() % uint32_t(hi - lo + 1)); }
};

void put32(Bytes& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
    b[at + 2] = uint8_t(v >> 16);
    b[at + 3] = uint8_t(v >> 24);
}
void put16(Bytes& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void puttext(Bytes& b, size_t at, size_t room, const std::string& t) {
    std::memcpy(&b[at], t.data(), t.size() < room ? t.size() : room - 1);
}

constexpr int TEAMS = 56;
constexpr int DBPLAYERS_USED = 1413;
constexpr int ALLPLAYERS = 2328;
constexpr int CREATED = 100;
constexpr int DBMAX = 2228;

struct Club {
    const char* city;
    const char* name; // at most 7 letters: the set-up's field holds 8 bytes
};
const Club kClubs[30] = {
    {"Port Halden", "Lynx"},     {"Ashcombe", "Comets"},     {"Kelvar Bay", "Ravens"},  {"Northmere", "Bison"},
    {"Lake Orrin", "Falcons"},   {"Brightwater", "Wolves"},  {"Velmont", "Storks"},     {"Greyhaven", "Pilots"},
    {"Ostermark", "Otters"},     {"Carrow Point", "Hawks"},  {"Stonebridge", "Rams"},   {"Marrowfield", "Vipers"},
    {"Elkhorn Ridge", "Moose"},  {"Daleport", "Pikes"},      {"Westerby", "Owls"},      {"Riverholt", "Badgers"},
    {"Falkner", "Eagles"},       {"Glenmorrow", "Bears"},    {"Ironvale", "Foxes"},     {"Sundale", "Cranes"},
    {"Brackwater", "Tigers"},    {"Thornbury", "Herons"},    {"Kingsreach", "Knights"}, {"Coldspring", "Bobcats"},
    {"Havenbrook", "Gulls"},     {"Redcliff", "Jaguars"},    {"Frostmoor", "Yetis"},    {"Oakhollow", "Stags"},
    {"Silverlake", "Pumas"},     {"Windmere", "Ospreys"},
};

// Country names in the six languages (Windows Latin pages; Czech in the Central European one).
struct Country {
    const char* code;
    const char* names[6];
};
const Country kCountries[20] = {
    {"CAN", {"Canada", "Kanada", "Kanada", "Kanada", "Canada", "Kanada"}},
    {"USA", {"USA", "USA", "USA", "USA", "\xC9tats-Unis", "USA"}},
    {"SWE", {"Sweden", "Sverige", "Schweden", "Ruotsi", "Su\xE8" "de", "\x8Av\xE9" "dsko"}},
    {"FIN", {"Finland", "Finland", "Finnland", "Suomi", "Finlande", "Finsko"}},
    {"RUS", {"Russia", "Ryssland", "Russland", "Ven\xE4j\xE4", "Russie", "Rusko"}},
    {"CZE", {"Czech Republic", "Tjeckien", "Tschechien", "T\x9A" "ekki", "R\xE9publique tch\xE8que", "\xC8" "esko"}},
    {"SVK", {"Slovakia", "Slovakien", "Slowakei", "Slovakia", "Slovaquie", "Slovensko"}},
    {"GER", {"Germany", "Tyskland", "Deutschland", "Saksa", "Allemagne", "N\xEC" "mecko"}},
    {"SUI", {"Switzerland", "Schweiz", "Schweiz", "Sveitsi", "Suisse", "\x8Av\xFD" "carsko"}},
    {"NOR", {"Norway", "Norge", "Norwegen", "Norja", "Norv\xE8ge", "Norsko"}},
    {"LAT", {"Latvia", "Lettland", "Lettland", "Latvia", "Lettonie", "Loty\x9Asko"}},
    {"AUT", {"Austria", "\xD6sterrike", "\xD6sterreich", "It\xE4valta", "Autriche", "Rakousko"}},
    {"DEN", {"Denmark", "Danmark", "D\xE4nemark", "Tanska", "Danemark", "D\xE1nsko"}},
    {"FRA", {"France", "Frankrike", "Frankreich", "Ranska", "France", "Francie"}},
    {"ITA", {"Italy", "Italien", "Italien", "Italia", "Italie", "It\xE1lie"}},
    {"JPN", {"Japan", "Japan", "Japan", "Japani", "Japon", "Japonsko"}},
    {"POL", {"Poland", "Polen", "Polen", "Puola", "Pologne", "Polsko"}},
    {"UKR", {"Ukraine", "Ukraina", "Ukraine", "Ukraina", "Ukraine", "Ukrajina"}},
    {"BLR", {"Belarus", "Belarus", "Belarus", "Valko-Ven\xE4j\xE4", "Bi\xE9lorussie", "B\xEClorusko"}},
    {"KAZ", {"Kazakhstan", "Kazakstan", "Kasachstan", "Kazakstan", "Kazakhstan", "Kazachst\xE1n"}},
};

const char* const kAllStars[4] = {"North", "South", "East", "West"};

const char* const kFirst[] = {"Aron",  "Bjorn", "Cale",  "Dario", "Emil",  "Frode", "Gunnar", "Hal",   "Ivo",
                              "Jarl",  "Kasper", "Lauri", "Matti", "Niko",  "Oskar", "Pavel",  "Quinn", "Rasmus",
                              "Soren", "Toivo", "Ulf",   "Viktor", "Wes",  "Yannick", "Zeno",  "Anton", "Brede",
                              "Cyril", "Darek", "Eino",  "Filip", "Gaute", "Henrik", "Ilmari", "Jonas", "Kalle"};
const char* const kSyllables[] = {"ber", "dal", "mor", "van", "kel", "son", "rik", "lund", "strom", "holm",
                                  "ack", "orn", "ette", "ley", "ward", "ski", "nen", "ova", "ier", "mann"};
const char* const kStems[] = {"Al", "Brun", "Cor", "Dor", "Eck", "Fal", "Gor", "Hed", "Isk", "Jor", "Kar", "Lind",
                              "Mac", "Mc", "Le", "La", "Nor", "Ost", "Pell", "Ror", "Sav", "Tor", "Var", "Wes"};

std::string last_name(Rng& r) {
    std::string stem = kStems[r.next() % (sizeof kStems / sizeof *kStems)];
    std::string syl = kSyllables[r.next() % (sizeof kSyllables / sizeof *kSyllables)];
    // The name prefixes keep a capital after them (MacKel, LeBer ...).
    if (stem == "Mac" || stem == "Mc" || stem == "Le" || stem == "La") syl[0] = char(syl[0] - 'a' + 'A');
    return stem + syl;
}

struct Player {
    int id;
    int position; // 1-4 skaters, 5 goalie
    int team;     // career team
    int number;
};

// The fighting temper (rating 13 less 50): about one skater in eight will
// drop the gloves, at 1 (only when his side is hot) to 8 (at any hard hit);
// the rest never fight. Taken from the player's id, not the ratings' draws,
// so every other rating stays as it was.
int temper(size_t id, int position) {
    const uint32_t h = uint32_t(id + 1) * 2654435761u;
    if (position == 5 || (h >> 29) != 0) return 0;
    return 1 + int((h >> 13) % 8);
}

// A rating record: body and ratings; goalies stronger in their own fields.
// A goalie's fields start at 45 (a rating of 95) rather than 30: his save
// term is then 99 or 100 of 100 rather than 98 to 100, about one point more
// on every save chance, where the aim index's next step (1.15) gave .925:
// a save rate near .904 over 80 matches (20 matches alone vary by about
// .009 either way, the shots on goal being near 1,150). A skater's aggression (word 3's first field, his
// rating 10) is 0-20 (a rating of 50-70) rather than 22-58: it is his
// chance out of 250 of going at a man without the puck and, above 80, of
// going at the man a whistle is about, so at 72-100 a team hit 31 to 32
// times a match; at 50-70 about 27 over 80 matches, penalties and fights
// in their bands (at 50-60 no fewer hits; the defenders' checks at the
// slot, which no rating or slider gates, make most of the rest). Each
// field is still one draw, so the other records keep their values.
void rating(Bytes& b, size_t at, Rng& r, int position) {
    uint32_t w0 = uint32_t(r.range(66, 82)) | uint32_t(r.range(215, 270)) << 10 | uint32_t(r.range(25, 55)) << 20 |
                  uint32_t(r.range(25, 55)) << 26;
    put32(b, at, w0);
    for (int w = 1; w <= 4; ++w) {
        uint32_t v = 0;
        int fields = w == 4 ? 3 : 5;
        for (int f = 0; f < fields; ++f) {
            int lo = position == 5 ? 45 : 22, hi = 58;
            if (w == 3 && f == 0 && position != 5) lo = 0, hi = 20; // a skater's aggression
            v |= uint32_t(r.range(lo, hi)) << (6 * f);
        }
        if (w == 2) v |= uint32_t(r.range(0, 2)) << 30;    // goalie form index
        if (w == 3) v = (v & ~(3u << 24)) | uint32_t(r.range(0, 3)) << 24;
        if (w == 4) v |= uint32_t(temper(at / 20, position)) << 22;
        put32(b, at + 4 * size_t(w), v);
    }
}

} // namespace

std::vector<std::string> bank_strings(int file) {
    int kind = file / 6, language = file % 6;
    static const char* const kinds[5] = {"FRONT", "GAMETEXT", "HINTTEXT", "TASKTEXT", "CARDTEXT"};
    std::vector<std::string> s;
    if (kind == 1) return game_text_strings(language); // the overlays' and captions' texts
    if (kind == 3) return task_strings(language);      // the challenges
    if (kind == 2) return hint_strings(language);      // the playing hints
    if (kind == 4) return card_strings(language);      // the cards
    if (kind != 0) {
        s.push_back(std::string(kinds[kind]));
        return s;
    }
    // The front end's bank: the team texts at 2328 (city), 2384 (name) and 2440 (short name) + team.
    s.assign(2496, std::string());
    s[0] = "KREVONA";
    for (int t = 0; t < 30; ++t) {
        s[2328 + t] = kClubs[t].city;
        s[2384 + t] = kClubs[t].name;
        s[2440 + t] = kClubs[t].city;
    }
    for (int t = 0; t < 4; ++t) {
        s[2328 + 30 + t] = kAllStars[t];
        s[2384 + 30 + t] = "AllStar";
        s[2440 + 30 + t] = std::string(kAllStars[t]) + " All-Stars";
    }
    for (int t = 0; t < 20; ++t) {
        s[2328 + 34 + t] = kCountries[t].names[language];
        s[2384 + 34 + t] = kCountries[t].code;
        s[2440 + 34 + t] = kCountries[t].names[language];
    }
    // What the widget kit shows: yes and no, the swap button, the scroll
    // arrows' hints, OK and cancel.
    static const int kWidgetStrings[] = {108, 109, 118, 1037, 1038, 1039, 1040, 1962, 1963};
    static const char* const kWidgetTexts[6][9] = {
        {"Yes", "No", "Swap", "Scroll up", "Scroll down", "Scroll left", "Scroll right", "Accept", "Cancel"},
        {"Ja", "Nej", "Byt", "Rulla upp", "Rulla ned", "Rulla v\xE4nster", "Rulla h\xF6ger", "Godk\xE4nn", "Avbryt"},
        {"Ja", "Nein", "Tauschen", "Nach oben", "Nach unten", "Nach links", "Nach rechts", "\xDC" "bernehmen",
         "Abbrechen"},
        {"Kyll\xE4", "Ei", "Vaihda", "Vierit\xE4 yl\xF6s", "Vierit\xE4 alas", "Vierit\xE4 vasemmalle",
         "Vierit\xE4 oikealle", "Hyv\xE4ksy", "Peruuta"},
        {"Oui", "Non", "\xC9" "changer", "D\xE9" "filer vers le haut", "D\xE9" "filer vers le bas",
         "D\xE9" "filer vers la gauche", "D\xE9" "filer vers la droite", "Valider", "Annuler"},
        {"Ano", "Ne", "Vym\xECnit", "Posunout nahoru", "Posunout dol\xF9", "Posunout vlevo", "Posunout vpravo",
         "Potvrdit", "Zru\x9Ait"},
    };
    for (int n = 0; n < 9; ++n) s[size_t(kWidgetStrings[n])] = kWidgetTexts[language][n];
    profile_front_strings(s, language);
    s[2328 + 54] = s[2384 + 54] = s[2440 + 54] = "Blades";
    s[2328 + 55] = s[2384 + 55] = s[2440 + 55] = "Storm";
    startup_front_strings(s, language);
    mainmenu_front_strings(s, language);
    options_front_strings(s, language);
    setup_front_strings(s, language);
    return s;
}

Bytes make_text_bank(const std::vector<std::string>& strings) {
    Bytes b(4 * strings.size());
    for (size_t i = 0; i < strings.size(); ++i) {
        put32(b, 4 * i, uint32_t(b.size()));
        b.insert(b.end(), strings[i].begin(), strings[i].end());
        b.push_back(0);
    }
    return b;
}

Bytes make_saved_header(const char tag[4], uint32_t version) {
    Bytes b(48, 0);
    std::memcpy(b.data(), tag, 4);
    put32(b, 4, version);
    return b;
}

namespace {

Bytes& find_table(std::vector<LeagueTable>& tables, uint32_t key) {
    for (LeagueTable& t : tables)
        if (t.key == key) return t.data;
    static Bytes none;
    return none;
}

uint32_t field(const Bytes& b, size_t at, int w, int lo, int hi) {
    uint32_t v = uint32_t(b[at + 4 * size_t(w)]) | uint32_t(b[at + 4 * size_t(w) + 1]) << 8 |
                 uint32_t(b[at + 4 * size_t(w) + 2]) << 16 | uint32_t(b[at + 4 * size_t(w) + 3]) << 24;
    uint32_t mask = hi - lo == 31 ? 0xFFFFFFFFu : (1u << (hi - lo + 1)) - 1;
    return (v >> lo) & mask;
}
void set_field(Bytes& b, size_t at, int w, int lo, int hi, uint32_t value) {
    size_t o = at + 4 * size_t(w);
    uint32_t v = uint32_t(b[o]) | uint32_t(b[o + 1]) << 8 | uint32_t(b[o + 2]) << 16 | uint32_t(b[o + 3]) << 24;
    uint32_t mask = hi - lo == 31 ? 0xFFFFFFFFu : (1u << (hi - lo + 1)) - 1;
    v = (v & ~(mask << lo)) | ((value & mask) << lo);
    put32(b, o, v);
}
void add_field(Bytes& b, size_t at, int w, int lo, int hi, int32_t delta) {
    set_field(b, at, w, lo, hi, field(b, at, w, lo, hi) + uint32_t(delta));
}

// The first weeks of the season, played: game summaries (table 17), scores
// in the schedule, the players' season and career statistics and the team
// records. The last day's first three games count for "today".
template <typename MakeTable>
void play_season(std::vector<LeagueTable>& tables, Rng& r, const std::vector<Player>& players, MakeTable table) {
    constexpr int DAYS = 15, PER_DAY = 4, TODAY = 3;
    constexpr int GAMES = DAYS * PER_DAY + TODAY;
    Bytes& sum = table(17, GAMES, 1096);
    table(18, 0, 1096);
    Bytes& sched = find_table(tables, 15);
    Bytes& stats = find_table(tables, 10);
    Bytes& career = find_table(tables, 11);
    Bytes& records = find_table(tables, 8);
    Bytes& ls = find_table(tables, 13);
    int first = 46295; // 1 October 2026
    for (int n = 0; n < GAMES; ++n) {
        size_t g = size_t(n) * 1096;
        size_t s = size_t(n) * 8; // the schedule's n-th game is the one played
        int place[2] = {sched[s], sched[s + 1]};
        int team[2] = {place[0] - 1, place[1] - 1};
        int day = first + n / PER_DAY;
        bool today = n >= DAYS * PER_DAY;
        put32(sum, g, today ? 1u << 16 : 0);
        put16(sum, g + 4, uint16_t(day));
        sum[g + 6] = uint8_t(team[0]);
        sum[g + 7] = uint8_t(team[1]);
        int goals[2] = {0, 0};
        for (int side = 0; side < 2; ++side) {
            size_t line = g + 12 + 20 * size_t(side);
            for (int p = 0; p < 3; ++p) {
                int pg = r.range(0, 2);
                sum[line + 12 + size_t(p)] = uint8_t(pg);
                sum[line + 8 + size_t(p)] = uint8_t(r.range(6, 14));
                goals[side] += pg;
            }
            sum[line] = uint8_t(goals[side]);
            sum[line + 16] = uint8_t(r.range(0, 1));
            for (int i = 0; i < 20; ++i) {
                const Player& pl = players[size_t(team[side] * 20 + i)];
                put16(sum, g + 852 + 40 * size_t(side) + 2 * size_t(i), uint16_t(pl.id));
            }
        }
        sched[s + 2] = uint8_t(goals[0]);
        sched[s + 3] = uint8_t(goals[1]);
        int winner = goals[0] > goals[1] ? 0 : goals[1] > goals[0] ? 1 : -1;
        for (int side = 0; side < 2; ++side) {
            size_t lines = g + 52 + 400 * size_t(side);
            bool gw = false;
            // Goals to skaters, each with up to two assists.
            for (int k = 0; k < goals[side]; ++k) {
                int scorer = r.range(0, 17);
                sum[lines + 20 * size_t(scorer) + 2] += 1;
                if (side == winner && !gw) {
                    put32(sum, lines + 20 * size_t(scorer) + 12, 1u << 18);
                    gw = true;
                }
                for (int a = 0; a < r.range(0, 2); ++a) {
                    int helper = r.range(0, 17);
                    if (helper != scorer) sum[lines + 20 * size_t(helper) + 3] += 1;
                }
            }
            for (int i = 0; i < 18; ++i) {
                size_t l = lines + 20 * size_t(i);
                sum[l + 4] = uint8_t(r.range(0, 4));
                sum[l + 5] = uint8_t(int8_t(r.range(-2, 2)));
                sum[l + 6] = uint8_t(r.range(0, 3));
                sum[l + 7] = uint8_t(r.range(0, 2));
                uint32_t lf = uint32_t(sum[l + 12]) | uint32_t(sum[l + 13]) << 8 | uint32_t(sum[l + 14]) << 16 |
                              uint32_t(sum[l + 15]) << 24;
                lf |= uint32_t(r.range(0, 2)) | uint32_t(r.range(0, 3)) << 20;
                put32(sum, l + 12, lf);
            }
            int against = goals[1 - side], shots = 0;
            for (int p = 0; p < 3; ++p) shots += sum[g + 12 + 20 * size_t(1 - side) + 8 + size_t(p)];
            if (shots < against) shots = against;
            size_t gl = lines + 20 * 18; // the starting goalie plays the whole game
            put16(sum, gl, 3600);
            put16(sum, gl + 2, uint16_t(shots));
            sum[gl + 6] = uint8_t(against);
            sum[gl + 8] = 1;
            sum[gl + 9] = uint8_t(r.range(0, 1));
            sum[gl + 11] = uint8_t(r.range(0, 1));

            // Statistics of the dressed players.
            int result = side == winner ? 0 : winner < 0 ? 2 : 1;
            for (int i = 0; i < 19; ++i) {
                const Player& pl = players[size_t(team[side] * 20 + i)];
                size_t st = size_t(pl.id) * 68 + 4;
                size_t l = lines + 20 * size_t(i);
                if (i < 18) {
                    int gls = sum[l + 2], ast = sum[l + 3];
                    uint32_t lf = uint32_t(sum[l + 12]) | uint32_t(sum[l + 14]) << 16;
                    add_field(stats, st, 0, 0, 11, 1);
                    add_field(stats, st, 0, 12, 25, gls);
                    add_field(stats, st, 1, 0, 13, ast);
                    add_field(stats, st, 1, 17, 28, sum[l + 6]);
                    add_field(stats, st, 2, 9, 19, sum[l + 7]);
                    add_field(stats, st, 2, 20, 31, int8_t(sum[l + 5]));
                    add_field(stats, st, 3, 0, 9, (lf >> 18) & 1);
                    add_field(stats, st, 4, 0, 15, lf & 0xFF);
                    add_field(stats, st, 4, 16, 31, sum[l + 4]);
                    add_field(stats, st, 7, 13, 27, gls + ast);
                } else {
                    add_field(stats, st, 0, 0, 11, 1);
                    add_field(stats, st, 0, 12, 31, 60);
                    add_field(stats, st, 1, result == 0 ? 0 : result == 1 ? 11 : 22, result == 0 ? 10 : result == 1 ? 21 : 31, 1);
                    add_field(stats, st, 2, 11, 23, against);
                    add_field(stats, st, 4, 0, 16, shots);
                    if (against == 0) add_field(stats, st, 5, 11, 21, 1);
                    uint32_t minutes = field(stats, st, 0, 12, 31), ga = field(stats, st, 2, 11, 23),
                             sh = field(stats, st, 4, 0, 16);
                    set_field(stats, st, 2, 0, 10, uint32_t((ga * 6000 + minutes / 2) / (minutes ? minutes : 1)));
                    set_field(stats, st, 4, 17, 26, sh ? uint32_t(((sh - ga) * 1000 + sh / 2) / sh) : 0);
                }
            }
            size_t rec = size_t(team[side]) * 64;
            put16(records, rec, uint16_t(records[rec] | records[rec + 1] << 8) + 1);
            size_t at = rec + (result == 0 ? 2 : result == 1 ? 4 : 6);
            put16(records, at, uint16_t((records[at] | records[at + 1] << 8) + 1));
        }
    }
    // Careers: this season plus earlier ones.
    for (const Player& p : players) {
        size_t st = size_t(p.id) * 68, ca = size_t(p.id) * 80;
        put32(stats, st, uint32_t(p.id));
        put32(career, ca, uint32_t(p.id));
        std::memcpy(&career[ca + 4], &stats[st + 4], 32);
        if (p.position == 5) {
            add_field(career, ca + 4, 0, 0, 11, uint32_t(r.range(0, 200)));
            career[ca + 72] = uint8_t(r.range(0, 9));
        } else {
            int seasons = r.range(0, 8);
            add_field(career, ca + 4, 0, 0, 11, uint32_t(seasons * 70));
            int g = r.range(0, seasons * 20), a = r.range(0, seasons * 30);
            add_field(career, ca + 4, 0, 12, 25, uint32_t(g));
            add_field(career, ca + 4, 1, 0, 13, uint32_t(a));
            add_field(career, ca + 4, 7, 13, 27, uint32_t(g + a));
            career[ca + 75] = uint8_t(r.range(0, 5));
            career[ca + 76] = uint8_t(r.range(0, 30));
        }
    }
    // The current game: the first unplayed one, on the last day.
    size_t next = size_t(GAMES) * 8;
    ls[9120] = sched[next];
    ls[9121] = sched[next + 1];
    put16(ls, 9124, uint16_t(first + DAYS));
}

} // namespace

std::vector<LeagueTable> league_tables(uint32_t seed) {
    Rng r(seed);
    std::vector<Player> players;
    auto add = [&](int team, int count) {
        // 12 forwards (centres, left and right wings), 6 defence, 2 goalies.
        static const int positions[20] = {1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 4, 4, 4, 4, 4, 4, 5, 5};
        bool used[100] = {};
        for (int i = 0; i < count; ++i) {
            int n;
            do n = r.range(1, 98);
            while (used[n]);
            used[n] = true;
            players.push_back(Player{int(players.size()), positions[i % 20], team, n});
        }
    };
    for (int t = 0; t < 30; ++t) add(t, 20); // ids 0-599
    // Free agents 600-972, one in five a goalie, so that the free pool finds its 60.
    for (int i = 600; i <= 972; ++i)
        players.push_back(Player{i, i % 5 == 0 ? 5 : 1 + i % 4, 61, 0});
    for (int t = 34; t < 54; ++t) add(t, 20); // ids 973-1372
    add(54, 20);
    add(55, 20); // ids 1373-1412

    std::vector<LeagueTable> tables;
    tables.reserve(20); // the references below stay valid
    auto table = [&](uint32_t key, uint32_t count, uint32_t recsize) -> Bytes& {
        tables.push_back(LeagueTable{key, count, recsize, Bytes(size_t(count) * recsize, 0)});
        return tables.back().data;
    };

    Bytes& raw = table(0, TEAMS, 120);
    for (int t = 0; t < TEAMS; ++t) {
        size_t at = size_t(t) * 120;
        bool custom = t >= 54;
        put32(raw, at, uint32_t(t) | uint32_t(r.range(0, 7)) << 6 | (custom ? 1u << 21 : 0));
        put32(raw, at + 4, uint32_t(r.range(9000, 21000)) | uint32_t(r.range(60, 100)) << 15 |
                               uint32_t(r.range(0, 127)) << 22);
        if (custom) {
            const char* n = t == 54 ? "Blades" : "Storm";
            puttext(raw, at + 8, 28, n);
            puttext(raw, at + 36, 8, n);
            puttext(raw, at + 44, 22, n);
        }
        std::string city = t < 30 ? kClubs[t].city : t < 34 ? kAllStars[t - 30] : t < 54 ? kCountries[t - 34].names[0]
                                                                                          : "Custom";
        puttext(raw, at + 66, 34, city + " Arena");
        puttext(raw, at + 100, 20, t < 34 || t >= 54 ? "KRV" : kCountries[t - 34].code);
    }

    Bytes& pl = table(1, DBPLAYERS_USED, 44);
    Bytes& ai = table(2, DBPLAYERS_USED, 20);
    for (const Player& p : players) {
        size_t at = size_t(p.id) * 44;
        put32(pl, at, uint32_t(p.id) | uint32_t(p.position) << 12);
        // Bits 5-20: the speech id by which the commentators name him (the
        // data builder speaks a name for every rostered player under it).
        put32(pl, at + 4, (p.position == 5 ? 1u << 21 : 0) | uint32_t(p.id + 1) << 5);
        // +8: the face id. A team's players have consecutive ids, so no two
        // of a roster share a face.
        put32(pl, at + 8, uint32_t(1 + p.id % FACE_PLAYERFACES));
        puttext(pl, at + 12, 16, kFirst[r.next() % (sizeof kFirst / sizeof *kFirst)]);
        puttext(pl, at + 28, 16, last_name(r));
        rating(ai, size_t(p.id) * 20, r, p.position);
    }
    table(4, CREATED, 44);
    table(5, CREATED, 20);

    Bytes& ro = table(7, TEAMS, 240);
    for (int t = 0; t < TEAMS; ++t) {
        size_t at = size_t(t) * 240;
        ro[at] = uint8_t(t);
        for (int k = 0; k < 6; ++k) r.range(0, 7); // the draws the rest of the data follows
        // Each team's coach: the tactics word (levels 1-4 and 1-3: how far
        // up the ice the offence and the forecheck play; the zone coverage
        // 1-6, the neutral-zone trap 0-2, the pressure 0-4 and the penalty
        // kill 1-4) and the style word (offensive style 1-6, power-play style
        // 1-4, the point men's dump 0-7 (4: deep), faceoff strategy 0-7),
        // spread over the teams so that neighbours and the exhibition's
        // default pair differ.
        const uint32_t tactics = uint32_t(1 + (t * 3 + t / 5) % 4) << 9 | uint32_t(1 + t % 6) |
                                 uint32_t(t % 5) << 3 | uint32_t(t % 3) << 6 | uint32_t(1 + (t / 2) % 3) << 24 |
                                 uint32_t(1 + (t * 5 + t / 5 + 1) % 4) << 27;
        put32(ro, at + 8, tactics);
        put32(ro, at + 4, uint32_t(1 + (t * 5 + 2) % 6) | uint32_t(1 + (t * 3 + t / 5 + 1) % 4) << 3 |
                              uint32_t((t + t / 5 * 3 + 1) % 8) << 6 | uint32_t((t * 3 + t / 5 + 2) % 8) << 9);
        std::memset(&ro[at + 12], 0xFF, 64);
        for (int s = 0; s < 40; ++s) put32(ro, at + 80 + 4 * size_t(s), uint32_t(ALLPLAYERS));
        if (t >= 30 && t <= 33) continue; // the all-star teams are picked, not kept
        int first = t < 30 ? t * 20 : t < 54 ? 973 + (t - 34) * 20 : 1373 + (t - 54) * 20;
        for (int s = 0; s < 20; ++s) {
            const Player& p = players[size_t(first + s)];
            put32(ro, at + 80 + 4 * size_t(s),
                  uint32_t(p.id) | uint32_t(p.position) << 12 | uint32_t(p.number) << 15 | 1u << 22);
        }
        // Line-up: four lines of three, three pairs, two power-play units of
        // five, two penalty-kill units of four, the goalies, further units and
        // single places; the starting goalie at 52.
        static const uint8_t lineup[59] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                                           15, 16, 17, 0,  1,  2,  12, 13, 3,  4,  5,  14, 15, 0,  1,
                                           12, 13, 3,  4,  14, 15, 18, 19, 6,  7,  16, 17, 9,  10, 12,
                                           13, 0,  1,  2,  3,  4,  5,  18, 19, 0,  1,  2,  3,  4};
        std::memcpy(&ro[at + 12], lineup, sizeof lineup);
    }

    table(8, TEAMS, 64);
    Bytes& ca = table(9, ALLPLAYERS, 8);
    for (int id = 0; id < ALLPLAYERS; ++id) {
        uint32_t team = id < DBPLAYERS_USED ? uint32_t(players[size_t(id)].team) : 62u;
        uint32_t w = team;
        if (id < DBPLAYERS_USED)
            w |= uint32_t(r.range(2, 5)) << 18 | uint32_t(r.range(2, 5)) << 21 | uint32_t(r.range(2, 5)) << 24 |
                 uint32_t(r.range(0, 7)) << 27;
        put32(ca, size_t(id) * 8, w);
    }
    table(10, ALLPLAYERS, 68);
    table(11, ALLPLAYERS, 80);

    // The four groups of the six option words (the game-play sliders, four
    // bits each): sliders in the middle of their range but two, chosen by
    // whole matches over many seeds. Word 0 bits 16-19 (energy drain) at 5:
    // skaters tire sooner, so the coaches roll all four lines. Word 0 bits
    // 20-23 (the check chance's base) at 1, 10 rather than 57: at 57 the
    // team's check chance was over 50, so a checker on the carrier hit him
    // in the first tick he was in reach, near 60 hits a team a match and
    // few penalties; at 10 he hits at about one tick in five and more often
    // reaches with the stick, for about 47 hits and three penalties a team,
    // the goals and saves unchanged. Words 3 bits 0-3 and 4 bits 16-19 (the
    // check chance's factor, both matchups) at 2, 0.5 rather than 0.9: once
    // a checker waits until the carrier is within reach and the defenders
    // may sprint, the higher factor gave over 50 hits a team. Word 2 bits
    // 12-15 (the carrier's balance scale) at 7, its top: a carrier who keeps
    // his balance gets his shot away, about 30.7 shots on goal a side a
    // match over 80 seeds (at 6, about 29), and with the goalies'
    // aim index below at 11 they save .91 of them. Word 0 bits 28-31 (the
    // hit's power, the physical player's threshold and the checker's reach
    // on a skater in stride) at 5: harder hits put more of their men down
    // and out of the play, about 31 hits a team rather than 34, with a
    // fight in three or four matches rather than one in ten (at 7, 31 and
    // a fight in every other match; at 2, softer, over 39). Word 2 bits 0-3
    // (the factor on a goalie's rebound speed) at 0, 0.25 rather than 1.4:
    // a saved puck drops near him and he covers it, about 39 whistles for a
    // frozen puck a match rather than 25, so some 60 faceoffs. The last
    // word's bits 16-20 are the pass styles and a flag, not sliders: 0; bit
    // 21 marks the group as set, so the front end keeps it rather than
    // filling in its level's defaults.
    auto groups = [](Bytes& b, size_t at) {
        const uint32_t words[6] = {0x54154444u, 0x44444444u, 0x44447440u, 0x44444442u, 0x44424444u, 0x00204444u};
        for (int g = 0; g < 4; ++g)
            for (int w = 0; w < 6; ++w) put32(b, at + 24 * size_t(g) + 4 * size_t(w), words[w]);
    };
    // The default rules: group 1; a clock second of 8 ticks (bits 2-5: 3),
    // so a period is 9,600 ticks, five minutes and twenty seconds of play,
    // which gives a match about the shots on goal, goals, saves and
    // whistles of a professional game (at the shortest, 5 ticks, a team had
    // 23 shots on goal and a match 32 faceoffs); offside and icing called;
    // penalties at the top rate (bits 6-8: 5, every foul the referee sees
    // is called; even so a match sees about half the penalties of a
    // professional game), injuries on (bit 12), at most one fight (bits
    // 22-23: 1), and a tie after regulation goes to five minutes of
    // sudden-death overtime and then a shootout (bits 19-21: 3). The
    // sprint option (0x40000000) stays off: with it every burst the roles
    // ask for is a sprint, attackers' and defenders' alike, and over 20
    // matches the shots on goal fell to 25.7 a team and the hits rose. The
    // display page's defaults are set as well: the first replay option (bits
    // 13-14: 1), the opening show (bit 15) and cut-scenes (bit 16), so that a
    // fresh install plays the broadcast's scenes.
    constexpr uint32_t kRules = 1u | (3u << 2) | 0x200u | 0x400u | (5u << 6) | 0x1000u | (1u << 13) | (1u << 15) |
                                (1u << 16) | (3u << 19) | (1u << 22);
    Bytes& ex = table(12, 1, 148);
    put32(ex, 0, kRules);
    // Per team: an option (bits 8-9) and the goaltending aim index (bits
    // 4-7): 11, a factor of 1.15 on every save chance: with the dead
    // rebounds of the sliders below and the balance scale at its top, a
    // save rate of .912 and 2.7 goals a team over 80 matches (at 10, 1.1,
    // .895 and 3.2 goals; with the balance scale at 6, 10 gave .904 on 29
    // shots and 11 gave .925; at 9, 1.05, the goalies saved 0.87, the loose
    // pucks at the crease going in; at 0 every goalie saved at six tenths
    // of his chance).
    put32(ex, 4, 1u << 8 | 11u << 4);
    put32(ex, 8, 1u << 8 | 11u << 4);
    groups(ex, 20);
    ex[140] = 23;
    ex[141] = 7;

    Bytes& ls = table(13, 1, 12524);
    put32(ls, 4, kRules);
    std::memcpy(&ls[8], &ex[20 + 24], 24);
    put32(ls, 32, 0xFFFFFFFFu);
    put32(ls, 36, 5); // a season with a schedule
    ls[48] = 30;
    for (int p = 0; p < 30; ++p) ls[55 + size_t(p)] = uint8_t(p);
    ls[9120] = 1;
    ls[9121] = 2;
    put16(ls, 9124, uint16_t(DB_DayNumber(2026, 10, 1)));
    ls[9719] = 62;

    put32(table(14, 1, 9312), 0, 0);
    // A season of every pair once, unplayed.
    std::vector<uint8_t> games;
    for (int a = 1; a <= 30; ++a)
        for (int b = a + 1; b <= 30; ++b) {
            bool swap = (a + b) % 2;
            uint8_t g[8] = {uint8_t(swap ? b : a), uint8_t(swap ? a : b), 0xFF, 0, 0, 0, 0, 0};
            games.insert(games.end(), g, g + 8);
        }
    Bytes& sg = table(15, uint32_t(games.size() / 8), 8);
    std::memcpy(sg.data(), games.data(), games.size());
    table(16, 0, 8);
    play_season(tables, r, players, table);
    table(19, 1, 73728);
    (void)DBMAX;
    return tables;
}

Bytes make_league_file(const std::vector<LeagueTable>& tables, const std::string& name) {
    Bytes b(688, 0);
    put16(b, 6, 38);
    put32(b, 8, uint32_t(tables.size()));
    puttext(b, 16, 32, name);
    uint32_t offset = 688;
    for (size_t i = 0; i < tables.size() && i < 20; ++i) {
        const LeagueTable& t = tables[i];
        size_t e = 48 + 32 * i;
        put32(b, e, uint32_t(t.data.size()));
        put32(b, e + 4, t.key);
        put32(b, e + 8, t.count);
        put32(b, e + 12, t.recsize);
        put32(b, e + 16, t.data.empty() ? 0 : offset);
        if (!t.data.empty()) offset += uint32_t(t.data.size());
    }
    for (const LeagueTable& t : tables) b.insert(b.end(), t.data.begin(), t.data.end());
    put32(b, 0, uint32_t(b.size()));
    return b;
}

Bytes make_base_league(uint32_t seed) {
    return make_league_file(league_tables(seed), "KREVONA LEAGUE");
}

bool build_league(GameTree& tree, std::string* error) {
    Bytes league = make_base_league();
    if (league.size() < 688) {
        if (error) *error = "the base league did not build";
        return false;
    }
    tree.put_in_folder(1, "krvlg000.dbf", std::move(league));
    for (int file = 0; file < 30; ++file) tree.put_row(202 + file, make_text_bank(bank_strings(file)));
    return true;
}

} // namespace mkdata
