// The character set: the one owner of every drawn person of a match. It
// loads the part models of the characters at their detail levels from
// "players.viv" (bound to the shared skeleton "skel0001.4db"), builds the
// uniform texture groups from "uniforms.viv", keeps each team's pools of
// jersey decals and the pools of part instances, binds the skeleton's
// bones by name and registers the characters' drawing with the arena.
//
// Units: the part models and the skeleton are in centimetres, standing
// facing -z; the match's world is 48 units to the foot with a figure facing
// +z at angle 0. A character is posed and drawn at CHAR_RootMatrix of its
// figure's matrix, which turns it round and scales it to the world.
#pragma once
#include "arena/chars/character.h"
#include "arena/chars/face.h"
#include "arena/chars/lodtable.h"
#include "arena/chars/parts.h"
#include "engine/math/vecmath.h"

#include <cstdint>
#include <string>
#include <vector>

class CController;
class CWorld;
class CPliModel;
class CPliSkeleton;
class CTexGroup;
struct TexShapeEntry;

// Centimetres to world units (48 to the foot).
constexpr float CHAR_UNITS = 48.0f / 30.48f;
// The skeleton's root matrix for a figure's matrix: the model turned to face
// +z and scaled to world units, then placed as the figure is.
void CHAR_RootMatrix(const CMatrix4& figure, CMatrix4* out);

constexpr int CHAR_CROWDFACES = 18;

// Loads each of count files into its model from the archive that
// GAMEFILE_OpenArchiveByName made current (read once for all); false when
// any is absent or refused (Loaded() tells which).
bool CHAR_LoadArchiveModels(CPliModel* const* models, const char* const* files, int count);

class CCharacterSet {
  public:
    CCharacterSet();
    ~CCharacterSet();
    CCharacterSet(const CCharacterSet&) = delete;
    CCharacterSet& operator=(const CCharacterSet&) = delete;

    // Allocates count characters and loads the part models (mode 0 a match;
    // 1 only the finest model of each part, in detail slot 0).
    void PreInit(int count, int mode);
    // Uniforms, decal pools, part instances, bones; the draw callbacks unless
    // frontEnd. A uniform number below 0 builds no uniform for that team.
    void Init(int count, int home, int away, int frontEnd, bool crowd = false);
    // The crowd's uniforms, part tables and faces (from Init when asked):
    // 12 men's and 6 women's faces shared through two free lists.
    void InitCrowd();
    void Shutdown();
    void FreeStagingBlocks() {}

    // Character i; null with a message outside 0..count-1.
    CCharacter* Get(int i) const;
    int CharacterCount() const { return m_count; }
    // The figures the match binds (the actors 0-46 and the others).
    int Count() const;
    CController* Controller(int i) const;
    // The per-frame lighting of the characters (CHAR_UpdateLighting).
    void Update();
    // The custom uniform file names of team 0 (entry 4057) and 1 (4058).
    void SetNameEntry(int entry, const char* name);
    const char* NameEntry(int entry) const;

    void SetBigHeads(bool on);
    bool BigHeads() const { return m_bigHeads; }
    void BindBones();
    int BoneIndex(int i) const { return i >= 0 && i < CHAR_BONETABLE ? m_bones[i] : -1; }
    CPliSkeleton* GetSkeleton() const { return m_skeleton; }
    // A skeleton instance of the shared skeleton for character i (with bone
    // scales), owned by the set until Shutdown; null without the skeleton.
    CPliSkeletonInstance* MakeSkeleton(int i);
    DecalPair* PopDecal(int team, int slot);
    void PushDecal(int team, int slot, DecalPair* pair);
    int DecalsLeft(int team, int slot) const;

    CPartLodTable& Pools() { return m_pools; }
    CPliModel* Model(int part, int slot, int copy = 0) const;
    int ModelCount(int part, int slot) const;
    // The material value rule of a part's level: material index (-1 none)
    // and colour word.
    int MaterialIndex(int part, int level) const;
    uint32_t MaterialValue(int part, int level) const;
    CTexGroup* Uniform(int type) const { return type >= 0 && type < 31 ? m_groups[type] : nullptr; }
    CTexGroup* CommonGroup() const { return m_groups[28]; }
    const TexShapeEntry* Digit(int team, int kind, int digit) const; // kind 0 back, 1 arm, 2 helmet
    struct SHAPE* Letter(int team, int letter) const;                  // 'A'..'Z'
    // The team's jersey shape ("JRSY"), the ground of its name plates.
    struct SHAPE* Jersey(int team) const { return team == 0 || team == 1 ? m_jersey[team] : nullptr; }
    CTexPage* Canvas(int i) const;
    int CanvasY(int i) const;
    // The hand-pose table's morph index of a row (0-11), -1 when none; the
    // posable hand part of the row.
    int HandMorph(int row) const { return row >= 0 && row < 12 ? m_handMorph[row] : -1; }

    // The face pack of a kind: male and female crowd members theirs, every
    // other kind the players'; null when the pack has no face model.
    CFacePack* FacePack(uint32_t kind);
    // A random free crowd face of the sex (null when none is free), and one
    // given back; faces that are not the crowd's are left alone.
    CFace* TakeCrowdFace(bool male);
    // The characters' faces, the crowd's and the three face packs.
    void FreeFaces();
    void ReturnCrowdFace(CFace* face);
    bool IsCrowdFace(const CFace* face) const;
    int FreeCrowdFaces(bool male) const { return male ? m_freeMaleCount : m_freeFemaleCount; }
    CFace* CrowdFace(int i) const { return i >= 0 && i < CHAR_CROWDFACES ? m_crowdFaces[i] : nullptr; }

