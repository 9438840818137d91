#pragma once
// The collection switches of this run: which diagnostics are collected. Worked out once per
// process from the collection file and the launch options; reading one is a plain field read.

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

namespace qm {

struct Collect {
    bool log = false;
    bool frames = false;
    bool flightFile = false;
    bool flightUpload = false;
    bool viewerFrames = false;
    bool cursorProbe = false;

    bool operator==(const Collect&) const = default;

    // The switches of this run, computed by the first reader on any thread.
    static const Collect& current();

    // "<Application Support>/Quillimarch/collect.json"; absent when there is no such folder.
    static std::optional<QString> filePath();

    // A copy with the object's keys applied ("enabled" false turns everything off).
    Collect applying(const QJsonObject& object) const;

    // Reads a flag launch option: (environment variable, user default) -> set or absent.
    using FlagReader = std::function<std::optional<bool>(const QString& name, const QString& key)>;

    // The whole computation as a pure function of its inputs: the file's bytes (absent when it
    // could not be read), its path for the message, the launch options and where a message goes.
    static Collect load(const std::optional<QByteArray>& fileBytes, const QString& path,
                        const FlagReader& flag, const std::function<void(const QString&)>& printLine);
};

}  // namespace qm
