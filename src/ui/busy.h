// Busy feedback for the work a handler does: the pointer becomes the busy cursor once the work
// has run for a moment, and is given back when it ends.
//
//   runShowingBusy([&] { picture.loadFromFile(name); });
#pragma once

#include <chrono>
#include <functional>

// How long work runs before the pointer shows that the program is busy.
inline constexpr std::chrono::milliseconds kBusyDelay{200};

// Runs `work` to its end on a helper thread while this thread waits, handling no events, as
// if it had run here; an exception it throws is thrown here. Once it has run for kBusyDelay,
// the busy cursor is shown until it ends, and `onBusy` (if given) is called just after.
void runShowingBusy(const std::function<void()>& work, const std::function<void()>& onBusy = {});
