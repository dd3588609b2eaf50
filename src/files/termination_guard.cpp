#include "termination_guard.h"

#include <utility>

namespace {

TidyBeforeTheEnd* newest = nullptr;  // the window's thread is the only one that rewrites

}  // namespace

TidyBeforeTheEnd::TidyBeforeTheEnd(std::function<void()> tidy) : tidy_(std::move(tidy)), before_(newest) {
  newest = this;
}

TidyBeforeTheEnd::~TidyBeforeTheEnd() { newest = before_; }

void TidyBeforeTheEnd::Now() {
  if (newest) newest->tidy_();
}
