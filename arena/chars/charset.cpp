/*
 * Loads and owns what the arena's characters share: the skeleton, part models, their instance
 * pools, uniform textures, decals and face packs. PreInit loads the models and adds up the
 * instances they need; Init then sizes the pools from that sum, loads the textures, makes the
 * instances and binds the characters. The order matters, because instances take their shapes from
 * uniform groups and every uniform is merged with the common group. Decals and crowd faces are
 * lent from free lists and handed back. Shutdown takes everything down, users before what they
 * use, and the CHARSET_ functions at the end pass the match's requests to the one global set.
 */
#include "arena/chars/charset.h"
#include "arena/chars/spray.h"
#include "arena/chars/animevents.h"

#include "arena/objects/arenarand.h"
#include "arena/services.h"
#include "engine/anim/playback.h"
#include "engine/events/events.h"
#include "engine/plissen/plimodel.h"
#include "engine/plissen/renderer.h"
#include "engine/skeleton/cpliskeleton.h"
#include "engine/texpage/texpage.h"
#include "shell/gamefile/gamefile.h"
#include "sys/archive/archive.h"
#include "sys/fileload/fileload.h"
#include "sys/mem/mem.h"
#include "sys/pack/pack.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

CCharacterSet gCharacterSet;

// The translation row and the fourth column are copied unscaled, so a figure at x = 10 stays at x
// = 10 while its axes are scaled. Working in a local copy lets out be the same matrix as figure.
void CHAR_RootMatrix(const CMatrix4& figure, CMatrix4* out) {
    // diag(-k, k, -k) then the figure's matrix (row vectors).
    CMatrix4 r = figure;
    for (int c = 0; c < 3; ++c) {
        r.m[c] = -CHAR_UNITS * figure.m[c];
        r.m[4 + c] = CHAR_UNITS * figure.m[4 + c];
        r.m[8 + c] = -CHAR_UNITS * figure.m[8 + c];
    }
    *out = r;
}

// -1 stands for "not found" or "none loaded" in these tables, since 0 is a valid index.
CCharacterSet::CCharacterSet() {
    std::fill(std::begin(m_bones), std::end(m_bones), -1);
    std::fill(std::begin(m_handMorph), std::end(m_handMorph), -1);
    std::fill(std::begin(m_uniformNumber), std::end(m_uniformNumber), -1);
    for (auto& row : m_material) std::fill(std::begin(row), std::end(row), -1);
    for (auto& row : m_materialValue) std::fill(std::begin(row), std::end(row), 0u);
}

CCharacterSet::~CCharacterSet() {
    Shutdown();
}

// Shutdown comes first so a second call starts from an empty set, with m_total back at zero.
// m_mode must be set before LoadPartTable, which picks rows by it. A negative count is taken as 0
// and leaves no character array.
void CCharacterSet::PreInit(int count, int mode) {
    Shutdown();
    m_mode = mode;
    m_count = std::max(count, 0);
    m_chars = m_count ? new CCharacter[size_t(m_count)] : nullptr;
    LoadPartTable("players.viv", CHAR_PartModels(), true);
}

namespace {

// The archive read whole once: a hundred and more small models are then
// taken from memory instead of one file operation each.
struct ArchiveImage {
    void* data = nullptr;
    int size = 0;
    // Reads whichever archive is open at this moment, so the object must be made after
    // GAMEFILE_OpenArchiveByName. With no archive name, data stays null and load_model goes
    // through the file system.
    ArchiveImage() {
        if (const char* name = FILE_archivename()) data = FILE_tryloadwithsize(name, &size, 0);
    }
    ~ArchiveImage() {
        if (data) MEM_free(data);
    }
    // A copy would hold the same block, and both destructors would free it.
    ArchiveImage(const ArchiveImage&) = delete;
    ArchiveImage& operator=(const ArchiveImage&) = delete;
};

// A model from the archive image when it holds the entry unpacked, else
// through the file system.
bool load_model(CPliModel& model, const ArchiveImage& archive, const char* file) {
    int offset = 0, size = 0;
    // The end of the entry is worked out in 64 bits, so a large offset plus size cannot wrap round
    // and pass as inside the archive.
    if (archive.data && BIG_findentryin(archive.data, size_t(archive.size), file, 0, &offset, &size) && size > 0 &&
        offset >= 0 && int64_t(offset) + size <= archive.size) {
        const uint8_t* at = static_cast<const uint8_t*>(archive.data) + offset;
        // An unpacked size of 0 marks an entry stored plain. A packed one falls through to Load
        // below.
        if (PACK_unpacksizebuf(at, size_t(size)) == 0) {
            // The model gets a block of its own because the archive image is freed as soon as its
            // holder leaves scope, while the model lives on.
            void* image = MEM_alloc("PLIMODEL", size, 0);
            if (!image) return false;
            std::memcpy(image, at, size_t(size));
            return model.Attach(image, size_t(size));
        }
    }
    return model.Load(file, 0);
}

} // namespace

