#pragma once
// Keeps the system's requests to end the program from cutting a file's rewrite
// short: while a guard lives they wait, and one that came meanwhile takes effect
// as the guard goes, once the file is whole again (converted or put back).

#include <functional>

class TerminationGuard {
 public:
  TerminationGuard();
  ~TerminationGuard();
  TerminationGuard(const TerminationGuard&) = delete;
  TerminationGuard& operator=(const TerminationGuard&) = delete;
};

// What is tidied up before such a request ends the program (a pass's empty
// work folders), for as long as the object lives; the newest one's only.
class TidyBeforeTheEnd {
 public:
  explicit TidyBeforeTheEnd(std::function<void()> tidy);
  ~TidyBeforeTheEnd();
  TidyBeforeTheEnd(const TidyBeforeTheEnd&) = delete;
  TidyBeforeTheEnd& operator=(const TidyBeforeTheEnd&) = delete;
  // Tidies up, just before the program ends.
  static void Now();

 private:
  std::function<void()> tidy_;
  TidyBeforeTheEnd* before_;  // the one it stands in for while it lives
};
