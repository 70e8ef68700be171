#include "Clock.h"

#include <chrono>
#include <thread>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <mmsystem.h>
#endif

namespace t3clock
{

int64_t MonotonicMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t MillisecondClock()
{
    using namespace std::chrono;
    const auto us = duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
    return (us + 500) / 1000;
}

void SleepMs(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int64_t MonotonicUs()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void SleepUntilUs(int64_t us)
{
#ifdef __linux__
    // The default 50 us timer slack would be a few per cent of every 2 ms
    // byte pause; once per thread is enough.
    thread_local const bool tight = ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
    (void)tight;
#endif
#ifdef _WIN32
    // Windows wakes a sleeper on its 15.6 ms tick unless a program asks for
    // 1 ms; every 2 ms byte pause would take a whole tick.
    static const bool fine = timeBeginPeriod(1) == TIMERR_NOERROR;
    (void)fine;
#endif
    // A wake-up comes some tens of microseconds late, and a late byte pause
    // is a lost one: sleep to just short of the mark, then look at the clock
    // until it passes.
    constexpr int64_t kLookUs = 150;
    using namespace std::chrono;
    if (us - MonotonicUs() > kLookUs)
        std::this_thread::sleep_until(steady_clock::time_point(microseconds(us - kLookUs)));
    // No yield here: on a busy machine it hands the processor away for a
    // whole time slice, far longer than the pause itself.
    while (MonotonicUs() < us) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
}

} // namespace t3clock
