// The stand-in screen's teams and users: the home and away teams' logos and
// pogs where the controller set-up layout puts the logo boxes, and the user
// list's names as the rows of its scroll list.
#pragma once
#include "frontend/menu/types.h"

// Reads the user list (writing the default one when there is none) and logs
// "users N". The rows to show: the users, or most placeholder rows when the
// list cannot be read.
int STANDIN_LoadUsers(int most);
// Row n's text (valid until the next load).
const char* STANDIN_RowText(int n);
// A picture-only item holding the two logos and the two pogs.
void STANDIN_MakeTeams(MenuItem* item, int home, int away);
