// Posting a message to a window from any thread, without Qt.
//
// The playback engine (audio/) includes only this header and links only the small
// library tidalux_platform_base. The windowing layer installs its queue here as soon as it
// starts (the first window, the application object or the platform's main); until then,
// or in a program without windows, PostMessageA fails and returns FALSE. A test of audio/
// can install its own sink with SetPostMessageHook to see what would have been posted.
#pragma once

#include "platform/base/scalar_types.h"

// The function that takes a posted message: returns TRUE when the message was queued.
using PostMessageHook = BOOL (*)(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Installs `hook` (nullptr removes it) and returns the previous one. Thread-safe.
PostMessageHook SetPostMessageHook(PostMessageHook hook);

// Queues the message for the window's thread and returns at once. Thread-safe; callable
// from the sound device's callback thread. FALSE when no queue is installed or the window
// no longer exists.
BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
inline BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return PostMessageA(hwnd, message, wParam, lParam);
}
