/*
 * Turns a roster entry or a kind word into the part ids, decals, face, bone scales and state bits
 * that the frame code draws from. InitFromRoster runs the whole build: it stores the entry, fills
 * the part ids, takes decals from the set's pools, loads a face and settles the display mode. Part
 * ids say what is wanted, while the nodes that hold real models are taken later by the drawing
 * pass and given back here. The kind word and m_state carry choices from one step to the next, so
 * changing either usually means running the dependent step again.
 */
#include "arena/chars/character.h"

#include "arena/chars/charset.h"
#include "arena/chars/face.h"
#include "arena/services.h"
#include "engine/plissen/plimodel.h"
#include "engine/skeleton/cpliskeleton.h"
#include "engine/texpage/texpage.h"
#include "shell/gamefile/gamefile.h"
#include "shell/settings/settings.h"
#include "sys/math/math.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Each kind's part ids in the order slots 0, 1, 21, 22, 2..9, 11, 12, 13,
// 15, 16, 14, 17, 18, then the head state and the stick bit.
constexpr int kRowSlots[20] = {0, 1, 21, 22, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 15, 16, 14, 17, 18};
// One row per kind, with kinds above 5 sharing the last. Columns are positions in kRowSlots, not
// slot numbers: column 14 lands in slot 13 and column 17 in slot 14. The table is writable because
// RebuildModelSlots patches the skater and goalie rows in place, and it rewrites the same cells on
// each use so that one person's choices don't reach the next.
int8_t g_rows[6][22] = {
    // skater
    {0, 1, 70, 71, 27, 28, 3, 4, 29, 30, 5, 6, -1, 7, -1, 8, 9, 32, 33, 34, 1, 1},
    // goalie
    {11, 12, -1, -1, 27, 28, 15, 14, 29, 30, 17, 18, 20, 22, -1, 24, 25, 35, 37, 38, 1, 1},
    // referee
    {39, 41, 72, 73, 112, 113, -1, -1, 114, 115, 40, 40, -1, -1, -1, 8, 43, -1, -1, -1, 1, 0},
    // coach
    {75, 84, 87, -1, 112, 113, -1, -1, 114, 115, 45, 45, -1, -1, -1, -1, -1, -1, -1, -1, 0, 0},
    // trainer
    {49, 51, -1, -1, 112, 113, -1, -1, 114, 115, 50, 50, -1, -1, -1, 8, 53, -1, -1, -1, 0, 0},
    // body-only figure
    {0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 0},
};

// Drops the low eight bits, so the small masks and remainders taken from the result rest on higher
// bits of the random word.
int rand_bits() {
    return int(MATH_rand() >> 8);
}

} // namespace

// One- and two-digit numbers use different pools for the same place. 27 gives pools 1, 3, 5, 7
// with digits 2 and 7; 7 gives pools 0, 2, 4, 6 with digit 7 and no second digit.
DecalPlan CHAR_PlanDecals(int number, uint32_t kindWord) {
    DecalPlan p{};
    const bool two = number / 10 != 0;
    p.pool[0] = two ? 1 : 0;
    p.pool[1] = two ? 3 : 2;
    p.pool[2] = two ? 5 : 4;
    p.pool[3] = two ? 7 : 6;
    p.pool[4] = 8;
    // The captain's bit wins when both bits are set.
    p.pool[5] = (kindWord & KINDW_CAPTAIN) ? 9 : (kindWord & KINDW_ASSISTANT) ? 10 : -1;
    if (two) {
        // The remainder drops hundreds: 123 shows 2 and 3.
        p.digit1 = (number / 10) % 10;
        p.digit2 = number % 10;
    } else {
        p.digit1 = number % 10;
        p.digit2 = -1;
    }
    if (p.digit1 < 0) p.digit1 = -p.digit1;
    if (p.digit2 < -1) p.digit2 = -p.digit2;
    return p;
}

// Letters sit 16 pixels apart, centred on x 128 of a 256-wide page. Five letters start at 88 and
// the last ends at 168; sixteen start at 0, so a real position is never negative and -1 can mark a
// gap. A gap still takes its 16 pixels, and entries of xs past the returned count are not written.
int CHAR_NamePlateLayout(const char* name, int xs[16]) {
    int n = 0;
    for (const char* c = name; *c && n < 16; ++c) ++n;
    for (int i = 0; i < n; ++i) {
        const char ch = name[i];
        xs[i] = ch >= 'A' && ch <= 'Z' ? 16 * i - 8 * n + 128 : -1;
    }
    return n;
}

