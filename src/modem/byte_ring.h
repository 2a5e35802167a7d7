#pragma once
// ByteRing: the serial port's receive ring, one producer (the reader thread) and one consumer.
//
// One slot always stays free, so the ring holds at most kSize-1 unread bytes. The producer stores a
// byte in the slot at the write index and only then publishes the advanced index (release); the
// consumer loads that index (acquire) before it reads a slot, reads the byte, and only then
// publishes its own advanced index (release), which the producer loads (acquire) to see the room.
// A byte arriving while the ring is full is written into the unpublished slot at the write index,
// which the consumer never reads, and is overwritten by the next byte: arrivals are dropped, the
// unread bytes stay untouched.

#include <array>
#include <atomic>
#include <cstdint>

namespace rv {

class ByteRing {
public:
    static constexpr int32_t kSize = 16000;

    // Producer only. False when the ring was full and the byte was dropped.
    bool push(unsigned char byte) {
        const int32_t w = writeIndex_.load(std::memory_order_relaxed);
        slots_[static_cast<std::size_t>(w)] = byte;
        const int32_t next = advance(w);
        if (next == readIndex_.load(std::memory_order_acquire)) return false;
        writeIndex_.store(next, std::memory_order_release);
        return true;
    }

    // Consumer only.
    bool empty() const {
        return writeIndex_.load(std::memory_order_acquire) ==
               readIndex_.load(std::memory_order_relaxed);
    }

    // Consumer only. The oldest unread byte (0..255), or -1 when the ring is empty.
    int pop() {
        const int32_t r = readIndex_.load(std::memory_order_relaxed);
        if (writeIndex_.load(std::memory_order_acquire) == r) return -1;
        const unsigned char byte = slots_[static_cast<std::size_t>(r)];
        readIndex_.store(advance(r), std::memory_order_release);
        return byte;
    }

private:
    static int32_t advance(int32_t index) { return index + 1 == kSize ? 0 : index + 1; }

    std::array<unsigned char, kSize> slots_{};
    std::atomic<int32_t> writeIndex_{0};  // written by the producer only
    std::atomic<int32_t> readIndex_{0};   // written by the consumer only
};

}  // namespace rv
