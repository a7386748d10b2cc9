// The characters' built-in tables: the part models of every kind at their
// detail levels, the jersey decal models, each kind's part slots, the held
// items, the hand poses, the skeleton names the set binds and the letters
// that names fold to.
#pragma once
#include "arena/services.h"

#include <cstdint>

constexpr int CHAR_PARTS = 116;  // part ids 0..115
constexpr int CHAR_LEVELS = 6;   // detail slots per part
constexpr int CHAR_SLOTS = 23;   // part slots of a character
constexpr int CHAR_DECALS = 6;   // decals a character wears
constexpr int CHAR_DECALPOOLS = 11;
constexpr int CHAR_DECALPOOLSIZE = 20;
constexpr int CHAR_BONETABLE = 39;

// One row of a part table: a model file at one detail level.
struct CharPartRow {
    const char* file; // null ends the table
    int16_t part;
    int16_t textureSlot; // 0 the team's uniform, 2 referee, 3 coach, 5 trainer, 7 crowd
    int16_t level;
    int16_t poolSize;
    float lower, upper; // used for lower <= value < upper
    uint8_t flags;      // bit 0 own model copy per instance, bit 1 instance mode 19, bit 2 material 0 lit white
};

// The players', goalies', officials' and coaches' parts (in "players.viv")
// and the crowd's three tables (in "crowd.viv").
const CharPartRow* CHAR_PartModels();
int CHAR_PartModelCount();
const CharPartRow* CHAR_MaleCrowdParts();
const CharPartRow* CHAR_FemaleCrowdParts();
const CharPartRow* CHAR_CrowdItemParts();

// The decal pool slots' model files (0-10).
const char* CHAR_DecalFile(int slot);

// Part slots.
enum CharSlot : int {
    SLOT_BODY = 0, SLOT_LEGS, SLOT_LHAND, SLOT_RHAND, SLOT_LGLOVE, SLOT_RGLOVE, SLOT_LPOSE, SLOT_RPOSE,
    SLOT_HAIR, SLOT_HELMET, SLOT_CAP, SLOT_CAGE, SLOT_FOAM, SLOT_VISOR, SLOT_STICK, SLOT_SHADOW,
    SLOT_REFLECT, SLOT_STICKSHADOW, SLOT_STICKREFLECT, SLOT_LHELD, SLOT_RHELD, SLOT_LBLADE, SLOT_RBLADE
};


// A held item's parts and requested hand pose (items 1..14); false for
// other values.
struct CharHeldItem {
    int left, right, pose;
};
bool CHAR_HeldItem(int item, CharHeldItem* out);

// Hand poses (0 cup, 1 curve, 2 fist, 3 open, 4 point, 5 thumb): the row of
// the hand-pose table for a side, and the morph names of rows 0-5.
int CHAR_HandPoseRow(int pose, int side);
const char* CHAR_HandMorphName(int row); // rows 0-11

// The bone index table's names: 0-24 joints, 25-34 bones, 35-38 channels.
const char* CHAR_BoneTableName(int i);
enum : int { BT_FIRSTBONE = 25, BT_FIRSTCHANNEL = 35 };
enum : int { BT_BACK = 16, BT_HEAD = 17, BT_NECK = 19, BT_PELVIS = 20, BT_STIKBUTT = 21, BT_STIKHEEL = 22,
             BT_STIKTIP = 23, BT_PUCK = 24, BT_LTOE = 6, BT_RTOE = 7, BT_LSHLDR = 8, BT_RSHLDR = 9, BT_LWRIST = 12,
             BT_CHIN = 18, BT_RWRIST = 13, BT_LANKLE = 4, BT_RANKLE = 5 };

// Folds a name's accented letters to plain ones: the Central European list
// for language 5, the Western one otherwise.
void CHAR_FoldName(char* name, int language);
