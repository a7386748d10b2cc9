// What reaches the overlays from the cue listener and the panels' texts:
// the cast's role names the player a caption is about, the champions' box
// ends a deciding game, the penalty notes between plays, the summary's
// split team names, word wrap, camera names and the shootout board's cells.
#include "arena/services.h"
#include "broadcast/captions/ugiman.h"
#include "broadcast/cutscene/cast.h"
#include "broadcast/overlay/ovman.h"
#include "broadcast/overlay/ovpanel.h"
#include "broadcast/overlay/ovshapes.h"
#include "broadcast/tests/overlay_fixture.h"
#include "match/flow/flow.h"
#include "match/penalty/penalty.h"
#include "match/records/records.h"
#include "match/state/state.h"
#include "match/stats/stats.h"
#include "match/tuning/tuning.h"
#include "sound/services.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Sends cues in through OVMAN_OnCue and AUD_GameEventCue, or calls the panel and caption text
// functions directly, and compares what they leave behind. A cue that opens a panel queues an
// event, and the next OVMAN::Update turns that event into a kind in a slot; a caption can be read
// from UGIMAN as soon as the call returns. The manager's time comes from this counter, which
// posted() moves by one tick per update. The tests write straight into the match, set-up, penalty
// and stats globals, so they depend on the fixture or on their own last lines to put them back.
uint32_t g_cueNow = 1000;

class OverlayCues : public OverlayDisplay {
  protected:
    void SetUp() override {
        OverlayDisplay::SetUp();
        // A failed ASSERT in the base set-up returns from that function alone, so without this
        // check the rest would run with no driver or texts.
        if (HasFatalFailure()) return;
        OVMAN_SetTickSource([] { return g_cueNow; });
        gGameSettings.clock = 0;
        gMatch = MatchBlock{};
        gMatch.clockSeconds = 600;
        for (MatchTeam& t : gTeams) t.goals = 0;
        gFlow.phase = PHASE_BREAK;
        OVMAN::Init();
        captions_ = mkdata::overlay_caption_archive();
        UGIMAN_InitFromArchive(captions_.data(), captions_.size());
        OVMAN_ResetStars();
    }
    void TearDown() override {
        OVMAN_SetChampionshipGame(-1);
        UGIMAN_Shutdown();
        OVMAN::Shutdown();
        OVMAN_SetTickSource(nullptr);
        gFlow.phase = PHASE_NONE;
        gMatch = MatchBlock{};
        // OVMAN::Shutdown frees the game texts, so they are loaded again for the next test.
        TXT_LoadBank(0, 6);
        OverlayDisplay::TearDown();
    }
    // The queued events' ids, run and shown by one update.
    int posted() {
        // Counted before the update, because the update empties the queue and a later reading
        // would give 0.
        const int n = OVMAN::Queued();
        ++g_cueNow;
        OVMAN::Update();
        return n;
    }
    mkdata::Bytes captions_;
};

TEST_F(OverlayCues, CodeZeroShowsTheCaptionOfTheCastMemberItsArgumentNames) {
    CastFacts facts;
    facts.featuredTeam = 1, facts.featuredEntity = 5; // role 0: the story's player
    CINE_FillCastWith(facts, 0, -1);
    // Entities count twenty to a side: side 1, slot 5 is 1 * 20 + 5 = 25, which the caption gives
    // back below as team 1 and entity 5.
    ASSERT_EQ(CINE_GetRole(0), 25);
    // The third argument is the cue's code and the fourth the code's own argument, here the role
    // to look up in the cast. The caption is current at once, while its panel waits in the queue
    // until posted() runs the update.
    OVMAN_OnCue(0, nullptr, 0, 0);
    const UgiCaption* c = UGIMAN_GetCurrentCaption();
    ASSERT_TRUE(c) << "a skater caption of the away side's slot 5";
    EXPECT_EQ(c->team, 1);
    EXPECT_EQ(c->entity, 5);
    EXPECT_EQ(posted(), 1);
    EXPECT_EQ(OVMAN::SlotKind(3), 17);

    // Role 57 is the home side itself: a team caption, no event.
    ASSERT_EQ(CINE_GetRole(57), 42);
    OVMAN_OnCue(0, nullptr, 0, 57);
    ASSERT_TRUE(UGIMAN_GetCurrentCaption());
    EXPECT_EQ(UGIMAN_GetCurrentCaption()->entity, UGIMAN_NOENTITY);
    EXPECT_EQ(UGIMAN_GetCurrentCaption()->team, 0);
    EXPECT_EQ(OVMAN::Queued(), 0);

    // A role nobody plays shows nothing.
    facts.featuredEntity = -1;
    CINE_FillCastWith(facts, 0, -1);
    const int before = UGIMAN_GetCurrentCaption()->team;
    OVMAN_OnCue(0, nullptr, 0, 30); // the goon: none
    EXPECT_EQ(OVMAN::Queued(), 0);
    EXPECT_EQ(UGIMAN_GetCurrentCaption()->team, before);
}

