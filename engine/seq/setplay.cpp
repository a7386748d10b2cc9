/*
 * Runs one set play at a time on the actors of the match, with its state in g. Loading builds the
 * bank and the actors and installs the hooks that place motions and pick variants. A play then
 * goes through SPSelect, SPBindRoles and SPSetStepChoice, SPStart for a part, and SPTick until
 * SPIsIdle; further SPStart calls play later parts of the same take. SPSelect clears bindings and
 * choices, so both are set after it, and bindings before the first SPStart.
 */
#include "engine/seq/setplay.h"

#include "shell/loader/fileloader.h"
#include "shell/settings/settings.h"
#include "sys/abort/abort.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr char kBankName[] = "gamedata/scdata.sbk";
// An empty bank (no tables, no cast, no segments) stands in for a missing one.
const uint8_t kEmptyBank[12] = {};

struct SetPlayState {
    const uint8_t* image = nullptr;
    CControlSegmentBank* bank = nullptr;
    int segment = -1, take = -1, part = -1, step = -1;
    const uint8_t* takeRecord = nullptr;
    bool started = false, bound = false;
    SPSTEPCALLBACK callback = nullptr;
    // Indexes into the registry's players, 0xFF for unbound. Entry 0 stays 0, so role 0 is the
    // first player; entry n + 1 serves both cast slot n and role n + 1.
    uint8_t binding[SP_CASTENTRIES] = {};
    int8_t choice[SP_CHOICES] = {};
    SPQueryFrame lastFrame{};
    int32_t lastResult = 0;
};
SetPlayState g;

CScriptActorRegistry* Reg() {
    return gScriptActors;
}

// The player actor that plays an actor of the match, or -1.
int ActorOfSlot(CControlTrackPlayer* slot) {
    CScriptActorRegistry* reg = Reg();
    if (!reg || !slot) return -1;
    for (CScriptPlayerActor* p : reg->players)
        if (p == slot) return p->m_record < SP_PLAYERACTORS && SP_World()->HasActor(p->m_record) ? p->m_record : -1;
    return -1;
}

int16_t Clamp16(float v, int lo, int hi) {
    long t = std::lround(std::trunc(v));
    return int16_t(std::clamp<long>(t, lo, hi));
}

// A half turn about the origin. Headings are 16-bit, 65536 to the circle, and wrap: 0x4000 becomes
// 0xC000.
void Turn(SPQueryFrame* f) {
    f->x = int16_t(-f->x);
    f->z = int16_t(-f->z);
    f->heading = uint16_t(f->heading - 0x8000);
}

void ActorXZ(int actor, SPQueryFrame* f) {
    float x, z;
    SP_World()->ActorPosition(actor, &x, &z);
    f->x = Clamp16(x, -32768, 32767);
    f->z = Clamp16(z, -32768, 32767);
}

// A query number out of range leaves placement and mode as they were. Otherwise x and z come back
// as whole numbers, while p[1] and p[3] are not touched.
void PlacementHook(const uint8_t* motion, float* p, int32_t& mode, int32_t q, CControlTrackPlayer** slots) {
    if (q < 0 || q >= SP_QUERIES) return;
    SPQueryFrame f;
    f.x = Clamp16(p[0], -32768, 32767);
    f.z = Clamp16(p[2], -32768, 32767);
    // 182.04445 is 65536 / 360, so -90 degrees becomes -16384 and wraps to 49152; the way back
    // below gives 270.
    f.heading = uint16_t(int32_t(std::lround(p[4] * 182.04445f)));
    int roles = SbkMotionRoles(motion);
    int actors[SBK_MAXSLOTS];
    for (int i = 0; i < roles; i++) actors[i] = ActorOfSlot(slots[i]);
    if (!roles) actors[0] = -1;
    int32_t r = SPRunQuery(q, &f, actors, std::max(roles, 1));
    mode = (r & 1) ? 3 : 0;
    p[0] = f.x;
    p[2] = f.z;
    p[4] = float(f.heading) * 0.0054931640625f;
}

int VariantHook(const uint8_t* track) {
    int n = SbkTrackVariants(track);
    return n ? SEQ_Random() % n : -1;
}

// Starts at most one step of the current part. With steps of parts 0, 0, 1, SPStart(0) plays step
// 0, then step 1 once step 0 is ready, then meets part 1 and goes idle until SPStart(1). Steps of
// an earlier part are passed over, so parts should not fall along a take.
void FireDueSteps() {
    CScriptSegmentPlayer* sp = Reg()->segment;
    for (;;) {
        SbkStepDef* def = sp->PeekStepDef();
        if (!def) {
            g.started = false;
            break;
        }
        if (def->part < g.part) {
            g.step++;
            if (g.callback) g.callback(g.segment, g.step);
            sp->NextStep();
            // Passed over: nothing of it plays.
            continue;
        }
        if (def->part == g.part) {
            g.step++;
            // Set before the callback runs, so a choice made inside the callback counts only for
            // later steps.
            CControlSegmentPlayer::SetChoice(def, g.step < SP_CHOICES ? g.choice[g.step] : -1);
            if (g.callback) g.callback(g.segment, g.step);
            sp->NextStep();
            break;
        }
        g.started = false;
        break;
    }
    SPSyncPlayers();
}

