#pragma once
// Per-launch secrets, drawn fresh from the operating system's random source at every
// launch. They are never written to disk or to the log.
#include <string>

#include "fw/result.hpp"

namespace ov::sidecar {

// A version-4 UUID in canonical lower-case text form (36 characters).
fw::Result<std::string> new_uuid_v4();

struct LaunchSecrets {
  std::string challenge;  // two UUIDs back to back, 72 characters
  std::string token;      // two further UUIDs, 72 characters
  std::string media_key;  // one UUID, 36 characters
};

// Made in this order: challenge, token, media key.
fw::Result<LaunchSecrets> make_launch_secrets();

}  // namespace ov::sidecar