bool CHAR_LoadArchiveModels(CPliModel* const* models, const char* const* files, int count) {
    const ArchiveImage image;
    bool all = true;
    // load_model stands to the left of && so that the remaining files are still loaded after one
    // has failed.
    for (int i = 0; i < count; ++i) all = load_model(*models[i], image, files[i]) && all;
    return all;
}

// Fills m_models from a table that ends at a row with no file. The skeleton is replaced before any
// model loads, since each loaded model is bound to it; the crowd tables pass false and bind to the
// skeleton already there. A null archive name leaves the open archive as it is.
void CCharacterSet::LoadPartTable(const char* archive, const CharPartRow* table, bool skeleton) {
    if (archive) GAMEFILE_OpenArchiveByName(archive);
    const ArchiveImage image;
    if (skeleton) {
        delete m_skeleton;
        m_skeleton = new CPliSkeleton("skel0001.4db", 0);
        if (!m_skeleton->File()) std::fprintf(stderr, "CCharacterSet: cannot load skel0001.4db\n");
    }
    for (const CharPartRow* r = table; r->file; ++r) {
        if (r->part < 0 || r->part >= CHAR_PARTS) {
            std::fprintf(stderr, "CCharacterSet: part %d of %s is outside 0-115\n", r->part, r->file);
            continue;
        }
        int slot = r->level;
        // Mode 1 keeps a single level: the row whose range includes 0, stored in slot 0. A row of
        // 0 to 5 is taken whatever its level, and one of 5 to 20 is skipped.
        if (m_mode == 1) {
            if (!(r->lower <= 0.0f && r->upper >= 0.0f)) continue;
            slot = 0;
        }
        if (slot < 0 || slot >= CHAR_LEVELS) continue;
        ModelArray& a = m_models[r->part][slot];
        if (a.models) continue; // a second row of the same slot: the first stands
        // With flag 1 each pool instance gets its own model, so a poolSize of 20 loads the file 20
        // times. Otherwise one model serves the whole pool.
        const int copies = (r->flags & 1) ? r->poolSize : 1;
        a.models = new CPliModel[size_t(copies)];
        a.count = copies;
        bool ok = true;
        for (int i = 0; i < copies && ok; ++i) {
            ok = load_model(a.models[i], image, r->file);
            if (ok && m_skeleton && m_skeleton->File()) m_skeleton->BindModel(&a.models[i]);
        }
        // A failure at any copy drops the whole slot. The null models pointer is what makes
        // MakePartInstances pass over the row later.
        if (!ok) {
            // Absent at every level: no model, no instance, no drawing.
            std::fprintf(stderr, "CCharacterSet: part file %s is missing or refused\n", r->file);
            delete[] a.models;
            a = ModelArray{};
            continue;
        }
        // Counts instances, not models. Init reads the sum when it creates the pools; the crowd
        // tables load after that and are not in the figure it uses.
        m_total += r->poolSize;
    }
    if (archive) GAMEFILE_OpenArchiveByName(nullptr);
}

// Walks the table with the same mode and range tests as LoadPartTable, so a row finds the slot its
// model went into; the two must change together. The pools must exist and the uniforms must be
// loaded before this runs.
void CCharacterSet::MakePartInstances(const CharPartRow* table) {
    for (const CharPartRow* r = table; r->file; ++r) {
        if (r->part < 0 || r->part >= CHAR_PARTS) continue;
        int level = m_mode == 1 ? 0 : r->level;
        if (m_mode == 1 && !(r->lower <= 0.0f && r->upper >= 0.0f)) continue;
        if (level < 0 || level >= CHAR_LEVELS) continue;
        ModelArray& a = m_models[r->part][level];
        if (!a.models) continue;
        // In mode 1 the one kept level has to serve at every distance, so its range is opened to a
        // million either way.
        const float lower = m_mode == 1 ? -1e6f : r->lower, upper = m_mode == 1 ? 1e6f : r->upper;
        if (m_pools.Levels(r->part) == 0) m_pools.SetLevels(r->part, CHAR_LEVELS);
        // The material value rule of the part.
        int material = -1;
        uint32_t value = 0;
        const int p = r->part;
        if (p == 6 || p == 18 || p == 19 || p == 40) {
            material = a.models[0].FindMaterial("HELM");
            value = 0x80FFFFFFu;
        } else if (p == 10) {
            material = 0;
            value = 0xFF808080u;
        } else if (p == 20 || p == 21 || (r->flags & 4)) {
            material = 0;
            value = 0xFFFFFFFFu;
        }
        // Also catches index 0 on a model without materials. The -1 is stored, and no value is
        // then set on the instances.
        if (material >= a.models[0].Header().materialCount) material = -1;
        m_material[p][level] = material;
        m_materialValue[p][level] = value;
        const int textureType = r->textureSlot;
        for (int i = 0; i < r->poolSize; ++i) {
            // With flag 1, instance i uses copy i; the min keeps the index inside the array.
            // Without the flag all instances share model 0.
            CPliModel& model = a.models[(r->flags & 1) ? std::min(i, a.count - 1) : 0];
            // Flag 2 selects the base mode and flag 4 is carried over as it is: flags of 0 give
            // 18, and flags of 6 give 19 | 4 = 23.
            const uint32_t mode = ((r->flags & 2) ? 19u : 18u) | (r->flags & 4u);
            CPliInstance* inst = model.NewInstance(0, mode, nullptr);
            if (!inst) break;
            // Recorded before it is offered to the pool, so FreeModels deletes the instance even
            // when the pool refuses it.
            m_instances.push_back(inst);
            if (p == 10) inst->SetMaterialColour(0, 0xFFFFFFFFu);
            if (material >= 0) inst->SetMaterialValue(material, value);
            if (!m_pools.AddInstance(p, level, inst)) break;
            inst->BindShapes(Uniform(textureType == 0 ? 0 : textureType));
            if (i == 0) inst->ResetMaterials();
        }
        m_pools.SetRange(p, level, lower, upper);
    }
}

