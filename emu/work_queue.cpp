#include "work_queue.hpp"

#include <csignal>
#include <pthread.h>

namespace kelvane::emu {

namespace {

// A thread that takes no signal: the program's own threads decide which signals they take and
// when, and a library's thread must not take one in their place.
std::thread thread_without_signals(std::function<void()> body) {
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    // The caller's mask comes back whether the thread starts or not.
    struct restored_mask {
        const sigset_t& mask;
        ~restored_mask() { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
    } restore{before};
    return std::thread(std::move(body));
}

} // namespace

work_queue::work_queue() : worker_(thread_without_signals([this] { run(); })) {}

work_queue::~work_queue() {
    {
        const std::lock_guard guard(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

void work_queue::enqueue(std::function<void()> work) {
    {
        const std::lock_guard guard(lock_);
        waiting_.push_back(std::move(work));
        ++queued_;
    }
    changed_.notify_all();
}

void work_queue::drain() {
    std::unique_lock guard(lock_);
    const std::size_t target = queued_;
    changed_.wait(guard, [&] { return done_ >= target; });
}

bool work_queue::idle() {
    const std::lock_guard guard(lock_);
    return done_ == queued_;
}

void work_queue::run() {
    std::unique_lock guard(lock_);
    while (true) {
        changed_.wait(guard, [this] { return stopping_ || !waiting_.empty(); });
        if (waiting_.empty()) return;
        std::function<void()> work = std::move(waiting_.front());
        waiting_.pop_front();
        guard.unlock();
        work();
        guard.lock();
        ++done_;
        changed_.notify_all();
    }
}

} // namespace kelvane::emu
