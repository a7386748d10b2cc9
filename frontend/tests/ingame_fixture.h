// The in-game menu kit over the overlay display: the overlay shapes loaded
// from the built archive, the controller layer and the kit started with
// input on. Shared by the in-game screens' tests.
#pragma once
#include "broadcast/overlay/ovshapes.h"
#include "broadcast/tests/overlay_fixture.h"
#include "frontend/ingame/ingame.h"
#include "shell/ctrl/ctrl.h"

class InGameDisplay : public OverlayDisplay {
  protected:
    void SetUp() override {
        OverlayDisplay::SetUp();
        if (HasFatalFailure()) return;
        const mkdata::Bytes archive = overlay_archive();
        OVSHAPES_LoadFrom(archive.data(), archive.size(), nullptr, 0);
        CTRL_Init();
        GMInitMENU();
        GMEnableInput();
        gGMEnv = GMEnvironment{};
    }
    void TearDown() override {
        GMShutdownMENU();
        CTRL_Shutdown();
        OVSHAPES_Free();
        OverlayDisplay::TearDown();
    }
};
