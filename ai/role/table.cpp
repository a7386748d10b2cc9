// The game's role table: 163 records, their exit masks, run-when-covered
// flags and handlers. Every role has its own update handler except the pairs
// that share one (5 and 27, 14 and 16, 124 and 125, 146 and 154, 51 and 58)
// and the three empty ones (0, 24, 159); the faceoff and the penalty-shot
// walk share an enter handler.
#include "ai/goalie/goalieai.h"
#include "ai/role/dispatch.h"
#include "ai/role/role.h"
#include "ai/role/roleids.h"
#include "ai/role/rolenames.h"

#include <array>
#include <cstdio>
#include <utility>

namespace {

// A RoleHandler is not told its role id, so each id needs a function of its own that carries it:
// update_of<7> calls ROLE_Update with 7.
template <int Id>
int update_of(RoleAgent* agent, void* data) {
    return ROLE_Update(Id, agent, data);
}
template <int Id>
int enter_of(RoleAgent* agent, void* data) {
    return ROLE_Enter(Id, agent, data);
}
template <int Id>
int exit_test_of(RoleAgent* agent, void* data) {
    return ROLE_ExitTest(Id, agent, data);
}
int empty_handler(RoleAgent*, void*) {
    return 0;
}

// Unrolls to update_of<0>, update_of<1> and so on, so that an entry's position is its role id.
template <size_t... I>
constexpr std::array<RoleHandler, sizeof...(I)> updates(std::index_sequence<I...>) {
    return {&update_of<int(I)>...};
}
constexpr auto kUpdates = updates(std::make_index_sequence<ROLE_COUNT>());

// The bits are those tested by AI_GlobalConditions and AI_PlayerConditions, and one that holds is
// enough to end the role. OFF_NZ_AHEAD_OF_PUCK, 0x010A0000, joins 0x01000000 (puck level with him
// or ahead), 0x00080000 (puck beyond kBlue at either end) and 0x00020000 (he carries it).
uint32_t exit_mask(int id) {
    switch (id) {
    case ROLE_OFFPLAY:
    case ROLE_FACEOFF: return 0x00200000;
    case ROLE_GETPUCK: return 0x00008000;
    // Ends when play stops (0x2) or the team is no longer defending (0x200).
    case ROLE_DEFENSE: return 0x00000202;
    case ROLE_DEF_BREAKAWAY_DEFENDER: return 0x00040100;
    case ROLE_DEF_FORECHECK: return 0x00100000;
    case ROLE_DEF_DZ: return 0x00000008;
    // Ends when play stops (0x2) or the team does not have possession (0x1).
    case ROLE_OFFENSE: return 0x00000003;
    case ROLE_OFF_KALDRUP: return 0x00010080;
    // Ends when he is not the carrier (0x80), or carries the puck beyond kGoal (0x40000000).
    case ROLE_OFF_DEEPATTACK: return 0x40000080;
    case ROLE_OFF_BREAKOUT: return 0x00000010;
    case ROLE_OFF_BREAKOUT_DEF: return 0x00000400;
    case ROLE_OFF_BREAKOUT_DEF_PCAI:
    case ROLE_OFF_BREAKOUT_FWD_PCAI:
    case ROLE_OFF_NZ_FWD_PCAI:
    case ROLE_OFF_NZ_DEF_PCAI:
    case ROLE_OFF_BREAKIN_PC_BRKWY:
    case ROLE_OFF_BREAKIN_PC_BRKWY_CL:
    case ROLE_OFF_BREAKIN_PC_BRKWY_CR:
    case ROLE_OFF_BREAKIN_PC_BRKWY_S:
    case ROLE_OFF_OFFZONE_XAI_PCAI:
    case ROLE_OFF_OFFPOINT_PCAI:
    case ROLE_OFF_POSITIONAL_PCAI:
    case ROLE_OFF_FUNNEL_PCAI:
    case ROLE_OFF_CRASHNET_PCAI: return 0x00000080;
    case ROLE_OFF_BREAKOUT_DEF_NONPC:
    case ROLE_OFF_BREAKOUT_FWD_FASTBREAK:
    case ROLE_OFF_OFFZONE_XAI_NONPC: return 0x00020000;
    case ROLE_OFF_BREAKOUT_FWD: return 0x00000800;
    case ROLE_OFF_BREAKOUT_FWD_XAI: return 0x00420000;
    case ROLE_OFF_BREAKOUT_FWD_SETUP: return 0x00820000;
    case ROLE_OFF_NZ: return 0x00080000;
    case ROLE_OFF_NZ_REGROUP_PCAI: return 0x00001080;
    case ROLE_OFF_NZ_DEF: return 0x00020400;
    case ROLE_OFF_NZ_FWD: return 0x00020800;
    case ROLE_OFF_NZ_AHEAD_OF_PUCK: return 0x010A0000;
    case ROLE_OFF_NZ_GET_ONSIDE: return 0x08001000;
    // Ends when the situation is no longer an attack, the puck is past kGoal, or it is neither
    // carried nor in a pass.
    case ROLE_OFF_BREAKIN: return 0x34000000;
    case ROLE_OFF_BREAKIN_CRASHER:
    case ROLE_OFF_BREAKIN_SUPPORT: return 0x02020000;
    case ROLE_OFF_BREAKIN_PC_HIGHSLOT:
    case ROLE_OFF_BREAKIN_PC_TO_NET:
    case ROLE_OFF_BREAKIN_PC_CROSS:
    case ROLE_OFF_BREAKIN_PC_WIDE: return 0x02000080;
    case ROLE_OFF_OFFZONE: return 0x0000000A;
    case ROLE_OFF_OFFZONE_FWD: return 0x00000800;
    case ROLE_OFF_OFFZONE_XAI: return 0x00400000;
    case ROLE_OFF_OFFPOINT: return 0x00000004;
    default: break;
    }
    // The range gives one mask to every id between the two, so an id placed among them gets it
    // too.
    if (id >= ROLE_DEF_NZ && id <= ROLE_DEF_NZ_WEAKSIDED) return 0x00080000;
    return 0;
}

// A role listed here keeps deciding while others lie above it, so it can still switch the branch.
// One not listed rests from the moment it pushes a role until that is popped. The plain numbers
// have to follow any renumbering of the role ids.
bool runs_when_covered(int id) {
    switch (id) {
    case 1: case 3: case 4: case 17: case 28: case 32: case 33: case 41: case 47: case 84: case 96:
    case 133: case 135: case 137: case 138: case 141: case 142: case 144: case 147: case 150:
        return true;
    default:
        return (id >= 60 && id <= 82) || (id >= 126 && id <= 131);
    }
}

RoleHandler enter_handler(int id) {
    switch (id) {
    case ROLE_OFFPLAY_BASIC: return &enter_of<ROLE_OFFPLAY_BASIC>;
    case ROLE_OFFPLAY_AMBIENT: return &enter_of<ROLE_OFFPLAY_AMBIENT>;
    case ROLE_FACEOFF:
    case ROLE_GOTOPENALTYSHOT: return &enter_of<ROLE_FACEOFF>;
    case ROLE_SKATE_PATTERN: return &enter_of<ROLE_SKATE_PATTERN>;
    case ROLE_OFF_NZ_CURVE_BEFORE_BLUELINE: return &enter_of<ROLE_OFF_NZ_CURVE_BEFORE_BLUELINE>;
    // Returns 0, the same result a push gives when there is no enter handler.
    case ROLE_OFF_NZ_LOOP_PC: return &empty_handler;
    case ROLE_OFF_NZ_LOOPBACK_NONPC: return &enter_of<ROLE_OFF_NZ_LOOPBACK_NONPC>;
    case ROLE_OFF_OFFPOINT: return &enter_of<ROLE_OFF_OFFPOINT>;
    case ROLE_DEBUG_TURNING: return &enter_of<ROLE_DEBUG_TURNING>;
    default: return nullptr;
    }
}

RoleHandler exit_test(int id) {
    switch (id) {
    case ROLE_OFF_DEEPATTACK: return &exit_test_of<ROLE_OFF_DEEPATTACK>;
    case ROLE_OFF_NZ_SLOW_BEFORE_BLUELINE: return &exit_test_of<ROLE_OFF_NZ_SLOW_BEFORE_BLUELINE>;
    case ROLE_OFF_NZ_CURVE_BEFORE_BLUELINE: return &exit_test_of<ROLE_OFF_NZ_CURVE_BEFORE_BLUELINE>;
    case ROLE_OFF_NZ_LOOPBACK_NONPC: return &exit_test_of<ROLE_OFF_NZ_LOOPBACK_NONPC>;
    // Without a test, must_exit goes by the exit request and the mask alone.
    default: return nullptr;
    }
}

RoleHandler update_handler(int id) {
    switch (id) {
    case ROLE_NONE:
    case ROLE_GOTOBENCH:
    case ROLE_COACH_COACHHOCKEY: return &empty_handler;
    // The borrowed handler carries its own id, so ROLE_Update is called with ROLE_ANTHEM and not
    // ROLE_SKATE_NOWHERE.
    case ROLE_SKATE_NOWHERE: return kUpdates[ROLE_ANTHEM];
    case ROLE_OFFPLAY_GOALIE_SCORED_ON: return kUpdates[ROLE_OFFPLAY_GOALIE_TEAMMATE_SCORED];
    // The two goalie handlers are called directly and bypass ROLE_Update, along with its test for
    // a missing player record.
    case ROLE_GOALIE: return &GOALIE_RoleGoalie;
    case ROLE_OFFPLAY_GOALIE: return &GOALIE_RoleOffplayGoalie;
    case ROLE_OFF_OFFZONE_XAI_NONPC: return kUpdates[ROLE_OFF_OFFZONE_XAI_PCAI];
    case ROLE_OFF_OVERLOAD: return kUpdates[ROLE_OFF_BACKOFNET];
    case ROLE_DZ_DEEPFORWARD_CHECK: return kUpdates[ROLE_DZ_PUCKSIDEDEF_CHECK];
    default: return kUpdates[size_t(id)];
    }
}

} // namespace

// The id indexes the name and handler arrays unchecked, so it must lie between 0 and 162.
RoleRecord ROLE_MakeRecord(int id) {
    RoleRecord r{};
    r.id = id;
    std::snprintf(r.name, sizeof r.name, "%s", kRoleNames[id]);
    r.exitMask = exit_mask(id);
    r.update = update_handler(id);
    r.exitTest = exit_test(id);
    r.enter = enter_handler(id);
    // With no exit handler, popping a node just releases it.
    r.exitHandler = nullptr;
    r.runWhenCovered = runs_when_covered(id) ? 1 : 0;
    return r;
}

void RSUTIL_RegisterRoles() {
    for (int id = 0; id < ROLE_COUNT; ++id) {
        RoleRecord r = ROLE_MakeRecord(id);
        // Ids arrive in rising order, so each goes to the end of the index and nothing shifts. A
        // local record is enough because RSUTIL_AddRole copies it into the run-time table, which
        // RSUTIL_Init must have allocated.
        RSUTIL_AddRole(&r);
    }
}
