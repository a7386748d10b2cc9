// The story builder on the data builder's scripts and on a probe script that
// takes a transition for every story event: the machines made, the events
// and targets each machine sees for a code, the expectation pick, the queue's
// order (its pins: story_queue_test) and the seedable draws.
#include "broadcast/story/builder.h"
#include "tools/mkdata/lib/stories.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<mkdata::ArchiveEntry> g_storyTexts;
std::string g_probeText;

const char* builder_script(const char* name, size_t* size) {
    if (g_storyTexts.empty()) g_storyTexts = mkdata::story_scripts();
    for (const auto& s : g_storyTexts)
        if (s.name == name) {
            *size = s.data.size();
            return reinterpret_cast<const char*>(s.data.data());
        }
    return nullptr;
}

// One state that takes a transition (no sequences) for each of the given
// events (ten at most), whatever the script's name.
void set_probe(std::initializer_list<const char*> events) {
    g_probeText = ">DIAGRAM\nProbe\n>STATES\nS\n>END\n>DECISIONS\n>END\n>SEQUENCES\n>END\n"
                  ">TRANSITIONS\nT,NONE,NONE,S\n>END\n>EXITS\n";
    for (const char* e : events) g_probeText += std::string("S,") + e + ",T\n";
    g_probeText += ">END\n>ACTIONS\n>END\n>INITIAL STATE\nS\n";
}
const char* probe_script(const char*, size_t* size) {
    *size = g_probeText.size();
    return g_probeText.data();
}

std::vector<StoryStep> g_steps;
void keep_step(const StoryStep& s) {
    g_steps.push_back(s);
}

int rated_goons(int player) {
    return player == 3 || player == 24 ? 85 : 80; // one a side, 80 is not above
}

void no_facts(StoryFacts* f) {
    *f = StoryFacts{};
}

// Side 1's only candidate is its slot 7.
void flagged_seven(int side, StoryPickInput* in) {
    if (side == 1) in->flagged[7] = true;
    else in->points[2] = 5;
}

struct Seen {
    int side, slot; // the machine
    const char* event;
    int ts, tk, us, uk;
};

std::vector<Seen> seen_by_teams_and(const std::vector<StoryStep>& steps, int side, int slot) {
    std::vector<Seen> out;
    for (const StoryStep& s : steps)
        if (s.m->slot == -1 || (s.m->side == side && s.m->slot == slot))
            out.push_back({s.m->side, s.m->slot, STORY_EventName(s.event), s.side, s.slot, s.secondSide, s.secondSlot});
    return out;
}

TEST(StoryBuilder, MakesTheMachinesOfTheScriptsInOrder) {
    CStoryBuilder b;
    b.SetGoonRating(rated_goons);
    b.SetPickSource(flagged_seven);
    EXPECT_EQ(b.BuildFrom(builder_script), 24);
    EXPECT_EQ(b.DiagramCount(), 24);
    // 20 goalie, 14 team, 72 skater and 7 match machines, 2 goons and 2
    // expectations.
    ASSERT_EQ(b.MachineCount(), 117);
    struct Made {
        int index;
        const char* script;
        int side, slot;
    } made[] = {
        {0, "sieve.std", 0, 18}, {3, "sieve.std", 1, 19}, {8, "comeback.std", 0, -1}, {9, "comeback.std", 1, -1},
        {18, "hot.std", 0, 18}, {22, "multiplegoals.std", 0, 0}, {23, "injury.std", 0, 0},
        {59, "injury.std", 1, 0}, {93, "injury.std", 1, 17}, {94, "shutout.std", 0, 18},
        {98, "general.std", -1, -1}, {102, "goal.std", 0, -1}, {104, "periodend.std", -1, -1},
        {106, "penshotmisc.std", -1, -1}, {107, "shootout.std", 0, -1}, {112, "fight.std", 1, -1},
        {113, "goon.std", 0, 3}, {114, "goon.std", 1, 4}, {115, "homeexpect.std", 0, 2}, {116, "roadexpect.std", 1, 7},
    };
    for (const Made& m : made) {
        SCOPED_TRACE(m.index);
        const CStoryMachine* machine = b.Machine(m.index);
        ASSERT_TRUE(machine);
        EXPECT_EQ(machine->diagram->script, m.script);
        EXPECT_EQ(machine->side, m.side);
        EXPECT_EQ(machine->slot, m.slot);
        EXPECT_EQ(machine->state, machine->diagram->initial);
    }
    EXPECT_EQ(b.GetExpectationPlayer(1), 27);
}

TEST(StoryBuilder, ASideWithoutGoonsOrCandidatesGetsNoSuchMachines) {
    CStoryBuilder b;
    EXPECT_EQ(b.BuildFrom(builder_script), 24);
    EXPECT_EQ(b.MachineCount(), 113);
    EXPECT_EQ(b.GetExpectationPlayer(0), -1);
    EXPECT_EQ(b.GetExpectationPlayer(1), -1);
}

