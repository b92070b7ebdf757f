#pragma once
// Bounded single-producer single-consumer ring of plain values, the only path by which samples
// and buffer notices cross between the main thread and an audio thread. Neither side ever blocks:
// a full ring refuses a push, an empty one yields nothing. Positions are 64-bit counters that
// never wrap in practice; a slot is position & (capacity - 1).
#include <atomic>
#include <cstdint>
#include <vector>

template <typename T> class AudioQueueRing
{
public:
    // capacity is rounded up to a power of two.
    explicit AudioQueueRing(size_t capacity)
    {
        size_t size = 1;
        while (size < capacity)
            size <<= 1;
        m_slots.resize(size);
        m_mask = size - 1;
    }

    size_t capacity() const { return m_slots.size(); }

    // Producer side.
    size_t freeSpace() const
    {
        return m_slots.size() -
               size_t(m_write.load(std::memory_order_relaxed) - m_read.load(std::memory_order_acquire));
    }
    bool push(const T &value) { return push(&value, 1); }
    bool push(const T *values, size_t count)
    {
        if (count > freeSpace())
            return false;
        uint64_t w = m_write.load(std::memory_order_relaxed);
        for (size_t i = 0; i < count; ++i)
            m_slots[(w + i) & m_mask] = values[i];
        m_write.store(w + count, std::memory_order_release);
        return true;
    }
    uint64_t writePosition() const { return m_write.load(std::memory_order_acquire); }

    // Consumer side.
    size_t available() const
    {
        return size_t(m_write.load(std::memory_order_acquire) - m_read.load(std::memory_order_relaxed));
    }
    size_t pop(T *out, size_t count)
    {
        const uint64_t r = m_read.load(std::memory_order_relaxed);
        const size_t n = std::min(count, available());
        for (size_t i = 0; i < n; ++i)
            out[i] = m_slots[(r + i) & m_mask];
        m_read.store(r + n, std::memory_order_release);
        return n;
    }
    bool pop(T &out) { return pop(&out, 1) == 1; }
    const T *peek() const
    {
        return available() ? &m_slots[m_read.load(std::memory_order_relaxed) & m_mask] : nullptr;
    }
    // Drops values up to (not including) position; used to discard flushed samples.
    void skipTo(uint64_t position)
    {
        const uint64_t r = m_read.load(std::memory_order_relaxed);
        const uint64_t w = m_write.load(std::memory_order_acquire);
        if (position > r)
            m_read.store(std::min(position, w), std::memory_order_release);
    }
    uint64_t readPosition() const { return m_read.load(std::memory_order_acquire); }

private:
    std::vector<T> m_slots;
    size_t m_mask = 0;
    alignas(64) std::atomic<uint64_t> m_write{0};
    alignas(64) std::atomic<uint64_t> m_read{0};
};
