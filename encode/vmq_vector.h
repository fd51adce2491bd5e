// The dispatcher's growable array. It never keeps spare capacity: every growth allocates
// exactly the new count, so its element type must be trivially copyable (records that own a
// resource release it explicitly, not in a destructor).
#pragma once

#include <cstdint>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <type_traits>

namespace VMQ {

class VMQVectorRangeError : public std::exception {};

template <typename T>
class VMQVector {
    static_assert(std::is_trivially_copyable<T>::value, "elements are copied bytewise on growth");

public:
    VMQVector() = default;
    VMQVector(const VMQVector&) = delete;
    VMQVector& operator=(const VMQVector&) = delete;
    virtual ~VMQVector() { delete[] data_; }

    uint32_t Count() const { return count_; }
    bool Empty() const { return count_ == 0; }
    T* Data() { return data_; }
    const T* Data() const { return data_; }
    T* begin() { return data_; }
    T* end() { return data_ + count_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + count_; }

    T& operator[](uint32_t i)
    {
        if (i >= count_)
            throw VMQVectorRangeError();
        return data_[i];
    }
    const T& operator[](uint32_t i) const
    {
        if (i >= count_)
            throw VMQVectorRangeError();
        return data_[i];
    }

    // Inserts n elements at position; a position past the count throws and changes nothing.
    void Insert(uint32_t position, const T* first, uint32_t n)
    {
        if (position > count_)
            throw VMQVectorRangeError();
        if (n == 0)
            return;
        uint64_t total = uint64_t(count_) + n;
        if (total > UINT32_MAX)
            throw std::length_error("VMQVector");
        T* grown = new T[size_t(total)]();
        if (position)
            std::memcpy(static_cast<void*>(grown), data_, sizeof(T) * position);
        std::memcpy(static_cast<void*>(grown + position), first, sizeof(T) * n);
        if (count_ > position)
            std::memcpy(static_cast<void*>(grown + position + n), data_ + position, sizeof(T) * (count_ - position));
        delete[] data_;
        data_ = grown;
        count_ = uint32_t(total);
    }

    void PushBack(const T& value) { Insert(count_, &value, 1); }

    // Sizes the vector to n value-initialised elements.
    void Assign(uint32_t n)
    {
        T* fresh = n ? new T[n]() : nullptr;
        delete[] data_;
        data_ = fresh;
        count_ = n;
    }

    void Erase(uint32_t position)
    {
        if (position >= count_)
            throw VMQVectorRangeError();
        if (count_ == 1) {
            Clear();
            return;
        }
        T* shrunk = new T[count_ - 1]();
        std::memcpy(static_cast<void*>(shrunk), data_, sizeof(T) * position);
        std::memcpy(static_cast<void*>(shrunk + position), data_ + position + 1, sizeof(T) * (count_ - position - 1));
        delete[] data_;
        data_ = shrunk;
        --count_;
    }

    void Clear()
    {
        delete[] data_;
        data_ = nullptr;
        count_ = 0;
    }

private:
    T* data_ = nullptr;
    uint32_t count_ = 0;
};

}  // namespace VMQ
