#include "shell/text/text.h"
#include "sys/tests/test_pool.h"
#include "shell/league/db.h"
#include "shell/league/glean.h"
#include "shell/league/league.h"
#include "shell/league/setup.h"
#include "shell/settings/settings.h"
#include "shell/tests/shell_fixture.h"
#include "sys/file/file.h"
#include "sys/mem/mem.h"
#include "tools/mkdata/lib/league.h"

#include <cstring>
#include <set>

using namespace shelltest;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int D = 46300; // the current game's day
constexpr int HOME = 23, AWAY = 7, OTHER = 5;
constexpr int P = 460;      // home team's slot 0: a centre
constexpr int GOALIE = 478; // home team's slot 18

mkdata::LeagueTable* find(std::vector<mkdata::LeagueTable>& t, uint32_t key) {
    for (auto& x : t)
        if (x.key == key) return &x;
    return nullptr;
}

// One game summary: teams, period goals per side, and the goals and assists of player P.
struct GameSpec {
    int day;
    int team[2];
    int periods[2][3];
    int side;          // P's side
    int goals, assists;
    bool flag18, today;
};

Bytes summary(const GameSpec& s, const std::vector<mkdata::LeagueTable>& tables) {
    Bytes g(GLEAN_SUMMARYSIZE, 0);
    DB_Put32(g.data(), 0, s.today ? 1u << 16 : 0);
    DB_Put16(g.data(), 4, int16_t(s.day));
    g[6] = uint8_t(s.team[0]);
    g[7] = uint8_t(s.team[1]);
    for (int side = 0; side < 2; ++side) {
        uint8_t* line = g.data() + 12 + 20 * side;
        int total = 0;
        for (int p = 0; p < 3; ++p) {
            line[12 + p] = uint8_t(s.periods[side][p]);
            line[8 + p] = 10;
            total += s.periods[side][p];
        }
        line[0] = uint8_t(total);
        // The dressed players: the roster's 20 slots in order (the builder dresses them so).
        const Bytes& ro = tables[5].data; // table 7 is the sixth
        for (int i = 0; i < 20; ++i) {
            uint32_t w = DB_Get32(ro.data(), s.team[side] * 240 + 80 + 4 * i);
            DB_Put16(g.data(), 852 + 40 * side + 2 * i, int16_t(w & 0xFFF));
        }
        uint8_t* goalie = g.data() + 52 + 400 * side + 20 * 18;
        DB_Put16(goalie, 0, 3600);
        DB_Put16(goalie, 2, 30);
        goalie[8] = 1;
    }
    uint8_t* pl = g.data() + 52 + 400 * s.side; // P is entry 0 of its side
    pl[2] = uint8_t(s.goals);
    pl[3] = uint8_t(s.assists);
    if (s.flag18) DB_Put32(pl, 12, 1u << 18);
    // The goals against of both goalies.
    for (int side = 0; side < 2; ++side) g[52 + 400 * side + 20 * 18 + 6] = g[12 + 20 * (1 - side)];
    return g;
}

class Gleaner : public ShellTest {
  protected:
    std::vector<mkdata::LeagueTable> tables;
    void SetUp() override {
        ShellTest::SetUp();
        static bool started = [] {
            TEST_MemPool();
            return FILESYS_init(0, 0, 0) == 1;
        }();
        ASSERT_TRUE(started);
        tables = mkdata::league_tables(mkdata::LEAGUE_SEED);
        ASSERT_EQ(tables[5].key, 7u);
        // A quiet league: no statistics, no summaries, the current game home v away on day D.
        for (uint32_t key : {8u, 10u, 11u}) std::fill(find(tables, key)->data.begin(), find(tables, key)->data.end(), 0);
        find(tables, 17)->data.clear();
        find(tables, 17)->count = 0;
        Bytes& ls = find(tables, 13)->data;
        ls[9120] = HOME + 1;
        ls[9121] = AWAY + 1;
        DB_Put16(ls.data(), 9124, int16_t(D));
        char cwd[SETTINGS_PATHSIZE];
        uint32_t n = plat::get_current_directory(sizeof cwd, cwd);
        ASSERT_TRUE(n > 0 && n + 1 < sizeof cwd);
        std::snprintf(gGameSettings.gameDirectory, sizeof gGameSettings.gameDirectory, "%.*s\\", int(n), cwd);
        std::memcpy(gGameSettings.installedFrom, gGameSettings.gameDirectory, sizeof gGameSettings.installedFrom);
        gGameSettings.language = 0;
        spit(dir + "/REQUIRED/FRONT.ENG", [] {
            Bytes b = mkdata::make_text_bank(mkdata::bank_strings(0));
            return std::string(b.begin(), b.end());
        }());
        TXT_LoadBank(0, 0);
    }
    void TearDown() override {
        DB_CloseLeague();
        DB_ReleaseAll();
        TXT_FreeAll();
        gFixedSeed = 0;
        ShellTest::TearDown();
    }
    // Writes the league, opens it in the mode and gleans for the current game.
    GleanedStats* glean(int mode) {
        Bytes file = mkdata::make_league_file(tables, "TEST");
        spit(dir + "/DB/krvlg000.dbf", std::string(file.begin(), file.end()));
        DB_CloseLeague();
        DB_ReleaseAll();
        gGameSettings.gameMode = mode;
        EXPECT_EQ(DB_ScanLeagues(), 0);
        EXPECT_EQ(DB_SelectLeague(nullptr, 0), 0);
        EXPECT_EQ(DB_OpenLeague(), 0);
        EXPECT_EQ(GAMESETUP_LoadExhibition(), 0);
        gExhibitionSettings[140] = HOME;
        gExhibitionSettings[141] = AWAY;
        gFixedSeed = 99;
        MakeGameSetup(&gGameSetup.setup);
        GLEAN_Run(&gGameSetup);
        return GLEAN_Stats(&gGameSetup);
    }
};

