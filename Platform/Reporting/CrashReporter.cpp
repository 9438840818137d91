/*
 * Writes a crash report file and then lets the process die with the same signal. configure() must
 * run first: it copies the folder into a static buffer, links the handler to the collecting flag,
 * warms up backtrace() and installs the handler once. On a fatal signal the handler builds
 * "crash-<time>-<pid>.txt" with fixed buffers, then writes the signal number and up to 64 frames.
 */
#include "Platform/Reporting/CrashReporter.h"

#include <QDir>

#include <csignal>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace qm::reporting {

namespace {

// Everything the handler reads is prepared before a crash: no allocation inside it.
char g_folder[1024];
// Null until configure() runs, so until then the handler writes nothing.
std::atomic<bool>* g_collecting = nullptr;

constexpr int kSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGILL, SIGFPE};

// Appends the decimal digits of `value` to `out` at `pos`; returns the new position.
size_t appendNumber(char* out, size_t pos, size_t cap, unsigned long value)
{
    // Digits come out least significant first and are copied back reversed: 407 gives "704", then
    // "407". The do-while makes 0 give "0".
    char digits[24];
    size_t n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value && n < sizeof digits);
    // Stops one byte short of `cap` so the terminator always fits, truncating the number if space
    // runs out.
    while (n && pos + 1 < cap)
        out[pos++] = digits[--n];
    out[pos] = '\0';
    return pos;
}

size_t appendText(char* out, size_t pos, size_t cap, const char* text)
{
    while (*text && pos + 1 < cap)
        out[pos++] = *text++;
    out[pos] = '\0';
    return pos;
}

void writeText(int fd, const char* text) { (void)!write(fd, text, strlen(text)); }

bool writeReport(int signal)
{
    char path[1200];
    // For example, folder "/r", time 1234 and pid 42 give "/r/crash-1234-42.txt".
    size_t pos = appendText(path, 0, sizeof path, g_folder);
    pos = appendText(path, pos, sizeof path, "/crash-");
    pos = appendNumber(path, pos, sizeof path, (unsigned long)time(nullptr));
    pos = appendText(path, pos, sizeof path, "-");
    pos = appendNumber(path, pos, sizeof path, (unsigned long)getpid());
    appendText(path, pos, sizeof path, ".txt");
    // O_EXCL never overwrites an existing report, and 0600 limits the file to its owner.
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    char line[64];
    size_t n = appendText(line, 0, sizeof line, "signal ");
    n = appendNumber(line, n, sizeof line, (unsigned long)signal);
    appendText(line, n, sizeof line, "\nbacktrace:\n");
    writeText(fd, line);
    void* frames[64];
    const int count = backtrace(frames, 64);
    // backtrace_symbols_fd writes straight to the file rather than returning allocated strings.
    backtrace_symbols_fd(frames, count, fd);
    close(fd);
    return true;
}

[[maybe_unused]] void handleCrash(int signal)
{
    if (g_collecting && g_collecting->load() && g_folder[0])
        writeReport(signal);
    // Let the default action end the process with the same signal.
    ::signal(signal, SIG_DFL);
    // Setting the default disposition before raising makes the re-raised signal end the process
    // instead of entering this handler again.
    raise(signal);
}

}  // namespace

CrashReporter& CrashReporter::shared()
{
    static CrashReporter reporter;
    return reporter;
}

void CrashReporter::configure(const QString& reportFolder)
{
    QDir().mkpath(reportFolder);
    const QByteArray folder = QFile::encodeName(reportFolder);
    // A path that leaves no room for the terminator is dropped before anything is set or
    // installed.
    if (size_t(folder.size()) >= sizeof g_folder)
        return;
    std::memcpy(g_folder, folder.constData(), size_t(folder.size()));
    g_folder[folder.size()] = '\0';
    g_collecting = &collecting_;
    // backtrace() loads libgcc on first use, which is not safe in a handler: do it now.
    void* warmup[1];
    backtrace(warmup, 1);
#ifndef QM_SANITIZED
    // exchange() installs the handlers only on the first call; later calls still replace the
    // folder.
    if (!installed_.exchange(true)) {
        struct sigaction action{};
        action.sa_handler = handleCrash;
        sigemptyset(&action.sa_mask);
        // SA_RESETHAND gives a second fault inside the handler the default action.
        action.sa_flags = SA_RESETHAND;
        for (int s : kSignals)
            sigaction(s, &action, nullptr);
    }
#endif
}

void CrashReporter::setCollecting(bool on) { collecting_.store(on); }

bool CrashReporter::writeReportForTest(int signal)
{
    if (!collecting_.load() || !g_folder[0])
        return false;
    return writeReport(signal);
}

}  // namespace qm::reporting
