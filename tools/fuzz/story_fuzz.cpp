// Fuzz target for story scripts (.std in "stories.viv"): any bytes as one
// script's text. A script that reads is walked from every state through
// every event it lists, on a default match, so that every state a transition
// leads to is one the diagram owns and no decision chain runs round for ever.
#include "broadcast/story/conditions.h"
#include "broadcast/story/diagram.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    // A copy of exactly the size, so that the sanitizer sees a read past it.
    std::unique_ptr<char[]> text(new char[size ? size : 1]);
    for (size_t i = 0; i < size; ++i) text[i] = char(data[i]);
    std::string error;
    auto d = STORY_ReadDiagram("fuzz.std", text.get(), size, &error);
    if (!d) {
        if (error.empty()) abort(); // a refusal always says why
        return 0;
    }
    if (!d->initial) abort();
    static const StoryFacts facts{};
    for (const auto& state : d->states) {
        if (state->eventCount < 0 || state->eventCount > STORY_STATEEVENTS) abort();
        for (int e = 0; e < state->eventCount; ++e) {
            const CStoryTransition* t = state->FindTransition(state->events[e], facts, 0, 0);
            if (!t || !t->m_target) continue;
            bool owned = false;
            for (const auto& other : d->states) owned = owned || other.get() == t->m_target;
            if (!owned) abort();
        }
    }
    return 0;
}
