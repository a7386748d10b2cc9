// The system module and its banks: registration, binding, events and the
// node networks that the banks' objects are made of.
#pragma once
#include "sound/vesk/vesk.h"

#include <cstddef>
#include <cstdint>

// Called with (image, total size, total size); returns where the bank is to
// live (the image itself to keep it in place).
using VeskMoveFn = void* (*)(void* image, uint32_t size, uint32_t room);

// Images stay as loaded: every pointer, binding and run-time word lives in
// side tables in the engine heap. The size is the image's byte count as read.
int VESK_registermodule(const void* image, uint32_t size);
int VESK_unregistermodule();
int VESK_registerbank(void* image, uint32_t size, const char* name, uint32_t base, VeskMoveFn move);
int VESK_unregisterbank(int slot);
int32_t VESK_startevent(const int32_t* request);
int VESK_updateevent(int32_t key, const int32_t* request);
int VESK_stopevent(int32_t key, const int32_t* request);
int VESK_setmodulevar(int number, int32_t value);
// The message of the last refused image.
const char* VESK_moduleerror();
// Called by VESK_shutdown.
void VESK_moduleshutdown();

// The engine's interface table for the game, in this order.
struct VeskEventTable {
    int (*registermodule)(const void*, uint32_t);
    int (*unregistermodule)();
    int (*unregisterbank)(int);
    int32_t (*startevent)(const int32_t*);
    int (*updateevent)(int32_t, const int32_t*);
    int (*stopevent)(int32_t, const int32_t*);
    int (*setmodulevar)(int, int32_t);
    int (*addnotify)(VeskNotify);
    void (*removenotify)(VeskNotify);
};
const VeskEventTable* VESK_eventtable();

// Read access for tests: the live instances of an object, a node's output
// word or input, the number of instances of an object.
int VESK_instancecount(int slot, int object);
// Output j (or input n when input is set) of node `node` in the instance
// with `key` of the object; returns 0 when found.
int VESK_nodevalue(int slot, int object, int32_t key, int node, int index, int input, int32_t* value);
// The voice key a sample-player node plays, or 0.
int32_t VESK_nodevoice(int slot, int object, int32_t key, int node);
