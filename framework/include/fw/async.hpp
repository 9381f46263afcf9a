#pragma once
// The asynchronous runtime: worker threads for tasks and a blocking pool for jobs
// that wait on I/O or sleep. Both pools grow when every thread is busy, so a task that
// waits for a blocking job never starves the others. A fault or exception in a task is
// reported on stderr and stored in its future.
#include <functional>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

namespace fw::async {

namespace detail {
void submit_task(std::function<void()> job);
void submit_blocking(std::function<void()> job);
// Writes the fault report for the exception being handled.
void report_current_exception();

template <typename F>
auto package(F&& fn) {
  using R = std::invoke_result_t<std::decay_t<F>>;
  // The future keeps the exception; the report makes it visible even when nobody waits.
  auto body = [fn = std::forward<F>(fn)]() mutable -> R {
    try {
      return fn();
    } catch (...) {
      report_current_exception();
      throw;
    }
  };
  auto task = std::make_shared<std::packaged_task<R()>>(std::move(body));
  std::future<R> future = task->get_future();
  return std::make_pair(std::move(future), std::function<void()>([task] { (*task)(); }));
}
}  // namespace detail

// Runs `fn` on a worker thread. Nobody has to wait for the returned future.
template <typename F>
auto spawn(F&& fn) -> std::future<std::invoke_result_t<std::decay_t<F>>> {
  auto [future, job] = detail::package(std::forward<F>(fn));
  detail::submit_task(std::move(job));
  return std::move(future);
}

// Runs `fn` on the blocking pool.
template <typename F>
auto spawn_blocking(F&& fn) -> std::future<std::invoke_result_t<std::decay_t<F>>> {
  auto [future, job] = detail::package(std::forward<F>(fn));
  detail::submit_blocking(std::move(job));
  return std::move(future);
}

// Starts one idle thread in each pool now, so the first jobs find one waiting. A thread
// started while another thread loads a library waits for that load to finish.
void prestart();

}  // namespace fw::async