CCharacter::CCharacter() {
    std::fill(std::begin(m_part), std::end(m_part), -1);
    std::fill(std::begin(m_decalPool), std::end(m_decalPool), -1);
    m_state = 3u << 2; // not yet placed
}

// A borrowed face goes back through m_set, so the set must still be alive here.
CCharacter::~CCharacter() {
    ReplaceFace(nullptr, false);
}

void CCharacter::Bind(CCharacterSet* set, int index) {
    m_set = set;
    m_index = index;
    m_width = 1.0f;
    std::fill(std::begin(m_decalPool), std::end(m_decalPool), -1);
    for (int& h : m_hand) h = -1;
    // Odd indices get a visor and even ones lose it, until InitFromRoster overwrites the whole
    // kind word.
    m_kind = (m_kind & ~KINDW_VISOR) | ((index & 1) ? KINDW_VISOR : 0u);
    m_state = 0;
}

void CCharacter::InitFromRoster(const RosterEntry& e, CAIPlayer* figure, CPliSkeletonInstance* skeleton) {
    m_skeleton = skeleton;
    m_width = e.widthScale;
    m_height = e.height;
    ApplyBodyScale(-1.0f, -1.0f);
    m_figure = figure;
    m_kind = e.kindWord;
    m_number = e.number;
    m_team = int((e.kindWord >> 4) & 0xF);
    m_shade = e.shade;
    for (int i = 0; i < CHAR_DECALS; ++i) m_decal[i] = nullptr, m_decalPool[i] = -1;
    // Copies 20 bytes whatever the name's length; the next line guarantees the terminator that the
    // loops below rely on.
    std::memcpy(m_name, e.name, sizeof m_name);
    m_name[19] = 0;
    CHAR_FoldName(m_name, gGameSettings.language);
    // The plate layout places just 'A' to 'Z', so a letter left in lower case would become a gap.
    for (char* c = m_name; *c; ++c)
        if (*c >= 'a' && *c <= 'z') *c = char(*c - 'a' + 'A');
    if ((m_team == 0 || m_team == 1) && m_set) m_teamIndex = m_set->m_teamCounter[m_team]++;
    // Needed although SetDisplayMode rebuilds too: mode 3, chosen below unless the set's Mode() is
    // 1, leaves the slots alone. The parts are therefore filled under the mode held on entry,
    // which is 0 after Bind.
    RebuildModelSlots();
    const uint32_t kind = m_kind & 0xF;
    if (kind == KIND_SKATER || kind == KIND_GOALIE) ApplyDecals();
    SetFaceById(e.faceId);
    SetDisplayMode(m_set && m_set->Mode() == 1 ? 2 : 3);
    for (int& h : m_hand) h = -1;
}

// An owned face is deleted and a borrowed one returned to the set. This happens before the new
// pointer is stored, so face must not be the one already held.
void CCharacter::ReplaceFace(CFace* face, bool owned) {
    if (m_face && m_ownsFace) delete m_face;
    else if (m_face && m_set) m_set->ReturnCrowdFace(m_face);
    m_face = face;
    m_ownsFace = face && owned;
}

// The old face goes first, so a negative id or a kind without a face pack leaves the character
// with none. The skeleton and kind must be set before the call.
void CCharacter::SetFaceById(int id) {
    ReplaceFace(nullptr, false);
    CFacePack* pack = m_set ? m_set->FacePack(m_kind & 0xF) : nullptr;
    if (id < 0 || !pack) return;
    // The early return comes before this call, so the archive is named just around the constructor
    // and the nullptr call below always follows.
    GAMEFILE_OpenArchiveByName("faces01.viv");
    ReplaceFace(new CFace(pack, id, m_skeleton, m_set->CommonGroup(), -1), true);
    GAMEFILE_OpenArchiveByName(nullptr);
}

