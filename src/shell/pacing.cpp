#include "pacing.h"

const Text* Pacing::TitleToShow() {
  if (!waiting_) return nullptr;
  waiting_ = false;
  lastTitle_ = now_();
  return &newest_;
}

Pacing::Due Pacing::Tick() {
  atWork_ = true;
  const Clock::time_point now = now_();
  Due due;
  if (now - lastEvents_ >= kEventInterval) {
    due.events = true;
    lastEvents_ = now;
  }
  due.title = waiting_ && now - lastTitle_ >= kFrameInterval;
  return due;
}
