// What the card reader's source needs of the overlay and the text banks, for
// the card fuzz target built with clang on the reader's sources and the
// system libraries alone: reading and packing a card never shows a panel or
// looks up a text, so these stay silent. The replay test links the real
// front-end library instead.
#include "broadcast/overlay/ovman.h"
#include "shell/text/text.h"

void OVMAN::HidePanelsOfKind(int) {}
void OVMAN_PostEvent(int, int, int) {}
const char* TXT_Get(int, int) {
    return "";
}
void TXT_UpperName(char*) {}
