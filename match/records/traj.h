// The actors' trajectories, as far as the actor records use them: position,
// velocity, speed and the three headings. The trajectory classes' own motion
// comes with the trajectory work; these keep the fields and their binding.
#pragma once
#include <cstdint>

class AI_TRAJ {
  public:
    virtual ~AI_TRAJ() = default;
    int slot = -1;          // the actor slot it is bound to
    float pos[3] = {};      // x, y along the rink, height
    float vel[3] = {};
    float speed = 0;
    float facing = 0, targetFacing = 0, travelDir = 0;
    int32_t roundedX = 0, roundedY = 0;
    float prevPos[2] = {};
    const float* sampler = nullptr; // the character's embedded trajectory sampler
    void Zero();
};

class SKELTRJ : public AI_TRAJ {};
class NETTRAJ : public AI_TRAJ {};
class PUCKTRJ : public AI_TRAJ {
  public:
    float referenceHeight = 0, friction = 0, restitution = 0;
};
