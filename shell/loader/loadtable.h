// The game's start and stop of the file system, and the load table: whole
// files loaded through the game-thread request service, whose finished loads
// a periodic task hands to their callers (unpacking packed files on the way).
#pragma once

// Called with 1 and the loaded block, or with 0 and null when the load failed.
using LOADTABLECALLBACK = void (*)(int ok, void* block);

// The file system (defaults), the background request services and a load
// table of 20 entries.
void GAMEFILE_InitFileSystem();
// The load table, the background services and the file system, in that order.
void GAMEFILE_ShutdownFileSystem();

// Once: the game-thread request pool (n requests of 8 KB chunks) and the table.
int LOADTABLE_Init(int n);
void LOADTABLE_Shutdown();
// Starts loading name; when it has finished, the poller stores the block
// through *blockref (when given) and calls callback. With unpack a packed
// file is unpacked into a new block "big decomp". 1 queued, 0 refused.
int LOADTABLE_Load(const char* name, void** blockref, LOADTABLECALLBACK callback, int unpack);
// Puts a running request of the game-thread service into a free entry.
int LOADTABLE_Enqueue(int handle, void** blockref, LOADTABLECALLBACK callback, int unpack);
// The periodic task that hands finished loads over.
int LOADTABLE_Poll(int argument, int lateness);
// The use count: on the change from 0 to 1 the poller becomes a periodic
// task (period 25, first delay 10 ticks), at 0 it is removed; delta 0
// removes it and clears the count.
void LOADTABLE_CountQueued(int delta);
int LOADTABLE_Queued();
