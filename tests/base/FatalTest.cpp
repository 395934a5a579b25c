// The fatal stop: the default handler and an installed one.
#include <gtest/gtest.h>

#include <string>

#include "base/Fatal.h"

namespace {

// Checks the fatal stop with the default handler, which ends the process, and with an installed
// one, which here throws Stopped to carry code and message back to the test.
struct Stopped {
  int code;
  std::string message;
};

[[noreturn]] void Throwing(int code, const char* message) { throw Stopped{code, message}; }

TEST(Fatal, DefaultWritesTheMessageToStandardErrorAndExitsWithTheCode) {
  Fatal::SetHandler(nullptr);
  // EXPECT_EXIT runs the statement in a child process, so the test program itself survives.
  EXPECT_EXIT(Fatal::Stop(70, "Interner Fehler: Transferfunktion nicht geladen."),
              ::testing::ExitedWithCode(70),
              "^Interner Fehler: Transferfunktion nicht geladen.\n$");
  EXPECT_EXIT(Fatal::Stop(3, nullptr), ::testing::ExitedWithCode(3), "^$");
}

TEST(Fatal, InstalledHandlerGetsCodeAndMessage) {
  Fatal::SetHandler(Throwing);
  try {
    Fatal::Stop(70, "weg");
    ADD_FAILURE() << "Stop returned";
  } catch (const Stopped& s) {
    EXPECT_EQ(s.code, 70);
    EXPECT_EQ(s.message, "weg");
  }
  // Brings back the default handler for later tests.
  Fatal::SetHandler(nullptr);
}

}  // namespace
