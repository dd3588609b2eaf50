#include "termination_guard.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

// A request to end the program that comes while a file is rewritten waits for
// the rewrite, then ends the program as it would have: by the same signal.
TEST(TerminationGuard, SignalWaitsUntilTheFileIsDoneThenEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    EXPECT_EXIT(
        {
          std::signal(signal, SIG_DFL);  // as a program starts: not ignored (nohup, runuser)
          {
            const TerminationGuard guard;
            kill(getpid(), signal);
            std::fputs("the file is whole\n", stderr);
          }
          std::fputs("went on after the guard\n", stderr);
          std::_Exit(0);
        },
        testing::KilledBySignal(signal), "the file is whole\n$")
        << strsignal(signal);
  }
}

// Guards nest (new files wait for their move while the next page is
// rewritten): a signal waits until the last of them goes.
TEST(TerminationGuard, SignalWaitsUntilTheLastOfNestedGuardsGoes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::signal(SIGTERM, SIG_DFL);
        {
          const TerminationGuard outer;
          {
            const TerminationGuard inner;
            kill(getpid(), SIGTERM);
          }
          std::fputs("the inner one went\n", stderr);
        }
        std::fputs("went on after the guards\n", stderr);
        std::_Exit(0);
      },
      testing::KilledBySignal(SIGTERM), "the inner one went\n$");
}

// What is to be tidied up (a pass's empty work folders) is tidied once the
// file is whole, before the signal ends the program; only the newest one's.
TEST(TerminationGuard, TidiesUpBeforeTheSignalEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::signal(SIGTERM, SIG_DFL);
        const TidyBeforeTheEnd older([] { std::fputs("tidied an older one\n", stderr); });
        const TidyBeforeTheEnd tidy([] { std::fputs("tidied\n", stderr); });
        {
          const TerminationGuard guard;
          kill(getpid(), SIGTERM);
          std::fputs("the file is whole\n", stderr);
        }
        std::_Exit(0);
      },
      testing::KilledBySignal(SIGTERM), "^the file is whole\ntidied\n$");
}

// Outside a rewrite, and after one, the signals act as they always do.
TEST(TerminationGuard, SignalsActAtOnceOutsideTheGuard) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::signal(SIGTERM, SIG_DFL);
        { const TerminationGuard guard; }
        kill(getpid(), SIGTERM);
        std::fputs("went on\n", stderr);
        std::_Exit(0);
      },
      testing::KilledBySignal(SIGTERM), "^$");
}

// A handler of the program's own hears the signal as ever outside a guard,
// between guards and after them, and a guard that comes after it heard one
// still holds the signal until the file is done.
TEST(TerminationGuard, AHandlerOfTheProgramsOwnHearsTheSignalOutsideTheGuard) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  static volatile std::sig_atomic_t heard = 0;
  EXPECT_EXIT(
      {
        std::signal(SIGTERM, [](int) { heard = heard + 1; });
        { const TerminationGuard guard; }
        kill(getpid(), SIGTERM);
        std::fprintf(stderr, "between: %d\n", int(heard));
        {
          const TerminationGuard guard;
          kill(getpid(), SIGTERM);
          std::fprintf(stderr, "during: %d\n", int(heard));
        }
        std::fprintf(stderr, "after: %d\n", int(heard));
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "^between: 1\nduring: 1\nafter: 2\n$");
}

// A program started to ignore hang-ups (nohup) goes on ignoring them.
TEST(TerminationGuard, AnIgnoredSignalStaysIgnored) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::signal(SIGHUP, SIG_IGN);
        {
          const TerminationGuard guard;
          kill(getpid(), SIGHUP);
        }
        kill(getpid(), SIGHUP);
        std::fputs("went on\n", stderr);
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "went on\n");
}

}  // namespace
