#include "DelayedAction.h"

#include "MonotonicClock.h"

#include <stdexcept>
#include <utility>

DelayedAction::DelayedAction(DWORD delayMs, std::function<void()> action)
    : delayMs_(delayMs), action_(std::move(action))
{
    thread_ = CreateThread(nullptr, 0, &DelayedAction::Run, this, 0, nullptr);
    if (thread_ == nullptr)
        throw std::runtime_error("cannot start a thread");
}

DelayedAction::~DelayedAction()
{
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
}

std::int64_t DelayedAction::DoneAtMs() const
{
    WaitForSingleObject(thread_, INFINITE);
    return doneAtMs_;
}

DWORD WINAPI DelayedAction::Run(void* self)
{
    auto& delayed = *static_cast<DelayedAction*>(self);
    Sleep(delayed.delayMs_);
    delayed.action_();
    delayed.doneAtMs_ = MonotonicMs();
    return 0;
}
