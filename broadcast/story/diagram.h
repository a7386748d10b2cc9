// Story scripts (.std) and the diagrams they become. A script is a small
// state diagram in text: states, decisions (a named condition and a
// parameter, leading on to further targets when it holds and to others when
// it fails), sequences (a cut-scene, a story line, two priorities and a
// highlight letter) and transitions (up to two sequences and the next state);
// each state lists the story events it reacts to with up to four exit targets
// per event.
//
// Scripts are outside input: the reader stays inside the text, and a script
// that names something it does not declare, overflows a table, or whose
// decisions lead round in a circle is refused with a message naming the
// script and the line. Game thread only.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct StoryFacts;
struct StoryCondition;
class CStoryTransition;

constexpr int STORY_EVENTS = 53;       // story-event ids 1-53
constexpr int STORY_LISTEN = 100;      // listen flags by event id
constexpr int STORY_MAXSTATES = 20;
constexpr int STORY_MAXDECISIONS = 16;
constexpr int STORY_MAXSEQUENCES = 40;
constexpr int STORY_MAXTRANSITIONS = 35;
constexpr int STORY_STATEEVENTS = 10;
constexpr int STORY_EXITPLACES = 4;
constexpr int STORY_FIELD = 63; // characters in a field

// An exit target: a decision or a transition.
class CStoryNode {
  public:
    virtual ~CStoryNode() = default;
    // The transition to take for the event's target, or null.
    virtual const CStoryTransition* Evaluate(const StoryFacts& facts, int side, int slot) const = 0;
};

// A named condition with its parameter and two true and two false places.
class CStoryDecision : public CStoryNode {
  public:
    CStoryDecision(const StoryCondition* condition, int parameter) : m_condition(condition), m_parameter(parameter) {}
    const CStoryTransition* Evaluate(const StoryFacts& facts, int side, int slot) const override;
    bool Test(const StoryFacts& facts, int side, int slot) const;
    const StoryCondition* m_condition;
    int m_parameter;
    const CStoryNode* m_true[2] = {};
    const CStoryNode* m_false[2] = {};
};

struct CStorySequence {
    int16_t variant = 0;
    int16_t scene = 0;
    int16_t humanPriority = 0;
    int16_t computerPriority = 0;
    int16_t line = -1; // story-line id, -1 none
    char letter = 'X';
    std::string name;
};

class CStoryTransition : public CStoryNode {
  public:
    const CStoryTransition* Evaluate(const StoryFacts&, int, int) const override { return this; }
    const CStorySequence* m_first = nullptr;
    const CStorySequence* m_second = nullptr;
    const struct CStoryState* m_target = nullptr;
    std::string m_name;
};

struct CStoryState {
    int eventCount = 0;
    int events[STORY_STATEEVENTS];
    const CStoryNode* exits[STORY_STATEEVENTS][STORY_EXITPLACES] = {};
    std::string name;
    CStoryState() {
        for (int& e : events) e = -1;
    }
    // The transition for story event `event` and the target, or null.
    const CStoryTransition* FindTransition(int event, const StoryFacts& facts, int side, int slot) const;
};

// One parsed script. It owns every state, decision, transition and sequence
// of its script, each once, however many exits name it.
struct CStoryDiagram {
    std::string name;   // the diagram's own name
    std::string script; // the script's file name
    std::vector<std::unique_ptr<CStoryState>> states;
    std::vector<std::unique_ptr<CStorySequence>> sequences;
    std::vector<std::unique_ptr<CStoryNode>> nodes; // decisions and transitions
    std::vector<const CStoryDecision*> decisions;   // in declaration order
    std::vector<const CStoryTransition*> transitions;
    const CStoryState* initial = nullptr;
    uint8_t listen[STORY_LISTEN] = {};
    bool Listens(int event) const { return event > 0 && event < STORY_LISTEN && listen[event]; }
};

// The names a script's fields are resolved against.
struct StoryNamedId {
    const char* name;
    int id;
};
struct StoryLineName {
    const char* name;
    int variant, id;
};
// The 53 story events by name (ids 1-53).
const char* STORY_EventName(int id);
int STORY_EventId(const char* name); // 0 when unknown
int STORY_SceneId(const char* name); // -1 when unknown
const StoryLineName* STORY_FindLine(const char* name);
int STORY_SceneCount();  // registrations, 102
int STORY_LineCount();   // registrations, 242

// Parses one script's text. Null with *error set ("CStoryScriptReader::
// LoadDiagram - <script> line <n>: <what>") when the script is refused.
std::unique_ptr<CStoryDiagram> STORY_ReadDiagram(const char* script, const char* text, size_t size,
                                                 std::string* error);
