// The characters' skeleton and motions: the skeleton file every character
// shares ("skel0001.4db", in players.viv) and the animation banks of the
// match ("krv.4dk" and its ".bnm" banks, in anims.viv), made procedurally:
// skating, gliding, turning, stopping, shooting, passing, checking, falling,
// celebrating and idling, under the ids the match starts them by. Ids whose
// motion no subsystem has asked for yet hold a still stand-in named so.
#pragma once
#include "tools/mkdata/lib/anims.h"
#include "tools/mkdata/lib/archive.h"
#include "tools/mkdata/lib/models.h"

#include <string>
#include <vector>

namespace mkdata {

class GameTree;

struct SkelDesc {
    struct Joint {
        std::string name;
        Vec3 rest;
    };
    struct Bone {
        std::string name;
        int origin = 0, firstChild = 0, childCount = 0, parent = -1, type = 1;
        int aim[6] = {0, 0, 0, 0, 0, 0};
        int link = -1;
    };
    struct Layer {
        int baseJoint = 0;
        uint32_t mask = 0;
    };
    std::vector<Joint> joints; // the positional ones first
    int positional = 0;
    std::vector<Bone> bones; // parents first
    std::vector<Layer> layers;
    // One partner per pose element: positional joints, then the triples of
    // the bones that turn from channels.
    std::vector<int> mirror;
};

// The skeleton of every player, goalie and official.
const SkelDesc& character_skeleton();
Bytes write_4db(const SkelDesc& skeleton);

// Channels of the characters' animations: 3 root channels, then the
// skeleton's (positional joints, then one angle triple per turning bone).
constexpr int CHAR_ANIMCHANNELS = 69;

// The banks by number (names and records); the ids are bank << 16 | index.
struct AnimBankDesc {
    std::string name;
    std::vector<AnimSource> anims;
};
std::vector<AnimBankDesc> character_banks();

// The fights' frame events (channel 1): a punch's fist lands at its hit
// event; a knock-down's fall meets the ice at its thud.
constexpr uint16_t FIGHT_HIT_EVENT = 71, FIGHT_THUD_EVENT = 72;

// Where the blade's puck point of an animation (stick hand 1) lies at a
// frame, on the ice from the skater's origin: the distance and the angle
// from his facing in degrees (positive to his stick side, as the match
// turns headings). False for a frame the animation lacks.
bool blade_at(int bank, int index, int frame, double* distance, double* angle);

// Where a joint stands in a frame of channels, as the engine poses it:
// centimetres in the character's frame (facing -z, his left at +x). False
// for a joint the skeleton lacks or a frame too short.
bool frame_joint(const std::vector<int>& frame, const std::string& name, double out[3]);

// The channel of bone `bone`'s first angle (1024ths of a turn), for the
// bones the skeleton turns: 1 the upper torso, 4 the left shoulder, 5 the
// left forearm.
constexpr int CHAR_ANGLECHANNEL0 = 3 + 3 * 6;

// skel0001.4db into players.viv; krv.4dk and the banks into anims.viv.
bool build_characters(GameTree& tree, std::string* error);

} // namespace mkdata