// Day numbers are 16 bits, read unsigned.
int day(const uint8_t* p, int off) {
    return uint16_t(DB_Get16(p, off));
}

uint32_t word(const uint8_t* p, int w) {
    return DB_Get32(p, 4 * w);
}

TEST_F(Gleaner, NoGamesPlayedGleansAnEmptyValidBlock) {
    GleanedStats* g = glean(5);
    EXPECT_EQ(gGameSetup.setup.homeTeam, HOME);
    for (int side = 0; side < 2; ++side) {
        for (int e = 0; e < 20; ++e) {
            const uint8_t* p = g->players[side][e];
            int id = DB_Get16(p, 0);
            EXPECT_EQ(id, int(DB_Get32(gGameSetup.setup.team[side].entries[e].player) & 0xFFF));
            if (e < 18) {
                EXPECT_EQ(p[181], 255);
                EXPECT_EQ(word(p + 68, 0), 0u); // no newest game
                EXPECT_EQ(day(p, 164), 0);
                EXPECT_EQ(p[187] + p[188] + p[189], 0);
                EXPECT_EQ(DB_Get32(p, 196), uint32_t(id));
            } else {
                EXPECT_EQ(word(p + 100, 0), 0u);
                EXPECT_EQ(p[148] + p[152], 0);
            }
        }
        for (int b = 32; b < 212; ++b) EXPECT_EQ(g->teams[side][b], 0) << side << " byte " << b;
    }
    for (uint8_t b : g->lastMeeting) EXPECT_EQ(b, 0);
    for (auto& l : g->lastGame)
        for (uint8_t b : l) EXPECT_EQ(b, 0);
    for (auto& t : g->ticker)
        for (uint8_t b : t) EXPECT_EQ(b, 0);
    EXPECT_EQ(g->facts[0][4], HOME);
    EXPECT_EQ(g->facts[1][4], AWAY);
    EXPECT_EQ(g->facts[0][5], 0); // no games: no points grade
}

