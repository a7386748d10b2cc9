// The exit choices behind the main menu's exit button (quit, credits, the
// movie), the picture screen the front end shows when it is entered again
// after a match, and the texture the front end's texture probe selects.
#pragma once
#include "frontend/menu/types.h"

// FRONT texts of the three choices, and of the exit button.
constexpr int EXIT_TEXTQUIT = 2193, EXIT_TEXTCREDITS = 574, EXIT_TEXTMOVIE = 2317, EXIT_TEXTBUTTON = 1031;
constexpr int EXIT_WIDTH = 300, EXIT_HEIGHT = 184;
constexpr int EXIT_BUTTONX = 40, EXIT_BUTTONY = 42, EXIT_BUTTONSTEP = 30;
constexpr int EXIT_BUTTONSLOT = 10;

// The exit button's handler: on event 17 the choices open.
int EXIT_ButtonHandler(MenuItem* item, int event);
int EXIT_OpenChoices(MenuTaskRecord* record);
int EXIT_ChoiceHandler(MenuItem* item, int event);
int EXIT_CloseHandler(MenuItem* item, int event);
int EXIT_QuitTask(MenuTaskRecord* record);
// The dialog of the open choices, null when closed (tests).
MenuItem* EXIT_Choices();

int PICTURE_OpenButton(MenuItem* item, int event);
int PICTURE_Enter(MenuTaskRecord* record);
int PICTURE_Leave(MenuTaskRecord* record);
int PICTURE_ButtonHandler(MenuItem* item, int event);

void SelectChainTexture();