// The code goes in as the constructor's last argument, where SetFaceById passes -1; that is why -1
// can stand for no face here.
void CCharacter::SetCreatedFace(int code) {
    ReplaceFace(nullptr, false);
    CFacePack* pack = m_set ? m_set->FacePack(m_kind & 0xF) : nullptr;
    if (code == -1 || !pack) return;
    GAMEFILE_OpenArchiveByName("faces01.viv");
    ReplaceFace(new CFace(pack, 9998, m_skeleton, m_set->CommonGroup(), code), true);
    GAMEFILE_OpenArchiveByName(nullptr);
}

void CCharacter::SetFaceFromFile(const char* name) {
    ReplaceFace(nullptr, false);
    CFacePack* pack = m_set ? m_set->FacePack(m_kind & 0xF) : nullptr;
    if (!name || !pack) return;
    GAMEFILE_OpenArchiveByName("faces01.viv");
    ReplaceFace(new CFace(pack, name, m_skeleton, m_set->CommonGroup()), true);
    GAMEFILE_OpenArchiveByName(nullptr);
}

// With freeOld false the old pointer is simply overwritten, so the caller must already have dealt
// with that face or kept it.
void CCharacter::AttachFace(CFace* face, bool freeOld, bool owned) {
    if (freeOld) {
        ReplaceFace(face, owned);
    } else {
        m_face = face;
        m_ownsFace = face && owned;
    }
    if (m_face) m_face->SetSkeleton(m_skeleton);
}

// The old face is returned unfreed and becomes the caller's concern. For a crowd kind the rebuild
// inside SetDisplayMode then picks its own team and face, handing the one passed in to the set.
CFace* CCharacter::SetKindAndFace(uint32_t kind, int team, CFace* face) {
    CFace* old = m_face;
    // Replaces the low byte and keeps the option bits above it: kind 1 with team 3 gives 0x31.
    m_kind = (m_kind & ~0xFFu) | (kind & 0xF) | (uint32_t(team & 0xF) << 4);
    m_team = team;
    AttachFace(face, false, false);
    SetDisplayMode(2);
    return old;
}

void CCharacter::SetFigureHeight(float h) {
    if (m_figure) m_figure->trajectory.m_matrix.m[13] = h;
}

void CCharacter::SetDisplayMode(int mode) {
    m_lastDrawn = 1e6f;
    // Must read the old mode before the next line overwrites it.
    if (GetDisplayMode() == 1 && (mode & 3) != 1) m_needsPose = 1;
    m_state = (m_state & ~CST_MODEMASK) | (uint32_t(mode & 3) << 2);
    RebuildModelSlots();
}

// The part ids stay, so select_parts can take fresh nodes for them later. Clearing each pointer
// makes a second call harmless.
void CCharacter::ReleaseNodes() {
    for (int s = 0; s < CHAR_SLOTS; ++s) {
        if (m_node[s] && m_set) m_set->Pools().GiveBack(m_node[s]);
        m_node[s] = nullptr;
    }
}

