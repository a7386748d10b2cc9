// Faces: a face model of its own per character, textured with the face's
// shape file and animated by 31 morph weights that come from the facial
// clips and poses of "facial.ani", five expressions, a small per-weight
// noise and an automatic blink. A face pack holds what every face of one
// kind shares: the model's name, its morph indices and the animation data.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class CPliModel;
class CPliInstance;
class CPliSkeleton;
class CPliSkeletonInstance;
class CTexGroup;
struct SHAPEFILE;

constexpr int FACE_MORPHS = 31;
constexpr int FACE_CLIPS = 134;
constexpr int FACE_EXPRESSIONS = 5;
// Morphs with a meaning of their own: the jaw and the two eyelids.
enum : int { FACE_JAWOPEN = 0, FACE_LEFTLID = 21, FACE_RIGHTLID = 22 };

struct FaceMorphRow {
    const char* name;
    bool noise;
    float frequency; // per render clock unit
    float amplitude;
};
const FaceMorphRow& FACE_Morph(int i);
// The expression frames, counted from clip 0's first frame.
int FACE_ExpressionFrame(int k);

// The facial animation file, checked: F bytes a frame (at least 31), and
// every clip's frames, the poses and the expression frames inside the data.
struct FacialAnim {
    const uint8_t* data = nullptr;
    size_t size = 0;
    int frameBytes = 0;
    int clipFrames[FACE_CLIPS] = {};
    uint32_t clipOffset[FACE_CLIPS] = {};
    int poseFrames = 0; // frames from clip 0's first frame to the end of the data
};
// False, with *why naming the fault, when the bytes are no usable file.
bool FACE_ParseAnim(const uint8_t* data, size_t size, FacialAnim* out, const char** why);
// Weight i of a frame: byte / 128 - 0.5.
inline float FACE_FrameWeight(const uint8_t* frame, int i) {
    return float(frame[i]) / 128.0f - 0.5f;
}

// The per-vertex moves of a face's shape file ("3DUV" hot spots): a count,
// then per model vertex four signed 16-bit values. At most vertices records,
// and none past the end of the file's block of fileBytes at file.
struct FaceMove {
    int16_t dx, u, dy, v;
};
std::vector<FaceMove> FACE_ReadMoves(const uint8_t* spots, int fileBytes, const void* file, size_t vertices);

class CFacePackBase {
  public:
    virtual ~CFacePackBase() = default;
};

class CFacePack : public CFacePackBase {
  public:
    ~CFacePack() override { Free(); }
    // Model 0 "face3", 1 "malecrowdface", 2 "femcrowdface" (from the current
    // archive); with shared, its animation data is used and not owned, else
    // "facial.ani" is loaded. False when the animation is missing or refused
    // (reported): faces of the pack then hold still.
    bool Init(CPliSkeleton* skeleton, int flag, int modelIndex, const CFacePack* shared);
    void Free();

    const char* ModelName() const { return m_modelName; }
    // A pool copy of the pack's model file, read once by Init, for a face to
    // attach (its own, freed with the model); null when Init found none.
    void* ModelImage(size_t* size) const;
    uint32_t GroupFlags() const { return m_groupFlags; }
    CPliSkeleton* Skeleton() const { return m_skeleton; }
    int MorphIndex(int k) const { return k >= 0 && k < FACE_MORPHS ? m_morph[k] : -1; }
    bool HasAnimation() const { return m_anim.data != nullptr; }
    const FacialAnim& Animation() const { return m_anim; }
    int ClipFrames(int clip) const;
    const uint8_t* ClipFrame(int clip, int frame) const;
    const uint8_t* PoseFrame(int pose) const; // null outside the data
    const uint8_t* Expression(int k) const;
    int m_chin = -1, m_head = -1, m_neck = -1;

  private:
    CPliSkeleton* m_skeleton = nullptr;
    uint32_t m_groupFlags = 68;
    int m_morph[FACE_MORPHS];
    FacialAnim m_anim;
    void* m_owned = nullptr;
    const char* m_modelName = "face3";
    // Every face of a pack wears the same model: its file is read once.
    std::vector<uint8_t> m_modelImage;
};

class CFace {
  public:
    // A face by id ("F%07d" of the face archive, "F0000000" when missing),
    // or built from a created-face code (not -1).
    CFace(CFacePack* pack, int faceId, CPliSkeletonInstance* skeleton, CTexGroup* common, int createdCode);
    // A face from a named shape file.
    CFace(CFacePack* pack, const char* file, CPliSkeletonInstance* skeleton, CTexGroup* common);
    ~CFace();
    CFace(const CFace&) = delete;
    CFace& operator=(const CFace&) = delete;

    bool Load(const char* name, CTexGroup* common, int createdCode);
    void Release();
    // Animates at the render clock's now and draws instance i.
    void Draw(int i);
    void Animate(int now);
    // The weights onto the model instance.
    void ApplyWeights();
    void PlayClip(int clip);
    void PlayPose(int pose, int length);
    void SetExpression(const float targets[FACE_EXPRESSIONS]);
    void ResetExpression();
    // The skeleton instance the face's model follows.
    void SetSkeleton(CPliSkeletonInstance* skeleton);

    const float* Weights() const { return m_weight; }
    bool Loaded() const { return m_instance != nullptr; }
    CPliInstance* Instance() const { return m_instance; }
    CTexGroup* Group() const { return m_group; }
    int FaceId() const { return m_id; }
    CFacePack* Pack() const { return m_pack; }

    int m_id = -1;
    int m_instanceIndex = 0;
    uint32_t m_flags = 0; // bit 0 clip playing, bit 1 pose playing
    int m_clip = 0;
    float m_weight[FACE_MORPHS] = {};
    int m_nextFrame = 0, m_period = 330, m_frame = 0;
    int m_poseFrame = 0, m_poseStart = 0;
    float m_poseRate = 0;
    float m_exprTarget[FACE_EXPRESSIONS] = {}, m_exprWeight[FACE_EXPRESSIONS] = {};
    int m_lastUpdate = 0;
    float m_blinkLast = -1.0f, m_blinkTimer = 0, m_blinkPhase = 0, m_blinkEnd = 3.14159265f;

  private:
    void Clear();
    CFacePack* m_pack;
    CPliSkeletonInstance* m_skeleton;
    CTexGroup* m_group = nullptr;
    CPliModel* m_model = nullptr;
    CPliInstance* m_instance = nullptr;
    SHAPEFILE* m_shapes = nullptr;
};

// The render clock's now that faces animate by (the render manager's clock).
int FACE_Now();
// Uniform in [0, 1), from the arena's own generator.
float FACE_Random();
