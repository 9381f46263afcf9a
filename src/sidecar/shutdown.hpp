#pragma once
// The graceful shutdown request sent at exit, before the back end is killed. Its
// result is only logged; the kill follows in every case.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace ov::sidecar {

struct ShutdownTiming {
  std::chrono::milliseconds write_timeout{2'000};
  std::chrono::milliseconds read_timeout{8'000};  // for each read
  std::chrono::milliseconds total{10'000};        // the whole exchange, connect to last byte
};

// True when the back end answered 200.
bool graceful_shutdown(std::uint16_t port, std::string_view token);
bool graceful_shutdown(std::uint16_t port, std::string_view token, const ShutdownTiming& timing);

// The token line is left out for an empty token.
std::string shutdown_request(std::string_view token);

}  // namespace ov::sidecar
