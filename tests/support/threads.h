// threads.h — a stretch of a test in which no new thread can start, as when the
// system has none to give: while a NoNewThreads lives, std::thread throws
// std::system_error (EAGAIN) for every thread made with the default attributes.
//
//   { support::NoNewThreads none; brief::start(); }
#pragma once

#include <pthread.h>

#include <cstddef>

namespace support {

class NoNewThreads {
public:
    // New threads ask for a stack larger than the address space can hold.
    NoNewThreads() {
        pthread_getattr_default_np(&saved_);
        pthread_attr_t huge;
        pthread_attr_init(&huge);
        pthread_attr_setstacksize(&huge, std::size_t{1} << 47);
        pthread_setattr_default_np(&huge);
        pthread_attr_destroy(&huge);
    }
    ~NoNewThreads() {
        pthread_setattr_default_np(&saved_);
        pthread_attr_destroy(&saved_);
    }
    NoNewThreads(const NoNewThreads&) = delete;
    NoNewThreads& operator=(const NoNewThreads&) = delete;

private:
    pthread_attr_t saved_;
};

}  // namespace support
