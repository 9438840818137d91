/*
 * Gathers flight rows into a JSON array on the serial queue "flight.upload" and sends each batch
 * as one compact JSON POST to the URL that endpointFor builds. Any thread can call row and
 * flushNow, which only put work on the queue under queueLock_. append either flushes once
 * batchRows rows are buffered or arms a single timer on queueContext_. flush hands the batch to a
 * QNetworkAccessManager created on first use, with redirects off and a body that can be read only
 * once. finished counts the request down and passes failures to report, which masks the key.
 * shutdown takes the queue out under the lock and ends the manager on the queue's own thread
 * before the queue is destroyed.
 */
#include "App/FlightUpload.h"

#include "Platform/Async/SerialQueue.h"

#include <QHostAddress>
#include <QIODevice>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <cstring>

namespace qm {

namespace {

const QString tablePath = QStringLiteral("/rest/v1/flight_rows");

// A request body that can be read only once. Qt's HTTP layer sends a request again on a new
// connection when the server closed the old one before answering; a body it cannot rewind
// turns that into an error instead, so a batch never reaches the server twice.
class OneShotBody final : public QIODevice {
public:
    explicit OneShotBody(QByteArray bytes, QObject* parent = nullptr) : QIODevice(parent), bytes_(std::move(bytes))
    {
        // Opened read-only at once, so the network layer can start reading the body without
        // opening it.
        open(QIODevice::ReadOnly);
    }
    // Being sequential and refusing seek and reset is what stops Qt from rewinding the body to
    // send it again.
    bool isSequential() const override { return true; }
    bool seek(qint64) override { return false; }
    bool reset() override { return false; }
    // What is left unread plus anything in QIODevice's own buffer: after 4 of 10 bytes are read,
    // this reports 6 plus that buffer.
    qint64 bytesAvailable() const override { return bytes_.size() - read_ + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        // Clamped to what is left, so once every byte is read this returns 0.
        const qint64 count = std::min<qint64>(maxSize, bytes_.size() - read_);
        std::memcpy(data, bytes_.constData() + read_, size_t(count));
        read_ += count;
        return count;
    }
    // Writing is refused: the device only ever supplies the body.
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const QByteArray bytes_;
    // Offset of the next unread byte in bytes_; it only grows.
    qint64 read_ = 0;
};

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

}  // namespace

std::optional<QUrl> FlightUpload::endpointFor(const QString& baseUrl)
{
    qsizetype start = 0;
    qsizetype end = baseUrl.size();
    while (start < end && baseUrl[start] == QLatin1Char('/'))
        ++start;
    while (end > start && baseUrl[end - 1] == QLatin1Char('/'))
        --end;
    // Strict mode makes a malformed base give an invalid URL, which is rejected below.
    const QUrl url(baseUrl.mid(start, end - start) + tablePath, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    // Rows and the key travel only encrypted, except to this machine (tests, local proxies).
    if (scheme == QLatin1String("https") || (scheme == QLatin1String("http") && isLoopbackHost(url.host())))
        return url;
    return std::nullopt;
}

FlightUpload::FlightUpload(const QString& baseUrl, const QString& key, QString device, Clock& clock,
                           diagnostics::LogSink log, int timeoutMs)
    : endpoint_(baseUrl.isEmpty() || key.isEmpty() ? std::nullopt : endpointFor(baseUrl)),
      key_(endpoint_ ? key : QString()),
      device_(std::move(device)),
      sessionID_(QStringLiteral("flight-") + clock.wallNow().toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))),
      log_(std::move(log)),
      timeoutMs_(timeoutMs),
      clock_(clock),
      queue_(std::make_unique<SerialQueue>(QStringLiteral("flight.upload"), clock)),
      queueContext_(queue_->context())
{
}

FlightUpload::~FlightUpload() { shutdown(); }

// After shutdown queue_ is null, so the work is dropped without being run.
void FlightUpload::post(std::function<void()> work)
{
    std::lock_guard guard(queueLock_);
    if (queue_)
        queue_->async(std::move(work));
}

void FlightUpload::drain()
{
    std::lock_guard guard(queueLock_);
    if (queue_)
        queue_->drain();
}

void FlightUpload::row(const FlightRow& row)
{
    // With no endpoint nothing is queued. Otherwise the row is copied into the work, so the
    // caller's row may go away at once.
    if (!endpoint_)
        return;
    post([this, row] { append(row); });
}

void FlightUpload::flushNow()
{
    post([this] { flush(); });
}

