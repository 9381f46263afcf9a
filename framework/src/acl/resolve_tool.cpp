// Build step: resolves the application's capabilities against the facility manifests
// and writes the C++ table compiled into the application.
// Usage: fw_acl_resolve <manifests dir> <capabilities dir> <output .cpp>
#include <fstream>
#include <iostream>

#include "fw/acl/permissions.hpp"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: fw_acl_resolve <manifests dir> <capabilities dir> <output.cpp>\n";
    return 2;
  }
  auto manifests = fw::acl::load_manifests(argv[1]);
  if (!manifests) {
    std::cerr << "fw_acl_resolve: " << manifests.error() << "\n";
    return 1;
  }
  auto capabilities = fw::acl::load_capabilities(argv[2]);
  if (!capabilities) {
    std::cerr << "fw_acl_resolve: " << capabilities.error() << "\n";
    return 1;
  }
  auto set = fw::acl::resolve(*manifests, *capabilities);
  if (!set) {
    std::cerr << "fw_acl_resolve: " << set.error() << "\n";
    return 1;
  }
  const std::string source = fw::acl::generate_table_source(*set);
  std::ofstream out(argv[3], std::ios::trunc);
  out << source;
  return out ? 0 : 1;
}
