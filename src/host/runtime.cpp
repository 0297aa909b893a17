// runtime.cpp — task threads, the blocking pool and posting to the UI thread.
#include "host/runtime.h"

#include "platform/log.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace runtime {
namespace {

// This lock serialises set_ui_poster against post_ui calls from any thread.
std::mutex poster_lock;
std::function<void(std::function<void()>)> ui_poster;

}  // namespace

Result<void> start_thread(std::function<void()> job) {
    try {
        // The thread is detached, so nobody joins it. std::thread throws system_error when no
        // thread can be made, and that becomes a Failure here.
        std::thread(std::move(job)).detach();
        return {};
    } catch (const std::system_error& e) {
        return Failure::say(e.what());
    }
}

bool spawn_task(std::function<void()> job) {
    auto started = start_thread(std::move(job));
    if (!started) platform::logging::get("runtime")->error("could not start a task: {}", started.error().text);
    return started.ok();
}

asio::thread_pool& blocking() {
    // Never destroyed: tasks may still use it while the process ends.
    static auto* pool = new asio::thread_pool(std::max(2u, std::thread::hardware_concurrency()));
    return *pool;
}

bool pause(std::stop_token stop, std::chrono::seconds how_long) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    // The predicate is always false, so only a stop request or the timeout ends the wait. The
    // result is true only when the full time passed without a stop.
    return !cv.wait_for(lock, stop, how_long, [] { return false; }) && !stop.stop_requested();
}

void post_ui(std::function<void()> job) {
    std::function<void(std::function<void()>)> poster;
    {
        std::lock_guard lock(poster_lock);
        // The poster is copied under the lock and called outside it. A slow poster then never
        // holds the lock, and a poster that posts again cannot deadlock.
        poster = ui_poster;
    }
    if (poster) {
        poster(std::move(job));
    } else {
        // With no poster installed, the job runs at once on the caller's thread.
        job();
    }
}

void set_ui_poster(std::function<void(std::function<void()>)> poster) {
    std::lock_guard lock(poster_lock);
    ui_poster = std::move(poster);
}

}  // namespace runtime
