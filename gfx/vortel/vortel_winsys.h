// The window functions a renderer driver reaches in its host process, as a
// driver elsewhere would call the system's own window functions: the program
// exports them under these plain C names (over its window layer) and the
// driver looks them up in the process at run time. A host without them runs
// every mode switch on the calling thread.
#pragma once
#include <cstdint>

// int (void* hwnd, uint32_t message, uintptr_t wparam, intptr_t lparam):
// posts to the queue of the window's thread; 0 when the window is unknown.
#define VORTEL_WINSYS_POSTMESSAGE "plat_window_postmessage"
// int (void* hwnd): 1 on the thread that owns the window, 0 on another, -1
// for an unknown window.
#define VORTEL_WINSYS_ISOWNTHREAD "plat_window_isownthread"
// int (void* hwnd): brings the window to the front; 0 when unknown.
#define VORTEL_WINSYS_SETFOREGROUND "plat_window_setforeground"

extern "C" {
using VORTEL_winsys_postmessage_fn = int (*)(void* hwnd, uint32_t message, uintptr_t wparam, intptr_t lparam);
using VORTEL_winsys_isownthread_fn = int (*)(void* hwnd);
using VORTEL_winsys_setforeground_fn = int (*)(void* hwnd);

// A handler in the window thread's message table (host service 2): the main
// window record, the window, the message and its parameters, and where the
// message's result goes. Non-zero: handled.
using VORTELMSGHANDLER = int (*)(void* mainwindow, void* hwnd, uint32_t message, uintptr_t wparam,
                                 intptr_t lparam, intptr_t* result);
}
