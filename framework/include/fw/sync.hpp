#pragma once
// A mutex that owns its value and is poisoned when a holder faults while holding it,
// so later holders stop with a fault report instead of reading half-written state.
#include <exception>
#include <mutex>
#include <string>
#include <utility>

#include "fw/fault.hpp"

namespace fw {

template <typename T>
class Mutex {
 public:
  Mutex() = default;
  explicit Mutex(T value) : value_(std::move(value)) {}
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  class Guard {
   public:
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() {
      if (std::uncaught_exceptions() > exceptions_at_entry_) owner_->poisoned_ = true;
      owner_->mu_.unlock();
    }
    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }

   private:
    friend class Mutex;
    explicit Guard(Mutex* owner) : owner_(owner), exceptions_at_entry_(std::uncaught_exceptions()) {}
    Mutex* owner_;
    int exceptions_at_entry_;
  };

  // Faults when an earlier holder faulted while holding the lock.
  Guard lock() {
    mu_.lock();
    if (poisoned_) {
      mu_.unlock();
      fault("a lock was left broken by a thread that faulted while holding it");
    }
    return Guard(this);
  }

  bool is_poisoned() {
    std::lock_guard<std::mutex> g(mu_);
    return poisoned_;
  }

 private:
  std::mutex mu_;
  T value_{};
  bool poisoned_ = false;
};

}  // namespace fw
