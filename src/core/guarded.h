// guarded.h — a value that one thread installs and any thread reads: the
// desktop hooks of the plain modules, an installed source. Reads hand out a
// copy, so no caller holds the lock while it calls what it read.
#pragma once

#include <mutex>
#include <utility>

template <class T>
class Guarded {
public:
    T get() const {
        std::scoped_lock guard(lock_);
        return value_;
    }
    void set(T value) {
        std::scoped_lock guard(lock_);
        value_ = std::move(value);
    }

private:
    mutable std::mutex lock_;
    T value_{};
};
