/*
 * Turns facial clips, held poses, blended expressions, noise and blinking into the weights of a
 * face model's morph targets. A pack holds what its faces share: the animation data, the model
 * image and the morph indices, so it has to be initialised first and outlive the faces that point
 * to it. Loading a face builds its texture group, then its own model and instance. The play and
 * expression calls only record state against the render clock; drawing then works out the weights,
 * applies them to the instance and draws it.
 */
#include "arena/chars/face.h"

#include "arena/chars/facebuild.h"
#include "arena/glow/glow.h"
#include "arena/objects/arenarand.h"
#include "arena/render/manager.h"
#include "engine/plissen/plimodel.h"
#include "engine/skeleton/cpliskeleton.h"
#include "engine/skeleton/skelfile.h"
#include "engine/texpage/texpage.h"
#include "gfx/shape/shape.h"
#include "sys/fileload/fileload.h"
#include "sys/mem/mem.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr float PI = 3.14159265358979f;

// The columns are the target's name in the model, whether noise is added, and the noise's
// frequency per clock unit and amplitude. A row's position is also its index in m_morph, m_weight
// and the weights of an animation frame, so the rows can't be reordered alone.
const FaceMorphRow kMorphs[FACE_MORPHS] = {
    {"JW_OPN", false, 0, 0},          {"JW_SID", true, 0.00003f, 0.35f}, {"JW_STR", false, 0, 0},
    {"LP_MMM", false, 0, 0},          {"LP_FFF", false, 0, 0},           {"LP_KIS", true, 0.00003f, 0.3f},
    {"LPLEEE", true, 0.00011f, 0.35f}, {"LPREEE", true, 0.00011f, 0.35f}, {"LPLCUP", true, 0.00009f, 0.45f},
    {"LPRCUP", true, 0.00009f, 0.45f}, {"LPLUPR", true, 0.00015f, 0.4f},  {"LPRUPR", true, 0.00015f, 0.4f},
    {"LPLLWR", true, 0.00017f, 0.35f}, {"LPRLWR", true, 0.00017f, 0.35f}, {"LPLCDN", true, 0.00011f, 0.6f},
    {"LPRCDN", true, 0.00011f, 0.6f},  {"BR_FUR", true, 0.00019f, 0.4f},  {"BRLIDN", true, 0.00017f, 0.35f},
    {"BRRIDN", true, 0.00017f, 0.35f}, {"BRLOUP", true, 0.00005f, 0.45f}, {"BRROUP", true, 0.00005f, 0.45f},
    {"EYLCLS", false, 0, 0},          {"EYRCLS", false, 0, 0},           {"EYLSQT", true, 0.00011f, 0.4f},
    {"EYRSQT", true, 0.00011f, 0.4f},  {"CH_PUF", false, 0, 0},           {"NS_FLR", true, 0.00017f, 0.4f},
    {"NSLSNR", true, 0.00009f, 0.4f},  {"NSRSNR", true, 0.00009f, 0.4f},  {"NSRSNR", true, 0.00017f, 0.6f},
    {"NSRSNR", true, 0.00011f, 0.6f},
};
const char* const kModels[3] = {"face3", "malecrowdface", "femcrowdface"};

} // namespace

// An index out of range gives the nearest end row, so the reference is valid for whatever is
// passed.
const FaceMorphRow& FACE_Morph(int i) {
    return kMorphs[std::clamp(i, 0, FACE_MORPHS - 1)];
}

int FACE_Now() {
    return RMRenderNow();
}

float FACE_Random() {
    // The arena's own generator: drawing faces never changes the numbers
    // the match plays from.
    return ARENA_RandomUnit();
}

// ---- Packs ------------------------------------------------------------------------

