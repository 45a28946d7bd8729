// The message-only window that makes everything asynchronous: work for the
// window's thread, done a turn of its message loop later, and the timers the
// scenario waits on, after which it goes on with its next step.
#pragma once

#include <windows.h>

#include <functional>

namespace standin {

// The timers the scenario sets on queue_window().
constexpr UINT_PTR kPostTimer = 1;    // a wait for a post gives up: "timeout"
constexpr UINT_PTR kSleepTimer = 2;   // a pause of the scenario
constexpr UINT_PTR kButtonTimer = 3;  // polls for the primary button to be down

// Each loaded copy of the stand-in registers its own window class.
void set_module(HINSTANCE module);
void later(std::function<void()> task);
// Made by the first later().
HWND queue_window();

}  // namespace standin
