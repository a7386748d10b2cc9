// The story-script reader: its field and section rules on small scripts, the
// scripts it refuses (with the script and line named), cut scripts, and the
// data builder's 24 scripts, which between them name every condition, every
// highlight letter and "NONE".
#include "broadcast/story/conditions.h"
#include "broadcast/story/diagram.h"
#include "tools/mkdata/lib/stories.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

std::unique_ptr<CStoryDiagram> read_story(const std::string& text, std::string* error = nullptr) {
    std::string scratch;
    return STORY_ReadDiagram("probe.std", text.data(), text.size(), error ? error : &scratch);
}

// A state with two exits for one event: a decision first, a transition
// second; the decision's branches come from `actions`.
std::string two_exit_script(const char* condition, const char* actions) {
    return std::string(">DIAGRAM\nProbe\n>STATES\nStart\nNext\nOther\n>END\n>DECISIONS\nTest,") + condition +
           "\n>END\n>SEQUENCES\nShow,11_MGOAL,MGOAL01M,50,40,Goal\n>END\n>TRANSITIONS\n"
           "ToNext,Show,NONE,Next\nToOther,NONE,NONE,Other\n>END\n>EXITS\n"
           "Start,TEAM_GOAL_FOR,Test\nStart,TEAM_GOAL_FOR,ToOther\n>END\n>ACTIONS\n" +
           actions + ">END\n>INITIAL STATE\nStart\n";
}

TEST(StoryReader, ExitsOfOneEventFillOneRowAndATrueBranchWithoutPlacesFallsThrough) {
    StoryFacts facts;
    facts.secondsLeft = 60;
    struct Case {
        const char* condition;
        const char* actions;
        const char* reached;
    } cases[] = {
        {"TimeLT,60", "Test,ToNext,1\n", "Next"},    // holds: the true place
        {"TimeLT,59", "Test,ToNext,1\n", "Other"},   // fails, no false place: the second exit
        {"TimeLT,60", "Test,ToNext,0\n", "Other"},   // holds with empty true places: the second exit
        {"TimeEQ,60", "", "Other"},                  // no places at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.condition + std::string(" / ") + c.actions);
        std::string error;
        auto d = read_story(two_exit_script(c.condition, c.actions), &error);
        ASSERT_TRUE(d) << error;
        const CStoryState* start = d->initial;
        ASSERT_EQ(start->eventCount, 1);
        EXPECT_EQ(start->events[0], STORY_EventId("TEAM_GOAL_FOR"));
        EXPECT_TRUE(start->exits[0][0] && start->exits[0][1]);
        const CStoryTransition* t = start->FindTransition(STORY_EventId("TEAM_GOAL_FOR"), facts, 0, -1);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->m_target->name, c.reached);
        EXPECT_TRUE(d->Listens(STORY_EventId("TEAM_GOAL_FOR")));
        EXPECT_FALSE(d->Listens(STORY_EventId("TEAM_GOAL_AGAINST")));
        EXPECT_EQ(start->FindTransition(STORY_EventId("TEAM_GOAL_AGAINST"), facts, 0, -1), nullptr);
    }
}

TEST(StoryReader, SequencesResolveAndNoneGivesNoSequence) {
    auto d = read_story(two_exit_script("TimeLT,60", "Test,ToNext,1\n"));
    ASSERT_TRUE(d);
    ASSERT_EQ(d->sequences.size(), 1u);
    const CStorySequence& q = *d->sequences[0];
    EXPECT_EQ(q.letter, 'G'); // "Goal"
    EXPECT_EQ(q.scene, 67);
    EXPECT_EQ(q.line, 87);
    EXPECT_EQ(q.variant, 4);
    EXPECT_EQ(q.humanPriority, 50);
    EXPECT_EQ(q.computerPriority, 40);
    ASSERT_EQ(d->transitions.size(), 2u);
    EXPECT_EQ(d->transitions[0]->m_first, &q);
    EXPECT_EQ(d->transitions[1]->m_first, nullptr); // "NONE"
    EXPECT_EQ(d->transitions[1]->m_second, nullptr);
    EXPECT_EQ(d->transitions[1]->m_target->name, "Other");
}

TEST(StoryReader, BlanksCommasAndNumbersAsAPlainReaderTakesThem) {
    // Indentation, blank lines and runs of commas vanish; a number reads up
    // to its first other character; the initial state may stand first.
    const std::string text = ">INITIAL STATE\n  B\n>DIAGRAM\nX\n>STATES\n\n   A,,B\n>END\n>DECISIONS\n"
                             "D1,,TimeLT,  +12abc\nD2,TimeEQ,x\n>END\n>SEQUENCES\n>END\n>TRANSITIONS\n>END\n"
                             ">EXITS\n>END\n>ACTIONS\n>END\n";
    std::string error;
    auto d = read_story(text, &error);
    ASSERT_TRUE(d) << error;
    EXPECT_EQ(d->initial->name, "B");
    ASSERT_EQ(d->decisions.size(), 2u);
    EXPECT_EQ(d->decisions[0]->m_parameter, 12);
    EXPECT_EQ(d->decisions[1]->m_parameter, 0);
}

