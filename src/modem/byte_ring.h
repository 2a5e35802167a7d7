#pragma once
// ByteRing: the serial port's receive ring, one producer (the reader thread) and one consumer.
//
// One slot always stays free, so the ring holds at most kSize-1 unread bytes. The producer stages
// bytes in the slots after the published write index and publishes them all at once by advancing
// that index (release); the consumer loads that index (acquire) before it reads a slot, reads the
// byte, and only then publishes its own advanced index (release), which the producer loads (acquire)
// to see the room. Staged bytes are invisible to the consumer until published, so the producer can
// take them back (unstage): the serial reader publishes whole lines and drops a line whole when the
// ring fills while it arrives. A byte that finds no room is refused; the unread bytes stay untouched.

#include <array>
#include <atomic>
#include <cstdint>

namespace rv {

class ByteRing {
public:
    static constexpr int32_t kSize = 16000;

    // Producer only. Stages and publishes one byte; false when the ring was full and it was dropped.
    bool push(unsigned char byte) {
        if (!stage(byte)) return false;
        publish();
        return true;
    }

    // Producer only. Puts the byte after the staged ones, unseen by the consumer until publish; false
    // when the ring has no room for it.
    bool stage(unsigned char byte) {
        const int32_t next = advance(staged_);
        if (next == readIndex_.load(std::memory_order_acquire)) return false;
        slots_[static_cast<std::size_t>(staged_)] = byte;
        staged_ = next;
        return true;
    }

    // Producer only. Hands every staged byte to the consumer.
    void publish() { writeIndex_.store(staged_, std::memory_order_release); }

    // Producer only. Takes back the bytes staged since the last publish.
    void unstage() { staged_ = writeIndex_.load(std::memory_order_relaxed); }

    // Producer only. Bytes published or staged and not yet read.
    int32_t filled() const {
        const int32_t used = staged_ - readIndex_.load(std::memory_order_acquire);
        return used < 0 ? used + kSize : used;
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
    int32_t staged_ = 0;                  // the producer's own: the slot after the last staged byte
    std::atomic<int32_t> writeIndex_{0};  // written by the producer only
    std::atomic<int32_t> readIndex_{0};   // written by the consumer only
};

}  // namespace rv
