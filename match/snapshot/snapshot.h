// Save points. A stand-in until the match snapshot is built: a save point
// keeps a copy of the match block only; a restore puts it back and rebuilds
// the match around it as the snapshot does (the next period or the shootout
// when the clock is out, the actors, officials, nets and puck placed, the
// team records reset, the line-ups refreshed, the faceoff phase forced).
#pragma once
#include <cstdint>

void SNAPSHOT_StampFaceoffTime();
void SNAPSHOT_Take();
void SNAPSHOT_RestoreLatest();
void SNAPSHOT_RestoreFirst();
void SNAPSHOT_Forget();
bool SNAPSHOT_HaveLatest();
int SNAPSHOT_RestoreCount();
int SNAPSHOT_TakeCount();
