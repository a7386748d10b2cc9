// The "CTRL Q" message queue: chains of message records posted on the game
// thread and taken by the input sampler into the next input frames.
//
// A message record: length (payload + 4), flags (bits 0-1 the source: 1 home
// or no side, 2 away; bit 7 another record follows), type, 0, payload. A
// chain is records back to back, the last one without bit 7.
#pragma once
#include <atomic>
#include <cstdint>

// The longest chain an input frame carries.
constexpr int CTRLQ_MAXCHAIN = 72;
constexpr uint8_t CTRLQ_MORE = 0x80;

struct CtrlMsgQueue {
    std::atomic<int> busy{0}; // posters and the free
    int capacity = 0;
    std::atomic<int> write{0}; // byte positions; a 0 length byte wraps to 0
    std::atomic<int> read{0};
    uint8_t* buffer = nullptr; // capacity + 4 bytes, the block "CTRL Q"
};

// 1 made, 0 no memory.
int CTRLQ_Init(CtrlMsgQueue* queue, int capacity);
void CTRLQ_Free(CtrlMsgQueue* queue);
// 1 stored; 0 no room, or a chain that is malformed or longer than a frame
// carries (it could never be taken).
int CTRLQ_Post(CtrlMsgQueue* queue, const void* chain);
// The chain at the front: copied to out (when given), and for Pop removed.
// Returns where it lies in the queue, null when empty. size 0 means no
// limit; a chain longer than a positive size stays (null).
const uint8_t* CTRLQ_Pop(CtrlMsgQueue* queue, void* out, int size);
const uint8_t* CTRLQ_Peek(CtrlMsgQueue* queue, void* out, int size);
// Total bytes of the chain; 0 when a record is shorter than its header or the
// chain runs past limit bytes.
int CTRLQ_MessageLength(const void* chain, int limit = CTRLQ_MAXCHAIN);