    int Mode() const { return m_mode; }
    // Counters the crowd uses for its hair (male 0..4, female 0..3).
    int m_maleHair = 0, m_femaleHair = 0;
    // Drawing flags, set each frame from the render settings.
    bool m_shadows = true, m_reflections = true, m_drawAll = true;
    bool m_option3 = false;
    float m_detailQuality = 1.0f;
    // The draw list: visible characters of team 0, team 1, then the others.
    CCharacter* m_drawList[128] = {};
    int m_drawCount[3] = {};
    // The team whose running index each player takes.
    int m_teamCounter[2] = {};
    uint32_t m_colours[4] = {};

  private:
    struct ModelArray {
        CPliModel* models = nullptr;
        int count = 0;
    };
    struct DecalPool {
        CPliInstance* instances[CHAR_DECALPOOLSIZE] = {};
        DecalPair pairs[CHAR_DECALPOOLSIZE];
        DecalPair* stack[CHAR_DECALPOOLSIZE] = {};
        int count = 0;
    };
    void LoadPartTable(const char* archive, const CharPartRow* table, bool skeleton);
    void MakePartInstances(const CharPartRow* table);
    void LoadUniform(int type, int number);
    void FindDecalShapes();
    void FreeModels();

    CCharacter* m_chars = nullptr;
    int m_count = 0;
    int m_mode = 0;
    bool m_bigHeads = false;
    int m_bones[CHAR_BONETABLE];
    ModelArray m_models[CHAR_PARTS][CHAR_LEVELS];
    int m_material[CHAR_PARTS][CHAR_LEVELS];
    uint32_t m_materialValue[CHAR_PARTS][CHAR_LEVELS];
    int m_total = 0;
    CPartLodTable m_pools;
    std::vector<CPliInstance*> m_instances; // every part instance, owned
    std::vector<CPliModel*> m_decalModels;
    std::vector<CPliSkeletonInstance*> m_skeletons;
    DecalPool m_decals[2][14];
    CTexGroup* m_groups[31] = {};
    CTexGroup* m_envGroup = nullptr; // "EnvMap": what the helmets and visors reflect
    int m_uniformNumber[13];
    std::string m_custom[2];
    const TexShapeEntry* m_digits[2][3][10] = {};
    struct SHAPE* m_letters[2][26] = {};
    struct SHAPE* m_jersey[2] = {};
    const TexShapeEntry* m_canvases[40] = {};
    int m_handMorph[12];
    CPliSkeleton* m_skeleton = nullptr;
    CFacePack m_facePacks[3];
    bool m_facePackReady[3] = {};
    void FreeCrowdFaces();
    CFace* m_crowdFaces[CHAR_CROWDFACES] = {}; // men 0-11, women 12-17
    CFace* m_freeMale[20] = {};
    CFace* m_freeFemale[12] = {};
    int m_freeMaleCount = 0, m_freeFemaleCount = 0;
};
extern CCharacterSet gCharacterSet;

// The face ids the data builder writes for the players: 1 to this.

// The frame's character work: lighting from the light rig (from the match
// frame), detail and parts for the view (from the render manager), and the
// arena's draw callbacks.
void CHAR_UpdateLighting();
void CHAR_PrepareFrame();
// The inset view after the main one: the characters it sees are drawn for
// it (bones and parts for its camera), and once it is drawn the main view's
// draw list and visibility come back for what reads them after the frame.
void CHAR_PrepareInsetView();
void CHAR_EndInsetView();
// Adds the characters' drawing to the arena's draw entries: the main draw to
// "DR_Ice", the visors to "D_mbrds_boards_front", shadows and reflections
// to "D_IceLogoLayer" (shadows first: the reflections' depth is not the
// ice's). A missing entry is reported.
void CHAR_RegisterDraws(CWorld* world);
void CHAR_DrawAll();
void CHAR_DrawVisors();
void CHAR_DrawShadows();
void CHAR_DrawReflections();
// The state the frame code reads: between plays, the replay mode (1 live),
// the arena's half width, the camera kind; set by the match and the render
// manager.
struct CharFrameState {
    bool betweenPlays = true;
    int replayMode = 1;
    float halfWidth = 2064.0f;
    bool showMode0 = true; // display mode 0 shown this frame
};
CharFrameState& CHAR_FrameState();

// The detail value of a character for a root depth and the view's
// projection scale (the screen test and the part selection use it).
float CHAR_DetailValue(const CCharacter& c, float rootDepth, float projectionScale, bool livePlay, bool offside);

// The shadow projection onto the ice along the light offset L (world space,
// row vectors), and the ice mirror in camera space of a world-to-camera
// matrix.
CMatrix4 CHAR_ShadowProjection(const CVector3& light);
CMatrix4 CHAR_IceMirror(const CMatrix4& worldToCamera);
// The one colour of the characters' shadows for the ice's house light and
// the shadow strength (both 0..1).
uint32_t CHAR_ShadowColour(float house, float strength);
// The colour of the ice drawn over the characters' reflections for the
// ice's house light i and wear g (both 0..1): grey 240 (1 - 1.5 (1 - i)),
// at least 0, with alpha 192 + 63 g + 64 (1 - i) clamped to 255.
void CHAR_IceQuad(float house, float wear, uint32_t* colour);

// The point a camera aims at on character n (the actor index), for the
// camera's lens and, when given, its eye; false when there is no such actor.
bool CHAR_GetCameraTarget(int n, float lens, const CVector3* eye, CVector3* out);
