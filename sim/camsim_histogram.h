// camsim's figures of time: a histogram in milliseconds, read as percentiles.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace CamSim {

// Latencies in 1 us steps up to 10 ms and 100 us steps up to 10 s (a longer one counts as
// 10 s): a table of fixed size, so that a run of hours keeps the memory it had at its start.
class LatencyHistogram {
public:
    LatencyHistogram() : bins_(kBins, 0) {}

    void Add(double milliseconds)
    {
        const double us = milliseconds * 1000.0;
        size_t bin = 0;
        if (us >= kFineUs + kCoarseBins * kCoarseUs)
            bin = kBins - 1;
        else if (us >= kFineUs)
            bin = kFineUs + static_cast<size_t>((us - kFineUs) / kCoarseUs);
        else if (us > 0)
            bin = static_cast<size_t>(us);
        ++bins_[bin];
        ++count_;
    }
    // The value of rank round(p x (count - 1)) in sorted order, in ms, to the middle of its step.
    double Percentile(double p) const
    {
        if (count_ == 0)
            return 0;
        const uint64_t rank = static_cast<uint64_t>(p * static_cast<double>(count_ - 1) + 0.5);
        uint64_t seen = 0;
        size_t bin = 0;
        for (; bin < kBins - 1; ++bin) {
            seen += bins_[bin];
            if (seen > rank)
                break;
        }
        if (bin < kFineUs)
            return (static_cast<double>(bin) + 0.5) / 1000.0;
        return (kFineUs + (static_cast<double>(bin - kFineUs) + 0.5) * kCoarseUs) / 1000.0;
    }
    uint64_t Count() const { return count_; }
    void Clear()
    {
        std::fill(bins_.begin(), bins_.end(), 0u);
        count_ = 0;
    }

private:
    static constexpr size_t kFineUs = 10000;
    static constexpr size_t kCoarseBins = 99900;
    static constexpr double kCoarseUs = 100;
    static constexpr size_t kBins = kFineUs + kCoarseBins + 1;
    std::vector<uint32_t> bins_;
    uint64_t count_ = 0;
};

}  // namespace CamSim
