// runtime.h — where work runs besides the UI thread, and the way back to it.
//
//   runtime::spawn_task(fn)   a page command's task: its own thread, since a task
//                             may wait on the service for many minutes
//   runtime::start_thread(fn) the same for a background loop, which logs a
//                             failure to start in its own words
//   runtime::blocking()       a pool sized to the cores for short blocking work
//                             (files, the index) that a task hands off
//   runtime::post_ui(fn)      runs fn on the UI thread, in posting order
//
// Nothing on the UI thread ever waits for a task or for the pool.
#pragma once

#include "platform/result.h"

#include <asio/thread_pool.hpp>

#include <chrono>
#include <functional>
#include <stop_token>
#include <string>

namespace runtime {

// Starts `job` on a detached thread of its own; the system's error when no
// thread could be made.
Result<void> start_thread(std::function<void()> job);

// start_thread for a page command's task; false, with the error logged, when no
// thread could be made.
bool spawn_task(std::function<void()> job);

// The shared pool for blocking work; made on first use.
asio::thread_pool& blocking();

// Runs `job` on the UI thread once the event loop gets to it. Callable from any
// thread. Before the host has installed its poster (tests), the job runs at once
// on the calling thread.
void post_ui(std::function<void()> job);

// Waits `how_long` on the calling thread; false when `stop` was requested
// before or during the wait (a background loop then ends).
bool pause(std::stop_token stop, std::chrono::seconds how_long);

// The host installs how work reaches its UI thread.
void set_ui_poster(std::function<void(std::function<void()>)> poster);

}  // namespace runtime