// Mode 1 gives the nodes back, mode 3 changes nothing, and modes 0 and 2 choose the part ids
// again. No node is taken here; select_parts does that once the detail level is known.
void CCharacter::RebuildModelSlots() {
    const int mode = GetDisplayMode();
    if (mode == 1) {
        ReleaseNodes();
        return;
    }
    if (mode == 3) return;
    const uint32_t kind = m_kind & 0xF;
    if (kind == KIND_MALECROWD || kind == KIND_FEMALECROWD) {
        // Crowd members: a random build from the crowd tables.
        for (int& p : m_part) p = -1;
        m_shade = 0;
        if (kind == KIND_MALECROWD) {
            m_team = 7 + (rand_bits() & 3);
            m_part[SLOT_BODY] = 75 + rand_bits() % 4;
            // One roll in four replaces the body with 79, leaving 75 to 78 about three chances in
            // sixteen each.
            if (rand_bits() % 4 == 0) m_part[SLOT_BODY] = 79;
            m_part[SLOT_LEGS] = 84, m_part[SLOT_LBLADE] = 87, m_part[SLOT_RBLADE] = 90;
            m_part[SLOT_LHAND] = 112, m_part[SLOT_RHAND] = 113, m_part[SLOT_LPOSE] = 114, m_part[SLOT_RPOSE] = 115;
            // Hair runs through 92 to 96 in turn on a counter shared by the set, so successive men
            // differ.
            const int k = m_set ? m_set->m_maleHair : 0;
            m_part[SLOT_HAIR] = m_part[SLOT_HELMET] = 92 + k;
            if (m_set) m_set->m_maleHair = (k + 1) % 5;
        } else {
            m_team = 11 + rand_bits() % 2;
            // Team 12 wears body 82 or 83, team 11 always 80.
            m_part[SLOT_BODY] = m_team == 12 ? 82 + rand_bits() % 2 : 80;
            m_part[SLOT_LEGS] = 85 + rand_bits() % 2;
            m_part[SLOT_LBLADE] = 88 + rand_bits() % 2;
            m_part[SLOT_RBLADE] = 91;
            const int k = m_set ? m_set->m_femaleHair : 0;
            m_part[SLOT_HAIR] = m_part[SLOT_HELMET] = 97 + k;
            if (m_set) m_set->m_femaleHair = (k + 1) % 4;
        }
        // Head state 0 makes draw_one draw the hair slot.
        m_state &= ~(CST_HEADMASK | CST_STICK | CST_LHELD | CST_RHELD);
        // The old face goes back (a crowd face to the set's free list) and
        // a random one of the crowd's is worn.
        if (m_set) {
            // Returning the old face first empties m_face, so AttachFace can store the new one
            // without freeing anything.
            ReplaceFace(nullptr, false);
            AttachFace(m_set->TakeCrowdFace(kind == KIND_MALECROWD), false, false);
        }
        return;
    }
    const int r = std::min<int>(int(kind), 5);
    int8_t* row = g_rows[r];
    // The kind-word choices go into the shared row before it is copied.
    if (kind == KIND_SKATER) {
        row[1] = (m_kind & KINDW_LEGSOUT) ? 2 : 1;
        row[14] = (m_kind & KINDW_VISOR) ? 10 : -1;
        // Holds until select_parts runs, which sets the stick, and a goalie's gloves, again from
        // the pose's mirror flag.
        row[17] = (m_kind & KINDW_LEFTHANDED) ? 31 : 32;
    } else if (kind == KIND_GOALIE) {
        const bool left = (m_kind & KINDW_LEFTHANDED) != 0;
        row[6] = left ? 13 : 15;
        row[7] = left ? 16 : 14;
        const bool style2 = (m_kind & KINDW_HELMET2) != 0;
        row[11] = style2 ? 19 : 18;
        row[12] = style2 ? 21 : 20;
        row[13] = style2 ? 23 : 22;
        row[14] = (m_kind & KINDW_NECKGUARD) ? 26 : -1;
        row[17] = left ? 36 : 35;
    }
    for (int i = 0; i < 20; ++i) m_part[kRowSlots[i]] = row[i];
    m_part[SLOT_CAP] = (kind == KIND_SKATER || kind == KIND_GOALIE) ? 74 : -1;
    // A rebuild takes held items out of the hands, so SetHeldItem must come after it.
    m_part[SLOT_LHELD] = m_part[SLOT_RHELD] = -1;
    m_state = (m_state & ~(CST_HEADMASK | CST_STICK | CST_LHELD | CST_RHELD)) | (uint32_t(row[20] & 3) << 22) |
              (row[21] ? CST_STICK : 0u);
}

