#pragma once
// A time limit for work that must return at once. When the work has not returned in time, the
// test program names it and ends with a failure, so work that never returns fails its test rather
// than holding up the run. The guard's owner thread does the work; a thread of the guard watches.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

class HangGuard
{
public:
    HangGuard(std::string what, std::chrono::milliseconds limit) : m_what(std::move(what))
    {
        m_watch = std::thread([this, limit] {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_done.wait_for(lock, limit, [this] { return m_finished; })) {
                std::fprintf(stderr, "FAILED: %s did not return within %lld ms\n", m_what.c_str(),
                             static_cast<long long>(limit.count()));
                std::fflush(stderr);
                std::_Exit(1);
            }
        });
    }
    ~HangGuard()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        m_watch.join();
    }
    HangGuard(const HangGuard &) = delete;
    HangGuard &operator=(const HangGuard &) = delete;

private:
    std::string m_what;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_watch; // last, so that it starts after the rest is made
};
