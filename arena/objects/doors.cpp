/*
 * Swings the door models about their pivots and swaps them with the shut-door parts of the boards
 * and the glass panes. ARENA_OperateDoor only sets a target and a rate; the world callback
 * boards_frame calls DOORS_Update, which steps the moving doors through update_door. Further
 * callbacks on the back boards' draw entry set the bench and box parts and draw the goal lamps.
 * The replay channel records the angles and plays them back through the same update_door. All of
 * it shares one state, which DOORS_Init fills.
 */
#include "arena/objects/doors.h"

#include "arena/glass/glass.h"
#include "arena/objects/lamps.h"
#include "arena/objects/record.h"
#include "arena/render/debugout.h"
#include "arena/render/detail.h"
#include "arena/render/manager.h"
#include "arena/services.h"
#include "engine/plissen/plimodel.h"
#include "engine/world/world.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

constexpr float PI = 3.14159265358979f;

struct Boards {
    CWorld* world = nullptr;
    CWorldInstance* front = nullptr;
    CWorldInstance* back = nullptr;
    CWorldInstance* ref = nullptr;
    CWorldDraw* backDraw = nullptr;
    CWorldInstance* doors[DOOR_COUNT] = {};
    DoorState door[DOOR_COUNT];
    DoorState saved[DOOR_COUNT];
    int benchPart[2] = {-1, -1}, boxPart[2] = {-1, -1}; // front, back
    // The switch values seen by the last DOORS_Update. Starting at -1, a first value of 0 or 1
    // counts as a change and refreshes all the doors.
    int lastBench = -1, lastBox = -1;
    CReplayChannel* channel = nullptr;
    bool held = false; // live play's doors kept through a replay
};
Boards g;

CWorldInstance* find(const char* name) {
    CWorldInstance* wi = g.world ? g.world->FindInstance(name) : nullptr;
    if (!wi) RM_Debug("DOORS: no instance %s in the arena script; skipped\n", name);
    return wi;
}

// Gives -1 when the instance, its model or the part is absent. show_part ignores negative parts,
// so callers need no checks of their own.
int part_of(CWorldInstance* wi, const char* name) {
    return wi && wi->object && wi->object->model ? wi->object->model->FindPart(name) : -1;
}

void show_part(CWorldInstance* wi, int part, bool on) {
    if (wi && wi->instance && part >= 0) wi->instance->SetPartVisible(part, on);
}

// The door's model turned about its pivot to the angle.
void turn(int i) {
    CWorldInstance* wi = g.doors[i];
    if (!wi || !wi->instance) return;
    CMatrix4 m;
    m.SetRotationY(g.door[i].angle);
    m.SetTranslation(g.door[i].pivot.x, g.door[i].pivot.y, g.door[i].pivot.z);
    wi->instance->SetMatrix(m);
}

bool boards_shown(int i) {
    // Doors 0 and 1 follow the box switch, the others the bench switch.
    return i < 2 ? gViewSwitches.boxBoards == 1 : gViewSwitches.benchBoards == 1;
}

void update_door(int i, int now) {
    DoorState& d = g.door[i];
    if (d.moving) {
        // The start is moved to now at the end of each call, so this adds only the turn since the
        // last step. Door 0 opened with time 20 turns PI/2 in 2000 units; a step of 500 units
        // takes about 0.39 off its angle.
        d.angle += float(now - d.start) * d.rate;
        // Past the target (either way round): there.
        if ((d.rate >= 0 && d.angle >= d.target) || (d.rate <= 0 && d.angle <= d.target)) {
            // Setting the exact target matters, because the shut test below compares for equality.
            // A rate of 0 with the angle already on target also ends here, which is how an
            // immediate close settles.
            d.angle = d.target;
            d.rate = 0;
            d.moving = 0;
        }
    }
    CWorldInstance* wi = g.doors[i];
    const bool closed = d.angle == d.closedAngle;
    // With the switch on, the door model and the front part both show. With it off only one does:
    // the model while the door is off its shut angle, the part once it is shut.
    if (boards_shown(i)) {
        if (wi) wi->visible = true;
        show_part(g.front, d.frontPart, true);
    } else if (!closed) {
        if (wi) wi->visible = true;
        show_part(g.front, d.frontPart, false);
    } else {
        if (wi) wi->visible = false;
        show_part(g.front, d.frontPart, true);
    }
    // The back part, the ref part and the pane stand for a shut door whatever the switches say, so
    // they vanish as soon as the angle leaves the closed one.
    show_part(g.back, d.backPart, closed);
    show_part(g.ref, d.refPart, closed);
    if (d.pane >= 0) GLASS_SetPaneVisible(d.pane, closed ? 1 : 0);
    turn(i);
    d.start = now;
}