bool CFacePack::Init(CPliSkeleton* skeleton, int flag, int modelIndex, const CFacePack* shared) {
    // Releases the previous animation block before m_owned is overwritten, so a pack can be
    // initialised again.
    Free();
    m_skeleton = skeleton;
    m_groupFlags = flag ? 70 : 68;
    m_modelName = kModels[std::clamp(modelIndex, 0, 2)];
    // -1 marks a target the model lacks; ApplyWeights skips it.
    std::fill(std::begin(m_morph), std::end(m_morph), -1);
    size_t bytes = 0;
    // The bytes are kept so that ModelImage can give each face its own copy without loading the
    // file again. The local model serves only to look up the morph indices. A refused image is
    // dropped, and CFace::Load then goes by the model's name.
    if (void* image = PLI_LoadModelFile(m_modelName, 0, &bytes)) {
        const uint8_t* b = static_cast<const uint8_t*>(image);
        m_modelImage.assign(b, b + bytes);
        CPliModel model;
        if (model.Attach(image, bytes))
            for (int k = 0; k < FACE_MORPHS; ++k) m_morph[k] = model.FindMorphTarget(kMorphs[k].name);
        else
            m_modelImage.clear();
    }
    const PliSkeletonFile* f = skeleton ? skeleton->File() : nullptr;
    m_chin = f ? PLI_FindJoint(f, "chin") : -1;
    m_head = f ? PLI_FindJoint(f, "head") : -1;
    m_neck = f ? PLI_FindJoint(f, "neck") : -1;
    // Copies only the table, which still points at the other pack's frames, and leaves m_owned
    // null so that Free here doesn't release them. The shared pack must be initialised before this
    // one and not freed while this one is in use.
    if (shared) {
        m_anim = shared->m_anim;
        return HasAnimation();
    }
    // From here the result tells only whether the animation was read; a missing model doesn't make
    // it false.
    int size = 0;
    void* data = FILE_tryloadwithsize("facial.ani", &size, 0);
    const char* why = nullptr;
    if (!data || !FACE_ParseAnim(static_cast<const uint8_t*>(data), size_t(std::max(size, 0)), &m_anim, &why)) {
        std::fprintf(stderr, "CFacePack::Init - facial.ani %s\n", data ? why : "is missing");
        if (data) MEM_free(data);
        m_anim = FacialAnim{};
        return false;
    }
    m_owned = data;
    return true;
}

void CFacePack::Free() {
    if (m_owned) MEM_free(m_owned);
    m_owned = nullptr;
    m_anim = FacialAnim{};
    m_modelImage.clear();
    m_modelImage.shrink_to_fit();
}

// The caller gets a new block, or null when no image is kept or memory runs out; size is written
// only on success.
void* CFacePack::ModelImage(size_t* size) const {
    if (m_modelImage.empty()) return nullptr;
    void* copy = MEM_alloc("PLIMODEL", int(m_modelImage.size()), 0);
    if (!copy) return nullptr;
    std::memcpy(copy, m_modelImage.data(), m_modelImage.size());
    *size = m_modelImage.size();
    return copy;
}

// Gives 0 for a bad clip or a pack without animation, which ClipFrame relies on for its own range
// check.
int CFacePack::ClipFrames(int clip) const {
    return HasAnimation() && clip >= 0 && clip < FACE_CLIPS ? m_anim.clipFrames[clip] : 0;
}

const uint8_t* CFacePack::ClipFrame(int clip, int frame) const {
    if (frame < 0 || frame >= ClipFrames(clip)) return nullptr;
    return m_anim.data + m_anim.clipOffset[clip] + size_t(frame) * size_t(m_anim.frameBytes);
}

// Poses are counted from the start of clip 0's data, but are limited by poseFrames and not by that
// clip's length.
const uint8_t* CFacePack::PoseFrame(int pose) const {
    if (!HasAnimation() || pose < 0 || pose >= m_anim.poseFrames) return nullptr;
    return m_anim.data + m_anim.clipOffset[0] + size_t(pose) * size_t(m_anim.frameBytes);
}

const uint8_t* CFacePack::Expression(int k) const {
    return PoseFrame(FACE_ExpressionFrame(k));
}

// ---- Faces ------------------------------------------------------------------------

CFace::CFace(CFacePack* pack, int faceId, CPliSkeletonInstance* skeleton, CTexGroup* common, int createdCode)
    : m_id(faceId), m_pack(pack), m_skeleton(skeleton) {
    // A random first wait of 2 to 5, in units of 10000 clock ticks, keeps faces made together from
    // blinking together. Clear leaves this timer alone, so it survives the Load below.
    m_blinkTimer = 2.0f + 3.0f * FACE_Random();
    char name[16];
    std::snprintf(name, sizeof name, "F%07d", faceId);
    Load(name, common, createdCode);
}

CFace::CFace(CFacePack* pack, const char* file, CPliSkeletonInstance* skeleton, CTexGroup* common)
    : m_id(-1), m_pack(pack), m_skeleton(skeleton) {
    m_blinkTimer = 2.0f + 3.0f * FACE_Random();
    Load(file, common, -1);
}

CFace::~CFace() {
    Release();
}