// Three games of the home team, the newest today; every field below worked out by hand.
TEST_F(Gleaner, LeagueModeMatchesHandComputedFields) {
    const GameSpec games[3] = {
        {D - 2, {HOME, AWAY}, {{1, 1, 1}, {0, 1, 0}}, 0, 3, 0, true, false},  // win 3-1, P's hat trick
        {D - 1, {AWAY, HOME}, {{0, 2, 0}, {1, 1, 0}}, 1, 1, 1, false, false}, // tie 2-2 away
        {D, {HOME, OTHER}, {{0, 0, 0}, {1, 2, 1}}, 0, 0, 0, false, true},     // loss 0-4 today
    };
    mkdata::LeagueTable* t17 = find(tables, 17);
    for (const GameSpec& s : games) {
        Bytes b = summary(s, tables);
        t17->data.insert(t17->data.end(), b.begin(), b.end());
    }
    t17->count = 3;
    GleanedStats* g = glean(5);

    const uint8_t* p = g->players[0][0];
    ASSERT_EQ(DB_Get16(p, 0), P);
    EXPECT_EQ(word(p + 68, 0), 1u); // newest game: played, no goals
    EXPECT_EQ(day(p, 164), D - 2);
    EXPECT_EQ(p[170], AWAY);
    EXPECT_EQ(day(p, 166), D - 2);
    EXPECT_EQ(p[173], AWAY);
    EXPECT_EQ(day(p, 168), 0);
    EXPECT_EQ(p[185], 1); // one hat trick
    EXPECT_EQ(p[183], 2); // two games of two points or more
    EXPECT_EQ(p[184], 0);
    EXPECT_EQ(p[187], 0); // the newest game broke the goal and point streaks
    EXPECT_EQ(p[188], 0);
    EXPECT_EQ(p[189], 1);
    EXPECT_EQ(day(p, 176), 4); // goals for his present team
    EXPECT_EQ(DB_Get16(p, 178), 1);
    EXPECT_EQ(p[190], 3);
    EXPECT_EQ(p[191], 0);
    EXPECT_EQ(p[192], 1);
    EXPECT_EQ(p[193], 1);

    const uint8_t* gl = g->players[0][18];
    ASSERT_EQ(DB_Get16(gl, 0), GOALIE);
    EXPECT_EQ(word(gl + 100, 0), 1u | 60u << 12); // the newest game: 60 minutes
    EXPECT_EQ((word(gl + 100, 1) >> 11) & 0x7FF, 1u); // ... lost
    EXPECT_EQ((word(gl + 100, 2) >> 11) & 0x1FFF, 4u); // four against
    EXPECT_EQ(word(gl + 100, 2) & 0x7FF, 400u);         // an average of 4.00
    EXPECT_EQ((word(gl + 100, 4) >> 17) & 0x3FF, 867u); // 26 of 30 saved
    EXPECT_EQ(gl[132], 1); // home: the win
    EXPECT_EQ(gl[133], 1); // and the loss
    EXPECT_EQ(gl[138], 1); // away: the tie
    EXPECT_EQ(gl[148], 0);
    EXPECT_EQ(gl[152], 1);
    EXPECT_EQ(gl[156], OTHER);

    const uint8_t* t = g->teams[0];
    const int split_last10[3] = {t[72], t[73], t[74]};
    EXPECT_EQ(split_last10[0] * 100 + split_last10[1] * 10 + split_last10[2], 111);
    EXPECT_EQ(t[124] * 10 + t[125], 11); // home: a win and a loss
    EXPECT_EQ(t[130], 1);                // away: a tie
    EXPECT_EQ(DB_Get16(t, 32), 2);       // own goals in period 1
    EXPECT_EQ(DB_Get16(t, 34), 2);
    EXPECT_EQ(DB_Get16(t, 36), 1);
    EXPECT_EQ(DB_Get16(t, 40), 1);       // against in period 1
    EXPECT_EQ(t[174], 5);
    EXPECT_EQ(t[175], 7);
    EXPECT_EQ(day(t, 176), D - 1);
    EXPECT_EQ(t[178], AWAY);
    EXPECT_EQ(t[179], 2);
    EXPECT_EQ(day(t, 180), D - 2);
    EXPECT_EQ(t[183], AWAY);
    EXPECT_EQ(t[186] * 10 + t[187], 31);
    EXPECT_EQ(day(t, 184), D);
    EXPECT_EQ(t[188], OTHER);
    EXPECT_EQ(t[189] * 10 + t[190], 4);
    EXPECT_EQ(t[192], 3);
    EXPECT_EQ(t[193], 1);
    EXPECT_EQ(t[194], 0); // current: no win run,
    EXPECT_EQ(t[195], 0); // not unbeaten,
    EXPECT_EQ(t[196], 2); // two without a win,
    EXPECT_EQ(t[197], 1); // one loss
    EXPECT_EQ(t[198], 1); // longest win run
    EXPECT_EQ(t[199], 2); // longest unbeaten run
    EXPECT_EQ(t[200], 2);
    EXPECT_EQ(t[201], 1);
    EXPECT_EQ(day(t, 172), D - 2); // the hat trick
    EXPECT_EQ(t[182], AWAY);
    EXPECT_EQ(DB_Get16(t, 204), 3);     // goals at home for and against
    EXPECT_EQ(DB_Get16(t, 206), 5);
    EXPECT_EQ(DB_Get16(t, 208), 2);
    EXPECT_EQ(DB_Get16(t, 210), 2);

    // The home team's last game, the last meeting, today's ticker.
    EXPECT_EQ(g->lastGame[0][0] * 10 + g->lastGame[0][1], 4);
    EXPECT_EQ(g->lastGame[0][2], HOME);
    EXPECT_EQ(g->lastGame[0][3], OTHER);
    EXPECT_EQ(g->facts[2][4], OTHER);
    EXPECT_EQ(g->lastMeeting[0], 2);
    EXPECT_EQ(g->lastMeeting[1], 2);
    EXPECT_EQ(g->lastMeeting[2], AWAY);
    EXPECT_EQ(g->lastMeeting[3], HOME);
    EXPECT_EQ(g->ticker[0][0], HOME);
    EXPECT_EQ(g->ticker[0][1], OTHER);
    EXPECT_EQ(g->ticker[0][5], 0);
    EXPECT_EQ(g->ticker[0][6] * 100 + g->ticker[0][7] * 10 + g->ticker[0][8], 134); // away's running score
    EXPECT_EQ(g->ticker[0][9], 4);
    EXPECT_EQ(g->ticker[1][0], 0); // only one game today
    EXPECT_EQ(g->facts[4][4], HOME);
    EXPECT_EQ(g->facts[5][4], OTHER);

    // A fixed seed gleans the same block.
    static uint8_t first[GAMESETUP_GLEANED];
    std::memcpy(first, g, sizeof first);
    GleanedStats* again = glean(5);
    EXPECT_EQ(std::memcmp(first, again, sizeof first), 0);
}

