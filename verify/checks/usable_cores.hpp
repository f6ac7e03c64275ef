// How many threads a library may run a transform on here.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace kelvane::verify {

// Every core, where that many threads can be running at once beside this one now; else as many
// as can. A library whose worker threads cannot start would leave its transform waiting on them
// for ever, so it is asked to plan on no more than this, at each plan.
inline int usable_cores() {
    const int wanted = static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
    std::mutex lock;
    std::condition_variable released;
    bool done = false;
    std::vector<std::thread> started;
    try {
        while (static_cast<int>(started.size()) + 1 < wanted)
            started.emplace_back([&] {
                std::unique_lock<std::mutex> held(lock);
                released.wait(held, [&] { return done; });
            });
    } catch (const std::system_error&) {
        // As many as started.
    }
    {
        const std::lock_guard<std::mutex> held(lock);
        done = true;
    }
    released.notify_all();
    for (std::thread& thread : started)
        thread.join();
    return static_cast<int>(started.size()) + 1;
}

} // namespace kelvane::verify
