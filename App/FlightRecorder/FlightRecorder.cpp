#include "App/FlightRecorder/FlightRecorder.h"

#include "App/EscapedText.h"
#include "Platform/Async/SerialQueue.h"

#include <QDir>
#include <QFile>

namespace qm {

namespace {

// Enough for every run started within one second on one machine.
constexpr int maxNameAttempts = 1000;

QString fileColumn(const QString& text)
{
    QString escaped = escapeLineBreaks(text);
    escaped.replace(QLatin1Char(','), QLatin1Char(';'));
    return escaped;
}

}  // namespace

FlightRecorder::FlightRecorder(Collect collect, Clock& clock, std::optional<QString> folder,
                               diagnostics::LogSink log, UploadSink upload)
    : collect_(collect),
      clock_(clock),
      folder_(std::move(folder)),
      log_(std::move(log)),
      upload_(std::move(upload)),
      queue_(std::make_unique<SerialQueue>(QStringLiteral("flight.recorder"), clock))
{
}

FlightRecorder::~FlightRecorder() { shutdown(); }

QByteArray FlightRecorder::line(const FlightRow& row)
{
    QString text = QString::number(row.ms) + QLatin1Char(',') + row.kind;
    for (const QString& column : row.columns)
        text += QLatin1Char(',') + fileColumn(column);
    text += QLatin1Char('\n');
    return text.toUtf8();
}

void FlightRecorder::write(const QString& kind, const FlightColumns& columns)
{
    if (!isOn())
        return;
    FlightRow row{clock_.wallNow().toMSecsSinceEpoch(), kind, columns};
    if (collect_.flightFile) {
        std::lock_guard guard(queueLock_);
        if (queue_)
            queue_->async([this, row] { append(row); });
    }
    if (collect_.flightUpload && !collect_.cursorProbe && upload_)
        upload_(row);
}

void FlightRecorder::append(const FlightRow& row)
{
    QFile* file = open();
    if (!file)
        return;
    // A failed write (a full disk) loses this row only; the next row tries again, in the same
    // file, starting with the header while that is still missing.
    if (!headerWritten_) {
        if (file->write((header + QLatin1Char('\n')).toUtf8()) < 0)
            return;
        headerWritten_ = true;
    }
    file->write(line(row));
}

QFile* FlightRecorder::open()
{
    if (file_)
        return file_.get();
    if (!folder_)
        return nullptr;
    QDir().mkpath(*folder_);
    const QString stem = *folder_ + QStringLiteral("/flight-")
                         + clock_.wallNow().toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // Created exclusively: a run started in the same second gets "-2", "-3", ... instead of
    // replacing this one's file.
    for (int attempt = 1; attempt <= maxNameAttempts; ++attempt) {
        const QString path = attempt == 1 ? stem + QStringLiteral(".csv")
                                          : stem + QStringLiteral("-%1.csv").arg(attempt);
        auto file = std::make_unique<QFile>(path);
        if (file->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
            // Kept even when nothing can be written to it yet: one file per run.
            file_ = std::move(file);
            if (!announced_) {
                announced_ = true;
                if (log_)
                    log_(diagnostics::Category::screen, QStringLiteral("flight"), QStringLiteral("recording to ") + path);
            }
            return file_.get();
        }
        if (!QFile::exists(path))
            return nullptr;  // not a clash: the folder cannot take files
    }
    return nullptr;
}

void FlightRecorder::drain()
{
    std::lock_guard guard(queueLock_);
    if (queue_)
        queue_->drain();
}

void FlightRecorder::shutdown()
{
    std::unique_ptr<SerialQueue> queue;
    {
        std::lock_guard guard(queueLock_);
        queue = std::move(queue_);
    }
    if (!queue)
        return;
    queue->async([this] { file_.reset(); });
    queue.reset();  // drains, then the thread ends
}

}  // namespace qm