void FlightUpload::append(const FlightRow& row)
{
    QJsonObject object{
        {QStringLiteral("session"), sessionID_},
        {QStringLiteral("device"), device_},
        {QStringLiteral("ms"), qint64(row.ms)},
        {QStringLiteral("kind"), row.kind},
    };
    // The six columns go under "a" to "f", in order, beside session, device, ms and kind.
    static const char* const names[] = {"a", "b", "c", "d", "e", "f"};
    for (std::size_t i = 0; i < row.columns.size(); ++i)
        object.insert(QLatin1String(names[i]), row.columns[i]);
    buffer_.append(object);

    // The 200th row sends the batch at once. flush clears flushScheduled_, so the next row arms a
    // fresh timer.
    if (buffer_.size() >= batchRows) {
        flush();
        return;
    }
    // Only the first row after a flush arms the timer; batchSeconds later flush sends whatever has
    // gathered by then.
    if (!flushScheduled_) {
        flushScheduled_ = true;
        clock_.schedule(queueContext_, batchSeconds, [this] { flush(); });
    }
}

void FlightUpload::flush()
{
    // Cleared before anything else, so even an empty flush lets the next row schedule a timer.
    flushScheduled_ = false;
    if (buffer_.isEmpty() || !endpoint_)
        return;
    // The buffer is emptied before the in-flight test, so a batch refused below is logged and
    // lost, not kept for later.
    const QJsonArray batch = std::exchange(buffer_, QJsonArray());
    const qsizetype rows = batch.size();
    if (inFlight_ >= maxInFlight) {
        report(QStringLiteral("batch of %1 failed: %2 uploads still running").arg(rows).arg(inFlight_.load()));
        return;
    }
    // Created on the queue's thread at the first send, so the manager and its replies belong to
    // that thread.
    if (!http_) {
        http_ = std::make_unique<QNetworkAccessManager>();
        http_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }

    QNetworkRequest request(*endpoint_);
    request.setTransferTimeout(timeoutMs_);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // The key goes in both "apikey" and a bearer Authorization header. "return=minimal" asks the
    // server to answer without the inserted rows.
    request.setRawHeader("apikey", key_.toUtf8());
    request.setRawHeader("Authorization", "Bearer " + key_.toUtf8());
    request.setRawHeader("Prefer", "return=minimal");

    // Nothing is retried: the body is streamed once, never buffered for a second send.
    const QByteArray body = QJsonDocument(batch).toJson(QJsonDocument::Compact);
    // The length is set explicitly because the upload data is not buffered, so Qt cannot measure
    // it.
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    // Created without a parent and then given to the reply, so the body is deleted along with the
    // reply.
    auto* device = new OneShotBody(body);
    ++inFlight_;
    QNetworkReply* reply = http_->post(request, device);
    device->setParent(reply);
    // The reply is the context, so the connection ends with the reply. rows is captured for the
    // log text.
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply, rows] { finished(reply, rows); });
}

void FlightUpload::finished(QNetworkReply* reply, qsizetype rows)
{
    --inFlight_;
    // Deleted later, so the reply can still be read for the rest of this call.
    reply->deleteLater();
    // The body is never read. A status outside 2xx (a 3xx too: redirects are not followed) is a
    // rejection; no status at all is a transport failure.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A status means the server answered; only a missing status falls through to the transport
    // errors.
    if (status.isValid()) {
        const int code = status.toInt();
        if (code < 200 || code > 299)
            report(QStringLiteral("batch of %1 rejected: HTTP %2").arg(rows).arg(code));
        return;
    }
    // Qt has no text of its own for a request it was not allowed to send again.
    if (reply->error() == QNetworkReply::ContentReSendError)
        report(QStringLiteral("batch of %1 failed: the connection closed before any answer").arg(rows));
    else if (reply->error() != QNetworkReply::NoError)
        report(QStringLiteral("batch of %1 failed: %2").arg(rows).arg(reply->errorString()));
}

void FlightUpload::report(const QString& detail) const
{
    if (!log_)
        return;
    QString text = detail;
    // Every copy of the key in the text, for example inside an error string, becomes "[key]". An
    // empty key is skipped, because replacing an empty string would insert "[key]" everywhere.
    if (!key_.isEmpty())
        text.replace(key_, QStringLiteral("[key]"));
    log_(diagnostics::Category::screen, QStringLiteral("flight-upload"), text);
}

void FlightUpload::shutdown()
{
    std::unique_ptr<SerialQueue> queue;
    {
        std::lock_guard guard(queueLock_);
        queue = std::move(queue_);
    }
    if (!queue)
        return;
    // The manager and its replies belong to the queue's thread: end them there.
    queue->async([this] {
        if (!http_)
            return;
        for (auto* reply : http_->findChildren<QNetworkReply*>()) {
            // Disconnected before abort, so the finished signal from the abort does not reach
            // finished while the manager is being torn down.
            QObject::disconnect(reply, nullptr, nullptr, nullptr);
            reply->abort();
        }
        http_.reset();
    });
    // Destroying the queue runs the teardown queued above before its thread ends.
    queue.reset();
}

}  // namespace qm
