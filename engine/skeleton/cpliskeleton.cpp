/*
 * Poses characters and turns the poses into bone matrices for skinned drawing. BindModel first
 * moves a model's vertices into the space of their bones, and BindInstance refuses a model without
 * that step. Each frame Pose writes the chain's values into m_channels and places the positional
 * joints; after it, UpdateBones derives joints, rotations and matrices for a view, or
 * UpdateHierarchy derives world joints alone. Both share m_rotations, which is in view space after
 * UpdateBones and in world space for the channel-driven bones after UpdateHierarchy.
 */
#include "engine/skeleton/cpliskeleton.h"

#include "engine/anim/playback.h"
#include "engine/plissen/plimodel.h"
#include "engine/plissen/renderer.h"
#include "sys/abort/abort.h"

#include <algorithm>

namespace {

CVector3 times(const CVector3& v, const CMatrix3& r) {
    return CVector3::RotateBy3(v, r);
}

} // namespace

// ---------------------------------------------------------------------------
// Skeleton

CPliSkeleton::CPliSkeleton(const char* name, int heap) : m_file(PLI_LoadSkeletonFile(name, heap)) {}

CPliSkeleton::CPliSkeleton(PliSkeletonFile* file) : m_file(file) {}

// Instances keep raw pointers to this object and its file, and their destructor writes m_instances
// here, so they must be destroyed first.
CPliSkeleton::~CPliSkeleton() {
    PLI_FreeSkeletonFile(m_file);
}

int CPliSkeleton::BindModel(CPliModel* model) {
    if (!m_file || !model || !model->Loaded()) return -1;
    int bound = 0;
    // The vertex table is rewritten once per model.
    const bool rewrite = !(model->Flags() & PLI_BOUNDTOSKELETON) && !(model->Header().flags & PLI_BONERELATIVE);
    std::vector<CVector3>& positions = model->Positions();
    std::vector<CVector3>& normals = model->MutableNormals();
    for (PliSegment& s : model->Segments()) {
        const int b = PLI_FindBone(m_file, s.name);
        if (b < 0) {
            // No bone of its name: it follows the character's own matrix.
            s.matrix = -1;
            continue;
        }
        ++bound;
        const PliSkelBone& bone = m_file->bone[size_t(b)];
        s.matrix = b;
        s.originJoint = bone.origin;
        if (!rewrite) continue;
        // Drawing rotates a vertex and then adds the bone's origin joint, so the stored vertex
        // must be an offset from that joint at rest: with the origin at (0, 10, 0), (1, 12, 0)
        // becomes (1, 2, 0).
        const CVector3 origin = m_file->absoluteRest[size_t(bone.origin)];
        const bool aimed = bone.type >= 3;
        // Types 1 and 2 need only the offset; an aimed bone's vertices are also turned by the bind
        // rotation from the file.
        const CMatrix3 bind = aimed ? m_file->BindRotation(b) : CMatrix3();
        auto move = [&](int first, int count) {
            for (int i = 0; i < count; ++i) {
                CVector3& p = positions[size_t(first + i)];
                p = p - origin;
                if (aimed) p = times(p, bind);
            }
        };
        move(s.firstVertex, s.vertexCount);
        move(s.firstSkin, s.skinCount);
        // Moving the origin leaves directions alone, so normals change only where a rotation is
        // applied.
        if (aimed)
            for (int i = 0; i < s.normalCount && size_t(s.firstNormal + i) < normals.size(); ++i)
                normals[size_t(s.firstNormal + i)] = times(normals[size_t(s.firstNormal + i)], bind);
    }
    model->SetSkeleton(this);
    // The flag stops a second rewrite, which would subtract the origin again: with that origin,
    // (1, 2, 0) would end at (1, -8, 0).
    model->SetFlags(model->Flags() | PLI_BOUNDTOSKELETON);
    m_model = model;
    return bound;
}

// ---------------------------------------------------------------------------
// Instance