TEST(StoryBuilder, AMissingOrRefusedScriptLeavesOutItsMachinesOnly) {
    static std::string broken;
    CStoryBuilder b;
    EXPECT_EQ(b.BuildFrom([](const char* name, size_t* size) -> const char* {
        if (!std::strcmp(name, "sieve.std")) return nullptr;
        const char* text = builder_script(name, size);
        if (std::strcmp(name, "hot.std")) return text;
        broken.assign(text, *size);
        broken.replace(broken.find("SavesGT"), 7, "SavesGTE");
        *size = broken.size();
        return broken.data();
    }), 22);
    EXPECT_EQ(b.MachineCount(), 113 - 8);
}

TEST(StoryBuilder, AGoalReachesTeamsScorerAndGoalieWithTheirTargets) {
    CStoryBuilder b;
    b.SetFactsSource(no_facts);
    b.SetStepListener(keep_step);
    set_probe({"TEAM_GOAL_FOR", "TEAM_GOAL_AGAINST", "PLAYER_GOAL_FOR", "PLAYER_GOAL_AGAINST"});
    ASSERT_EQ(b.BuildFrom(probe_script), 24);
    g_steps.clear();
    b.PostEvent(0, 5, 38); // side 0's player 5 scores on side 1's goalie 18
    const std::vector<Seen> seen = seen_by_teams_and(g_steps, 0, 5);
    int forTeams = 0, againstTeams = 0, matchMachines = 0, scorer = 0;
    for (const Seen& s : seen) {
        SCOPED_TRACE(std::to_string(s.side) + "," + std::to_string(s.slot) + " " + s.event);
        if (s.side == -1) {
            EXPECT_STREQ(s.event, "TEAM_GOAL_FOR");
            EXPECT_EQ(s.ts * 100 + s.tk, 5);
            ++matchMachines;
        } else if (s.slot == -1 && s.side == 0) {
            EXPECT_STREQ(s.event, "TEAM_GOAL_FOR");
            EXPECT_EQ(s.ts * 100 + s.tk, 5);
            ++forTeams;
        } else if (s.slot == -1) {
            EXPECT_STREQ(s.event, "TEAM_GOAL_AGAINST");
            EXPECT_EQ(s.ts * 100 + s.tk, 118);
            EXPECT_EQ(s.us * 100 + s.uk, 5);
            ++againstTeams;
        } else if (!std::strcmp(s.event, "PLAYER_GOAL_FOR")) {
            EXPECT_EQ(s.ts * 100 + s.tk, 5);
            ++scorer;
        }
    }
    EXPECT_EQ(forTeams, 7);
    EXPECT_EQ(againstTeams, 7);
    EXPECT_EQ(matchMachines, 7);
    EXPECT_EQ(scorer, 2); // his multiple-goals and injury machines
    int goalie = 0;
    for (const StoryStep& s : g_steps)
        if (s.m->side == 1 && s.m->slot == 18) {
            // His own goalie machines see the team event for themselves, and
            // the player event.
            if (!std::strcmp(STORY_EventName(s.event), "PLAYER_GOAL_AGAINST")) ++goalie;
            else EXPECT_STREQ(STORY_EventName(s.event), "TEAM_GOAL_AGAINST");
        }
    EXPECT_EQ(goalie, 5);
}

TEST(StoryBuilder, StoppageKindsReachNoSide1TeamAndANoPlayerCodeFallsToSide0) {
    CStoryBuilder b;
    b.SetFactsSource(no_facts);
    b.SetStepListener(keep_step);
    set_probe({"STOPPAGE_OOP", "STOPPAGE_GLASSBREAK", "STOPPAGE_PUCKONNET", "STOPPAGE_NETLOOSE", "STOPPAGE_ICING",
               "STOPPAGE_2LINEPASS", "STOPPAGE_OFFSIDE", "PENALTY", "PLAYER_PENALTY"});
    ASSERT_EQ(b.BuildFrom(probe_script), 24);
    for (int code = 22; code <= 28; ++code) {
        g_steps.clear();
        b.PostEvent(code, 25, -1);
        for (const StoryStep& s : g_steps) EXPECT_FALSE(s.m->side == 1 && s.m->slot == -1) << code;
        EXPECT_FALSE(g_steps.empty()) << code;
    }
    // A penalty with no player named: player a is side 0, slot -1, so the
    // side-0 team machines take the player's event too.
    g_steps.clear();
    b.PostEvent(35, -1, -1);
    int team = 0, player = 0;
    for (const StoryStep& s : g_steps) {
        if (s.m->side != 0 || s.m->slot != -1) continue;
        const std::string e = STORY_EventName(s.event);
        team += e == "PENALTY";
        player += e == "PLAYER_PENALTY";
        EXPECT_EQ(s.side * 100 + s.slot, -1);
    }
    EXPECT_EQ(team, 7);
    EXPECT_EQ(player, 7);
}

