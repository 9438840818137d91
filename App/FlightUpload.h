#pragma once
// Sends flight rows to a REST endpoint ("<base>/rest/v1/flight_rows") in batches: 200 rows, or
// 5 seconds after the first buffered row, or at `flushNow()`. Each batch is one POST of a JSON
// array; nothing is retried, a failed or rejected batch is logged and lost.
//
// Everything but the endpoint test runs on the serial queue "flight.upload", where the
// QNetworkAccessManager lives. Only https endpoints count (plain http only to a loopback
// address), redirects are not followed, at most `maxInFlight` requests run at once, and the key
// never appears in a log.

#include "App/Diagnostics/DiagnosticsTypes.h"
#include "App/FlightRecorder/FlightRow.h"
#include "Platform/Async/Clock.h"

#include <QJsonArray>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace qm {

class SerialQueue;

class FlightUpload {
public:
    static constexpr int batchRows = 200;
    static constexpr double batchSeconds = 5.0;
    static constexpr int maxInFlight = 4;
    static constexpr int defaultTimeoutMs = 60'000;

    // The process-wide uploader: endpoint and key from QV_SUPABASE_URL and QV_SUPABASE_KEY.
    static FlightUpload& shared();
    // Stops the shared uploader if it was created (rows still buffered are lost, as at exit).
    // Call before the application object is destroyed.
    static void shutdownShared();

    // The row table's URL for a base URL: every "/" trimmed from both ends, then
    // "/rest/v1/flight_rows". Absent unless it parses as https, or http to a loopback address.
    static std::optional<QUrl> endpointFor(const QString& baseUrl);

    // Uploading is off (every row dropped) when `baseUrl` or `key` is empty or the URL does not
    // count. `device` marks every row; `log` receives "failed" and "rejected" events.
    FlightUpload(const QString& baseUrl, const QString& key, QString device, Clock& clock,
                 diagnostics::LogSink log, int timeoutMs = defaultTimeoutMs);
    ~FlightUpload();
    FlightUpload(const FlightUpload&) = delete;
    FlightUpload& operator=(const FlightUpload&) = delete;

    bool isOn() const { return endpoint_.has_value(); }
    const std::optional<QUrl>& endpoint() const { return endpoint_; }
    // "flight-" and the local time of creation as "yyyyMMdd-HHmmss".
    const QString& sessionID() const { return sessionID_; }

    // Buffers one row. Any thread.
    void row(const FlightRow& row);
    // Sends what is buffered now, without waiting. Any thread.
    void flushNow();
    // Stops the queue; requests still running are abandoned.
    void shutdown();

    // Blocks until the work queued so far has run (not the requests it started). Tests.
    void drain();
    // Requests started and not yet finished.
    int running() const { return inFlight_.load(); }

private:
    void post(std::function<void()> work);
    void append(const FlightRow& row);  // on the queue
    void flush();                        // on the queue
    void finished(QNetworkReply* reply, qsizetype rows);  // on the queue
    void report(const QString& detail) const;

    const std::optional<QUrl> endpoint_;
    const QString key_;
    const QString device_;
    const QString sessionID_;
    const diagnostics::LogSink log_;
    const int timeoutMs_;

    Clock& clock_;
    std::mutex queueLock_;  // guards queue_ (replaced only by shutdown); no queued work takes it
    std::unique_ptr<SerialQueue> queue_;
    QObject* const queueContext_;  // for the queue's own work: alive while that work runs

    // Only on the queue.
    std::unique_ptr<QNetworkAccessManager> http_;
    QJsonArray buffer_;
    bool flushScheduled_ = false;
    std::atomic<int> inFlight_{0};  // written only on the queue
};

}  // namespace qm