// Each type keeps two groups: the file's own shapes at 14 + type, and those merged with the common
// group at type. Types 0 and 1 prefer a custom file name if one is set. Types 5 and 6 round the
// number down to a ten, so 57 loads tnr0050.FSH. Types 2 to 4 have fixed file names, and the
// number is just recorded.
void CCharacterSet::LoadUniform(int type, int number) {
    // The limit of 12 keeps 14 + type at 26 or below, clear of the common group in slot 28.
    if (type < 0 || type > 12) return;
    char file[32];
    if ((type == 0 || type == 1) && !m_custom[type].empty())
        std::snprintf(file, sizeof file, "%s", m_custom[type].c_str());
    else if (type == 0 || type == 1)
        std::snprintf(file, sizeof file, "uni%04d.FSH", number);
    else if (type == 2)
        std::snprintf(file, sizeof file, "referee.FSH");
    else if (type == 3 || type == 4)
        std::snprintf(file, sizeof file, "coach.FSH");
    else if (type == 5 || type == 6)
        std::snprintf(file, sizeof file, "tnr%04d.FSH", number / 10 * 10);
    else
        std::snprintf(file, sizeof file, "crdtor%02d.FSH", number);
    if (m_groups[type]) gTexPageManager.FreeGroup(m_groups[type]);
    if (m_groups[14 + type]) gTexPageManager.FreeGroup(m_groups[14 + type]);
    m_groups[type] = m_groups[14 + type] = nullptr;
    char name[16];
    std::snprintf(name, sizeof name, "Uniform %04d", type);
    CTexGroup* raw = gTexPageManager.NewGroup(name, 69);
    // A missing file is reported but does not stop the load: both groups are still made, and the
    // merged one then has the common shapes.
    if (!raw->LoadShapes(file, 0, 0)) std::fprintf(stderr, "CCharacterSet: uniform file %s is missing or refused\n", file);
    raw->BuildPages();
    CTexGroup* merged = gTexPageManager.NewGroup(name, 69);
    merged->BuildPages();
    // Group 28 has to be built before a uniform is loaded. If it is absent the merged group holds
    // the uniform's own shapes alone, and it is not merged again later.
    if (m_groups[28]) merged->Merge(m_groups[28]);
    merged->Merge(raw);
    m_groups[14 + type] = raw;
    m_groups[type] = merged;
    m_uniformNumber[type] = number;
}

// Caches pointers into the two teams' merged groups, so it must run after LoadUniform for types 0
// and 1, and again if either is reloaded. A team without a group gets a null jersey and keeps its
// old digit and letter entries.
void CCharacterSet::FindDecalShapes() {
    for (int team = 0; team < 2; ++team) {
        CTexGroup* g = m_groups[team];
        m_jersey[team] = g ? g->LocateShape("JRSY") : nullptr;
        if (!g) continue;
        static const char* const stems[3] = {"NUM", "ARM", "HED"};
        for (int k = 0; k < 3; ++k)
            for (int d = 0; d < 10; ++d) {
                // Stem and digit make the four-letter shape name: k = 1 with d = 7 looks up
                // "ARM7".
                const char n[5] = {stems[k][0], stems[k][1], stems[k][2], char('0' + d), 0};
                m_digits[team][k][d] = g->FindShape(n);
            }
        for (int l = 0; l < 26; ++l) {
            char n[5] = {'P', 'N', 'M', char('A' + l), 0};
            m_letters[team][l] = g->LocateShape(n);
        }
    }
    // Canvases 0-19 in team 0's group, 20-39 in team 1's: each team's name
    // plates are drawn with its own group current.
    for (int i = 0; i < 40; ++i) {
        // Canvas numbers run on across the teams: i = 27 is "CT27", looked up in team 1's group.
        const char n[5] = {'C', 'T', char('0' + i / 10), char('0' + i % 10), 0};
        CTexGroup* g = m_groups[i < 20 ? 0 : 1];
        m_canvases[i] = g ? g->FindShape(n) : nullptr;
    }
}