void close_now(int i) {
    DoorState& d = g.door[i];
    d.angle = d.target = d.closedAngle;
    d.rate = 0;
    // Marked as moving although it is already at its target, so that update_door runs its arrival
    // step.
    d.moving = 1;
    d.start = RMRenderNow();
}

// The back of the boards is seen only from outside the rink.
int boards_frame(void*) {
    if (g.back) {
        // Rounded to whole units and compared inclusively, so a camera at z 4800.4 still counts as
        // inside.
        const int x = int(std::lround(gCameraPosition.x)), z = int(std::lround(gCameraPosition.z));
        g.back->visible = !(std::abs(x) <= gRinkHalfWidth && std::abs(z) <= 4800);
    }
    DOORS_Update();
    return 1;
}

int back_before(void*) {
    const bool bench = gViewSwitches.benchBoards == 1, box = gViewSwitches.boxBoards == 1;
    for (CWorldInstance* wi : {g.front, g.back}) {
        // The front and back models are searched separately, so each keeps its own part numbers.
        const int k = wi == g.front ? 0 : 1;
        show_part(wi, g.benchPart[k], bench);
        show_part(wi, g.boxPart[k], box);
    }
    for (int i = 0; i < DOOR_COUNT; ++i)
        if ((i < 2 && box) || (i >= 2 && bench)) turn(i);
    return 1;
}

// The goal lamps go on top of the back of the boards.
int back_after(void*) {
    if (LAMPS_State().mode != 0) LAMPS_Draw();
    return 1;
}

void record_doors() {
    if (!g.channel) return;
    bool any = false;
    // A door counts if it is moving or off its shut angle. With none, an empty record is written,
    // which play_doors turns back into shut doors; otherwise the six angles take 24 bytes.
    for (const DoorState& d : g.door) any = any || d.moving || d.angle != d.closedAngle;
    if (!any) {
        g.channel->Write(nullptr, 0, 0);
        return;
    }
    uint8_t rec[4 * DOOR_COUNT];
    for (int i = 0; i < DOOR_COUNT; ++i) REC_PutFloat(rec + 4 * i, g.door[i].angle);
    g.channel->Write(rec, sizeof rec, 0);
}

void play_doors(const ReplayPlayback* p) {
    const int now = RMRenderNow();
    // An empty or short record shuts all the doors at once.
    if (!p->data || p->length < 4 * DOOR_COUNT) {
        for (int i = 0; i < DOOR_COUNT; ++i) close_now(i), update_door(i, now);
        return;
    }
    for (int i = 0; i < DOOR_COUNT; ++i) {
        const float a = REC_GetFloat(p->data + 4 * i);
        // A recorded angle is one the door can take; anything else shuts it.
        DoorState& d = g.door[i];
        // Sorted because even doors open below the closed angle and odd ones above it: door 0
        // ranges from PI/2 to PI, door 1 from PI to 3 PI/2.
        const float lo = std::fmin(d.closedAngle, d.openAngle), hi = std::fmax(d.closedAngle, d.openAngle);
        d.angle = std::isfinite(a) && a >= lo && a <= hi ? a : d.closedAngle;
        // With no motion left, update_door just applies the recorded angle to the matrix and the
        // parts.
        d.rate = 0;
        d.moving = 0;
        update_door(i, now);
    }
}

// Live play's doors wait out a replay (which shows the recorded ones).
void doors_mode(int mode) {
    REC_KeepThroughReplay(mode, &g.held, DOORS_Save, DOORS_Restore);
}

} // namespace