void ResetSelection() {
    g.segment = g.take = g.part = -1;
    g.started = false;
}

} // namespace

// Rewrites the frame as query q asks; queries 5 and 6 answer through the result instead. A query
// that lacks the actor it needs leaves the frame alone and gives 0, yet is still stored for query
// 12 to repeat.
int32_t SPRunQuery(int q, SPQueryFrame* f, const int* actors, int count) {
    CSetPlayWorld* w = SP_World();
    int role0 = count > 0 ? actors[0] : -1;
    int32_t result = 0;
    bool needsRole = q >= 1 && q <= 11 && q != 8;
    if (q == 12) {
        *f = g.lastFrame;
        return g.lastResult;
    }
    if (needsRole && role0 < 0) {
        result = 0;
    } else {
        switch (q) {
        case 1:
            ActorXZ(role0, f);
            // 10430.378 is 65536 / (2 * pi), so a quarter turn in radians gives 16384.
            f->heading = uint16_t(int32_t(std::lround(w->ActorFacing(role0) * 10430.378f)));
            break;
        case 2: ActorXZ(role0, f); break;
        case 3:
            if (w->AttackDirection(role0) == 0) Turn(f);
            break;
        case 4:
            if (w->AttackDirection(role0) != 0) Turn(f);
            break;
        case 5: result = w->Side(role0) == 0 ? 1 : 0; break;
        case 6: result = w->Side(role0) != 0 ? 1 : 0; break;
        case 7: {
            float x, z;
            w->FaceoffSpot(&x, &z);
            f->x = Clamp16(x, -32768, 32767);
            f->z = Clamp16(z, -32768, 32767);
            f->heading = w->AttackDirection(role0) == 0 ? 0x8000 : 0;
            break;
        }
        case 8: {
            float x, z, a;
            w->FaceoffStored(&x, &z, &a);
            f->x = Clamp16(x, -1200, 1200);
            f->z = Clamp16(z, -3400, 3400);
            f->heading = uint16_t(int32_t(std::lround(a * 10430.378f)));
            break;
        }
        case 9:
        case 10: {
            float x, z;
            w->ActorPosition(role0, &x, &z);
            f->x = Clamp16(x, -1200, 1200);
            // True for query 9 with a nonzero direction or query 10 with a zero one. Query 9 with
            // direction 0 and z = 200 gives false: z becomes -1500 and the heading 0.
            bool far = (w->AttackDirection(role0) != 0) == (q == 9);
            f->z = far ? Clamp16(z, 1500, 3400) : Clamp16(z, -3400, -1500);
            f->heading = far ? 0x8000 : 0;
            break;
        }
        case 11: {
            float x, z;
            w->ActorPosition(role0, &x, &z);
            f->x = Clamp16(x, -1200, 1200);
            f->z = Clamp16(z, -3400, 3400);
            f->heading = f->z > 0 ? 0x8000 : 0;
            break;
        }
        default: break;
        }
    }
    g.lastFrame = *f;
    g.lastResult = result;
    return result;
}

// The image has to outlive the bank, which points into it. A refused image is replaced by the
// empty bank, so later calls still have a bank but find no segments.
int SPLoadImage(const uint8_t* image, size_t size, std::string* error) {
    SPShutdown();
    auto* bank = new CControlSegmentBank(image, size);
    int ok = 1;
    if (!bank->Valid()) {
        if (error) *error = bank->Error();
        delete bank;
        bank = new CControlSegmentBank(kEmptyBank, sizeof kEmptyBank);
        ok = 0;
    }
    // This also clears the step callback, which therefore has to be set after loading.
    g = SetPlayState();
    g.image = image;
    g.bank = bank;
    SPCreateActors(bank);
    SP_SetPlacementHook(PlacementHook);
    SP_SetVariantHook(VariantHook);
    CSetPlayWorld* w = SP_World();
    for (CScriptPlayerActor* p : Reg()->players)
        if (p->m_record < SP_PLAYERACTORS && w->HasActor(p->m_record))
            p->m_ownerController = w->ActorController(p->m_record);
    Reg()->scene[0]->m_ownerController = w->PuckController();
    Reg()->scene[1]->m_ownerController = w->NetController(0);
    Reg()->scene[2]->m_ownerController = w->NetController(1);
    return ok;
}

int SPLoad() {
    CFileLoader::LoadRequest* r = gStartupLoader ? gStartupLoader->Find(kBankName) : nullptr;
    if (r) gStartupLoader->Wait(r);
    if (!r || r->State() != CFileLoader::LOADED || !r->Data()) {
        std::fprintf(stderr, "SPLoad: %s could not be loaded; no set plays\n", kBankName);
        SPLoadImage(kEmptyBank, sizeof kEmptyBank);
        return 0;
    }
    std::string why;
    if (!SPLoadImage(static_cast<const uint8_t*>(r->Data()), size_t(r->Size()), &why)) {
        SYS_aborthook("SPLoad: %s is damaged (%s)\n", kBankName, why.c_str());
        return 0;
    }
    return 1;
}

