#pragma once

// A call handed to another thread through Qt's event queue is ordered by
// Qt's own futex-based locks, which ThreadSanitizer does not see. These mark
// the hand-over (release before it, acquire where it is taken) so the
// sanitizer checks our data across it. They do nothing in other builds.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void *addr);
extern "C" void __tsan_release(void *addr);
#define T3_HANDOFF_RELEASE(addr) __tsan_release(const_cast<void *>(static_cast<const void *>(addr)))
#define T3_HANDOFF_ACQUIRE(addr) __tsan_acquire(const_cast<void *>(static_cast<const void *>(addr)))
#else
#define T3_HANDOFF_RELEASE(addr) ((void)(addr))
#define T3_HANDOFF_ACQUIRE(addr) ((void)(addr))
#endif