void DOORS_Init(CWorld* world) {
    g = Boards{};
    g.world = world;
    if (!world) return;
    g.front = find("I_mbrds_boards_front");
    g.ref = find("I_mbrds_ref");
    g.back = find("I_mbrds_boards_back");
    g.benchPart[0] = part_of(g.front, "bench"), g.benchPart[1] = part_of(g.back, "bench");
    g.boxPart[0] = part_of(g.front, "box"), g.boxPart[1] = part_of(g.back, "box");
    for (int i = 0; i < DOOR_COUNT; ++i) {
        DoorState& d = g.door[i];
        d.index = i;
        d.closedAngle = PI;
        d.openAngle = i % 2 == 0 ? PI / 2 : 3 * PI / 2;
        // The names count from 2: door 0 is the instance I_mbrds_door2h and the part door2.
        const std::string n = std::to_string(i + 2);
        g.doors[i] = find(("I_mbrds_door" + n + "h").c_str());
        if (g.doors[i] && g.doors[i]->instance && g.doors[i]->instance->World()) {
            const CMatrix4& m = *g.doors[i]->instance->World();
            // The pivot is the translation the instance starts with, so it has to be read before
            // turn() below sets a new matrix.
            d.pivot = CVector3(m.m[12], m.m[13], m.m[14]);
        }
        const std::string part = "door" + n;
        d.frontPart = part_of(g.front, part.c_str());
        d.backPart = part_of(g.back, part.c_str());
        d.refPart = part_of(g.ref, part.c_str());
        d.pane = GLASS_FindPane(part.c_str());
        d.angle = d.target = d.closedAngle;
        if (g.doors[i]) g.doors[i]->visible = false;
        turn(i);
    }
    world->AddCallback(boards_frame, nullptr);
    g.backDraw = world->FindDraw("D_mbrds_boards_back");
    if (g.backDraw) {
        g.backDraw->AddCallback(back_before, nullptr, 0, true);
        g.backDraw->AddCallback(back_after, nullptr, 1, true);
    } else {
        RM_Debug("DOORS: no draw entry D_mbrds_boards_back in the arena script; no goal lamps drawn\n");
    }
    // The channel outlives DOORS_Shutdown, so a later Init looks for it before adding one.
    g.channel = REPLAY_FindChannel("Doors");
    if (!g.channel) g.channel = REPLAY_AddChannel(record_doors, play_doors, doors_mode, "Doors");
    // An immediate close marks each door as moving, so the first DOORS_Update sets its model,
    // parts and pane.
    for (int i = 0; i < DOOR_COUNT; ++i) ARENA_OperateDoor(i, 0, 0);
}

void DOORS_Shutdown() {
    if (g.world) g.world->RemoveCallback(boards_frame);
    if (g.backDraw) g.backDraw->RemoveCallback(back_before), g.backDraw->RemoveCallback(back_after);
    // The channel stays with the replay (which may already be gone); with
    // no channel the callbacks do nothing.
    g = Boards{};
}

void DOORS_Update() {
    const int now = RMRenderNow();
    // Doors at rest need an update too when a switch changes, since update_door chooses what to
    // show by the switches.
    const bool changed = gViewSwitches.benchBoards != g.lastBench || gViewSwitches.boxBoards != g.lastBox;
    g.lastBench = gViewSwitches.benchBoards, g.lastBox = gViewSwitches.boxBoards;
    for (int i = 0; i < DOOR_COUNT; ++i)
        if (changed || g.door[i].moving) update_door(i, now);
}

int ARENA_OperateDoor(int door, int open, int time) {
    if (door < 0 || door >= DOOR_COUNT) return 0;
    DoorState& d = g.door[door];
    const int now = RMRenderNow();
    if (open) {
        d.target = d.openAngle;
        // A time of 0 counts as 1, which keeps the divisor at 100 or more for times that are not
        // negative. The rate covers the angle still to go, so a half-open door also takes the full
        // time.
        d.rate = (d.target - d.angle) / float((time ? time : 1) * 100);
        d.moving = 1;
        if (g.doors[door]) g.doors[door]->visible = true;
        d.start = now;
        // The shut-door parts and the pane go at once, without waiting for the next update.
        // Closing leaves them alone, and update_door brings them back when the door arrives.
        show_part(g.front, d.frontPart, false);
        if (d.pane >= 0) GLASS_SetPaneVisible(d.pane, 0);
        show_part(g.ref, d.refPart, false);
        show_part(g.back, d.backPart, false);
    } else {
        if (time) {
            d.target = d.closedAngle;
            d.rate = (d.target - d.angle) / float(time * 100);
        } else {
            d.angle = d.target = d.closedAngle;
            d.rate = 0;
        }
        d.moving = 1;
        if (g.doors[door]) g.doors[door]->visible = true;
        d.start = now;
    }
    return 1;
}

// Compares squared distances, which order the same as real ones. On a tie the lower door wins; p
// must not be null.
int ARENA_NearestDoor(const CVector3* p) {
    int best = 0;
    float bestD = 0;
    for (int i = 0; i < DOOR_COUNT; ++i) {
        const CVector3& v = g.door[i].pivot;
        const float dx = v.x - p->x, dy = v.y - p->y, dz = v.z - p->z;
        const float dd = dx * dx + dy * dy + dz * dz;
        if (i == 0 || dd < bestD) best = i, bestD = dd;
    }
    return best;
}

const DoorState* DOOR_Get(int door) {
    return door >= 0 && door < DOOR_COUNT ? &g.door[door] : nullptr;
}

void DOORS_Save() {
    // There is a single slot, so a second save replaces the first.
    std::memcpy(g.saved, g.door, sizeof g.door);
}

void DOORS_Restore() {
    std::memcpy(g.door, g.saved, sizeof g.door);
    const int now = RMRenderNow();
    for (int i = 0; i < DOOR_COUNT; ++i) {
        // Restarts the clock of a door saved in motion; otherwise its next step would cover all
        // the time since the save.
        g.door[i].start = now;
        update_door(i, now);
    }
}