// Restarts the playback state. The negative m_blinkLast makes the next Animate take its own time
// as the blink's start, so no earlier time is counted.
void CFace::Clear() {
    m_flags = 0;
    m_clip = 0;
    std::fill(std::begin(m_weight), std::end(m_weight), 0.0f);
    m_nextFrame = m_frame = 0;
    m_period = 330;
    m_poseFrame = m_poseStart = 0;
    m_poseRate = 0;
    std::fill(std::begin(m_exprTarget), std::end(m_exprTarget), 0.0f);
    std::fill(std::begin(m_exprWeight), std::end(m_exprWeight), 0.0f);
    m_lastUpdate = FACE_Now();
    m_blinkLast = -1.0f;
    m_blinkPhase = 0;
    m_blinkEnd = PI;
}

// False means no pack or no model, and the face then has no instance and Draw does nothing.
// Missing face shapes are not a failure: the default ones are tried, and the face is made even
// without them.
bool CFace::Load(const char* name, CTexGroup* common, int createdCode) {
    Release();
    if (!m_pack) return false;
    char built[64];
    if (createdCode != -1) {
        FACEBUILD_SetCode(uint32_t(createdCode));
        // A face that could not be built wears the default one, never an
        // older file of the same name.
        std::snprintf(built, sizeof built, "%s\\f%07d.fsh", FACE_FOLDER, 9999);
        name = FACEBUILD_Build(9999) == 0 ? built : "F0000000";
    }
    m_group = gTexPageManager.NewGroup("face", m_pack->GroupFlags());
    m_shapes = name ? SHAPE_tryload(name, 0) : nullptr;
    if (!m_shapes) m_shapes = SHAPE_tryload("F0000000", 0);
    if (m_shapes) m_group->AddShapes(m_shapes);
    m_group->BuildPages();
    if (common) m_group->Merge(common);
    gTexPageManager.SelectGroup(m_group);

    // Each face needs its own model, because the moves read below are written into its positions.
    m_model = new CPliModel;
    size_t bytes = 0;
    void* image = m_pack->ModelImage(&bytes);
    if (image ? !m_model->Attach(image, bytes) : !m_model->Load(m_pack->ModelName(), 0)) {
        std::fprintf(stderr, "CFace::Load - no face model %s\n", m_pack->ModelName());
        Release();
        return false;
    }
    // A crowd face is made before it has a wearer: its model follows the
    // pack's skeleton, and the wearer's instance when attached.
    if (m_skeleton && m_skeleton->Skeleton())
        m_skeleton->Skeleton()->BindModel(m_model);
    else if (m_pack->Skeleton() && m_pack->Skeleton()->File())
        m_pack->Skeleton()->BindModel(m_model);
    m_instance = m_model->NewInstance(0, 19, nullptr);
    if (m_skeleton) m_skeleton->BindInstance(m_instance);
    m_instance->BindShapes(m_group);
    m_instance->ResetMaterials();

    // The file's per-vertex texture coordinates and moves ("3DUV"): one
    // record of four signed 16-bit values (dx, u, dy, v) per model vertex.
    // The coordinates are the face picture's own: its page may hold the
    // eye, teeth and tongue shapes beside it.
    const TexShapeEntry* picture = m_group->FindShape("FAC1");
    // Without the picture the whole 0 to 1 range is used. With one from 0.5 to 0.75 across, a u of
    // 128 becomes 0.5 + 0.25 * 128 / 256 = 0.625.
    const float left = picture ? picture->left : 0.0f, top = picture ? picture->top : 0.0f;
    const float width = picture ? picture->right - left : 1.0f, height = picture ? picture->bottom - top : 1.0f;
    if (const SHAPE* uv = m_shapes ? SHAPE_find(m_shapes, "3DUV") : nullptr)
        if (const uint8_t* spots = static_cast<const uint8_t*>(SHAPE_gethotspots(uv))) {
            std::vector<CVector3>& pos = m_model->Positions();
            const std::vector<FaceMove> moves = FACE_ReadMoves(spots, MEM_blocksize(m_shapes), m_shapes, pos.size());
            for (size_t i = 0; i < moves.size(); ++i) {
                const FaceMove& m = moves[i];
                // A u of 0 leaves the vertex its model coordinates, while its move is still
                // applied. Moves are in 1/32 of a model unit: a dx of 16 shifts it by 0.5.
                if (m.u != 0)
                    m_instance->SetVertexUV(int(i), left + width * float(m.u) / 256.0f,
                                            top + height * float(m.v) / 256.0f);
                pos[i].x += float(m.dx) / 32.0f;
                pos[i].y += float(m.dy) / 32.0f;
            }
            // The instance was made before the positions moved, so its vertices are taken afresh.
            m_instance->ResetVertices();
        }
    Clear();
    return true;
}

