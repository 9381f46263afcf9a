/*
 * Carries the outcome of a call back to its caller, who tests ok() before reading either side. The
 * general form keeps value or error in one variant, the void form a flag and a string; both
 * convert from Error, so a function can simply return err(...).
 */
#pragma once
// A small expected-style result: a value or an error message. Errors cross module
// lines as values, never as exceptions.
#include <string>
#include <utility>
#include <variant>

namespace fw {

// A type of its own, so Result<std::string> can tell a failure from a string value.
struct Error {
  std::string message;
};

inline Error err(std::string message) { return Error{std::move(message)}; }

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error e) : v_(std::in_place_index<1>, std::move(e)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // Throws std::bad_variant_access on a success, as value() does on an error; the void form
  // returns an empty string instead.
  const std::string& error() const { return std::get<1>(v_).message; }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  // Success is the default, so `return {};` reports it.
  Result() = default;
  Result(Error e) : error_(std::move(e.message)), ok_(false) {}

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const std::string& error() const { return error_; }

 private:
  std::string error_;
  bool ok_ = true;
};

}  // namespace fw