CPliSkeletonInstance::CPliSkeletonInstance(CPliSkeleton* skeleton, uint32_t flags, int)
    : m_skeleton(skeleton), m_file(skeleton ? skeleton->File() : nullptr), m_own(&m_ownStore),
      m_flags(flags) {
    const int bones = m_file ? m_file->bones : 0, joints = m_file ? m_file->joints : 0;
    const int channels = m_file ? m_file->channels : 0;
    m_boneMatrices.resize(size_t(bones));
    // Never fewer channel values than a pose writes.
    m_channels.assign(size_t(std::max(channels, AN_MAXCHANNELS)), 0.0f);
    m_world.resize(size_t(joints));
    m_view.resize(size_t(joints));
    m_rotations.resize(size_t(bones));
    // Storage for scales is decided here alone: turning PLISK_SCALES on later through SetFlags
    // allocates nothing, and UpdateBones looks at the vector, not at the flag.
    if (flags & PLISK_SCALES) m_scales.assign(size_t(bones), CVector3(1, 1, 1));
    // Until something poses it the joints stand at rest.
    if (m_file)
        for (int j = 0; j < joints; ++j) m_world[size_t(j)] = m_view[size_t(j)] = m_file->absoluteRest[size_t(j)];
    if (skeleton) ++skeleton->m_instances;
}

CPliSkeletonInstance::~CPliSkeletonInstance() {
    if (m_skeleton && m_skeleton->m_instances > 0) --m_skeleton->m_instances;
}

int CPliSkeletonInstance::BindInstance(CPliInstance* instance) {
    if (!instance || !instance->Model()) return -1;
    CPliModel* model = instance->Model();
    if (!(model->Flags() & PLI_BOUNDTOSKELETON)) {
        SYS_aborthook("cpliskeleton(238): assertion failed: pInstance->m_pObject->m_flags.bound_to_skeleton\n");
        return -1;
    }
    model->SetSkeleton(m_skeleton);
    if (!m_skeleton || model->Skeleton() != m_skeleton) {
        SYS_aborthook("cpliskeleton(239): assertion failed: pInstance->m_pObject->m_pPliSkeleton = m_pPliSkeleton\n");
        return -1;
    }
    instance->BindBones(m_own, m_boneMatrices.data(), int(m_boneMatrices.size()), this);
    return ++m_bound;
}

float CPliSkeletonInstance::GetChannel(int index) const {
    return index >= 0 && index < int(m_channels.size()) ? m_channels[size_t(index)] : 0.0f;
}

void CPliSkeletonInstance::SetChannel(int index, float value) {
    if (index >= 0 && index < int(m_channels.size())) m_channels[size_t(index)] = value;
}

void CPliSkeletonInstance::SetBoneScale(int bone, const CVector3& scale) {
    if (bone >= 0 && bone < int(m_scales.size())) m_scales[size_t(bone)] = scale;
}

CVector3 CPliSkeletonInstance::GetBoneScale(int bone) const {
    return bone >= 0 && bone < int(m_scales.size()) ? m_scales[size_t(bone)] : CVector3(1, 1, 1);
}

void CPliSkeletonInstance::Advance() {
    if (m_chain) ANAdvanceAnims(&m_chain);
}

void CPliSkeletonInstance::Pose() {
    if (!m_file) return;
    AnimState* const chain = PoseChain();
    // The source is advanced on its clock while frames are drawn between
    // its steps: sampled where the pose clock stands. The own chain is left
    // on its frame unless the instance asks for blending.
    if (chain) {
        if ((m_flags & PLISK_BLENDED) || chain != m_chain)
            ANPoseBlended(chain, m_file, m_channels.data());
        else
            ANPose(chain, m_file, m_channels.data());
    }
    // With no chain the channels keep their last values, including those put there by SetChannel,
    // and the joints still follow the own matrix.
    for (int j = 0; j < m_file->positional; ++j) {
        const float* c = &m_channels[size_t(3 * j)];
        m_world[size_t(j)] = m_own->TransformPoint(CVector3(c[0], c[1], c[2]));
    }
}