namespace {

// The event's sender is the character's index. It is tested here first because Get writes an error
// for an index out of range, and a sender that is no character is simply ignored.
void on_facial_clip(int32_t sender, void*, int32_t clip, int32_t) {
    if (sender < 0 || sender >= gCharacterSet.CharacterCount()) return;
    if (CCharacter* c = gCharacterSet.Get(sender))
        if (c->m_face) c->m_face->PlayClip(clip);
}

void on_facial_pose(int32_t sender, void*, int32_t pose, int32_t length) {
    if (sender < 0 || sender >= gCharacterSet.CharacterCount()) return;
    if (CCharacter* c = gCharacterSet.Get(sender))
        if (c->m_face) c->m_face->PlayPose(pose, length);
}

// Shared by both face listeners. Shutdown removes them by this same key and the event numbers 3
// and 4.
constexpr int32_t kFaceKey = 1003;

} // namespace

// Any kind other than the two crowd kinds gets pack 0, the players'. The result is null until that
// pack's Init has succeeded.
CFacePack* CCharacterSet::FacePack(uint32_t kind) {
    const int i = kind == KIND_MALECROWD ? 1 : kind == KIND_FEMALECROWD ? 2 : 0;
    return m_facePackReady[i] ? &m_facePacks[i] : nullptr;
}

// Lends a random free face, or null when none is left. The taker must hand it back through
// ReturnCrowdFace, but the set still owns it.
CFace* CCharacterSet::TakeCrowdFace(bool male) {
    CFace** list = male ? m_freeMale : m_freeFemale;
    int& count = male ? m_freeMaleCount : m_freeFemaleCount;
    if (count <= 0) return nullptr;
    // The remainder guards against a random value that rounds up to the full count, which would
    // index one past the last face.
    const int i = int(ARENA_RandomUnit() * float(count)) % count;
    CFace* face = list[i];
    // The last face fills the gap, keeping the list dense: taking entry 3 of 12 moves entry 11 to
    // place 3 and leaves 11.
    list[i] = list[--count];
    list[count] = nullptr;
    return face;
}

// The null test is needed because m_crowdFaces holds nulls where no face was made, and a null
// would be found there.
bool CCharacterSet::IsCrowdFace(const CFace* face) const {
    return face && std::find(std::begin(m_crowdFaces), std::end(m_crowdFaces), face) != std::end(m_crowdFaces);
}

// The face's pack tells which list it belongs to. Faces the set does not own, and faces already in
// the list, are ignored, so a double return cannot lend one face to two characters.
void CCharacterSet::ReturnCrowdFace(CFace* face) {
    if (!IsCrowdFace(face)) return;
    const bool male = face->Pack() == &m_facePacks[1];
    CFace** list = male ? m_freeMale : m_freeFemale;
    int& count = male ? m_freeMaleCount : m_freeFemaleCount;
    const int room = male ? 20 : 12;
    if (std::find(list, list + count, face) != list + count || count >= room) return;
    list[count++] = face;
}

// The free lists hold the same pointers as m_crowdFaces, so they are cleared with it. Characters
// must have given their faces back first, or they would keep pointers to deleted ones.
void CCharacterSet::FreeCrowdFaces() {
    for (CFace*& f : m_crowdFaces) {
        delete f;
        f = nullptr;
    }
    std::fill(std::begin(m_freeMale), std::end(m_freeMale), nullptr);
    std::fill(std::begin(m_freeFemale), std::end(m_freeFemale), nullptr);
    m_freeMaleCount = m_freeFemaleCount = 0;
}

