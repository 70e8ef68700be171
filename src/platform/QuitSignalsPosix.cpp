/*
 * Turns SIGTERM, SIGINT and SIGHUP into a callback on context's thread. The handler only writes a
 * byte to a non-blocking pipe. A socket notifier owned by context drains the pipe and calls
 * onQuit.
 */
#include "QuitSignals.h"

#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{
int quitPipe[2] = {-1, -1};

// Only async-signal-safe work here: the interface thread does the rest.
void Notify(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(quitPipe[1], &byte, 1);
}
} // namespace

void OnQuitRequest(QObject *context, std::function<void()> onQuit)
{
    // The pipe is made once. Later calls reuse it and add another notifier.
    if (quitPipe[0] < 0 && ::pipe2(quitPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto *notifier = new QSocketNotifier(quitPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [onQuit = std::move(onQuit)] {
        char drain[16];
        while (::read(quitPipe[0], drain, sizeof drain) > 0) {
        }
        onQuit();
    });
    struct sigaction sa = {};
    sa.sa_handler = Notify;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART lets system calls that a signal interrupts resume instead of failing with EINTR.
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
}
