#pragma once
// Running out of room for a text: no memory, or more than a string can hold at
// all (1 GiB of text in a 32-bit process).

#include <new>
#include <stdexcept>

// Runs `step`; `otherwise` when it ran out of room.
template <typename Step, typename Result = bool>
Result WithRoom(Step&& step, Result otherwise = false) {
  try {
    return step();
  } catch (const std::bad_alloc&) {
    return otherwise;
  } catch (const std::length_error&) {
    return otherwise;
  }
}
