// The work of one emulated stream: run in order on a thread of its own, after the call that
// queued it has returned, as a GPU runs a stream's work. A result is there only once the work
// has run, so host code that reads it before synchronising reads it wrong, as on a GPU.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace kelvane::emu {

class work_queue {
  public:
    work_queue();
    // Runs what is queued, then ends the thread.
    ~work_queue();
    work_queue(const work_queue&) = delete;
    work_queue& operator=(const work_queue&) = delete;

    void enqueue(std::function<void()> work);
    // Returns once every piece of work queued before the call has run.
    void drain();
    bool idle();

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> waiting_;
    std::size_t queued_ = 0;
    std::size_t done_ = 0;
    bool stopping_ = false;
    std::thread worker_;

    void run();
};

} // namespace kelvane::emu
