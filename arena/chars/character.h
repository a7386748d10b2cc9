// One drawn person: the part models that make it up, its uniform team,
// number and name plate, body proportions, display mode and the state bits
// animations switch. The set owns the records; the frame code
// (CHAR_PrepareFrame) chooses each part's detail level and draws it.
#pragma once
#include "arena/chars/animevents.h"
#include "arena/chars/parts.h"
#include "engine/math/vecmath.h"

#include <cstdint>

class CCharacterSet;
class CFace;
class CPliInstance;
class CPliSkeletonInstance;
class CTexPage;
struct CAIPlayer;
struct PartNode;

// A decal taken from a pool: its model instance and the pool link.
struct DecalPair {
    CPliInstance* instance = nullptr;
    int link = 0;
};


// State word bits.
enum : uint32_t {
    CST_MODEMASK = 0xCu,
    CST_POSE = 1u << 9,
    CST_LBARE = 3u << 11,
    CST_RBARE = 3u << 13,
    CST_STICK = 1u << 21,
    CST_HEADMASK = 3u << 22,
    CST_VISIBLE = 1u << 24,
    CST_CLIP = 1u << 25,
    CST_NEAR = 1u << 26,
    CST_LHELD = 1u << 29,
    CST_RHELD = 1u << 30,
    CST_OFFSIDE = 1u << 31,
};

// The decals a jersey number and the captaincy bits ask for: pool slots
// (-1 none) of back, left arm, right arm, helmet, name plate and letter,
// and the digit each numbered material shows ("NUM1", "NUM2" and their arm
// and helmet forms; -1 shows none).
struct DecalPlan {
    int pool[CHAR_DECALS];
    int digit1, digit2;
};
DecalPlan CHAR_PlanDecals(int number, uint32_t kindWord);

// Where the letters of a name plate go: x of each letter 'A'..'Z' of the
// first 16 counted, -1 for a gap; the count of letters.
int CHAR_NamePlateLayout(const char* name, int xs[16]);

class CCharacter {
  public:
    CCharacter();
    ~CCharacter();
    CCharacter(const CCharacter&) = delete;
    CCharacter& operator=(const CCharacter&) = delete;

    void Bind(CCharacterSet* set, int index);
    void InitFromRoster(const RosterEntry& entry, CAIPlayer* figure, CPliSkeletonInstance* skeleton);
    void SetDisplayMode(int mode);
    int GetDisplayMode() const { return int((m_state >> 2) & 3); }
    void RebuildModelSlots();
    void ApplyDecals();
    void ApplyBodyScale(float width, float height);
    void SetWidthScale(float w) { m_width = w; }
    void SetHeight(float h) { m_height = h; }
    void SetSideState(int side, int value);
    void SetState22(int value);
    void SetHeldItem(int side, int item);
    void SetForcedDetail(float value) { m_forced = value >= 0.0f ? 1.0f - value : -1.0f; }
    CPliSkeletonInstance* GetSkeleton() const { return m_skeleton; }
    bool GetBonePosition(int i, CVector3* out) const;
    bool GetFootOnIce(int side, CVector3* out) const;
    CPliInstance* GetPartInstance(int slot) const;
    void GetCameraTarget(const CVector3* from, CVector3* out, float viewAngle) const;
    // Faces: by id from the face archive (negative: none), built from a
    // created-face code (-1: none), or from a named shape file; each frees
    // the face held before. AttachFace keeps a face made elsewhere (a crowd
    // face the set lends, freed by its owner).
    void SetFaceById(int id);
    void SetCreatedFace(int code);
    void SetFaceFromFile(const char* name);
    void AttachFace(CFace* face, bool freeOld, bool owned = true);
    CFace* SetKindAndFace(uint32_t kind, int team, CFace* face);
    // The figure's height (its root matrix's y), as animation event 18 sets.
    void SetFigureHeight(float h);
    // Gives every held pool node back.
    void ReleaseNodes();
    // The figure's root position (row 3 of its trajectory matrix).
    CVector3 RootPosition() const;

    CCharacterSet* m_set = nullptr;
    uint32_t m_kind = 0;
    int m_index = 0;
    int m_team = 0;
    int m_number = 0;
    char m_name[20] = {};
    int m_teamIndex = 0;
    int m_shade = 0;
    uint32_t m_state = 0;
    float m_width = 1.0f, m_height = 1.0f;
    float m_detail = 1e6f, m_forced = -1.0f, m_lastValue = 1e6f, m_lastDrawn = 1e6f;
    // Lighting of the last frame.
    float m_ambient[3] = {}, m_light[3] = {};
    CVector3 m_lightDir;
    int m_part[CHAR_SLOTS];
    PartNode* m_node[CHAR_SLOTS] = {};
    DecalPair* m_decal[CHAR_DECALS] = {};
    int m_decalPool[CHAR_DECALS];
    CTexPage* m_canvas = nullptr;
    int m_canvasIndex = -1;
    CPliSkeletonInstance* m_skeleton = nullptr;
    CAIPlayer* m_figure = nullptr;
    CVector3 m_boxMin, m_boxMax; // world-space box corners of the last frame
    uint8_t m_needsPose = 1;
    uint8_t m_farOff = 0;
    int m_hand[4] = {-1, -1, -1, -1}; // applied left, right, requested left, right
    CLookAt m_lookAt;
    CFace* m_face = nullptr;
    bool m_ownsFace = false;

  private:
    void ReplaceFace(CFace* face, bool owned);
};
