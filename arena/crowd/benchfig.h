// The bench players: six low-detail figures (two of each of three models
// from "players.viv") that the cut-scenes' scripts seat and move on the
// benches through their trajectories. A figure is drawn only while a script
// holds its trajectory.
#pragma once

class CTrajectory;
class CController;

constexpr int BENCHFIG_KINDS = 3, BENCHFIG_PERKIND = 2;

void BENCHFIG_Init();
// The "DR_AboveIce" draw (when the "Bench Players" detail is on).
void BENCHFIG_Draw();
void BENCHFIG_Shutdown();
// Figure i (0, 1) of kind (0-2): its trajectory, null outside or unloaded.
CTrajectory* BENCHFIG_Trajectory(int kind, int i);
// Figures drawn since Init (tests).
int BENCHFIG_DrawnCount();