TEST_F(OverlayCues, TheSoundCuesPostTheStoppageLabelsAndTheUsersLineBox) {
    // The value a goes in as the call's fourth field. For event 50 it picks the label: 4 opens
    // kind 3 and 10 opens kind 7, while 9 opens nothing.
    struct Case {
        int id, a, slot, kind; // kind -1: nothing opens
    } cases[] = {
        {50, 4, 2, 3}, {50, 5, 2, 2}, {50, 6, 2, 6}, {50, 10, 2, 7}, {50, 37, 2, 5}, {50, 9, 2, -1},
        {52, 37, 2, 5}, {52, 20, 2, 8}, {52, 12, 2, -1}, {98, 0, 2, 2}, {100, 0, 2, 3},
        {17, 1, 0, 12}, // the away side's line, with a user on it
        {17, 0, 1, -1}, // the home side has none
        {157, 2048, 1, -1}, // the energy levels come in the context, not the values
    };
    USER_SetSideUserCount(0, 0);
    USER_SetSideUserCount(1, 1);
    for (const Case& c : cases) {
        // The case with value 9 expects slot 2 empty right after value 37 has opened kind 5 there,
        // so the panels are cleared between cases.
        OVMAN::HideAllPanels();
        AudGameEventCall call{c.id, -1, -1, c.a, 0, {}};
        AUD_GameEventCue(call);
        posted();
        EXPECT_EQ(OVMAN::SlotKind(c.slot), c.kind) << c.id << " " << c.a;
    }
    // Events 99 and 101 take the label away.
    AudGameEventCall label{98, -1, -1, 0, 0, {}}, gone{101, -1, -1, 0, 0, {}};
    AUD_GameEventCue(label);
    posted();
    AUD_GameEventCue(gone);
    posted();
    EXPECT_EQ(OVMAN::SlotKind(2), -1);
    USER_SetSideUserCount(1, 0);
}

TEST_F(OverlayCues, TheChampionsBoxEndsADecidingGameAndOnlyItsEnd) {
    struct Case {
        bool deciding, over;
        int kind;
    } cases[] = {{false, true, 23}, {true, true, 32}, {true, false, 23}, {false, false, 23}};
    for (const Case& c : cases) {
        OVMAN::HideAllPanels();
        OVMAN_SetChampionshipGame(c.deciding);
        gMatch.period = 2;
        gMatch.clockSeconds = 0, gMatch.clockTicks = 0;
        // Periods count from 0, so period 2 with no time left at 3 to 1 is a finished game, while
        // 0 to 0 after period 0 is just a break.
        gTeams[0].goals = c.over ? 3 : 0, gTeams[1].goals = c.over ? 1 : 0;
        if (!c.over) gMatch.period = 0; // the first period's end
        OVMAN_OnCue(0, nullptr, 1, 0);
        EXPECT_EQ(posted(), 1);
        // The champions' box, kind 32, opens in slot 3 and the ordinary kind 23 in slot 4, so the
        // expected kind decides which slot to look in.
        EXPECT_EQ(OVMAN::SlotKind(c.kind == 32 ? 3 : 4), c.kind) << c.deciding << c.over;
    }
    // The set-up tells: the final series in the last round.
    OVMAN_SetChampionshipGame(-1);
    gGameSetup.setup.playoffRound = 4;
    gGameSetup.setup.team[1].byte1638 = 10;
    EXPECT_TRUE(OVMAN_IsChampionshipGame());
    gGameSetup.setup.playoffRound = 3;
    EXPECT_FALSE(OVMAN_IsChampionshipGame());
}

TEST_F(OverlayCues, PenaltyNotesNameTheInfractionItsLengthAndWhoServes) {
    struct Case {
        uint8_t flags, type;
        uint16_t substitute;
        const char* line0;
        const char* line3;
    } cases[] = {
        {PEN_MINOR, 19, 255, "Minor: Hooking", ""},
        {PEN_DOUBLE, 21, 255, "Double minor: High-sticking", ""},
        {PEN_MAJOR, 35, 4, "Major: Fighting", "Served by First4 Last4"},
        {PEN_MISCONDUCT, 17, 255, "Game misconduct", ""},
        {1, 19, 255, "", ""}, // no such length: no line
    };
    gPenalty = PenaltyRecord{};
    for (const Case& c : cases) gPenalty.applied[gPenalty.appliedCount++] = {1, 7, c.type, c.flags, c.substitute};
    for (int i = 0; i < gPenalty.appliedCount; ++i) {
        ASSERT_EQ(UGIMAN_ShowPenaltyNote(i), 0);
        const UgiCaption* note = UGIMAN_GetCurrentCaption();
        ASSERT_TRUE(note);
        EXPECT_STREQ(note->name, "#9 First7 Last7");
        EXPECT_STREQ(note->title, "PENALTY");
        EXPECT_STREQ(note->lines[0], cases[i].line0);
        EXPECT_STREQ(note->lines[3], cases[i].line3);
    }
    EXPECT_EQ(UGIMAN_ShowPenaltyNote(gPenalty.appliedCount), -1);
    EXPECT_EQ(UGIMAN_ShowPenaltyNote(-1), -1);
    gPenalty = PenaltyRecord{};
}

