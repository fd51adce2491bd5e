// A few threads kept for the model's renders: starting threads costs a millisecond or more each
// on some machines (a sandbox, Wine), as much as a frame's work.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qvsim {

class WorkerPool {
public:
    // Threads besides the caller's.
    explicit WorkerPool(uint32_t workers);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    uint32_t Workers() const { return static_cast<uint32_t>(threads_.size()); }
    // Runs the job on every worker and on the caller, and returns when all have finished. One
    // caller at a time; others wait.
    void Run(const std::function<void()>& job);

private:
    void Loop();

    std::mutex run_;  // one Run at a time
    std::mutex m_;
    std::condition_variable start_, done_;
    const std::function<void()>* job_ = nullptr;
    uint64_t generation_ = 0;
    uint32_t busy_ = 0;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace qvsim