// Goes from user to used: the instance before its model, the group before the shapes added to it.
// The nulls make a second call harmless, as when Load fails and the destructor follows. The pack
// and skeleton are not owned.
void CFace::Release() {
    delete m_instance;
    m_instance = nullptr;
    delete m_model;
    m_model = nullptr;
    if (m_group) gTexPageManager.FreeGroup(m_group);
    m_group = nullptr;
    if (m_shapes) MEM_free(m_shapes);
    m_shapes = nullptr;
}

void CFace::SetSkeleton(CPliSkeletonInstance* skeleton) {
    m_skeleton = skeleton;
    if (m_skeleton && m_instance) m_skeleton->BindInstance(m_instance);
}

// A bad clip number leaves the current clip running; a good one restarts from frame 0, even if it
// is already playing.
void CFace::PlayClip(int clip) {
    if (clip < 0 || clip >= FACE_CLIPS) return;
    m_frame = 0;
    m_clip = clip;
    m_flags |= 1;
    m_period = 330;
    m_nextFrame = FACE_Now() + m_period;
}

// Length 0 holds the pose until ResetExpression. Otherwise the rate stretches Animate's fixed
// envelope: with length 10 it is 1, so the pose is full from 1500 to 4000 ticks and gone after
// 9500. A negative length is ignored.
void CFace::PlayPose(int pose, int length) {
    if (length < 0) return;
    m_poseFrame = pose;
    m_flags |= 2;
    m_poseStart = FACE_Now();
    m_poseRate = length == 0 ? 0.0f : 10.0f / float(length);
}

// Only the targets change; Animate eases the weights towards them, and restarting m_lastUpdate
// keeps the time before this call out of the next step.
void CFace::SetExpression(const float targets[FACE_EXPRESSIONS]) {
    for (int k = 0; k < FACE_EXPRESSIONS; ++k) m_exprTarget[k] = targets[k];
    m_lastUpdate = FACE_Now();
}

// Drops to neutral without easing and stops both clip (bit 1) and pose (bit 2).
void CFace::ResetExpression() {
    std::fill(std::begin(m_exprTarget), std::end(m_exprTarget), 0.0f);
    std::fill(std::begin(m_exprWeight), std::end(m_exprWeight), 0.0f);
    m_flags &= ~3u;
}

