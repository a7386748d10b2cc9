// Modules and banks from the data builder: events that start instances whose
// sample player starts a voice, parameters clamped per target, stops, limits
// and refused images.
#include "vesk_fixture.h"

#include "sound/vesk/module.h"
#include "tools/mkdata/lib/sound.h"

#include <algorithm>
#include <array>

namespace module_test {

namespace {

using mkdata::AbkDesc;
using mkdata::Bytes;
using mkdata::VskModuleDesc;
using mkdata::VskNode;

// Object 0 of bank 1: a play value, a pitch constant and a volume value into
// a sample player; a stop value into the stop node.
AbkDesc one_shot_bank(const Bytes& samples, int version = 8) {
    AbkDesc d;
    // The module writer test asks for version 5 as well. The number changes the size of the object
    // record, so it has to be set before the image is built.
    d.version = version;
    d.id = 1;
    mkdata::VskObject o;
    // The module's targets and actions reach this object as bank 1, object 7, so changing either
    // id leaves them without a node to act on.
    o.id = 7;
    o.maxinstances = 2;
    o.mode = 1;
    o.owner = 0;
    // A link holds the position of the receiving node in this list and one of its inputs: {4, 7}
    // is input 7 of the fifth node, the sample player. The module goes by the ids 100 to 106
    // instead, while VESK_nodevalue and VESK_nodevoice go by position. Inserting a node therefore
    // shifts the links and the indices used in the tests, but not the module's records.
    o.nodes = {
        VskNode{100, 1, 0, {}, {{{4, 7}}}, {}, -1, {}},
        VskNode{101, 20, 0, {4096}, {{{4, 0}}}, {}, -1, {}},
        VskNode{102, 1, 0, {}, {{{4, 2}}}, {}, -1, {}},
        VskNode{103, 20, 0, {127}, {{{4, 5}}}, {}, -1, {}},
        VskNode{104, 4, 10, {}, {}, {}, -1, {0x4000}},
        VskNode{105, 1, 0, {}, {{{6, 0}}}, {}, -1, {}},
        VskNode{106, 28, 1, {}, {}, {}, -1, {}},
    };
    d.objects.push_back(o);
    d.samplebank = samples;
    return d;
}

// By default the variable drives target 1, whose node 999 is not in the bank, so it cannot disturb
// the volume. Passing 0 points it at the volume value, node 102, which the event's parameter
// drives too.
VskModuleDesc one_shot_module(int variable_target = 1) {
    VskModuleDesc m;
    // A target is a lowest and a highest value, then bank, object and node id. A parameter of
    // 30000 sent through target 0 arrives as 20000.
    m.targets = {{0, 20000, 1, 7, 102}, {0, 10, 1, 7, 999}};
    m.actions = {{1, 7, 100}, {1, 7, 105}};
    // One event: its single parameter goes to targets 0 and 1, its start runs action 0 (node 100,
    // the play value) and its stop runs action 1 (node 105, which feeds the stop node).
    m.events = {{{{0, 1}}, {0}, {}, {1}}};
    m.variables = {{variable_target}};
    return m;
}

// SetUp registers the module but no bank, so that each test can choose how, and whether, its bank
// goes in. A test that registers another module replaces this one without unregistering it first.
class Modules : public vesktest::Engine {
  protected:
    // The images are members so that they outlive SetUp and stay in memory for as long as a test
    // has them registered.
    Bytes module, bank, samples;
    void SetUp() override {
        Engine::SetUp();
        ASSERT_EQ(start([](VeskConfig& c) { c.set.softvoices = 4; }, 400000), 0);
        // Every sample is 5000, never 0, so a voice that is heard gives output that differs from
        // silence. At 22050 Hz the 4000 samples last about 181 ms.
        mkdata::BankZone z{{{133, 4000}, {160, 7}, {132, 22050}}, {}, {mkdata::pcm16(std::vector<int16_t>(4000, 5000))}};
        samples = mkdata::sample_bank({mkdata::BankSample{{z}}});
        module = mkdata::vsk_module(one_shot_module());
        bank = mkdata::abk_bank(one_shot_bank(samples));
        ASSERT_EQ(VESK_registermodule(module.data(), uint32_t(module.size())), 0) << VESK_moduleerror();
    }
    // Reads one output of a node in the bank's first object. The call's result is dropped; if it
    // writes nothing, -12345 comes back, a value that no test expects.
    int32_t value(int slot, int32_t key, int node, int index = 0) {
        int32_t v = -12345;
        VESK_nodevalue(slot, 0, key, node, index, 0, &v);
        return v;
    }
};

TEST_F(Modules, AStartPlaysTheSampleAndAStopEndsTheInstance) {
    int slot = VESK_registerbank(bank.data(), uint32_t(bank.size()), nullptr, 0, nullptr);
    ASSERT_EQ(slot, 0) << VESK_moduleerror();
    // A request is the event's index followed by its parameters, here event 0 with 30000.
    const int32_t req[] = {0, 30000};
    int32_t key = VESK_startevent(req);
    ASSERT_GE(key, 0);
    EXPECT_EQ(VESK_instancecount(slot, 0), 1);
    EXPECT_EQ(value(slot, key, 2), 20000); // clamped to the target's range
    // Node 4 is the sample player. The voice it started must be one the engine still knows, which
    // the next check confirms.
    int32_t voice = VESK_nodevoice(slot, 0, key, 4);
    ASSERT_GT(voice, 0);
    EXPECT_GE(VESK_voiceindex(voice), 0);
    EXPECT_EQ(value(slot, key, 4, 0), 1); // playing
    const int32_t upd[] = {0, 500};
    EXPECT_EQ(VESK_updateevent(key, upd), 0);
    EXPECT_EQ(value(slot, key, 2), 500);
    EXPECT_NEAR(value(slot, key, 4, 1), 4000 * 1000 / 22050, 10); // remaining, in ms
    // The stop runs through the graph: action 1 sets node 105, which feeds the stop node, and the
    // instance is gone when the call returns. Its key is then refused with -8.
    EXPECT_EQ(VESK_stopevent(key, upd), 0);
    EXPECT_EQ(VESK_instancecount(slot, 0), 0);
    EXPECT_EQ(VESK_updateevent(key, upd), -8);
    EXPECT_EQ(VESK_unregisterbank(slot), 0);
}

TEST_F(Modules, LimitsVariablesAndUnboundTargets) {
    // The variable drives the volume too: a start re-sends its value after the parameters.
    module = mkdata::vsk_module(one_shot_module(0));
    // This replaces the module from SetUp, and it has to come before the bank and the starts so
    // that the variable is tied to the volume when they happen.
    ASSERT_EQ(VESK_registermodule(module.data(), uint32_t(module.size())), 0);
    int slot = VESK_registerbank(bank.data(), uint32_t(bank.size()), "x.ast", 100, nullptr);
    ASSERT_EQ(slot, 0);
    const int32_t req[] = {0, 5};
    // Keys are told apart even when the object is full: the third start gets a value of its own,
    // but no instance stands behind it, so updating it gives -8.
    int32_t k1 = VESK_startevent(req), k2 = VESK_startevent(req), k3 = VESK_startevent(req);
    EXPECT_NE(k1, k2);
    EXPECT_NE(k2, k3);
    EXPECT_EQ(VESK_instancecount(slot, 0), 2); // the object's maximum
    EXPECT_EQ(VESK_updateevent(k3, req), -8);
    // The module has one variable, so 0 is the only valid index; the values on either side of it
    // are refused.
    EXPECT_EQ(VESK_setmodulevar(-1, 1), -8);
    EXPECT_EQ(VESK_setmodulevar(1, 1), -8);
    // The volume is 0 and not the 5 of the request, because the variable, still 0, is sent after
    // the parameters and overwrites it.
    EXPECT_EQ(value(slot, k1, 2), 0);
    // One call reaches both running instances, and the target's range applies to variables as it
    // does to parameters: 99999 becomes 20000.
    EXPECT_EQ(VESK_setmodulevar(0, 99999), 0);
    EXPECT_EQ(value(slot, k1, 2), 20000);
    EXPECT_EQ(value(slot, k2, 2), 20000);
    // Eight banks fill the slots; the ninth is refused.
    std::vector<Bytes> copies(8, mkdata::abk_bank(one_shot_bank({})));
    // Slot 0 already holds the bank registered above, so seven copies fill slots 1 to 7. They all
    // carry bank id 1, which is no reason for refusal.
    for (int i = 1; i < 8; ++i)
        EXPECT_EQ(VESK_registerbank(copies[size_t(i)].data(), uint32_t(copies[size_t(i)].size()), nullptr, 0, nullptr), i);
    EXPECT_EQ(VESK_registerbank(copies[0].data(), uint32_t(copies[0].size()), nullptr, 0, nullptr), -9);
    EXPECT_EQ(VESK_unregistermodule(), 0);
}

TEST_F(Modules, BadImagesAreRefusedWithAMessage) {
    // Truncated, a link to an input that does not exist, an unknown node type.
    Bytes cut(bank.begin(), bank.begin() + 40);
    EXPECT_LT(VESK_registerbank(cut.data(), uint32_t(cut.size()), nullptr, 0, nullptr), 0);
    AbkDesc d = one_shot_bank({});
    // Node 6 is the stop node, which has one input, so a link to its input 3 leads nowhere.
    d.objects[0].nodes[0].outs = {{{6, 3}}};
    Bytes badlink = mkdata::abk_bank(d);
    EXPECT_LT(VESK_registerbank(badlink.data(), uint32_t(badlink.size()), nullptr, 0, nullptr), 0);
    EXPECT_NE(std::string(VESK_moduleerror()).find("link"), std::string::npos);
    d = one_shot_bank({});
    d.objects[0].nodes[5].type = 27;
    Bytes badtype = mkdata::abk_bank(d);
    EXPECT_LT(VESK_registerbank(badtype.data(), uint32_t(badtype.size()), nullptr, 0, nullptr), 0);
    // A module image that lacks its last four bytes must be refused too, even though everything
    // before them is intact.
    Bytes shortmod(module.begin(), module.end() - 4);
    EXPECT_LT(VESK_registermodule(shortmod.data(), uint32_t(shortmod.size())), 0);
    // A refused bank leaves the slots free.
    EXPECT_EQ(VESK_registerbank(bank.data(), uint32_t(bank.size()), nullptr, 0, nullptr), 0);
}

// One object of update mode 1: a value node (the event's parameter) into
// input 0 of the node under test, constants into inputs 1 and 2.
struct NodeCase {
    const char* what;
    // The node's type number and how many inputs it has. With 0 inputs there is nothing to link
    // to, and the event's parameter goes straight to the node.
    int type, inputs;
    std::vector<int32_t> params;
    std::vector<int32_t> constants; // into inputs 1, 2, ...
    std::vector<int32_t> values;    // input 0 at the start and each update (one pass each)
    std::vector<int32_t> outputs;   // output 0 after each pass
    Bytes table = {};               // placed in the bank, its offset into the word at tableat
    // A byte offset in the node's record. A node without parameters takes 12 bytes, so 12 is the
    // first parameter and 16 the second. Cases with a table leave a 0 in that parameter for the
    // offset to replace.
    int tableat = 12;
};

// Writes the low width bytes of each value, lowest byte first. With a width of 1, -1 becomes the
// single byte 0xFF, which a table of signed bytes reads back as -1.
Bytes words(std::vector<int32_t> values, int width = 4) {
    Bytes b;
    for (int32_t w : values)
        for (int i = 0; i < width; ++i) b.push_back(uint8_t(uint32_t(w) >> (8 * i)));
    return b;
}

// Each point becomes two 32-bit words, lowest byte first: the time in ms, then the level.
Bytes breakpoints(std::vector<std::pair<int32_t, int32_t>> points) {
    Bytes b;
    for (auto [ms, level] : points)
        for (int32_t w : {ms, level})
            for (int i = 0; i < 4; ++i) b.push_back(uint8_t(uint32_t(w) >> (8 * i)));
    return b;
}

TEST_F(Modules, NodeTypesPassByPass) {
    // Timed nodes advance by 10 ms a pass. A delay of 20 gives two zeros first; a saw of period 40
    // and level 100 climbs by 25 to 75 and wraps to 0; a glide of 30 to 300 gains 100 a pass. In
    // the table of words, four entries share the range 0 to 99: 50 falls in the third quarter and
    // gives 30, while 500 and -5 are held to the ends and give 40 and 10.
    const NodeCase cases[] = {
        {"pulse lasts one pass", 2, 0, {}, {}, {1, 0, 0}, {1, 0, 0}},
        {"quotient by 0", 15, 2, {}, {0}, {9, 9}, {0, 0}},
        {"remainder by 0", 16, 2, {}, {0}, {9, 9}, {0, 0}},
        {"zero scale", 13, 2, {0, 2}, {3}, {9, 9}, {0, 0}},
        {"difference floored", 12, 2, {-5}, {20}, {9}, {-5}},
        {"delay shorter than a pass", 19, 2, {5}, {0}, {9, 7}, {9, 7}},
        {"delay of two passes", 19, 2, {50}, {20}, {1, 2, 3, 4}, {0, 0, 1, 2}},
        {"square", 21, 2, {1, 0}, {100}, {40, 40, 40, 40}, {-100, 100, 100, -100}},
        {"unipolar saw", 21, 2, {2 | 1 << 16}, {100}, {40, 40, 40, 40}, {25, 50, 75, 0}},
        {"triangle", 21, 2, {3, 0}, {100}, {40, 40, 40, 40}, {0, 100, 0, -100}},
        {"window trigger", 5, 1, {10, 20, 0, 5}, {}, {15, 15, 15, 3, 15}, {1, 1, 0, 0, 1}},
        {"glide", 31, 3, {}, {4096, 300}, {30, 30, 30, 30}, {100, 200, 300, 300}},
        {"glide without duration jumps", 31, 3, {}, {4096, 300}, {0}, {300}},
        {"envelope with release jump", 6, 1, {0, 3 | 3 << 16, 0}, {}, {1, 1, 3, 3}, {50, 100, 100, 0},
         breakpoints({{20, 100}, {20, 200}, {20, 0}})},
        {"stepper wraps", 7, 2, {1, 3, 1}, {0}, {1, 0, 1, 0, 1, 0, 1}, {1, 1, 2, 2, 3, 3, 1}},
        {"selector", 9, 3, {}, {44, 55}, {0, 1, 2}, {0, 44, 55}},
        {"any-input pulse", 32, 1, {}, {}, {1, 1, 1, 0}, {1, 0, 1, 0}},
        {"minimum of none", 24, 1, {0}, {}, {5}, {2147483647}},
        {"maximum never below 0", 23, 2, {2}, {-4}, {-9}, {0}},
        {"demultiplexer", 10, 2, {3}, {77}, {0, 1, 2, 4}, {0, 77, 0, 0}},
        {"sum of the first inputs, capped", 11, 3, {2, 100}, {30, 1000}, {5, 60, 90}, {35, 90, 100}},
        {"product capped", 14, 2, {1000}, {30}, {3, -40, 40}, {90, -1200, 1000}},
        {"edge selector: the last rising input", 25, 2, {2, 0}, {5}, {1, 1, 0, 1}, {200, 200, 200, 100},
         words({100, 200}), 16},
        {"sized table of words", 30, 1, {0, 4, 0, 99, 2}, {}, {0, 50, 99, 500, -5}, {10, 30, 40, 40, 10},
         words({10, 20, 30, 40}, 2)},
        {"sized table of signed bytes", 30, 1, {0, 2, 0, 9, 1}, {}, {0, 9}, {-1, 127}, words({-1, 127}, 1)},
        {"sized table over an empty range", 30, 1, {0, 2, 5, 4, 4}, {}, {7}, {-3}, words({-3, 8})},
    };
    for (const NodeCase& c : cases) {
        SCOPED_TRACE(c.what);
        AbkDesc d;
        d.id = 1;
        mkdata::VskObject o;
        o.id = 7;
        VskNode src{100, 1, 0, {}, {}, {}, -1, {}};
        // The node under test must stay at position 1: the links from the source and the
        // constants, and the read after each pass, all use that position.
        VskNode node{101, c.type, c.inputs, c.params, {}, c.table, c.table.empty() ? -1 : c.tableat, {}};
        // A link to an input that does not exist gets the bank refused, so a node without inputs
        // is left unlinked.
        if (c.inputs > 0) src.outs = {{{1, 0}}};
        o.nodes = {src, node};
        // The constants follow at positions 2 and up, and constant k feeds input k + 1, because
        // input 0 belongs to the source.
        for (size_t k = 0; k < c.constants.size(); ++k)
            o.nodes.push_back(VskNode{uint32_t(102 + k), 20, 0, {c.constants[k]}, {{{1, int(k + 1)}}}, {}, -1, {}});
        d.objects.push_back(o);
        Bytes b = mkdata::abk_bank(d);
        VskModuleDesc m;
        // The full 32-bit range keeps the target from clamping, so that values such as -40 reach
        // the node unchanged.
        m.targets = {{INT32_MIN, INT32_MAX, 1, 7, c.inputs ? 100u : 101u}};
        m.actions = {{1, 7, 100}};
        m.events = {{{{0}}, {0}, {}, {}}};
        Bytes mb = mkdata::vsk_module(m);
        ASSERT_EQ(VESK_registermodule(mb.data(), uint32_t(mb.size())), 0);
        int slot = VESK_registerbank(b.data(), uint32_t(b.size()), nullptr, 0, nullptr);
        ASSERT_EQ(slot, 0) << VESK_moduleerror();
        int32_t key = -1;
        // The start is the first pass and each update one more, so values needs an entry for each
        // entry of outputs.
        for (size_t pass = 0; pass < c.outputs.size(); ++pass) {
            const int32_t req[] = {0, c.values[pass]};
            if (pass == 0) key = VESK_startevent(req);
            else VESK_updateevent(key, req);
            int32_t v = -1;
            ASSERT_EQ(VESK_nodevalue(slot, 0, key, 1, 0, 0, &v), 0);
            EXPECT_EQ(v, c.outputs[pass]) << "pass " << pass;
        }
        // Unregistering the module frees the bank's slot as well, and the next case relies on that
        // when it expects slot 0 again.
        ASSERT_EQ(VESK_unregistermodule(), 0);
    }
}

TEST_F(Modules, RandomChoicesFollowTheEnginesGenerator) {
    // Uniform choices keep no table per value: their range has no bound.
    struct Case {
        // 1 draws each choice independently, so values may repeat; 2 goes through the whole range
        // before any value comes again.
        int mode;
        int32_t low, high;
    };
    for (Case c : {Case{1, 10, 19}, Case{2, 10, 19}, Case{1, 0, 1000000}, Case{1, INT32_MIN, INT32_MAX}}) {
        int mode = c.mode;
        SCOPED_TRACE(testing::Message() << mode << " " << c.low << ".." << c.high);
        AbkDesc d;
        mkdata::VskObject o;
        o.id = 7;
        o.nodes = {VskNode{100, 1, 0, {}, {{{1, 0}}}, {}, -1, {}},
                   VskNode{101, 8, 1, {c.low, c.high, 0, mode}, {}, {}, -1, {}}};
        d.objects.push_back(o);
        Bytes b = mkdata::abk_bank(d);
        VskModuleDesc m;
        m.targets = {{0, 1, 1, 7, 100}};
        m.actions = {{1, 7, 100}};
        m.events = {{{{0}}, {0}, {}, {}}};
        Bytes mb = mkdata::vsk_module(m);
        ASSERT_EQ(VESK_registermodule(mb.data(), uint32_t(mb.size())), 0);
        ASSERT_EQ(VESK_registerbank(b.data(), uint32_t(b.size()), nullptr, 0, nullptr), 0) << VESK_moduleerror();
        VESK_lock();
        // Ten numbers are drawn from a fresh seed, then the generator is seeded again, so the
        // node's own draws repeat r[0] to r[9] in order.
        VESK_randomseed();
        std::vector<uint32_t> r;
        for (int i = 0; i < 10; ++i) r.push_back(VESK_random());
        VESK_randomseed();
        VESK_unlock();
        const int32_t on[] = {0, 1}, off[] = {0, 0};
        int32_t key = VESK_startevent(on);
        std::vector<int> seen;
        for (int i = 0; i < 10; ++i) {
            // The start has already made the first choice. The node chooses again only when its
            // input rises, so each later choice needs an off before the on.
            if (i) {
                VESK_updateevent(key, off);
                VESK_updateevent(key, on);
            }
            int32_t v = -1;
            ASSERT_EQ(VESK_nodevalue(0, 0, key, 1, 0, 0, &v), 0);
            seen.push_back(v);
        }
        if (mode == 1) {
            // The span is worked out in 64 bits because the full range has 4294967296 values,
            // which would wrap to 0 in 32 bits and make the remainder below a division by zero.
            // For 10 to 19 the span is 10, and a draw of 37 gives 17.
            uint64_t span = uint64_t(int64_t(c.high) - c.low) + 1;
            for (int i = 0; i < 10; ++i) {
                EXPECT_EQ(seen[size_t(i)], int32_t(c.low + int64_t(r[size_t(i)] % span)));
                EXPECT_GE(seen[size_t(i)], c.low);
                EXPECT_LE(seen[size_t(i)], c.high);
            }
        } else {
            // No repeats within a cycle of the ten values.
            std::sort(seen.begin(), seen.end());
            for (int i = 0; i < 10; ++i) EXPECT_EQ(seen[size_t(i)], 10 + i);
        }
        ASSERT_EQ(VESK_unregistermodule(), 0);
    }
}

} // namespace

namespace {

// Key, event and the first two parameter words of each note.
std::vector<std::array<int64_t, 4>> g_notes;
// Both the unsigned key and the signed request words fit in 64 bits without changing value, so
// they can be compared directly with the expected numbers.
void record_note(uint32_t key, const int32_t* request) {
    g_notes.push_back({int64_t(key), request[0], request[1], request[2]});
}

// Loads small graphs in place of the one-shot module from SetUp. The two images are members so
// that they remain in memory after load returns.
class Networks : public Modules {
  protected:
    Bytes mb, bb;
    int load(const VskModuleDesc& m, const AbkDesc& d) {
        mb = mkdata::vsk_module(m);
        bb = mkdata::abk_bank(d);
        // -100 sets a refused module apart from the bank's own error codes; otherwise the result
        // is the bank's slot or its error.
        if (VESK_registermodule(mb.data(), uint32_t(mb.size())) < 0) return -100;
        return VESK_registerbank(bb.data(), uint32_t(bb.size()), nullptr, 0, nullptr);
    }
};

TEST_F(Networks, ACycleWithoutACopyIsNeverEvaluatedBelowVersion8) {
    for (int copy : {0, 1}) {
        SCOPED_TRACE(copy);
        AbkDesc d;
        d.version = 5;
        mkdata::VskObject o;
        o.id = 7;
        // n0 -> n1 input 0; n1 -> n2; n2 -> n1 input 1.
        o.nodes = {VskNode{100, 1, 0, {}, {{{1, 0}}}, {}, -1, {}},
                   VskNode{101, 11, 2, {2, 1000}, {{{2, 0}}}, {}, -1, {}},
                   VskNode{102, copy ? 22 : 11, 1, {1, 1000}, {{{1, 1}}}, {}, -1, {}}};
        d.objects.push_back(o);
        VskModuleDesc m;
        m.targets = {{0, 100, 1, 7, 100}};
        m.actions = {{1, 7, 100}};
        m.events = {{{{0}}, {0}, {}, {}}};
        // The bank loads in both cases: a cycle without a copy is not refused at registration, its
        // nodes just keep the output 0.
        int slot = load(m, d);
        ASSERT_EQ(slot, 0) << VESK_moduleerror();
        const int32_t req[] = {0, 5};
        int32_t key = VESK_startevent(req);
        int32_t v = -1;
        ASSERT_EQ(VESK_nodevalue(slot, 0, key, 1, 0, 0, &v), 0);
        // Node 1 adds the parameter and what node 2 returns. With the copy, the first pass gives 5
        // + 0 and the second 5 + 5, since the copy hands back the sum of the pass before.
        EXPECT_EQ(v, copy ? 5 : 0);
        VESK_updateevent(key, req);
        ASSERT_EQ(VESK_nodevalue(slot, 0, key, 1, 0, 0, &v), 0);
        EXPECT_EQ(v, copy ? 10 : 0); // the copy delays the loop by a pass
        ASSERT_EQ(VESK_unregistermodule(), 0);
    }
}

TEST_F(Networks, AnEventStarterStartsAfterItsPassNotifiesAndIsBounded) {
    g_notes.clear();
    ASSERT_GE(VESK_addnotify(record_note), 0);
    AbkDesc d;
    mkdata::VskObject a;
    a.id = 1;
    a.owner = 0;
    a.nodes = {VskNode{100, 1, 0, {}, {}, {}, -1, {}}, VskNode{101, 1, 0, {}, {{{2, 0}}}, {}, -1, {}},
               VskNode{102, 29, 1, {1, 1}, {}, {}, -1, {}}};
    // Event 1's object starts event 1 again from a constant: a chain without end.
    mkdata::VskObject b;
    b.id = 2;
    b.owner = 1;
    // Well above the 40 checked below, so it is not this limit that ends the chain.
    b.maxinstances = 200;
    b.nodes = {VskNode{200, 1, 0, {}, {}, {}, -1, {}}, VskNode{201, 20, 0, {1}, {{{2, 0}}}, {}, -1, {}},
               VskNode{202, 29, 1, {1, 1}, {}, {}, -1, {}}};
    d.objects = {a, b};
    VskModuleDesc m;
    m.targets = {{0, 100, 1, 1, 101}};
    m.actions = {{1, 1, 100}, {1, 2, 200}};
    // Event 1 takes one parameter that drives no target; its start runs action 1, which starts the
    // second object.
    m.events = {{{{0}}, {0}, {}, {}}, {{{}}, {1}, {}, {}}};
    int slot = load(m, d);
    ASSERT_EQ(slot, 0) << VESK_moduleerror();
    const int32_t req[] = {0, 5};
    int32_t key = VESK_startevent(req);
    ASSERT_GE(key, 0);
    EXPECT_EQ(VESK_instancecount(slot, 0), 1);
    int chained = VESK_instancecount(slot, 1);
    EXPECT_GE(chained, 1);
    EXPECT_LE(chained, 40);
    ASSERT_FALSE(g_notes.empty());
    // The first starter's note comes after the starts it chained: its key and
    // its request, event 1 with the value its input held.
    EXPECT_EQ(g_notes.back(), (std::array<int64_t, 4>{key, 1, 5, 0}));
    // The last link's start is refused and leaves no note. With three chained instances, the notes
    // are those of the first object and of the first two chained ones: three again.
    EXPECT_EQ(int(g_notes.size()), chained);
    for (size_t i = 0; i + 1 < g_notes.size(); ++i) {
        EXPECT_NE(g_notes[i][0], key);
        EXPECT_EQ(g_notes[i][1], 1);
        EXPECT_EQ(g_notes[i][2], 1); // the chain's constant
    }
    VESK_removenotify(record_note);
}

} // namespace

namespace {

TEST_F(Networks, ObjectsOfUpdateMode0RunOnEveryEngineTickAndStopThere) {
    // A one-shot timer of 30 ms into the stop node: the instance ends on the
    // engine's third tick after the start.
    AbkDesc d;
    mkdata::VskObject o;
    o.id = 7;
    o.mode = 0;
    o.nodes = {VskNode{100, 1, 0, {}, {{{1, 0}}}, {}, -1, {}}, VskNode{101, 18, 1, {30}, {{{2, 0}}}, {}, -1, {}},
               VskNode{102, 28, 1, {}, {}, {}, -1, {}}};
    d.objects.push_back(o);
    VskModuleDesc m;
    m.actions = {{1, 7, 100}};
    m.events = {{{}, {0}, {}, {}}};
    int slot = load(m, d);
    ASSERT_EQ(slot, 0) << VESK_moduleerror();
    const int32_t req[] = {0};
    // The lock is held from the start to the last tick, so that the engine's own ticks do not mix
    // with the ones counted here.
    VESK_lock();
    int32_t key = VESK_startevent(req);
    ASSERT_GE(key, 0);
    int32_t v = -1;
    EXPECT_EQ(VESK_nodevalue(slot, 0, key, 1, 0, 0, &v), 0);
    EXPECT_EQ(v, 0); // not evaluated at the start
    int ticks = 0;
    // The limit of 10 ends the loop even if the timer never fires, and the count check then fails
    // instead of the test hanging.
    while (VESK_instancecount(slot, 0) > 0 && ticks < 10) {
        VESK_enginetick();
        ++ticks;
    }
    VESK_unlock();
    EXPECT_EQ(ticks, 4); // restart, 10, 20, 30 ms: fired, then freed after that pass
}

} // namespace

namespace {

// Reads four bytes, lowest first; at + 3 must lie inside the image. The top byte is widened before
// the shift because a value of 0x80 or more would not fit in a signed int.
uint32_t word(const Bytes& b, size_t at) { return uint32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24); }

TEST(ModuleWriter, RecordSizes) {
    Bytes m = mkdata::vsk_module(one_shot_module());
    // The words from 16 on hold the offsets at which the sections begin, so the difference between
    // neighbours is the size of a section: two targets of 24 bytes make 48.
    EXPECT_EQ(word(m, 20) - word(m, 16), 2u * 24); // targets
    EXPECT_EQ(word(m, 24) - word(m, 20), 2u * 16); // actions
    EXPECT_EQ(word(m, 28) - word(m, 24), 1u * 32); // events
    for (int version : {5, 8}) {
        Bytes b = mkdata::abk_bank(one_shot_bank({}, version));
        EXPECT_EQ(b[2], version);
        EXPECT_EQ(word(b, 4), b.size());
        // The first node follows the object table.
        size_t object = word(b, 16);
        // With a single object in the table, the distance from its start to the first node is the
        // size of one object record.
        EXPECT_EQ(word(b, object + 12) - object, version >= 8 ? 28u : 20u);
    }
    // Each parameter adds 4 bytes to the 12 of a bare node: type 8 has four parameters and takes
    // 28, type 30 has five and takes 32.
    const std::pair<int, int> sizes[] = {{1, 12}, {4, 20}, {6, 24}, {8, 28}, {19, 16}, {29, 20}, {30, 32}, {31, 12}};
    for (auto [type, bytes] : sizes) EXPECT_EQ(mkdata::vsk_nodesize(type), bytes) << type;
}

std::vector<uint8_t> g_moved;
// Only provides room of the requested size; registration itself copies the image there, which is
// why the buffer equals the bank afterwards. The buffer is global so that the address stays valid
// after the return.
void* move_bank(void* image, uint32_t size, uint32_t) {
    g_moved.assign(size, 0);
    (void)image;
    return g_moved.data();
}

TEST_F(Modules, AMovedBankPlaysFromItsNewPlace) {
    int slot = VESK_registerbank(bank.data(), uint32_t(bank.size()), nullptr, 0, move_bank);
    ASSERT_EQ(slot, 0) << VESK_moduleerror();
    EXPECT_EQ(g_moved, bank);
    // The samples lie inside the bank image, so the graph and the sound data both have to come
    // from the new place for a voice to start.
    std::fill(bank.begin(), bank.end(), uint8_t(0xEE)); // the old copy is no longer read
    const int32_t req[] = {0, 3000};
    int32_t key = VESK_startevent(req);
    EXPECT_GT(VESK_nodevoice(slot, 0, key, 4), 0);
    EXPECT_EQ(VESK_unregistermodule(), 0);
}

} // namespace

namespace {

TEST_F(Modules, AnEventSoundsInTheMixAndItsStopFadesItOut) {
    ASSERT_EQ(VESK_registerbank(bank.data(), uint32_t(bank.size()), nullptr, 0, nullptr), 0);
    auto silent = vesktest::render(256);
    EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](int16_t s) { return s == 0; }));
    const int32_t req[] = {0, 32767};
    int32_t key = VESK_startevent(req);
    ASSERT_GE(key, 0);
    auto on = vesktest::render(512);
    // Only the second half is checked, which leaves the first 256 values for the voice to come in.
    EXPECT_TRUE(std::any_of(on.begin() + 256, on.end(), [](int16_t s) { return s != 0; }));
    EXPECT_EQ(VESK_stopevent(key, req), 0);
    // This block is thrown away because the fade may still hold values other than 0; from the next
    // one on, the output must be silent.
    vesktest::render(64); // the stop's fade
    auto off = vesktest::render(256);
    EXPECT_TRUE(std::all_of(off.begin(), off.end(), [](int16_t s) { return s == 0; }));
}

} // namespace

}  // namespace module_test