TEST_F(OverlayCues, TheSummarySplitsTeamNamesByItsTable) {
    // Where the table gives a word count, that many words go into first: three for team 0 turn
    // "Port of Saint Marie" into "Port of Saint" and "Marie". Team 54 is cut after the nickname's
    // length instead, six letters for "Rivers", and teams 55 and 40 get "TEAM" first with the full
    // name in rest.
    struct Case {
        int team, language;
        const char* full;
        const char* nickname;
        const char* first;
        const char* rest;
    } cases[] = {
        {7, 0, "Greyhaven Pilots", "Pilots", "Greyhaven", "Pilots"},
        {0, 0, "Port of Saint Marie", "", "Port of Saint", "Marie"},   // three words
        {13, 0, "New Alder Foxes", "", "New Alder", "Foxes"},          // two
        {30, 4, "North Stars All", "", "North Stars", "All"},          // two in language 4
        {30, 0, "North Stars All", "", "North", "Stars All"},
        {5, 0, "Solo", "", "Solo", ""},                                // one word only
        {54, 0, "Rivers Otters", "Rivers", "Rivers", "Otters"}, // custom: the nickname's length
        {55, 0, "QV Select", "QV", "TEAM", "QV Select"},
        {40, 0, "Norland", "", "TEAM", "Norland"},                     // a national team
    };
    for (const Case& c : cases) {
        SetupTeamBlock& t = gGameSetup.setup.team[1];
        t.word0 = uint32_t(c.team);
        std::snprintf(t.city, sizeof t.city, "%s", c.full);
        std::snprintf(t.name, sizeof t.name, "%s", c.nickname);
        gGameSettings.language = c.language;
        char first[40], rest[40];
        OVPANEL_SplitTeamName(1, first, rest, sizeof first);
        EXPECT_STREQ(first, c.first) << c.team << " " << c.full;
        EXPECT_STREQ(rest, c.rest) << c.team << " " << c.full;
    }
    // overlay_world sets the language just once a program, so a change made here has to be undone
    // here.
    gGameSettings.language = 0;
}

TEST_F(OverlayCues, WordWrapBreaksAtBlanksIntoAtMostThreeLines) {
    const mkdata::Bytes archive = overlay_archive();
    OVSHAPES_LoadFrom(archive.data(), archive.size(), nullptr, 0);
    GROVER_SetFont(OVSHAPES_SmallFont());
    auto lines_of = [](const std::string& s) {
        std::vector<std::string> out(1);
        for (char c : s) {
            if (c == '^')
                out.emplace_back();
            else
                out.back().push_back(c);
        }
        return out;
    };
    const std::string words = "score three goals in one period of a home game against a rival";
    const int total = GROVER_TextWidth(words.c_str());
    ASSERT_GT(total, 200);
    // The limits are fractions of the text's own width, so they follow the font. With a width of
    // 480 they would be 490, 260, 180 and 60: one line, two, three, and then a text that needs
    // about eight lines and still gets two breaks.
    struct Case {
        int limit, breaks;
    } cases[] = {{total + 10, 0}, {total / 2 + 20, 1}, {total / 3 + 20, 2}, {total / 8, 2}};
    for (const Case& c : cases) {
        char text[128];
        std::snprintf(text, sizeof text, "%s", words.c_str());
        EXPECT_EQ(OVPANEL_WrapText(text, c.limit), c.breaks) << c.limit;
        const std::vector<std::string> lines = lines_of(text);
        std::string joined;
        for (const std::string& l : lines) {
            EXPECT_FALSE(l.empty());
            joined += (joined.empty() ? "" : " ") + l;
        }
        EXPECT_EQ(joined, words) << "only blanks become breaks";
        // After the second break the last line takes all that is left and may be wider than the
        // limit, so widths are checked below two breaks.
        if (c.breaks < 2) {
            for (const std::string& l : lines) EXPECT_LE(GROVER_TextWidth(l.c_str()), c.limit) << l;
        }
    }
    // A word wider than the line stands alone; a text without blanks has no break.
    char one[32] = "unbreakable";
    EXPECT_EQ(OVPANEL_BreakLines(one, 5), 0);
    char two[32] = "ab cd";
    EXPECT_EQ(OVPANEL_BreakLines(two, 1), 1);
    EXPECT_STREQ(two, "ab^cd");
    OVSHAPES_Free();
}