void CCharacterSet::InitCrowd() {
    // The crowd's six uniform types: three men's pairs and two women's. The
    // arena's own generator: a crowd never changes the match's numbers.
    auto r = [] { return int(ARENA_RandomUnit() * 65536.0f); };
    const int a = r() % 3, b = r() % 3 + 20, c = r() % 3 + 30;
    // With a = 2, b = 21 and c = 30, types 7 to 12 load numbers 2, 0, 12, 10, 21 and 30. Taking
    // the neighbour modulo 3 makes the first two differ.
    const int numbers[6] = {a, (a + 1) % 3, a + 10, (a + 1) % 3 + 10, b, c};
    GAMEFILE_OpenArchiveByName("crowd.viv");
    for (int t = 0; t < 6; ++t) LoadUniform(7 + t, numbers[t]);
    GAMEFILE_OpenArchiveByName(nullptr);
    for (const CharPartRow* table : {CHAR_MaleCrowdParts(), CHAR_FemaleCrowdParts(), CHAR_CrowdItemParts()}) {
        LoadPartTable("crowd.viv", table, false);
        MakePartInstances(table);
    }
    // Their faces: packs sharing the players' animation, then 12 men's
    // faces (7012-7031) and 6 women's (7000-7011) from a random start.
    FreeCrowdFaces();
    GAMEFILE_OpenArchiveByName("faces01.viv");
    const CFacePack* shared = m_facePackReady[0] ? &m_facePacks[0] : nullptr;
    m_facePackReady[1] = m_facePacks[1].Init(m_skeleton, 0, 1, shared);
    m_facePackReady[2] = m_facePacks[2].Init(m_skeleton, 0, 2, shared);
    // One start serves both groups, and each wraps within its own ids. With s = 30 the men get
    // 7022-7031, 7012 and 7013, and the women 7006-7011. No id repeats, as 12 is under 20 and 6
    // under 12.
    const int s = r();
    for (int i = 0; i < 12; ++i)
        if (m_facePackReady[1]) m_crowdFaces[i] = new CFace(&m_facePacks[1], 7012 + (s + i) % 20, nullptr, CommonGroup(), -1);
    for (int i = 0; i < 6; ++i)
        if (m_facePackReady[2])
            m_crowdFaces[12 + i] = new CFace(&m_facePacks[2], 7000 + (s + i) % 12, nullptr, CommonGroup(), -1);
    // Puts each new face on the free list of its pack; entries left null are passed over.
    for (CFace* f : m_crowdFaces) ReturnCrowdFace(f);
    GAMEFILE_OpenArchiveByName(nullptr);
}

// Needs PreInit first, for the skeleton, the part models and m_count. A negative home or away
// number leaves that team's uniforms unloaded. Missing files are reported and the setup goes on
// without them.
void CCharacterSet::Init(int count, int home, int away, int frontEnd, bool crowd) {
    if (!frontEnd) CHAR_InitSpray();
    CHAR_InitAnimEvents();
    EVSetListener(kFaceKey, 3, on_facial_clip);
    EVSetListener(kFaceKey, 4, on_facial_pose);
    // The player faces' pack; the crowd's share its animation.
    GAMEFILE_OpenArchiveByName("faces01.viv");
    // Pack 0 comes before the crowd's packs, which are given it as the source of their animation
    // if it is ready.
    m_facePackReady[0] = m_facePacks[0].Init(m_skeleton, 0, 0, nullptr);
    GAMEFILE_OpenArchiveByName(nullptr);
    // A mismatch is only reported: the number made in PreInit stands and is what later loops use.
    if (count != m_count) std::fprintf(stderr, "CCharacterSet::Init - %d characters asked, %d made\n", count, m_count);
    m_pools.Create(CHAR_PARTS, m_total + 367);
    GAMEFILE_OpenArchiveByName("uniforms.viv");
    if (m_groups[28]) gTexPageManager.FreeGroup(m_groups[28]);
    // Built ahead of the LoadUniform calls below, each of which merges it into its own group.
    m_groups[28] = gTexPageManager.NewGroup("Common Uniform", 69);
    for (const char* f : {"plyrcomn.fsh", "props.fsh", "cup.fsh"})
        if (!m_groups[28]->LoadShapes(f, 0, 0)) std::fprintf(stderr, "CCharacterSet: %s is missing or refused\n", f);
    m_groups[28]->BuildPages();
    if (home >= 0) LoadUniform(0, home), LoadUniform(5, home), LoadUniform(3, 9998);
    if (away >= 0) LoadUniform(1, away), LoadUniform(6, away), LoadUniform(4, 9997);
    LoadUniform(2, 9999);
    // The environment map, handed to the renderer: the helmets' second,
    // additive pass shows it.
    if (m_envGroup) gTexPageManager.FreeGroup(m_envGroup);
    m_envGroup = gTexPageManager.NewGroup("EnvMap", 69);
    if (!m_envGroup->LoadShapes("envmap.FSH", 0, 0))
        std::fprintf(stderr, "CCharacterSet: environment map envmap.fsh is missing or refused\n");
    m_envGroup->BuildPages();
    gRenderer.SetEnvironmentPage(m_envGroup->GetPage(0));
    GAMEFILE_OpenArchiveByName(nullptr);
    if (crowd) InitCrowd();
    FindDecalShapes();
    // The decal pools: 20 instances per team and slot, each on its own copy
    // of the model: a decal's digits and name plate are set on the model's
    // prepared vertices, which every instance of one model shares.
    GAMEFILE_OpenArchiveByName("players.viv");
    {
        const ArchiveImage image;
        for (int slot = 0; slot < CHAR_DECALPOOLS; ++slot)
            for (int team = 0; team < 2; ++team) {
                DecalPool& p = m_decals[team][slot];
                p.count = 0;
                for (int i = 0; i < CHAR_DECALPOOLSIZE; ++i) {
                    CPliModel* model = new CPliModel;
                    if (!load_model(*model, image, CHAR_DecalFile(slot))) {
                        std::fprintf(stderr, "CCharacterSet: decal file %s is missing or refused\n",
                                     CHAR_DecalFile(slot));
                        delete model;
                        break;
                    }
                    if (m_skeleton && m_skeleton->File()) m_skeleton->BindModel(model);
                    m_decalModels.push_back(model);
                    p.instances[i] = model->NewInstance(0, 18, nullptr);
                    // The pair carries its index i along with the instance. For name decals that
                    // index also picks the canvas, so it must stay with the instance while it is
                    // lent out.
                    p.pairs[i] = DecalPair{p.instances[i], i};
                    p.instances[i]->BindShapes(m_groups[team]);
                    // The stack is filled from 0 up, so the first PopDecal of a full pool returns
                    // the highest index.
                    p.stack[p.count++] = &p.pairs[i];
                }
                // Leaves the team loop alone: if team 0's file fails, team 1 is not tried for this
                // slot, and the next slot goes on.
                if (p.count < CHAR_DECALPOOLSIZE) break;
            }
    }
    GAMEFILE_OpenArchiveByName(nullptr);
    // The name plates: name decal i of a team shows that team's canvas i.
    for (int team = 0; team < 2; ++team)
        for (int i = 0; i < CHAR_DECALPOOLSIZE; ++i) {
            // Slot 8 holds the name decals. Team 1's decal 3 shows canvas 1 * 20 + 3 = 23. This
            // has to follow both FindDecalShapes, which finds the canvases, and the loop that
            // makes the instances.
            CPliInstance* inst = m_decals[team][8].instances[i];
            const TexShapeEntry* canvas = m_canvases[team * 20 + i];
            if (!inst || !canvas) continue;
            const int m = inst->Model()->FindMaterial("HND1");
            if (m >= 0) inst->SetMaterialShape(m, canvas);
        }
    MakePartInstances(CHAR_PartModels());
    // The hand-pose morphs, from the finest model of each posable hand.
    for (int row = 0; row < 12; ++row) {
        // Rows 0-5 belong to part 29 and rows 6-11 to part 30. A hand without a model or without
        // morphs leaves -1.
        const int part = row < 6 ? 29 : 30;
        CPliModel* m = Model(part, 0);
        m_handMorph[row] = m && m->Header().morphCount > 0 ? m->FindMorphTarget(CHAR_HandMorphName(row)) : -1;
    }
    for (int i = 0; i < m_count; ++i) m_chars[i].Bind(this, i);
    BindBones();
}

