/*
 * Workers sleep on start_ until Run publishes a job and raises generation_ under m_; the caller
 * runs the job as well, then waits on done_ until busy_ is back to 0.
 */
#include "sim/model/worker_pool.h"

namespace qvsim {

WorkerPool::WorkerPool(uint32_t workers)
{
    threads_.reserve(workers);
    for (uint32_t i = 0; i < workers; ++i)
        threads_.emplace_back([this] { Loop(); });
}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard<std::mutex> lock(m_);
        stop_ = true;
    }
    start_.notify_all();
    for (std::thread& t : threads_)
        t.join();
}

void WorkerPool::Run(const std::function<void()>& job)
{
    std::lock_guard<std::mutex> one(run_);
    {
        std::lock_guard<std::mutex> lock(m_);
        job_ = &job;
        busy_ = static_cast<uint32_t>(threads_.size());
        ++generation_;
    }
    start_.notify_all();
    job();
    std::unique_lock<std::mutex> lock(m_);
    // The job belongs to the caller, so Run must not return while a worker may still be using it.
    done_.wait(lock, [this] { return busy_ == 0; });
    job_ = nullptr;
}

void WorkerPool::Loop()
{
    uint64_t seen = 0;
    for (;;) {
        const std::function<void()>* job;
        {
            std::unique_lock<std::mutex> lock(m_);
            // Comparing generations gives each worker one turn per job, and a notification sent
            // before it waits is not lost.
            start_.wait(lock, [&] { return stop_ || generation_ != seen; });
            if (stop_)
                return;
            seen = generation_;
            job = job_;
        }
        (*job)();
        std::lock_guard<std::mutex> lock(m_);
        if (--busy_ == 0)
            done_.notify_one();
    }
}

}  // namespace qvsim