TEST_F(OverlayCues, AStarsCaptionShowsHisStarPointsElseThisMatchsRecord) {
    gStats = StatsBlock{};
    StatsPlayer& skater = gStats.player[0][4];
    skater.sk.goals = 2, skater.sk.assists = 1, skater.sk.plusMinus = -1;
    StatsPlayer& keeper = gStats.player[1][18];
    keeper.gk.shotsAgainst = 30, keeper.gk.goalsAgainst = 2;
    UGIMAN_ShowStarCaption(0, 4, 0);
    const UgiCaption* c = UGIMAN_GetCurrentCaption();
    ASSERT_TRUE(c);
    const char* skaterLines[6] = {"Goals", "Assists", "Plus/minus", "2", "1", "-1"};
    for (int l = 0; l < 6; ++l) EXPECT_STREQ(c->lines[l], skaterLines[l]) << l;
    // c is not fetched again, so the checks count on each new caption being written into the same
    // object.
    UGIMAN_ShowStarCaption(1, 18, 1);
    const char* goalieLines[6] = {"Goals against", "Saves", "", "2", "28", ""};
    for (int l = 0; l < 6; ++l) EXPECT_STREQ(c->lines[l], goalieLines[l]) << l;
    // Star points of the season (skater field 11, goalie field 15), five each.
    overlay_bits(GLEAN_Stats(&gGameSetup)->players[0][4], 8, 0, 8, 3);
    overlay_bits(GLEAN_Stats(&gGameSetup)->players[1][18], 20, 22, 31, 4);
    UGIMAN_ShowStarCaption(0, 4, 2);
    EXPECT_STREQ(c->lines[0], "STAR POINTS 15");
    // The match values of the earlier caption must be gone, not left beside the star points.
    EXPECT_STREQ(c->lines[3], "");
    UGIMAN_ShowStarCaption(1, 18, 0);
    EXPECT_STREQ(c->lines[0], "STAR POINTS 20");
    gGameSetup.setup.gameMode = 2; // a quick game shows the match
    UGIMAN_ShowStarCaption(0, 4, 2);
    EXPECT_STREQ(c->lines[3], "2");
    gStats = StatsBlock{};
}

TEST_F(OverlayCues, TheIndicatorsGetTheirLabelsInTheMatchLanguage) {
    const char* want[7] = {"G", "LD", "RD", "LW", "C", "RW", "EA"};
    for (int n = 0; n < 7; ++n) EXPECT_STREQ(RMGetIndicatorLabel(n), want[n]) << n;
    EXPECT_STREQ(RMGetIndicatorLabel(7), "");
    RMSetIndicatorLabel(0, "A LABEL LONGER THAN FIFTEEN");
    EXPECT_STREQ(RMGetIndicatorLabel(0), "A LABEL LONGER ");
}

TEST_F(OverlayCues, CameraNamesAndShootoutCells) {
    // Cameras 18 to 30 map to texts in order, 639 + (30 - 18) = 651, and one step outside either
    // end gives an empty name.
    EXPECT_STREQ(OVPANEL_CameraName(18), TXT_Get(0, 639));
    EXPECT_STREQ(OVPANEL_CameraName(30), TXT_Get(0, 651));
    EXPECT_STREQ(OVPANEL_CameraName(17), "");
    EXPECT_STREQ(OVPANEL_CameraName(31), "");
    EXPECT_STRNE(TXT_Get(0, 639), TXT_Get(0, 651));

    STATS_ResetShootout();
    gShootoutMarks[1][0] = 1, gShootoutMarks[1][1] = 2, gShootoutMarks[1][6] = 1;
    EXPECT_STREQ(OVPANEL_ShootoutCell(1, 0), "1");
    EXPECT_STREQ(OVPANEL_ShootoutCell(1, 1), "0");
    EXPECT_STREQ(OVPANEL_ShootoutCell(1, 2), "-");
    // Five rounds is the least the board has. Side 1's mark at index 6 lengthens nothing, here or
    // in the next check, while side 0's mark at index 5 makes it six.
    EXPECT_EQ(OVPANEL_ShootoutRounds(), 5);
    gShootoutMarks[0][5] = 2; // a sudden-death round
    EXPECT_EQ(OVPANEL_ShootoutRounds(), 6);
    STATS_ResetShootout();
}

} // namespace
