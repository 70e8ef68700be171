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
// Qt's own bookkeeping of a posted event (its queue, under its futex lock)
// is not checked: the sanitizer would see it unordered.
extern "C" void AnnotateIgnoreReadsBegin(const char *file, int line);
extern "C" void AnnotateIgnoreReadsEnd(const char *file, int line);
extern "C" void AnnotateIgnoreWritesBegin(const char *file, int line);
extern "C" void AnnotateIgnoreWritesEnd(const char *file, int line);
#define T3_QT_INTERNALS_BEGIN()                                                                    \
    (AnnotateIgnoreReadsBegin(__FILE__, __LINE__), AnnotateIgnoreWritesBegin(__FILE__, __LINE__))
#define T3_QT_INTERNALS_END()                                                                      \
    (AnnotateIgnoreWritesEnd(__FILE__, __LINE__), AnnotateIgnoreReadsEnd(__FILE__, __LINE__))
#else
#define T3_HANDOFF_RELEASE(addr) ((void)(addr))
#define T3_HANDOFF_ACQUIRE(addr) ((void)(addr))
#define T3_QT_INTERNALS_BEGIN() ((void)0)
#define T3_QT_INTERNALS_END() ((void)0)
#endif
