// What the device layer asks of a joystick backend. Internal to platform/dinput.
#pragma once
#include "platform/dinput/dinput.h"

#include <string>
#include <vector>

namespace plat::indev {

struct JoyInfo {
    uint64_t id;
    std::string name, product;
    int axes, buttons, hats;
    bool ff;
};

class Backend {
  public:
    virtual ~Backend() = default;
    // The joysticks there now (opens new ones, forgets those unplugged).
    virtual std::vector<JoyInfo> list() = 0;
    // The latest snapshot; false when the joystick is gone.
    virtual bool read(uint64_t id, InputJoystickState* out) = 0;
    virtual bool refuse_acquire(uint64_t) { return false; }
    // Force feedback. handle < 0: not on the device yet.
    virtual int32_t ff_property(uint64_t, InputProp, int32_t) { return IN_ERR_UNSUPPORTED; }
    virtual int32_t ff_command(uint64_t, uint32_t) { return IN_ERR_UNSUPPORTED; }
    virtual int32_t ff_upload(uint64_t, EffectKind, const EffectDesc&, int*) { return IN_ERR_UNSUPPORTED; }
    virtual int32_t ff_run(uint64_t, int, uint32_t) { return IN_ERR_UNSUPPORTED; }
    virtual int32_t ff_stop(uint64_t, int) { return IN_ERR_UNSUPPORTED; }
    virtual void ff_free(uint64_t, int) {}
    virtual void ff_set_parameters(uint64_t, uint32_t) {}
};

Backend* sdl_backend();
Backend* fake_backend();
// SDL backend: UI-thread hooks (snapshots, script) and script joysticks.
void sdl_idle();
void sdl_quit();
bool sdl_script_joystick(int index, const char* name, int axes, int buttons, int hats);
void sdl_script_axis(int index, int axis, int32_t value);
void sdl_script_button(int index, int button, bool down);
void sdl_script_hat(int index, int hat, int32_t centidegrees);
// Fake backend: the script's joysticks become fake ones.
uint64_t fake_script_joystick(int index, const char* name, int axes, int buttons, int hats);
uint64_t fake_script_id(int index); // 0 when not declared

// Hat helpers shared by the backends.
void script_on_ui_thread(); // marks the caller as the thread that plays the script

uint32_t pov_from_bits(unsigned up, unsigned right, unsigned down, unsigned left);

} // namespace plat::indev
