#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>

// Something another program does while the updater runs: done on a thread of its own after a
// delay. The action has been done when the object goes.
class DelayedAction {
public:
    DelayedAction(DWORD delayMs, std::function<void()> action);
    ~DelayedAction();
    DelayedAction(const DelayedAction&) = delete;
    DelayedAction& operator=(const DelayedAction&) = delete;

    // When the action was done, on the monotonic clock; waits for it.
    std::int64_t DoneAtMs() const;

private:
    static DWORD WINAPI Run(void* self);

    DWORD delayMs_;
    std::function<void()> action_;
    std::int64_t doneAtMs_ = 0;
    HANDLE thread_ = nullptr;
};