void SPShutdown() {
    if (!g.bank) return;
    // The play is stopped while its actors still exist, and the actors go before the bank they
    // were created with.
    if (Reg() && g.bound) SPStop();
    SPDestroyActors();
    delete g.bank;
    g = SetPlayState();
    SP_SetPlacementHook(nullptr);
    SP_SetVariantHook(nullptr);
    gGameSettings.createdPlayer = SETTINGS_NOPLAYER;
}

// Returns -1 on success and 0 when there is no such take; the earlier play is stopped either way.
int SPSelect(int segment, int take) {
    SPStop();
    g.part = -1;
    g.step = -1;
    g.started = false;
    g.bound = false;
    const uint8_t* t = g.bank ? g.bank->GetTake(segment, take) : nullptr;
    if (!t) return 0;
    g.segment = segment;
    g.take = take;
    g.takeRecord = t;
    std::memset(g.binding + 1, 0xFF, sizeof g.binding - 1);
    std::memset(g.choice, 0xFF, sizeof g.choice);
    return -1;
}

int SPGetSegmentInfo(int segment) {
    SbkSegment* s = g.bank ? g.bank->GetSegmentHeader(segment) : nullptr;
    return s ? s->steps : 0;
}

void SPSetStepChoice(int step, int choice) {
    if (step >= 0 && step < SP_CHOICES) g.choice[step] = int8_t(choice);
}

void SPSetStepCallback(SPSTEPCALLBACK callback) {
    g.callback = callback;
}

void SPBindRoles(const int32_t* slots) {
    if (!g.bank || !slots) return;
    int n = std::min(g.bank->GetCastCount(), SP_CASTENTRIES - 1);
    // Only the low byte is kept, so -1 becomes 0xFF, unbound.
    for (int i = 0; i < n; i++) g.binding[i + 1] = uint8_t(slots[i] & 0xFF);
}

void SPStart(int part) {
    if (!g.bank || g.segment < 0) return;
    g.part = part;
    g.started = true;
    CScriptActorRegistry* reg = Reg();
    // Objects are bound once per selection; a later SPStart keeps them and only changes the part.
    if (!g.bound) {
        auto actor = [&](int entry) -> CControlTrackPlayer* {
            int b = entry >= 0 && entry < SP_CASTENTRIES ? g.binding[entry] : 0xFF;
            return b != 0xFF && b < int(reg->players.size()) ? reg->players[size_t(b)] : nullptr;
        };
        int cast = g.bank->GetCastCount();
        std::vector<CControlTrackPlayer*> castArr(size_t(std::max(cast, 1)));
        for (int n = 0; n < cast; n++) castArr[size_t(n)] = actor(n + 1);
        SbkSegment* seg = g.bank->GetSegmentHeader(g.segment);
        std::vector<CControlTrackPlayer*> roles(size_t(std::max<int>(seg->roles, 1)));
        for (int r = 0; r < seg->roles; r++) roles[size_t(r)] = actor(r);
        g.bound = true;
        reg->segment->Load(g.takeRecord, roles.data(), castArr.data());
    }
    // This does not wait for IsReady, so a step still playing is cut short when the new part has
    // one to start.
    FireDueSteps();
}

void SPTick() {
    CScriptActorRegistry* reg = Reg();
    if (!reg) return;
    // The segment goes first, so motions it starts are ticked in the same call.
    reg->segment->Tick();
    reg->channels[0]->Tick();
    reg->channels[1]->Tick();
    if (!reg->channels[0]->Motion()) reg->channels[1]->Stop();
    if (g.started && reg->segment->IsReady()) FireDueSteps();
    SPSyncPlayers();
}

int SPStop() {
    if (g.segment < 0) return -1;
    // Cleared first, so an SPStop made from an event that the stop below fires returns at once.
    ResetSelection();
    if (g.bound) {
        g.bound = false;
        CScriptActorRegistry* reg = Reg();
        reg->channels[0]->Stop();
        reg->channels[1]->Stop();
        reg->segment->Stop();
        SP_World()->SetPresentationMode(0);
        SPSyncPlayers();
    }
    return 0;
}

// Idle can also mean waiting for the next part: the take may still be bound, and the last ticks of
// its key still playing.
bool SPIsIdle() {
    return g.segment < 0 || !g.started;
}

bool SPIsNoneSelected() {
    return g.segment < 0;
}

void SPSyncPlayers() {
    CScriptActorRegistry* reg = Reg();
    if (!reg) return;
    CSetPlayWorld* w = SP_World();
    for (CScriptPlayerActor* p : reg->players) {
        int n = p->m_record;
        bool actor = n < SP_PLAYERACTORS && w->HasActor(n);
        // Hands the actor back once: m_driven is cleared, so later calls skip it.
        if (!p->Playing() && p->m_driven) {
            if (actor) w->ReturnToActor(n);
            p->m_driven = false;
        }
        if (actor) w->SetScripted(n, p->Playing());
    }
}

CControlSegmentBank* SPBank() {
    return g.bank;
}

int SPCurrentPart() {
    return g.part;
}

int SPStepIndex() {
    return g.step;
}
