// The Qt-free entry for posting messages from any thread: the hook the windowing layer installs.
#include "platform/base/post.h"

#include <atomic>

namespace {
std::atomic<PostMessageHook> g_hook{nullptr};
}

PostMessageHook SetPostMessageHook(PostMessageHook hook) {
    return g_hook.exchange(hook);
}

BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    const PostMessageHook hook = g_hook.load();
    return hook ? hook(hwnd, message, wParam, lParam) : FALSE;
}