// The name table has three runs, joints, then bones, then channels, and each is looked up by its
// own search. Without a skeleton file every entry becomes -1.
void CCharacterSet::BindBones() {
    const PliSkeletonFile* f = m_skeleton ? m_skeleton->File() : nullptr;
    for (int i = 0; i < CHAR_BONETABLE; ++i) {
        const char* n = CHAR_BoneTableName(i);
        if (!f)
            m_bones[i] = -1;
        else if (i < BT_FIRSTBONE)
            m_bones[i] = PLI_FindJoint(f, n);
        else if (i < BT_FIRSTCHANNEL)
            m_bones[i] = PLI_FindBone(f, n);
        else
            m_bones[i] = PLI_FindChannel(f, n);
    }
    m_colours[0] = 0;
    m_colours[1] = m_colours[2] = m_colours[3] = 0xFFFFFF;
}

// Instances go before the models they were made from. Decal instances are not in m_instances, so
// they are deleted from their own pools. Clearing m_total lets the next PreInit count afresh.
void CCharacterSet::FreeModels() {
    for (CPliInstance* i : m_instances) delete i;
    m_instances.clear();
    for (int t = 0; t < 2; ++t)
        for (DecalPool& p : m_decals[t]) {
            for (CPliInstance*& i : p.instances) {
                delete i;
                i = nullptr;
            }
            p.count = 0;
        }
    for (CPliModel* m : m_decalModels) delete m;
    m_decalModels.clear();
    for (auto& part : m_models)
        for (ModelArray& a : part) {
            delete[] a.models;
            a = ModelArray{};
        }
    m_total = 0;
}

// Made on first request and kept: a second call with the same index returns the same instance. The
// set owns it and deletes it in Shutdown, so callers must not. Without a loaded skeleton file the
// result is null.
CPliSkeletonInstance* CCharacterSet::MakeSkeleton(int i) {
    if (i < 0 || i >= m_count || !m_skeleton || !m_skeleton->File()) return nullptr;
    m_skeletons.resize(size_t(m_count), nullptr);
    if (!m_skeletons[size_t(i)]) m_skeletons[size_t(i)] = new CPliSkeletonInstance(m_skeleton, PLISK_SCALES, 0);
    return m_skeletons[size_t(i)];
}

// Frees the faces and packs while the rest of the set stays loaded. FacePack returns null from
// here until the packs are set up again.
void CCharacterSet::FreeFaces() {
    // The faces before the packs they were made from.
    for (int i = 0; i < m_count; ++i)
        if (m_chars) m_chars[i].SetFaceById(-1); // no id: the face given back, none made
    FreeCrowdFaces();
    for (int i = 0; i < 3; ++i) m_facePacks[i].Free(), m_facePackReady[i] = false;
}