TEST(StoryReader, RefusesWhatItCannotResolveNamingTheScriptAndLine) {
    const std::string good = two_exit_script("TimeLT,60", "Test,ToNext,1\n");
    auto with = [&](const std::string& from, const std::string& to) {
        std::string t = good;
        t.replace(t.find(from), from.size(), to);
        return t;
    };
    std::string crlf;
    for (char c : good) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    std::string loop = good;
    loop.replace(loop.find("Test,TimeLT,60\n"), 15, "Test,TimeLT,60\nBack,TimeEQ,1\n");
    loop.replace(loop.find("Test,ToNext,1\n"), 14, "Test,Back,1\nBack,Test,0\n");
    struct Case {
        const char* what;
        std::string text;
        const char* says;
    } cases[] = {
        {"unknown condition", with("TimeLT,60", "TimeLess,60"), "line 9: unknown condition \"TimeLess\""},
        {"missing state", with("ToOther,NONE,NONE,Other", "ToOther,NONE,NONE,Elsewhere"),
         "line 16: a transition to a missing state \"Elsewhere\""},
        {"decision loop", loop, "line 9: a loop without progress through decision \"Test\""},
        {"unknown event", with("Start,TEAM_GOAL_FOR,Test", "Start,TEAM_GOALS,Test"), "line 19: unknown story event"},
        {"unknown scene", with("11_MGOAL", "11_NOPE"), "line 12: unknown scene"},
        {"unknown story line", with("MGOAL01M", "MGOAL99"), "line 12: unknown story line"},
        {"unknown exit target", with("Start,TEAM_GOAL_FOR,ToOther", "Start,TEAM_GOAL_FOR,Away"),
         "line 20: unknown target \"Away\""},
        {"missing initial state", with("INITIAL STATE\nStart", "INITIAL STATE\nNowhere"), "line 26: a missing initial"},
        // The carriage return stays in a line's last field: "Start\r" is
        // declared, "Start" named.
        {"CRLF line ends", crlf, "line 19: an exit of a missing state \"Start\""},
        // The closing field of the states consumes the header itself.
        {"states closed by the header", with(">END\n>DECISIONS", ">DECISIONS"), "no >DECISIONS section"},
        {"long field", with("Probe", std::string(64, 'p')), "line 2: a field longer than 63 characters"},
        {"three true targets", with("Test,ToNext,1\n", "Test,ToNext,1\nTest,ToNext,1\nTest,ToOther,1\n"),
         "line 25: a third target"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_FALSE(read_story(c.text, &error));
        EXPECT_NE(error.find("CStoryScriptReader::LoadDiagram - probe.std "), std::string::npos) << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

TEST(StoryReader, EveryCutOfAScriptIsRefusedInsideTheText) {
    const std::string good = two_exit_script("TimeLT,60", "Test,ToNext,1\n");
    ASSERT_TRUE(read_story(good));
    // Copies of exactly the cut length, so that the sanitizer sees a read
    // past the end.
    for (size_t n = 0; n + 1 < good.size(); ++n) {
        std::unique_ptr<char[]> cut(new char[n ? n : 1]);
        std::copy(good.begin(), good.begin() + long(n), cut.get());
        std::string error;
        auto d = STORY_ReadDiagram("cut.std", cut.get(), n, &error);
        // The last line's field may lose only its line feed.
        EXPECT_EQ(d != nullptr, n == good.size() - 1) << n;
        if (!d) {
            EXPECT_FALSE(error.empty());
        }
    }
}

TEST(StoryReader, TheBuildersScriptsLoadAndNameEveryConditionLetterAndNone) {
    std::set<std::string> conditions;
    std::set<char> letters;
    int none = 0, states = 0;
    const auto scripts = mkdata::story_scripts();
    ASSERT_EQ(scripts.size(), 24u);
    for (const auto& s : scripts) {
        std::string error;
        auto d = STORY_ReadDiagram(s.name.c_str(), reinterpret_cast<const char*>(s.data.data()), s.data.size(), &error);
        ASSERT_TRUE(d) << error;
        for (const CStoryDecision* dn : d->decisions) conditions.insert(dn->m_condition->name);
        for (const auto& q : d->sequences) letters.insert(q->letter);
        for (const CStoryTransition* t : d->transitions) none += !t->m_first + !t->m_second;
        states += int(d->states.size());
    }
    EXPECT_EQ(conditions.size(), size_t(STORY_CONDITIONS));
    EXPECT_EQ(letters, (std::set<char>{'G', 'S', 'H', 'I', 'P', 'X', '*'}));
    EXPECT_GT(none, 0);
    EXPECT_EQ(STORY_SceneCount(), 102);
    EXPECT_EQ(STORY_LineCount(), 242);
}

} // namespace
