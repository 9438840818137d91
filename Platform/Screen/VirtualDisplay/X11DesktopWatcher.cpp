/*
 * Re-runs the process's own executable as a watcher that waits on a pipe and then removes the
 * owner's desktops. `startDesktopWatcher` spawns `/proc/self/exe` with the watcher variable set
 * and the pipe's read end on descriptor 3. Before main, `enterWatcher` sees that variable and
 * hands control to `runWatcher`, which never returns. The watcher blocks on the pipe until
 * end-of-file, then opens its own connection and calls `removeDesktopsOf` for the owner.
 */
#include "Platform/Screen/VirtualDisplay/X11DesktopWatcher.h"

#include "Platform/Screen/VirtualDisplay/X11DesktopRemoval.h"
#include "Platform/Screen/X11Connection.h"

#include <QByteArray>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <mutex>
#include <set>
#include <vector>

extern char** environ;

namespace qm::x11 {

namespace {

constexpr const char* kWatcherVariable = "QUILLIMARCH_DESKTOP_WATCHER";  // "<owner pid> <display>"
constexpr int kPipeFd = 3;

[[noreturn]] void runWatcher(const char* value)
{
    char* rest = nullptr;
    // `strtol` leaves `rest` just past the digits, and the display follows one space: "1234 :1"
    // gives owner 1234 and display ":1". Without the space the display is empty, which
    // `Connection::open` takes as $DISPLAY.
    const long owner = std::strtol(value, &rest, 10);
    const QString display = QString::fromLocal8Bit(rest && *rest == ' ' ? rest + 1 : "");
    ::close_range(kPipeFd + 1, ~0U, 0);
    char byte;
    for (;;) {
        // A read returns 0 only once every write end is closed, and only the owner holds one.
        // Stray bytes and EINTR just loop; other errors also end the wait.
        const ssize_t got = ::read(kPipeFd, &byte, 1);
        if (got == 0 || (got < 0 && errno != EINTR))
            break;
    }
    // An owner of 0 or less, from an unparsable value, removes nothing.
    if (owner > 0)
        if (Result<std::unique_ptr<Connection>> c = Connection::open(display, needRandr15); c)
            removeDesktopsOf(*c.value(), int(owner));
    ::_exit(0);
}

// Runs in every process that loads this file, before main; only a process carrying the variable
// turns into a watcher.
__attribute__((constructor)) void enterWatcher()
{
    if (const char* value = std::getenv(kWatcherVariable))
        runWatcher(value);
}

}  // namespace

bool startDesktopWatcher(const QString& display)
{
    // One watcher per server is enough for the whole process.
    static std::mutex lock;
    // Keyed by the display string as given.
    static std::set<QString> watched;
    std::lock_guard guard(lock);
    if (watched.count(display))
        return true;
    int fds[2];
    // Close-on-exec on both ends keeps the write end out of the child, which would otherwise never
    // see end-of-file.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    const QByteArray value =
        QByteArray(kWatcherVariable) + '=' + QByteArray::number(::getpid()) + ' ' + display.toLocal8Bit();
    std::vector<char*> environment;
    // Any inherited watcher variable is dropped by prefix, so the child gets exactly the one built
    // here.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, kWatcherVariable, std::strlen(kWatcherVariable)) != 0)
            environment.push_back(*e);
    environment.push_back(const_cast<char*>(value.constData()));
    environment.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], kPipeFd);  // dup2 clears close-on-exec
    // Standard input and output go to /dev/null; standard error is inherited.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    char name[] = "quillimarch-desktop-watcher";
    char* argv[] = {name, nullptr};
    pid_t pid = 0;
    const int failed = ::posix_spawn(&pid, "/proc/self/exe", &actions, &attributes, argv, environment.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(fds[0]);
    if (failed != 0) {
        ::close(fds[1]);
        return false;
    }
    // Only a started watcher is recorded, so after a failure a later call tries again.
    watched.insert(display);
    // The write end stays open for the rest of this process: its closing is the signal.
    return true;
}

}  // namespace qm::x11
