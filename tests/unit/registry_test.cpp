// Managed state: one value per type, registered before the build; faults for a type
// registered twice, an unregistered type and a lock left broken.
#include <gtest/gtest.h>

#include "fake_platform.hpp"
#include "fw/builder.hpp"
#include "fw/sync.hpp"

namespace {

// Checks state kept by type in fw's builder and app, and the fw::Mutex that breaks when a holder
// faults. Values are handed to the builder, live in the built app and are reached through its
// handles. Misuse surfaces as an fw::Fault exception, which the tests catch to inspect its text.
struct Counter {
  int value = 0;
};
struct Other {
  std::string name = "other";
};
struct NeverRegistered {};

TEST(ManagedState, OneSharedValuePerTypeReachableThroughEveryHandle) {
  fw::Builder builder;
  builder.platform(std::make_shared<fwtest::FakePlatform>()).manage<Counter>(Counter{41}).manage<Other>();
  auto app = builder.build(fwtest::test_context());
  ASSERT_TRUE(app.ok()) << app.error();
  fw::AppHandle a = app->handle();
  fw::AppHandle b = a;  // copies see the same value
  // Starts at 41 as registered; the increment through a must read as 42 through b.
  a.state<Counter>().value += 1;
  EXPECT_EQ(b.state<Counter>().value, 42);
  EXPECT_EQ(&a.state<Counter>(), &b.state<Counter>());
  EXPECT_EQ(b.state<Other>().name, "other");
  // try_state reports a missing type with null, where state() faults.
  EXPECT_EQ(a.try_state<NeverRegistered>(), nullptr);
}

TEST(ManagedState, RegisteringATypeTwiceFaultsBeforeTheBuild) {
  fw::Builder builder;
  builder.manage<Counter>();
  try {
    // The second registration faults even though it brings a different value: the type alone is
    // the key.
    builder.manage<Counter>(Counter{2});
    FAIL() << "expected a fault";
  } catch (const fw::Fault& f) {
    EXPECT_NE(std::string(f.what()).find("Counter"), std::string::npos) << f.what();
  }
}

TEST(ManagedState, AskingForAnUnregisteredTypeFaultsTheAskingOperation) {
  fw::Builder builder;
  builder.platform(std::make_shared<fwtest::FakePlatform>());
  auto app = builder.build(fwtest::test_context());
  ASSERT_TRUE(app.ok());
  try {
    (void)app->handle().state<NeverRegistered>();
    FAIL() << "expected a fault";
  } catch (const fw::Fault& f) {
    EXPECT_NE(std::string(f.what()).find("state not managed"), std::string::npos) << f.what();
    // The message names the type, so a forgotten registration can be found from the error text.
    EXPECT_NE(std::string(f.what()).find("NeverRegistered"), std::string::npos) << f.what();
  }
}

TEST(PoisoningMutex, AFaultWhileHoldingTheLockBreaksItForLaterHolders) {
  fw::Mutex<int> m(1);
  *m.lock() = 2;  // an ordinary holder leaves it sound
  EXPECT_FALSE(m.is_poisoned());
  try {
    // The guard lives inside the try block, so the fault destroys it while unwinding, and that
    // marks the mutex as broken.
    auto guard = m.lock();
    *guard = 3;
    fw::fault("holder failed");
  } catch (const fw::Fault&) {
  }
  EXPECT_TRUE(m.is_poisoned());
  EXPECT_THROW(m.lock(), fw::Fault);
}

TEST(PoisoningMutex, AnExceptionCaughtInsideTheHolderDoesNotPoison) {
  fw::Mutex<int> m(1);
  {
    // The guard is declared outside the inner try, so the exception is over before the guard is
    // released and the mutex stays sound.
    auto guard = m.lock();
    try {
      throw std::runtime_error("handled");
    } catch (const std::exception&) {
    }
  }
  EXPECT_FALSE(m.is_poisoned());
}

}  // namespace
