#pragma once
// An extra certificate authority the updater trusts besides the system's. Empty in
// every release; test builds of the shell link their own definition (its own
// translation unit, so a test executable can replace it).
#include <string>

namespace fw::updater {

std::string extra_ca_file();

}  // namespace fw::updater
