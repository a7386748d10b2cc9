// The voice table's engine-side duties. Voices arrive with the voice layer;
// the frame already stops them and releases their banks through these.
#include "sound/vesk/internal.h"

void VESK_stopallvoices() {
    for (int i = 0; i < g_vesk.nvoices; ++i) g_vesk.voices[i] = VeskVoice{0, -1, 0, 0};
}

void VESK_stepvoices() {}
void VESK_applymaster() {}
void VESK_applysends(int) {}

void VESK_stopbankvoices(int slot) {
    for (int i = 0; i < g_vesk.nvoices; ++i)
        if (g_vesk.voices[i].bankslot == slot) g_vesk.voices[i] = VeskVoice{0, -1, 0, 0};
}