// Can be run again: decals already held go back to their pools before new ones are taken. m_team
// must still be the team they were taken for, as it selects the pool they return to.
void CCharacter::ApplyDecals() {
    if (!m_set) return;
    for (int i = 0; i < CHAR_DECALS; ++i) {
        if (m_decal[i]) m_set->PushDecal(m_team, m_decalPool[i], m_decal[i]);
        m_decal[i] = nullptr;
        m_decalPool[i] = -1;
    }
    m_canvas = nullptr;
    m_canvasIndex = -1;
    const DecalPlan plan = CHAR_PlanDecals(m_number, m_kind);
    for (int i = 0; i < CHAR_DECALS; ++i) {
        if (plan.pool[i] < 0) continue;
        m_decal[i] = m_set->PopDecal(m_team, plan.pool[i]);
        // An empty pool leaves this place bare, with its m_decalPool at -1.
        if (!m_decal[i]) continue;
        m_decalPool[i] = plan.pool[i];
        if (m_skeleton && m_decal[i]->instance) m_skeleton->BindInstance(m_decal[i]->instance);
    }
    // The digits: materials ending in 1 the tens (or the only digit), in 2
    // the units.
    auto show = [&](int decal, const char* stem, int kind) {
        if (!m_decal[decal] || !m_decal[decal]->instance) return;
        CPliInstance* inst = m_decal[decal]->instance;
        for (int which = 1; which <= 2; ++which) {
            const int d = which == 1 ? plan.digit1 : plan.digit2;
            if (d < 0) continue;
            // Stem "ARM" with which at 2 makes "ARM2".
            const char name[5] = {stem[0], stem[1], stem[2], char('0' + which), 0};
            const int m = inst->Model()->FindMaterial(name);
            if (m >= 0)
                if (const TexShapeEntry* e = m_set->Digit(m_team, kind, d)) inst->SetMaterialShape(m, e);
        }
    };
    show(0, "NUM", 0);
    show(1, "ARM", 1);
    show(2, "ARM", 1);
    show(3, "HED", 0);
    // The name plate: letters drawn on the canvas its decal shows.
    if (m_decal[4]) {
        // Each team has a block of 20 canvas numbers: team 1 with link 3 gives 23.
        m_canvasIndex = m_team * 20 + m_decal[4]->link;
        m_canvas = m_set->Canvas(m_canvasIndex);
    }
    if (m_canvas) {
        // A plate is a strip 16 pixels high on a 256-pixel page, and this is its top row.
        const int y = m_set->CanvasY(m_canvasIndex);
        if (m_canvas->Lock()) {
            m_canvas->SetClip(0, 0, 256, 256);
            // The plate's ground is the jersey itself, so that the name
            // reads as letters on the shirt. (A fixed 32-bit fill word on
            // these 16-bit pages is cut to its low half: clear, which the
            // models draw as a black bar.)
            if (SHAPE* jersey = m_set->Jersey(m_team))
                m_canvas->DrawShapeScaled(jersey, 0, y, 256, 16);
            else
                m_canvas->FillRect(0, y, 256, 16, 0);
            int xs[16];
            const int n = CHAR_NamePlateLayout(m_name, xs);
            for (int i = 0; i < n; ++i) {
                if (xs[i] < 0) continue;
                if (SHAPE* letter = m_set->Letter(m_team, m_name[i])) m_canvas->DrawShapeTransparent(letter, xs[i], y);
            }
            m_canvas->Unlock();
        }
    }
}

// Negative arguments mean the stored proportions. Scales are written once per call, so a change to
// the set's options shows on the bones after another call.
void CCharacter::ApplyBodyScale(float width, float height) {
    if (!m_skeleton || !m_skeleton->Skeleton() || !m_skeleton->Skeleton()->File()) return;
    if (width < 0.0f) width = m_width;
    if (height < 0.0f) height = m_height;
    // At width 1, height 0.75 gives 0.99 and height 1.0 gives 1.06.
    float H = width * ((height - 0.75f) * 0.28f + 0.99f);
    if (m_set && m_set->m_option3) H *= 1.5f;
    const PliSkeletonFile* f = m_skeleton->Skeleton()->File();
    const bool goalie = (m_kind & 0xF) == KIND_GOALIE;
    const bool big = m_set && m_set->BigHeads();
    for (int b = 0; b < f->bones; ++b) {
        char name[9] = {};
        // The file's names fill up to 8 bytes and may lack a terminator; the zeroed ninth byte
        // supplies it for strcmp.
        std::memcpy(name, f->BoneName(b), 8);
        CVector3 s(width, width, width);
        // Order matters: the torso case comes first, and the head is doubled just when its bone
        // type is 2 or less. Bones matching no case, such as the stick or a goalie's lower legs,
        // scale evenly by width.
        if (std::strcmp(name, "ltorso") == 0)
            s = CVector3(width, 0.975f * H, H);
        else if (f->bone[size_t(b)].type > 2 && std::strcmp(name, "stick") != 0 &&
                 !(goalie && (std::strcmp(name, "llleg") == 0 || std::strcmp(name, "rlleg") == 0)))
            s = CVector3(width, H, H);
        else if (big && std::strcmp(name, "head") == 0)
            s = CVector3(2 * width, 2 * width, 2 * width);
        m_skeleton->SetBoneScale(b, s);
    }
}