TEST(StoryBuilder, TheQueueKeepsTheBestActionsInOrder) {
    CStoryBuilder b;
    CStoryDiagram d1, d2, d3;
    auto seq = [](int priority, char letter) {
        auto q = std::make_unique<CStorySequence>();
        q->computerPriority = int16_t(priority);
        q->letter = letter;
        return q;
    };
    auto p5 = seq(5, 'G'), p3 = seq(3, 'S'), p7 = seq(7, '*'), p4 = seq(4, 'H'), neg = seq(-1, 'G');
    b.QueueAction(p5.get(), 0, 1, false, &d1);
    b.QueueAction(p3.get(), 0, 2, false, &d2);
    EXPECT_EQ(b.QueueEntry(1).sequence, p3.get());
    b.QueueAction(p4.get(), 0, 3, false, &d1); // below d1's own 5: dropped
    EXPECT_EQ(b.QueueEntry(2).sequence, nullptr);
    b.QueueAction(p7.get(), 0, -1, false, &d1); // replaces d1's 5, takes its slot and highlight
    EXPECT_EQ(b.QueueEntry(0).sequence, p7.get());
    EXPECT_EQ(b.QueueEntry(0).slot, 1);
    EXPECT_EQ(b.QueueEntry(1).sequence, p3.get());
    EXPECT_EQ(b.QueueEntry(2).sequence, nullptr);
    b.QueueAction(p4.get(), 1, 4, true, &d1); // kept: never merges with the not kept
    EXPECT_EQ(b.QueueEntry(1).sequence, p4.get());
    b.QueueAction(neg.get(), 0, 0, false, &d3); // a negative priority is never placed
    EXPECT_EQ(b.QueueEntry(3).sequence, nullptr);

    b.SkipAction();
    EXPECT_EQ(b.GetCurrentAction()->sequence, p4.get());
    b.Reset(); // the queue goes, the index stays
    EXPECT_EQ(b.CurrentIndex(), 1);
    EXPECT_EQ(b.GetCurrentAction(), nullptr);
    for (int i = 0; i < 30; ++i) b.SkipAction();
    EXPECT_EQ(b.CurrentIndex(), STORY_NOCURRENT);

    // Purging [kept, not kept, kept] leaves [kept, kept] from index 0.
    b.QueueAction(p7.get(), 0, 0, true, &d1);
    b.QueueAction(p5.get(), 0, 0, false, &d2);
    b.QueueAction(p3.get(), 0, 0, true, &d2);
    b.PurgeActions();
    EXPECT_EQ(b.CurrentIndex(), 0);
    EXPECT_EQ(b.QueueEntry(0).sequence, p7.get());
    EXPECT_EQ(b.QueueEntry(1).sequence, p3.get());
    EXPECT_EQ(b.QueueEntry(2).sequence, nullptr);
    b.AdvanceAction();
    EXPECT_EQ(b.QueueEntry(0).sequence, p3.get());
    EXPECT_EQ(b.QueueEntry(1).sequence, nullptr);
    EXPECT_EQ(b.GetCurrentAction()->sequence, p3.get());
}

TEST(StoryBuilder, TheExpectationPickFollowsTheSeed) {
    StoryPickInput in;
    for (int i = 0; i < 18; ++i) in.ratingSum[i] = 300 + i;
    in.points[4] = 9, in.points[9] = 9, in.points[1] = 3, in.points[2] = 1;
    in.ratingSum[0] = 450; // the only one rated above 70 (450 / 6)
    for (int i = 1; i < 18; ++i) in.careerGames[i] = 100;
    in.flagged[11] = true;
    std::vector<int> first;
    CStoryBuilder a, b;
    a.Seed(7), b.Seed(7);
    std::set<int> picked;
    for (int i = 0; i < 200; ++i) {
        const int p = a.PickExpectation(1, in);
        EXPECT_EQ(p, b.PickExpectation(1, in));
        picked.insert(p);
    }
    // Points 4, 9, 1; ratings 0, 17, 16; the young star 0 again; the flagged 11.
    EXPECT_EQ(picked, (std::set<int>{20, 21, 24, 29, 31, 36, 37}));
    CStoryBuilder c;
    c.Seed(8);
    int same = 0;
    a.Seed(7);
    for (int i = 0; i < 50; ++i) same += a.Random() == c.Random();
    EXPECT_LT(same, 5);
}

} // namespace
