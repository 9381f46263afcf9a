#include "fw/async.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "fw/fault.hpp"
#include "fw/sys/thread.hpp"

namespace fw::async::detail {
namespace {

// A pool that starts a thread whenever a job arrives and no thread is idle (up to
// `max_threads`), and lets idle threads go after a while.
class ElasticPool {
 public:
  ElasticPool(std::string thread_name, std::size_t max_threads, std::chrono::seconds keep_alive)
      : name_(std::move(thread_name)), max_threads_(max_threads), keep_alive_(keep_alive) {}

  // Starts threads until `count` are idle (never beyond the pool's size).
  void keep_idle(std::size_t count) {
    std::unique_lock<std::mutex> lock(mu_);
    for (std::size_t waiting = idle_ + starting_; waiting < count && threads_ < max_threads_; ++waiting) {
      ++threads_;
      ++starting_;
      std::thread(&ElasticPool::worker, this).detach();
    }
  }

  void submit(std::function<void()> job) {
    std::unique_lock<std::mutex> lock(mu_);
    queue_.push_back(std::move(job));
    // A thread that is starting takes a queued job as soon as it runs.
    if (idle_ + starting_ >= queue_.size()) {
      cv_.notify_one();
      return;
    }
    if (threads_ < max_threads_) {
      ++threads_;
      std::thread(&ElasticPool::worker, this).detach();
    }
  }

 private:
  void worker() {
    sys::set_current_thread_name(name_);
    std::unique_lock<std::mutex> lock(mu_);
    if (starting_ > 0) --starting_;
    for (;;) {
      while (queue_.empty()) {
        ++idle_;
        bool woke = cv_.wait_for(lock, keep_alive_, [&] { return !queue_.empty(); });
        --idle_;
        if (!woke) {
          --threads_;
          return;
        }
      }
      auto job = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      run(job);
      lock.lock();
    }
  }

  static void run(std::function<void()>& job) {
    try {
      job();
    } catch (...) {
      report_current_exception();
    }
  }

  std::string name_;
  std::size_t max_threads_;
  std::chrono::seconds keep_alive_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  std::size_t starting_ = 0;  // started by keep_idle, not yet waiting
};

ElasticPool& workers() {
  static auto* pool = new ElasticPool("ovfw-worker", 256, std::chrono::seconds(60));
  return *pool;
}

ElasticPool& blocking() {
  static auto* pool = new ElasticPool("ovfw-blocking", 512, std::chrono::seconds(10));
  return *pool;
}

}  // namespace

void report_current_exception() {
  try {
    throw;
  } catch (const Fault& f) {
    report_fault(f.what());
  } catch (const std::exception& e) {
    report_fault(e.what());
  } catch (...) {
    report_fault("unknown exception");
  }
}

void submit_task(std::function<void()> job) { workers().submit(std::move(job)); }
void submit_blocking(std::function<void()> job) { blocking().submit(std::move(job)); }

}  // namespace fw::async::detail

namespace fw::async {

void prestart() {
  detail::workers().keep_idle(1);
  detail::blocking().keep_idle(1);
}

}  // namespace fw::async
