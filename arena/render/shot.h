// Screenshots a match scenario asks for (HOCKEY_MATCH_SCENARIO's
// "screenshot" lines): after a frame is drawn and shown, the picture goes
// through the screenshot key's own path, and the match log gets
//
//   TICK screenshot FILE eye X H Y angles HEADING PITCH ROLL fov HALFANGLE
//   TICK net ACTOR at X H Y view VX VY VZ screen SX SY
//   TICK char INDEX team TEAM kind KIND at X H Y screen SX SY
//   TICK puck at X H Y screen SX SY
//
// the camera's eye (x, height, y), its angles in radians (heading about the
// vertical from +x, pitch down, roll about the view axis) and half its
// horizontal view angle, and for each net actor its point, that point in
// the camera's frame and on the screen by RMWorldToView (-1 -1 when it lies
// behind the near plane); then each character the frame drew, with its
// team and kind (0 skater, 1 goalie, 2 official) and the point half way
// from its root to its neck, on the screen by RMWorldToView; and, while the
// puck is shown, the point its drawing placed it at and the screen position
// it published.
#pragma once
#include <cstdint>

// After the frame of a tick was drawn; flipped when it went to the front
// buffer (the first frame of a match is shown without a flip). While a
// replay shows the tick, replay is set: the "screenshot replay" lines are
// the ones due, and the log's lines carry the tick shown.
void RMScenarioScreenshot(uint32_t tick, bool flipped, bool replay = false);
// The screenshot key's picture in a match: the frame just drawn, saved as
// the next free "USER\KRV%03d.TGA" and logged as "TICK user screenshot FILE"
// ("failed" when it could not be written).
void RMUserScreenshot(uint32_t tick, bool flipped);
