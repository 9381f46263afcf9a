#pragma once
// A bounded many-to-one queue. The sender blocks while the queue is full so a child
// that floods its output is slowed down instead of growing the shell's memory; a
// dropped receiver turns sends into no-ops so the producer never hangs.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace fw::process {

template <typename T>
class ChannelCore {
 public:
  explicit ChannelCore(std::size_t capacity) : capacity_(capacity ? capacity : 1) {}

  // false when the receiver is gone (the value is dropped).
  bool send(T value) {
    std::unique_lock lock(m_);
    not_full_.wait(lock, [&] { return receiver_gone_ || q_.size() < capacity_; });
    if (receiver_gone_) return false;
    q_.push_back(std::move(value));
    not_empty_.notify_one();
    return true;
  }

  void close_sender() {
    std::lock_guard lock(m_);
    sender_closed_ = true;
    not_empty_.notify_all();
  }

  void close_receiver() {
    std::lock_guard lock(m_);
    receiver_gone_ = true;
    q_.clear();
    not_full_.notify_all();
  }

  // Empty once the sender closed and everything sent was taken.
  std::optional<T> recv() {
    std::unique_lock lock(m_);
    not_empty_.wait(lock, [&] { return sender_closed_ || !q_.empty(); });
    return pop_locked();
  }

  // Like recv(), but also empty when nothing came within `timeout`; `timed_out`
  // tells the two apart.
  std::optional<T> recv_for(std::chrono::milliseconds timeout, bool* timed_out) {
    std::unique_lock lock(m_);
    bool ready = not_empty_.wait_for(lock, timeout, [&] { return sender_closed_ || !q_.empty(); });
    if (timed_out) *timed_out = !ready;
    if (!ready) return std::nullopt;
    return pop_locked();
  }

 private:
  std::optional<T> pop_locked() {
    if (q_.empty()) return std::nullopt;
    T v = std::move(q_.front());
    q_.pop_front();
    not_full_.notify_one();
    return v;
  }

  std::mutex m_;
  std::condition_variable not_empty_, not_full_;
  std::deque<T> q_;
  std::size_t capacity_;
  bool sender_closed_ = false;
  bool receiver_gone_ = false;
};

// The receiving end handed to whoever consumes a child's events.
template <typename T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<ChannelCore<T>> core) : core_(std::move(core)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& o) noexcept {
    if (this != &o) {
      release();
      core_ = std::move(o.core_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { release(); }

  // Blocks for the next value; empty when the channel is closed.
  std::optional<T> recv() { return core_ ? core_->recv() : std::nullopt; }
  std::optional<T> recv_for(std::chrono::milliseconds timeout, bool* timed_out = nullptr) {
    if (!core_) {
      if (timed_out) *timed_out = false;
      return std::nullopt;
    }
    return core_->recv_for(timeout, timed_out);
  }
  explicit operator bool() const { return static_cast<bool>(core_); }

 private:
  void release() {
    if (core_) core_->close_receiver();
    core_.reset();
  }
  std::shared_ptr<ChannelCore<T>> core_;
};

}  // namespace fw::process
