#include "match/standin/flow.h"

#include "shell/insamp/insamp.h"

#include <cstring>

void MATCH_ResetGlobals() {}

void MATCH_CheckDelayedPenalty() {}

// Until the control messages are built: the pause (10), resume (11) and
// restart (13) messages that the pause key and the in-game menus post.
void MATCH_ApplyFrameMessages(const InputFrame* frame) {
    if (!frame || !(frame->flags & INFRAME_MESSAGE)) return;
    for (int pos = 0; pos + 4 <= CTRLQ_MAXCHAIN;) {
        const uint8_t* m = frame->message + pos;
        const int length = m[0];
        if (length < 4 || pos + length > CTRLQ_MAXCHAIN) break;
        if (m[2] == 10 && length >= 8) {
            int32_t level;
            std::memcpy(&level, m + 4, 4);
            MATCH_Hold(level);
        } else if (m[2] == 11) {
            MATCH_Resume();
        } else if (m[2] == 13) {
            CTRL_CallRestartHook();
            MATCH_Resume();
        }
        if (!(m[1] & CTRLQ_MORE)) break;
        pos += length;
    }
}