// Clears the side's two bits but sets just the lower one, which draw_one tests to choose a bare
// hand over a glove.
void CCharacter::SetSideState(int side, int value) {
    const uint32_t mask = side ? CST_RBARE : CST_LBARE;
    const uint32_t bit = side ? (1u << 13) : (1u << 11);
    m_state = (m_state & ~mask) | (value ? bit : 0u);
}

// draw_one reads 1 as helmet, 2 as cap and anything else as hair.
void CCharacter::SetState22(int value) {
    m_state = (m_state & ~CST_HEADMASK) | (uint32_t(value & 3) << 22);
}

void CCharacter::SetHeldItem(int side, int item) {
    side = side ? 1 : 0;
    const int slot = side ? SLOT_RHELD : SLOT_LHELD;
    // The node belongs to the old item's model, so it goes back before the part id changes.
    if (m_node[slot] && m_set) m_set->Pools().GiveBack(m_node[slot]);
    m_node[slot] = nullptr;
    const uint32_t bit = side ? CST_RHELD : CST_LHELD;
    CharHeldItem h;
    if (CHAR_HeldItem(item, &h)) {
        m_state |= bit;
        m_part[slot] = side ? h.right : h.left;
        // Entries 2 and 3 are requests; select_parts copies them to 0 and 1 when it applies the
        // poses.
        m_hand[2 + side] = h.pose;
    } else {
        m_state &= ~bit;
        m_part[slot] = -1;
        m_hand[2 + side] = -1;
    }
}

CVector3 CCharacter::RootPosition() const {
    if (!m_figure) return CVector3();
    const CMatrix4& m = m_figure->trajectory.m_matrix;
    return CVector3(m.m[12], m.m[13], m.m[14]);
}

// Indices below BT_FIRSTBONE name joints directly, while bones go through their origin joint. On
// failure out is left untouched, which GetCameraTarget relies on.
bool CCharacter::GetBonePosition(int i, CVector3* out) const {
    if (!m_skeleton || !m_set || !out) return false;
    const int j = m_set->BoneIndex(i);
    if (j < 0 || i >= BT_FIRSTBONE) {
        // Bones and channels: the bone's origin joint.
        const PliSkeletonFile* f = m_skeleton->Skeleton() ? m_skeleton->Skeleton()->File() : nullptr;
        if (j < 0 || !f || i >= BT_FIRSTCHANNEL || j >= f->bones) return false;
        *out = m_skeleton->WorldJoints()[f->bone[size_t(j)].origin];
        return true;
    }
    *out = m_skeleton->WorldJoints()[j];
    return true;
}

bool CCharacter::GetFootOnIce(int side, CVector3* out) const {
    if (!GetBonePosition(side ? BT_RTOE : BT_LTOE, out)) return false;
    out->y = 0.0f;
    return true;
}

CPliInstance* CCharacter::GetPartInstance(int slot) const {
    if (slot < 0 || slot >= CHAR_SLOTS || !m_node[slot]) return nullptr;
    return m_node[slot]->instance;
}

// Aims between root and neck, moving up as the camera nears. The angle's sine must not be zero.
void CCharacter::GetCameraTarget(const CVector3* from, CVector3* out, float a) const {
    const CVector3 root = RootPosition();
    CVector3 neck = root;
    // If the neck can't be found it stays equal to the root, and the target is the root itself.
    GetBonePosition(BT_NECK, &neck);
    // At an angle of 45 degrees k is 0.5 and R is 275: full weight inside 0.5, none beyond 275.
    const float k = 0.5f * std::cos(a) / std::sin(a);
    const float R = 550.0f * k;
    float w = 0.0f;
    if (from) {
        const CVector3 d3 = neck - *from;
        const float d = std::sqrt(d3.Dot(d3));
        if (d < k)
            w = 1.0f;
        else if (d <= R) {
            const float t = 1.0f - (d - k) / (R - k);
            // Smoothstep, so the target doesn't jerk at either end of the range. Halfway, t and w
            // are both 0.5 and the factor below is 0.805; it runs from 0.5 far off to 1.11,
            // slightly past the neck, close up.
            w = t * t * (3.0f - 2.0f * t);
        }
    }
    *out = root + (neck - root) * (0.5f + 0.61f * w);
}
