#include "arena/render/shot.h"

#include "arena/chars/charset.h"
#include "arena/puck/puck.h"
#include "arena/render/manager.h"
#include "gfx/vortel/vortel.h"
#include "match/choreo/choreo.h"
#include "match/log/matchlog.h"
#include "match/records/records.h"
#include "match/scenario/scenario.h"
#include "shell/clock/clock.h"
#include "shell/ctrl/ctrl.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr int kPoseJoints[] = {BT_HEAD, BT_LWRIST, BT_RWRIST, BT_LANKLE, BT_RANKLE, BT_STIKHEEL, BT_STIKTIP};

// The frame just drawn saved as the next free screenshot: from the buffer it
// is in, the front one once it was flipped there.
int save_drawn_frame(bool flipped, char* file, int size) {
    if (flipped && VORTEL.window) VORTEL.window(VORTELBUFFER_FRONT);
    const int taken = CTRL_SaveScreenshot(file, size);
    if (flipped && VORTEL.window) VORTEL.window(VORTELBUFFER_BACK);
    return taken;
}

} // namespace

void RMScenarioScreenshot(uint32_t tick, bool flipped, bool replay) {
    if (RMState() != 4 || !(replay ? SCENARIO_TakeReplayScreenshotDue(tick) : SCENARIO_TakeScreenshotDue(tick))) return;
    char file[64];
    const int taken = save_drawn_frame(flipped, file, sizeof file);
    if (!taken) {
        MATCHLOG_Text(tick, "screenshot failed");
        return;
    }
    // The camera rotation's columns are its right, up and forward axes.
    const CMatrix3& r = gCameraRotation;
    const float fx = r.At(0, 2), fy = r.At(1, 2), fz = r.At(2, 2);
    const float heading = std::atan2(-fz, fx), pitch = std::atan2(-fy, std::hypot(fx, fz));
    const float roll = std::atan2(r.At(1, 0), r.At(1, 1));
    char line[256];
    // The time drawn: the display clock, in game-clock units.
    std::snprintf(line, sizeof line, "screenshot %s eye %.2f %.2f %.2f angles %.5f %.5f %.5f fov %.5f time %d",
                  file[0] ? file : "-", gCameraPosition.x, gCameraPosition.y, gCameraPosition.z, heading, pitch, roll,
                  gCameraFov, gGameClock.display.Now());
    MATCHLOG_Text(tick, line);
    for (Actor* net : {gNet44, gNet45}) {
        if (!net || !net->trajectory) continue;
        CVector3 at = net->trajectory->m_position, view;
        float screen[2] = {-1, -1};
        if (!RMWorldToView(&at, &view, screen)) screen[0] = screen[1] = -1;
        std::snprintf(line, sizeof line, "net %d at %.2f %.2f %.2f view %.2f %.2f %.2f screen %.2f %.2f",
                      int(net->index), at.x, at.y, at.z, view.x, view.y, view.z, screen[0], screen[1]);
        MATCHLOG_Text(tick, line);
    }
    // Each character drawn in the frame: the point half way from its root to
    // its neck, where its jersey is.
    const int drawn = gCharacterSet.m_drawCount[0] + gCharacterSet.m_drawCount[1] + gCharacterSet.m_drawCount[2];
    for (int i = 0; i < drawn && i < 128; ++i) {
        const CCharacter* c = gCharacterSet.m_drawList[i];
        if (!c) continue;
        const CVector3 root = c->RootPosition();
        CVector3 neck = root, view;
        c->GetBonePosition(BT_NECK, &neck);
        CVector3 mid = (root + neck) * 0.5f;
        float screen[2] = {-1, -1};
        if (!RMWorldToView(&mid, &view, screen)) screen[0] = screen[1] = -1;
        char posed[512];
        int n = std::snprintf(posed, sizeof posed, "char %d team %d kind %d at %.2f %.2f %.2f screen %.2f %.2f",
                              c->m_index, c->m_team, int(c->m_kind & 0xF), mid.x, mid.y, mid.z, screen[0], screen[1]);
        // The pose drawn: head, wrists, ankles and the stick's heel and tip.
        n += std::snprintf(posed + n, sizeof posed - size_t(n), " pose");
        for (const int joint : kPoseJoints) {
            CVector3 p = root;
            c->GetBonePosition(joint, &p);
            n += std::snprintf(posed + n, sizeof posed - size_t(n), " %.2f %.2f %.2f", p.x, p.y, p.z);
        }
        MATCHLOG_Text(tick, posed);
    }
    // The puck as its drawing published it.
    if (RMIsPuckShown()) {
        const CVector3 p = RMPuckDrawnPosition();
        const int carrier = CHOREO_HeldPuckValue();
        int n = std::snprintf(line, sizeof line, "puck at %.2f %.2f %.2f screen %.2f %.2f", p.x, p.y, p.z,
                              gPuckScreen[0], gPuckScreen[1]);
        if (carrier) std::snprintf(line + n, sizeof line - size_t(n), " carried by %d", carrier & 0x3F);
        MATCHLOG_Text(tick, line);
    }
}

void RMUserScreenshot(uint32_t tick, bool flipped) {
    if (RMState() != 4) return;
    char file[64];
    const int taken = save_drawn_frame(flipped, file, sizeof file);
    char line[96];
    std::snprintf(line, sizeof line, "user screenshot %s", taken ? file : "failed");
    MATCHLOG_Text(tick, line);
}
