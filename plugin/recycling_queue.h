// A first-in first-out queue of the stream's samples that keeps the nodes of the entries it
// drops for the next ones: at a steady rate of frames it allocates nothing, and it holds no
// more nodes than at its deepest. A dropped entry's value is reset at once (a sample's
// reference goes back with it).
#pragma once

#include <cstddef>
#include <list>
#include <utility>

template <typename T>
class RecyclingQueue {
public:
    bool empty() const { return items_.empty(); }
    size_t size() const { return items_.size(); }
    T& front() { return items_.front(); }
    T& back() { return items_.back(); }

    // Throws std::bad_alloc only when no kept node is left.
    template <typename V>
    void push_back(V&& value)
    {
        if (spare_.empty()) {
            items_.emplace_back(std::forward<V>(value));
            return;
        }
        spare_.front() = std::forward<V>(value);
        items_.splice(items_.end(), spare_, spare_.begin());
    }
    template <typename V>
    void emplace_back(V&& value)
    {
        push_back(std::forward<V>(value));
    }

    void pop_front()
    {
        items_.front() = T();
        spare_.splice(spare_.end(), items_, items_.begin());
    }
    void pop_back()
    {
        items_.back() = T();
        spare_.splice(spare_.end(), items_, std::prev(items_.end()));
    }
    void clear()
    {
        for (T& item : items_)
            item = T();
        spare_.splice(spare_.end(), items_);
    }

private:
    std::list<T> items_;
    std::list<T> spare_;
};