// Also run by PreInit and the destructor, so it has to work on a set that was never filled and on
// one already shut down.
void CCharacterSet::Shutdown() {
    CHAR_ShutdownSpray();
    CHAR_ShutdownAnimEvents();
    EVRemoveListener(kFaceKey, 3);
    EVRemoveListener(kFaceKey, 4);
    // The characters give their crowd faces back; the set frees them.
    delete[] m_chars;
    FreeCrowdFaces();
    // Before the skeleton, with their animation states given back while
    // the pool that holds them is still there.
    const AnimPool& pool = ANPool();
    for (CPliSkeletonInstance*& s : m_skeletons) {
        // If the animation pool is already gone, the chain is left alone, as its states went with
        // the pool. Otherwise states are freed from the head until the chain is empty, stopping at
        // a pointer outside the pool.
        if (s && pool.states)
            while (AnimState* a = s->Chain()) {
                if (a < pool.states || a >= pool.states + pool.capacity) break;
                ANFreeState(&s->Chain(), a);
            }
        delete s;
        s = nullptr;
    }
    m_skeletons.clear();
    m_chars = nullptr;
    m_count = 0;
    m_pools.Free();
    FreeModels();
    for (CTexGroup*& g : m_groups) {
        if (g) gTexPageManager.FreeGroup(g);
        g = nullptr;
    }
    if (m_envGroup) {
        // The renderer drops the page before the group that owns it is freed, so it is not left
        // drawing from a dead page.
        gRenderer.SetEnvironmentPage(nullptr);
        gTexPageManager.FreeGroup(m_envGroup);
        m_envGroup = nullptr;
    }
    for (int i = 0; i < 3; ++i) m_facePacks[i].Free(), m_facePackReady[i] = false;
    // The skeleton goes after the skeleton instances, models and face packs, all of which were set
    // up with it.
    delete m_skeleton;
    m_skeleton = nullptr;
    // These pointers led into the texture groups freed above.
    for (auto& t : m_digits)
        for (auto& k : t)
            for (auto& d : k) d = nullptr;
    for (auto& t : m_letters)
        for (auto& l : t) l = nullptr;
    for (auto& c : m_canvases) c = nullptr;
    m_teamCounter[0] = m_teamCounter[1] = 0;
    m_drawCount[0] = m_drawCount[1] = m_drawCount[2] = 0;
}

// The set keeps ownership of the character returned. Just the first eight bad indices are
// reported, counted over all calls, so a caller asking every frame does not flood the output.
CCharacter* CCharacterSet::Get(int i) const {
    if (i < 0 || i >= m_count) {
        static int reported = 0;
        if (reported++ < 8) std::fprintf(stderr, "CCharacterSet::Get - character %d outside 0-%d\n", i, m_count - 1);
        return nullptr;
    }
    return &m_chars[i];
}

// The fixed table size, not the number made by PreInit; range checks on characters use
// CharacterCount instead.
int CCharacterSet::Count() const {
    return CHARSET_COUNT;
}

CController* CCharacterSet::Controller(int i) const {
    // Records 44-46 of the on-ice ones are the nets' and the puck's nodes.
    if (CTrajectory* node = ARENA_ObjectNode(i)) return node->m_pController;
    CAIPlayer* f = CHARSET_GetFigure(i);
    return f ? f->trajectory.m_pController : nullptr;
}

void CCharacterSet::Update() {
    CHAR_UpdateLighting();
}

// Entry 4057 is team 0's custom uniform file and 4058 team 1's. The name is just stored here and
// takes effect at the next LoadUniform of that type. Null or an empty string brings back the
// numbered file.
void CCharacterSet::SetNameEntry(int entry, const char* name) {
    if (entry == 4057 || entry == 4058) m_custom[entry - 4057] = name ? name : "";
}

// The pointer belongs to the stored string and holds until that entry is set again.
const char* CCharacterSet::NameEntry(int entry) const {
    if (entry != 4057 && entry != 4058) return nullptr;
    const std::string& n = m_custom[entry - 4057];
    return n.empty() ? nullptr : n.c_str();
}

void CCharacterSet::SetBigHeads(bool on) {
    m_bigHeads = on;
    for (int i = 0; i < m_count; ++i) m_chars[i].ApplyBodyScale(-1.0f, -1.0f);
}

// Returns null when the pool is empty, which is also the case for a slot whose file did not load.
DecalPair* CCharacterSet::PopDecal(int team, int slot) {
    if (team < 0 || team > 1 || slot < 0 || slot >= 14) return nullptr;
    DecalPool& p = m_decals[team][slot];
    return p.count > 0 ? p.stack[--p.count] : nullptr;
}

