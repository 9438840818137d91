/*
 * Turns SIGTERM and SIGINT into a call to `quit` on the object's thread. The handler writes a byte
 * into a non-blocking pipe, and a socket notifier on the read end drains the pipe and calls
 * `quit`.
 */
#include "Platform/Process/QuitSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace qm {

namespace {

int wakeWrite = -1;  // the pipe's write end, for the signal handler

// Only write() is called, and errno is saved and restored so the interrupted code sees it
// unchanged; the byte's value is never read.
void onSignal(int signal)
{
    const int saved = errno;
    const char byte = char(signal);
    if (wakeWrite >= 0)
        (void)::write(wakeWrite, &byte, 1);
    errno = saved;
}

}  // namespace

QuitSignals::QuitSignals(std::function<void()> quit, QObject* parent) : QObject(parent), quit_(std::move(quit))
{
    int ends[2];
    // If the pipe cannot be made, no handlers are installed and both signals keep their default
    // action.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    wakeWrite = ends[1];
    auto* notifier = new QSocketNotifier(ends[0], QSocketNotifier::Read, this);
    const int readEnd = ends[0];
    connect(notifier, &QSocketNotifier::activated, this, [this, readEnd] {
        char bytes[16];
        // Reads until the pipe is empty so the notifier does not fire again for old bytes; signals
        // whose bytes arrive before this runs lead to one call.
        while (::read(readEnd, bytes, sizeof bytes) > 0) {
        }
        if (quit_)
            quit_();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes system calls interrupted by the signal instead of failing them with
    // EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

QuitSignals::~QuitSignals()
{
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    // The pipe stays open: a signal arriving now only fills it.
}

}  // namespace qm
