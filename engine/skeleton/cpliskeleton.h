// Skeletons and their instances: a skeleton file shared by every character
// of a kind, models bound to it (each segment follows the bone of its name),
// and per character an instance that holds the animation chain posing it,
// the channel values, the joint positions and the bone matrices the skinned
// drawing loads. Game thread only.
#pragma once
#include "engine/math/vecmath.h"
#include "engine/skeleton/skelfile.h"

#include <cstdint>
#include <vector>

class CPliModel;
class CPliInstance;
class CView;
struct AnimState;

class CPliSkeleton {
  public:
    // Loads the skeleton of name (its extension replaced by ".4db"); File()
    // is null when it is missing or damaged.
    CPliSkeleton(const char* name, int heap);
    // Takes a file already read; the skeleton owns it from here.
    explicit CPliSkeleton(PliSkeletonFile* file);
    ~CPliSkeleton();
    CPliSkeleton(const CPliSkeleton&) = delete;
    CPliSkeleton& operator=(const CPliSkeleton&) = delete;

    // Ties each segment of the model to the bone of its name and, unless the
    // model's vertices already are, rewrites its vertices relative to that
    // bone (once per model). A segment naming no bone keeps its vertices and
    // follows the character as a whole. The number of segments bound to a
    // bone; -1 without a skeleton.
    int BindModel(CPliModel* model);

    const PliSkeletonFile* File() const { return m_file; }
    int InstanceCount() const { return m_instances; }
    CPliModel* BoundModel() const { return m_model; }

  private:
    friend class CPliSkeletonInstance;
    PliSkeletonFile* m_file = nullptr;
    int m_instances = 0;
    CPliModel* m_model = nullptr;
};

// Instance flags.
enum : uint32_t {
    PLISK_SCALES = 0x1,  // bone scales present
    PLISK_BLENDED = 0x2, // pose by interpolating between frames
};

class CPliSkeletonInstance {
  public:
    CPliSkeletonInstance(CPliSkeleton* skeleton, uint32_t flags, int heap);
    ~CPliSkeletonInstance();
    CPliSkeletonInstance(const CPliSkeletonInstance&) = delete;
    CPliSkeletonInstance& operator=(const CPliSkeletonInstance&) = delete;

    // Gives the model instance this instance's own matrix as its world matrix
    // and the bone matrices as its segment matrices. The model must have
    // been bound to the skeleton (CPliSkeleton::BindModel): otherwise the
    // assertion is reported and -1 returned. The number of bound instances.
    int BindInstance(CPliInstance* instance);

    float GetChannel(int index) const;
    void SetChannel(int index, float value);
    void SetBoneScale(int bone, const CVector3& scale);
    // (1, 1, 1) without scales or for a bone outside the skeleton.
    CVector3 GetBoneScale(int bone) const;

    // Steps the animation chain on its advance clock.
    void Advance();
    // Evaluates the chain shown into the channel values and places the
    // positional joints in the world by the own matrix. A source chain is
    // sampled at its pose clock between its frames.
    void Pose();
    // The bone matrices for drawing in the view (once a frame before the
    // skinned draw); the world joints follow. Nothing without a chain.
    void UpdateBones(const CView& view);
    // World joints of the bones that turn from channels (each bone's first
    // child joint only), for game logic that draws nothing.
    void UpdateHierarchy();
    void JointsToView(const CView& view);
    // A line from every bone's origin to each of its child joints and its
    // link joint, through the render-state device, from the world joints.
    void DrawBones(uint32_t colour) const;

    AnimState*& Chain() { return m_chain; }
    // A chain someone else plays and advances for this figure (the head
    // pointer it keeps); while it holds a state it is shown instead of the
    // own chain. Null: the own chain alone.
    void SetPoseSource(AnimState* const* chain) { m_source = chain; }
    AnimState* const* PoseSource() const { return m_source; }
    // The chain shown: the source's while it plays, else the own.
    AnimState* PoseChain() const { return m_source && *m_source ? *m_source : m_chain; }
    CMatrix4* OwnMatrix() { return m_own; }
    void SetOwnMatrix(CMatrix4* m) { m_own = m ? m : &m_ownStore; }
    uint32_t Flags() const { return m_flags; }
    void SetFlags(uint32_t f) { m_flags = f; }
    CPliSkeleton* Skeleton() const { return m_skeleton; }
    CMatrix4* BoneMatrices() { return m_boneMatrices.data(); }
    const CVector3* WorldJoints() const { return m_world.data(); }
    const CVector3* ViewJoints() const { return m_view.data(); }
    const CMatrix3* BoneRotations() const { return m_rotations.data(); }
    const float* Channels() const { return m_channels.data(); }
    int BoundCount() const { return m_bound; }

  private:
    AnimState* m_chain = nullptr;
    AnimState* const* m_source = nullptr;
    CPliSkeleton* m_skeleton;
    const PliSkeletonFile* m_file;
    CMatrix4* m_own;
    CMatrix4 m_ownStore;
    uint32_t m_flags;
    int m_bound = 0;
    std::vector<CMatrix4> m_boneMatrices;
    std::vector<float> m_channels;
    std::vector<CVector3> m_world, m_view;
    std::vector<CMatrix3> m_rotations;
    std::vector<CVector3> m_scales;
};