// Nothing here checks where the pair came from or whether it is already on the stack: the caller
// must return each one once, to the team and slot it was popped from.
void CCharacterSet::PushDecal(int team, int slot, DecalPair* pair) {
    if (!pair || team < 0 || team > 1 || slot < 0 || slot >= 14) return;
    DecalPool& p = m_decals[team][slot];
    if (p.count < CHAR_DECALPOOLSIZE) p.stack[p.count++] = pair;
}

int CCharacterSet::DecalsLeft(int team, int slot) const {
    if (team < 0 || team > 1 || slot < 0 || slot >= 14) return 0;
    return m_decals[team][slot].count;
}

CPliModel* CCharacterSet::Model(int part, int slot, int copy) const {
    if (part < 0 || part >= CHAR_PARTS || slot < 0 || slot >= CHAR_LEVELS) return nullptr;
    const ModelArray& a = m_models[part][slot];
    // An empty slot has a count of 0, so this one test also covers a null models pointer.
    return copy >= 0 && copy < a.count ? &a.models[copy] : nullptr;
}

int CCharacterSet::ModelCount(int part, int slot) const {
    if (part < 0 || part >= CHAR_PARTS || slot < 0 || slot >= CHAR_LEVELS) return 0;
    return m_models[part][slot].count;
}

int CCharacterSet::MaterialIndex(int part, int level) const {
    if (part < 0 || part >= CHAR_PARTS || level < 0 || level >= CHAR_LEVELS) return -1;
    return m_material[part][level];
}

uint32_t CCharacterSet::MaterialValue(int part, int level) const {
    if (part < 0 || part >= CHAR_PARTS || level < 0 || level >= CHAR_LEVELS) return 0;
    return m_materialValue[part][level];
}

const TexShapeEntry* CCharacterSet::Digit(int team, int kind, int digit) const {
    if (team < 0 || team > 1 || kind < 0 || kind > 2 || digit < 0 || digit > 9) return nullptr;
    return m_digits[team][kind][digit];
}

// Takes the character itself, capitals only: 'C' gives entry 2, while lower case, digits and
// spaces give null.
SHAPE* CCharacterSet::Letter(int team, int letter) const {
    if (team < 0 || team > 1 || letter < 'A' || letter > 'Z') return nullptr;
    return m_letters[team][letter - 'A'];
}

CTexPage* CCharacterSet::Canvas(int i) const {
    if (i < 0 || i >= 40 || !m_canvases[i] || !m_groups[i < 20 ? 0 : 1]) return nullptr;
    return m_groups[i < 20 ? 0 : 1]->GetPage(m_canvases[i]->page);
}

// Scales the entry's top to rows of a page 256 high. Row 64 has its centre at 64.5 / 256, which
// scales back to 64.5 and floors to 64.
int CCharacterSet::CanvasY(int i) const {
    if (i < 0 || i >= 40 || !m_canvases[i]) return 0;
    // The entry's top is the texel centre of its first row.
    return int(std::floor(m_canvases[i]->top * 256.0f));
}

// ---- What the match asks of the character set ----------------------------------

int CHARSET_CharacterCount() {
    return gCharacterSet.CharacterCount();
}

CPliSkeletonInstance* CHARSET_MakeSkeleton(int n) {
    return gCharacterSet.MakeSkeleton(n);
}

bool CHARSET_InitCharacter(int n, const RosterEntry& entry, CAIPlayer* figure, CPliSkeletonInstance* skeleton) {
    CCharacter* c = gCharacterSet.Get(n);
    if (!c) return false;
    c->InitFromRoster(entry, figure, skeleton);
    return true;
}

// Acts on skaters and goalies that already have a skeleton; the low four bits of m_kind hold the
// kind. A negative id becomes 0, because SetFaceById takes -1 as a request to remove the face.
void CHARSET_SetPlayerFace(int n, int faceId) {
    if (n < 0 || n >= 40 || n >= gCharacterSet.CharacterCount()) return;
    CCharacter* c = gCharacterSet.Get(n);
    const uint32_t kind = c ? c->m_kind & 0xF : 0xF;
    if (!c || !c->GetSkeleton() || (kind != KIND_SKATER && kind != KIND_GOALIE)) return;
    c->SetFaceById(faceId < 0 ? 0 : faceId);
}

void CHARSET_FreeFaces() {
    gCharacterSet.FreeFaces();
}

void CHARSET_FreeStagingBlocks() {
    gCharacterSet.FreeStagingBlocks();
}

void CHARSET_SetBodyWidth(int n, float width) {
    if (n < 0 || n >= gCharacterSet.CharacterCount()) return;
    if (CCharacter* c = gCharacterSet.Get(n)) c->SetWidthScale(width);
}

// When the result is false, width and height are left untouched, so the caller must test it before
// using them.
bool CHARSET_GetBodySize(int n, float* width, float* height) {
    if (n < 0 || n >= gCharacterSet.CharacterCount()) return false;
    const CCharacter* c = gCharacterSet.Get(n);
    if (!c) return false;
    *width = c->m_width;
    *height = c->m_height;
    return true;
}