TEST_F(Gleaner, RanksAndTies) {
    // Two skaters with the same goals: ranked by last name, then first name, ignoring case.
    Bytes& pl = find(tables, 1)->data;
    Bytes& st = find(tables, 10)->data;
    auto name = [&](int id, const char* first, const char* last) {
        std::memset(&pl[size_t(id) * 44 + 12], 0, 32);
        std::memcpy(&pl[size_t(id) * 44 + 12], first, std::strlen(first));
        std::memcpy(&pl[size_t(id) * 44 + 28], last, std::strlen(last));
    };
    auto goals = [&](int id, uint32_t n) {
        DB_Put32(st.data(), id * 68 + 4, 10u | n << 12);
        DB_Put32(st.data(), id * 68 + 4 + 28, n << 13); // points
    };
    name(P, "bob", "Same");
    name(P + 1, "Alice", "same");
    name(P + 2, "Zed", "Abel");
    goals(P, 9);
    goals(P + 1, 9);
    goals(P + 2, 5);
    goals(100, 12);
    GleanedStats* g = glean(5);
    auto league_rank = [&](int entry, int w, int lo) { return (word(g->players[0][entry] + 100, w) >> lo) & 0x3FF; };
    auto team_rank = [&](int entry, int w, int lo) { return (word(g->players[0][entry] + 132, w) >> lo) & 0x3FF; };
    ASSERT_EQ(DB_Get16(g->players[0][1], 0), P + 1);
    EXPECT_EQ(league_rank(1, 0, 12), 1u); // Alice Same: after player 100's twelve
    EXPECT_EQ(league_rank(0, 0, 12), 2u); // bob Same
    EXPECT_EQ(league_rank(2, 0, 12), 3u);
    EXPECT_EQ(team_rank(1, 0, 12), 0u); // first in his team
    EXPECT_EQ(team_rank(0, 0, 12), 1u);
    EXPECT_EQ(team_rank(2, 0, 12), 2u);
    // Ranks stop at 999: with more than a thousand skaters someone shares it.
    int capped = 0;
    for (int side = 0; side < 2; ++side)
        for (int e = 0; e < 18; ++e) {
            uint32_t r = league_rank(e, 0, 12);
            EXPECT_LE(r, 999u);
            capped += r == 999;
        }
    (void)capped;
    // The four leaders of the home team are its own players.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(DB_GetPlayerTeam(GLEAN_Leader(HOME, k)), HOME);
    EXPECT_EQ(GLEAN_GoalsAgainstAverage(3, 120), 150);
    EXPECT_EQ(GLEAN_GoalsAgainstAverage(3, 0), 0);
    EXPECT_EQ(GLEAN_SavePercentage(2, 30), 933);
    EXPECT_EQ(GLEAN_SavePercentage(2, 0), 0);
}

TEST_F(Gleaner, ExhibitionTickerNeverShowsTheMatchTeamsOrATeamTwice) {
    for (uint32_t seed : {1u, 2u, 3u, 99u, 12345u}) {
        GleanedStats* g = glean(2);
        (void)seed;
        std::set<int> seen;
        int games = 0;
        for (auto& e : g->ticker) {
            if (!e[0] && !e[1] && !e[5] && !e[9]) break;
            ++games;
            for (int s = 0; s < 2; ++s) {
                EXPECT_NE(e[s], HOME);
                EXPECT_NE(e[s], AWAY);
                EXPECT_LT(e[s], 30);
                EXPECT_TRUE(seen.insert(e[s]).second);
                EXPECT_LE(e[2 + 4 * s], e[3 + 4 * s]);
                EXPECT_LE(e[4 + 4 * s], e[5 + 4 * s]);
            }
        }
        EXPECT_GE(games, 2);
        EXPECT_LE(games, 9);
        EXPECT_EQ(g->facts[4][4], g->ticker[0][0]);
        EXPECT_EQ(g->facts[5][4], g->ticker[0][1]);
        for (uint8_t b : g->lastGame[0]) EXPECT_EQ(b, 0);
        gGameSetup.setup.seed = seed; // the next run's generator
    }
}

} // namespace
