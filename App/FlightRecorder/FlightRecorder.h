#pragma once
// Writes flight rows to one comma-separated file per run and hands them to the uploader.
//
// `row` runs on any thread: it tests the switches, builds the six texts and queues the file
// work on the serial queue "flight.recorder", which alone owns the file. The file
// "flight-<yyyyMMdd-HHmmss>[-N].csv" is created exclusively at the first row, so runs started in
// the same second keep separate files. In the file a backslash, line feed and carriage return in
// a column are escaped ("\\", "\n", "\r") and commas become ";"; the uploader gets the texts
// unchanged.

#include "App/Collect.h"
#include "App/Diagnostics/DiagnosticsTypes.h"
#include "App/FlightRecorder/FlightRow.h"
#include "App/LazyText.h"
#include "Platform/Async/Clock.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QFile;

namespace qm {

class SerialQueue;

class FlightRecorder {
public:
    using UploadSink = std::function<void(const FlightRow& row)>;

    static inline const QString header = QStringLiteral("ms,kind,a,b,c,d,e,f");

    // The process-wide recorder, writing under "<Application Support>/Quillimarch/flight".
    static FlightRecorder& shared();
    // Drains and stops the shared recorder if it was created. Call before the application
    // object is destroyed; later rows are dropped.
    static void shutdownShared();

    // `folder` absent: no file can be written. `log` receives the "recording to" event;
    // `upload` the rows for the uploader.
    FlightRecorder(Collect collect, Clock& clock, std::optional<QString> folder, diagnostics::LogSink log,
                   UploadSink upload);
    ~FlightRecorder();
    FlightRecorder(const FlightRecorder&) = delete;
    FlightRecorder& operator=(const FlightRecorder&) = delete;

    // One row: the kind and six columns, each a string or a callable returning one. With both
    // flight switches off nothing is built. Any thread.
    template <typename A, typename B, typename C, typename D, typename E, typename F>
    void row(const QString& kind, A&& a, B&& b, C&& c, D&& d, E&& e, F&& f)
    {
        if (!isOn())
            return;
        write(kind, FlightColumns{lazyText(std::forward<A>(a)), lazyText(std::forward<B>(b)),
                                  lazyText(std::forward<C>(c)), lazyText(std::forward<D>(d)),
                                  lazyText(std::forward<E>(e)), lazyText(std::forward<F>(f))});
    }

    // A row whose columns are already built; stamps it with the wall clock. Any thread.
    void write(const QString& kind, const FlightColumns& columns);

    bool isOn() const { return collect_.flightFile || collect_.flightUpload; }

    // Blocks until the file work queued so far is done (tests, shutdown).
    void drain();
    // Finishes the queued file work, closes the file and stops the queue's thread.
    void shutdown();

    // The file's line for a row, with its line feed.
    static QByteArray line(const FlightRow& row);

private:
    void append(const FlightRow& row);  // on the queue
    QFile* open();                      // on the queue

    const Collect collect_;
    Clock& clock_;
    const std::optional<QString> folder_;
    const diagnostics::LogSink log_;
    const UploadSink upload_;

    std::mutex queueLock_;  // guards queue_ (replaced only by shutdown)
    std::unique_ptr<SerialQueue> queue_;

    // Only on the queue.
    std::unique_ptr<QFile> file_;
    bool headerWritten_ = false;
    bool announced_ = false;
};

}  // namespace qm