void CPliSkeletonInstance::UpdateBones(const CView& view) {
    AnimState* const chain = PoseChain();
    if (!m_file || !chain) return;
    chain->status |= 0x8; // used for drawing
    // Vectors are rows here, so the left matrix applies first: character to world, then world to
    // view.
    const CMatrix4 m = m_own->Multiply(view.m_worldToView);
    PLI_EvaluateSkeleton(m_file, m, m_channels.data(), m_view.data(), m_rotations.data());
    for (size_t j = 0; j < m_view.size(); ++j) m_world[j] = view.m_camera.TransformPoint(m_view[j]);
    if (!m_scales.empty())
        for (size_t b = 0; b < m_rotations.size(); ++b) {
            // Each row of the rotation is one bone axis, so a scale of (2, 1, 1) doubles row 0 and
            // stretches the bone along its own x. Applied after the evaluation, it neither moves
            // child joints nor passes to child bones, and the next evaluation starts again from
            // unscaled rotations.
            const CVector3& s = m_scales[b];
            CMatrix3& r = m_rotations[b];
            for (int c = 0; c < 3; ++c) r.m[c] *= s.x, r.m[3 + c] *= s.y, r.m[6 + c] *= s.z;
        }
    for (size_t b = 0; b < m_rotations.size(); ++b) {
        CMatrix4& out = m_boneMatrices[b];
        out.SetFromMatrix3(m_rotations[b]);
        const CVector3& o = m_view[size_t(m_file->bone[b].origin)];
        out.SetTranslation(o.x, o.y, o.z, 1.0f);
    }
}

void CPliSkeletonInstance::UpdateHierarchy() {
    if (!m_file || !PoseChain()) return;
    CMatrix3 own;
    own.SetFromMatrix4(*m_own);
    constexpr float kTurn = 6.283185307179586f / 1024.0f;
    // Bone angles follow the positional joints' channels: with 5 such joints the first turning
    // bone reads channels 15 to 17.
    int next = 3 * m_file->positional;
    for (int b = 0; b < m_file->bones; ++b) {
        const PliSkelBone& bone = m_file->bone[size_t(b)];
        // Aimed bones own no channels, so next must not move for them; their rotations stay as
        // they were.
        if (bone.type > 2) continue;
        const float* c = &m_channels[size_t(next)];
        next += 3;
        CMatrix3 local;
        local.SetRotationEuler(c[0] * kTurn, c[1] * kTurn, c[2] * kTurn);
        CMatrix3& r = m_rotations[size_t(b)];
        // Type 1 turns relative to its parent, whose lower index means the loop has already passed
        // it; type 2, or a bone without a parent, turns relative to the character.
        r = (bone.type == 1 && bone.parent >= 0) ? local.Mul(m_rotations[size_t(bone.parent)]) : local.Mul(own);
        if (bone.childCount > 0) {
            const int j = bone.firstChild;
            // The origin's world position must already be current: a positional joint from Pose,
            // or the first child of an earlier bone.
            m_world[size_t(j)] = times(m_file->relativeRest[size_t(j)], r) + m_world[size_t(bone.origin)];
        }
    }
}

// Needed after UpdateHierarchy, which moves world joints and leaves m_view as it was; UpdateBones
// fills both.
void CPliSkeletonInstance::JointsToView(const CView& view) {
    // Every joint: the bones' children are joints too, so converting only as
    // many as there are bones would leave some behind.
    for (size_t j = 0; j < m_world.size(); ++j) m_view[j] = view.m_worldToView.TransformPoint(m_world[j]);
}

void CPliSkeletonInstance::DrawBones(uint32_t colour) const {
    if (!m_file) return;
    CRenderStateDevice* device = gRenderer.GetRenderStateDevice();
    auto point = [&](int j) {
        const CVector3& p = m_world[size_t(j)];
        return CVector4(p.x, p.y, p.z, 1.0f);
    };
    for (const PliSkelBone& bone : m_file->bone) {
        const CVector4 from = point(bone.origin);
        for (int k = 0; k < bone.childCount; ++k) {
            const CVector4 to = point(bone.firstChild + k);
            device->DrawLine(&from, &to, colour, colour);
        }
        if (bone.link >= 0) {
            const CVector4 to = point(bone.link);
            device->DrawLine(&from, &to, colour, colour);
        }
    }
}
