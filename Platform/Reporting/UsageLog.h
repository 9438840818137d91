#pragma once
// The usage-analytics client: named events with small parameter maps, appended as JSON lines
// to a file in the application folder. Nothing leaves the machine.

#include <QString>
#include <QVariantMap>

#include <mutex>

namespace qm::reporting {

class UsageLog {
public:
    static UsageLog& shared();

    // Where events go; the folder is created on the first write.
    void configure(const QString& filePath);
    QString filePath() const;

    void setCollecting(bool on);
    bool isCollecting() const;

    // Appends one event while collecting; does nothing otherwise. Safe from any thread.
    void record(const QString& name, const QVariantMap& params = {});

private:
    UsageLog() = default;
    mutable std::mutex lock_;  // guards the fields below and the file
    QString filePath_;
    bool collecting_ = false;
};

}  // namespace qm::reporting