// Layers are laid in order: clip, pose, expressions, noise, blink. The strength left for the later
// ones is c. A clip at full strength, or a pose above 0.99, returns early and so holds back
// everything after it, blinking included.
void CFace::Animate(int now) {
    // A weight needs 5000 ticks to go from 0 to 1. The fabs below keep the clamp's bounds in order
    // if the clock runs back.
    const float step = float(now - m_lastUpdate) * 0.0002f;
    for (int k = 0; k < FACE_EXPRESSIONS; ++k) {
        const float d = m_exprTarget[k] - m_exprWeight[k];
        m_exprWeight[k] += std::clamp(d, -std::fabs(step), std::fabs(step));
    }
    m_lastUpdate = now;
    float c = 1.0f;
    // Without add the old weights are replaced, so the first layer written in a frame must pass
    // false or the last frame's weights would pile up.
    auto assign = [&](const uint8_t* f, float d, bool add) {
        for (int i = 0; i < FACE_MORPHS; ++i) m_weight[i] = (add ? m_weight[i] : 0.0f) + d * FACE_FrameWeight(f, i);
    };
    if ((m_flags & 1) && m_pack) {
        const int frames = m_pack->ClipFrames(m_clip);
        // A late draw steps over several frames at once. On the last frame m_nextFrame stays at
        // that frame's end, which is where the fade-out is measured from.
        while (now >= m_nextFrame && m_frame < frames - 1) {
            ++m_frame;
            m_nextFrame += m_period;
        }
        // Fades in by frame: 1/12 at frame 0, full from frame 11. After the last frame's end it
        // fades out over 5000 ticks, so 2500 ticks past it d is 0.5.
        float d = m_frame <= 12 ? float(m_frame + 1) / 12.0f : 1.0f;
        if (m_frame >= frames - 1) d = 1.0f - float(now - m_nextFrame) * 0.0002f;
        const uint8_t* f = m_pack->ClipFrame(m_clip, m_frame);
        if (!f) {
            m_flags &= ~1u;
        } else if (d >= 1.0f) {
            assign(f, 1.0f, false);
            return;
        } else if (d > 0.0f) {
            assign(f, d, false);
            c = 1.0f - d;
        } else {
            m_flags &= ~1u;
        }
    }
    if ((m_flags & 2) && m_pack) {
        float d = 1.0f;
        bool ended = false;
        if (m_poseRate != 0.0f) {
            const float f = float(now - m_poseStart) * m_poseRate;
            if (f < 0.0f || f > 9500.0f)
                ended = true;
            else
                d = f < 1500.0f ? f / 1500.0f : f <= 4000.0f ? 1.0f : 1.0f - (f - 4000.0f) / 5500.0f;
        }
        const uint8_t* p = m_pack->PoseFrame(m_poseFrame);
        if (ended || !p) {
            m_flags &= ~2u;
        } else {
            // c is below 1 only when a fading clip has already written its weights; the pose is
            // then added to them.
            assign(p, c * d, c < 1.0f);
            if (c * d > 0.99f) return;
            c = 1.0f - c * d;
        }
    }
    float sum = 0;
    for (float w : m_exprWeight) sum += w;
    // Weights summing to more than 1 are scaled down: 0.9 and 0.6 with c at 1 become 0.6 and 0.4.
    // Smaller sums keep their size.
    const float s = sum > 1.0f ? c / sum : c;
    for (int k = 0; k < FACE_EXPRESSIONS; ++k) {
        const uint8_t* e = m_pack ? m_pack->Expression(k) : nullptr;
        const float p = s * m_exprWeight[k];
        // With c still 1 nothing has been laid down this frame, so expression 0 replaces the old
        // weights even when its own weight is 0.
        if (k == 0 && c == 1.0f) {
            if (e)
                assign(e, p, false);
            else
                std::fill(std::begin(m_weight), std::end(m_weight), 0.0f);
        } else if (e && p > 0.0f) {
            assign(e, p, true);
        }
    }
    for (int i = 0; i < FACE_MORPHS; ++i)
        if (kMorphs[i].noise)
            m_weight[i] += c * NOISE_1D(float(now) * kMorphs[i].frequency) * kMorphs[i].amplitude;
    // The blink, in clock units x 0.0001.
    const float t = float(now) * 0.0001f;
    // Starts the count after Clear, or again if the clock has gone back, so dt is never negative.
    if (m_blinkLast < 0.0f || m_blinkLast > t) m_blinkLast = t;
    const float dt = t - m_blinkLast;
    m_blinkLast = t;
    m_blinkTimer -= dt;
    if (m_blinkTimer > 0.0f) {
        m_blinkPhase = 0;
        m_blinkEnd = PI;
        return;
    }
    // The lids follow half a sine wave, shut at a phase of PI / 2, and override what the layers
    // gave them. The phase gains 6 PI per 10000 ticks, so a blink takes about 1667.
    m_weight[FACE_LEFTLID] = m_weight[FACE_RIGHTLID] = std::fabs(std::sin(m_blinkPhase));
    m_blinkPhase += dt * 1080.0f * PI / 180.0f;
    if (m_blinkPhase >= m_blinkEnd) {
        m_weight[FACE_LEFTLID] = m_weight[FACE_RIGHTLID] = 0.0f;
        const float r = FACE_Random();
        // The next wait lies between 0.35 and 1.35, and squaring favours the longer ones: r = 0.5
        // gives 1.1.
        m_blinkTimer = 1.0f - r * r + 0.35f;
    }
}

void CFace::ApplyWeights() {
    if (!m_instance || !m_pack) return;
    // Morph targets are added onto the vertices, so each pass must start from the unmorphed ones.
    m_instance->ResetVertices();
    const int count = int(m_model->Header().morphCount);
    // Stops at row 28 because the two rows after it name the same target again, which would be
    // added three times.
    for (int k = 0; k <= 28; ++k) {
        const int index = m_pack->MorphIndex(k);
        if (index < 0) continue;
        if (index >= count) break;
        m_instance->AddMorphTarget(index, m_weight[k]);
    }
}

void CFace::Draw(int i) {
    if (!m_instance) return;
    Animate(FACE_Now());
    ApplyWeights();
    // Another face or object may have selected its own group since Load, so this face's pages are
    // chosen again before drawing.
    gTexPageManager.SelectGroup(m_group);
    (void)i;
    m_instance->Draw();
}
