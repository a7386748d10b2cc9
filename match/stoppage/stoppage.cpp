#include "match/stoppage/stoppage.h"

#include "match/state/state.h"

void MATCH_CallStoppage(Actor*, int reason) {
    gMatch.stopped = 1;
    gMatch.stoppageReason = uint8_t(reason);
}
