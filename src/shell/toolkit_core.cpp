#include "toolkit_core.h"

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
