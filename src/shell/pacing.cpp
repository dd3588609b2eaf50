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

EventKind ToolkitCore::TakeQueued() {
  Event event = std::move(queue_.front());
  queue_.pop_front();
  if (event.kind == EventKind::Control) lastControl_ = event.control;
  if (event.kind == EventKind::Drop) lastDropText_ = std::move(event.dropText);
  return event.kind;
}

bool ToolkitCore::Tick() {
  takesDrops_ = false;
  const Pacing::Due due = pacing_.Tick();
  if (due.title) ShowNewestTitle();
  return due.events;
}

void ToolkitCore::Settle() {
  pacing_.EndWork();
  ShowNewestTitle();
}

void ToolkitCore::ShowNewestTitle() {
  if (const Text* title = pacing_.TitleToShow()) show_(*title);
}
