#pragma once
// Keeps the system's requests to end the program from cutting a file's rewrite
// short: while a guard lives they wait, and one that came meanwhile takes effect
// as the guard goes, once the file is whole again (converted or put back).

class TerminationGuard {
 public:
  TerminationGuard();
  ~TerminationGuard();
  TerminationGuard(const TerminationGuard&) = delete;
  TerminationGuard& operator=(const TerminationGuard&) = delete;
};
