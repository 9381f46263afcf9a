// The staged shell is the one users get: the switches that let tests close its dialogs
// by themselves must not be in it at all, so no environment can turn them on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

TEST(ShippedShell, CarriesNoTestHooks) {
  std::ifstream in(OV_SHIPPED_SHELL, std::ios::binary);
  ASSERT_TRUE(in) << OV_SHIPPED_SHELL;
  const std::string image((std::istreambuf_iterator<char>(in)), {});
  ASSERT_GT(image.size(), 1000u);
  for (const char* hook : {"OVFW_DIALOG_AUTOCLOSE_MS", "OVFW_WEB_ENGINE_LIBRARY"}) {
    EXPECT_EQ(image.find(hook), std::string::npos) << hook << " is read by " << OV_SHIPPED_SHELL;
  }
}

}  // namespace
