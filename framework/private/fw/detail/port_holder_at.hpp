#pragma once
// The port-holder check (fw/process/port_holder.hpp) read from a process folder of the
// caller's choosing: the system's /proc in the product, a fixture tree in tests.
#include <cstdint>
#include <filesystem>

#include "fw/process/port_holder.hpp"
#include "fw/result.hpp"

namespace fw::process::detail {

fw::Result<bool> loopback_port_taken_at(const std::filesystem::path& proc, std::uint16_t port);
fw::Result<PortHolder> loopback_port_holder_at(const std::filesystem::path& proc, std::uint16_t port,
                                               std::uint32_t root);

}  // namespace fw::process::detail
