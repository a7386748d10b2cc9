// The overlay manager: the broadcast graphics over the match. Everything that
// wants an overlay posts a numbered event (0-48) with up to two values; once
// a game tick the manager counts down the five panel slots and carries out
// the queued events, each opening a panel of a kind in a slot for a time (in
// timer ticks, 0 for good) or closing slots. Slot 0 top left (the score
// clock), 1 top right, 2 the label under the clock, 3 the lower boxes and
// captions, 4 the large centre panels (which close 0-3).
#pragma once
#include "broadcast/services.h"

#include <cstdint>

constexpr int OVMAN_SLOTS = 5;
constexpr int OVMAN_QUEUE = 10;

class OVMAN {
  public:
    static void Init();
    static void Shutdown();
    // Queued only in live play (replay mode 1) while fewer than 10 wait.
    static void PostEvent(int id, int value, int extra);
    static bool ShowPanel(int slot, int kind, int countdown, int param);
    static void HidePanel(int slot);
    static void HideAllPanels();
    static void HidePanelsOfKind(int kind);
    static void EnablePanel(int slot);
    static void DisablePanel(int slot);
    static void ResumePanels();
    static void RestartPanels();
    static void SetMomentum(int team, int bars, int trend);
    static void GetMomentum(int* team, int* bars, int* trend);
    static const char* FormatMinutes(int seconds);
    static void Update();
    static void StartBlink();
    static void UpdateBlink(int elapsed);

    // State for the panels and tests.
    static int Queued();
    static int SlotKind(int slot);
    static int SlotCountdown(int slot);
    static int SlotHandle(int slot);
    static float BlinkFade();
    // The kind of the panel GROVER is drawing now (-1 none).
    static int CurrentKind();
};

// The timer ticks the manager counts in (the system timer when null).
void OVMAN_SetTickSource(uint32_t (*ticks)());
// The cue listener of the set-play scripts and cameras (event channel 9).
void OVMAN_InitCues();
void OVMAN_ResetStars();
void OVMAN_OnCue(int32_t sender, void* data, int32_t code, int32_t argument);
void OVMAN_NextStar(int team, int index);
// The match decides the championship (its end shows the champions' box);
// -1 goes back to what the set-up says.
bool OVMAN_IsChampionshipGame();
void OVMAN_SetChampionshipGame(int on);
// The banner the story reaction keeps (STORY_ReactToOverlay: a variant and
// the story's side) goes up as event 42 and is forgotten; cue 10 asks.
void OVMAN_FlushBanner();
