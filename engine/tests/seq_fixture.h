// Small banks for the sequencer tests, written by the data builder.
#pragma once
#include "engine/seq/setplay.h"
#include "tools/mkdata/lib/scdata.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace seqtest {

using namespace mkdata;

inline Bytes Write(const SbkBankDesc& d) {
    Bytes b;
    std::string error;
    EXPECT_TRUE(write_sbk(d, &b, &error)) << error;
    return b;
}

// A motion of one track of the class (3: a scene object) whose one move
// lasts length ticks; no channels unless given.
inline SbkMotionDesc Motion(int length, int objectClass = 3, int kind = 0) {
    SbkMotionDesc m;
    m.length = length;
    SbkTrackDesc t;
    t.objectClass = objectClass;
    t.kind = kind;
    SbkVariantDesc v;
    v.endFrame = length; // the frame range a camera track plays
    SbkMoveDesc mv;
    mv.length = length > 0 ? length : 1;
    mv.channels = objectClass == 1 ? 12 : objectClass == 2 ? 11 : objectClass == 4 ? 14 : 6;
    v.moves.push_back(mv);
    t.variants.push_back(v);
    m.tracks.push_back(t);
    return m;
}

// The same with a character track in front for the motion's one role entry.
inline SbkMotionDesc WithRole(SbkMotionDesc m) {
    SbkMotionDesc c = Motion(m.length, 0, 4);
    m.tracks.insert(m.tracks.begin(), c.tracks[0]);
    m.roles = 1;
    return m;
}

inline SbkKeyDesc Key(int table, std::vector<SbkCueDesc> events = {}) {
    SbkKeyDesc k;
    k.table = table;
    k.events = std::move(events);
    return k;
}

// A segment of one take whose steps each have the given alternatives.
inline SbkSegmentDesc Segment(std::vector<SbkStepDesc> steps, int roles = 1) {
    SbkSegmentDesc s;
    s.roles = roles;
    s.takes.push_back({std::move(steps)});
    return s;
}

inline SbkStepDesc Step(int part, std::vector<SbkAltDesc> alts) {
    SbkStepDesc s;
    s.part = part;
    s.alternatives = std::move(alts);
    return s;
}

inline int NoRandom() {
    return 0;
}

} // namespace seqtest
