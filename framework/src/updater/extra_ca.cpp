#include "fw/updater/extra_ca.hpp"

namespace fw::updater {

// Releases trust the system's authorities only.
std::string extra_ca_file() { return {}; }

}  // namespace fw::updater
