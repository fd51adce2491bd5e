#ifndef QV_TESTS_OXA_MATHS_GUARDED_BUFFER_H
#define QV_TESTS_OXA_MATHS_GUARDED_BUFFER_H

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

// A buffer of `count` cells with guard cells on both sides, all set to `fill`; Intact()
// says whether the guards still hold it, so overwrites on either side show up.
template <typename T>
class Guarded {
public:
    static constexpr size_t kGuard = 64;

    Guarded(size_t count, T fill) : cells_(count + 2 * kGuard, fill), count_(count), fill_(fill) {}

    T* data() { return cells_.data() + kGuard; }
    const T* data() const { return cells_.data() + kGuard; }
    T& operator[](size_t i) { return data()[i]; }
    size_t size() const { return count_; }
    std::vector<T> Cells() const { return std::vector<T>(data(), data() + count_); }

    bool Intact() const
    {
        for (size_t i = 0; i < kGuard; ++i) {
            if (!Same(cells_[i]) || !Same(cells_[kGuard + count_ + i]))
                return false;
        }
        return true;
    }

private:
    bool Same(T v) const
    {
        // NaN guards compare by being NaN.
        return v == fill_ || (v != v && fill_ != fill_);
    }

    std::vector<T> cells_;
    size_t count_;
    T fill_;
};

#endif
