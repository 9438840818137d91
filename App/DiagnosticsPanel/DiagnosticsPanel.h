#pragma once
// The monitor: a fixed-width column beside the host screen's main column that shows, live,
// what the host sends (GOING OUT), what its viewers report receiving (ARRIVING) and the
// diagnostics event log, and lets the host clear that record, copy it or save it as text.
//
// It only reads the hub: the sections are recomputed on every change of its published lists
// and on every tick, so ages and timelines move on while nothing else changes; the log follows
// its newest event. "Copy" puts the hub's transcript on the clipboard; "Save the log…" asks
// for a file and writes the transcript atomically, and a failed write is shown and logged.
// GUI thread.

#include "Platform/Settings/StoredSetting.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>

class QCheckBox;

namespace qm {

class Diagnostics;
class IconButton;

namespace monitor {
class ArrivingSection;
class EventLogView;
class OutgoingSection;
}  // namespace monitor

class DiagnosticsPanel final : public QWidget {
    Q_OBJECT
public:
    using ScreenName = std::function<QString(std::uint32_t)>;
    // Asks for the file to save to; calls `chosen` with its path once the user confirms, and
    // not at all when the user cancels.
    using SaveChooser = std::function<void(QWidget* parent, std::function<void(const QString& path)> chosen)>;

    static constexpr int columnWidth = 366;
    static constexpr int sectionsMaximumHeight = 400;
    static inline const QString showFramesKey = QStringLiteral("ShowFrameGraph");
    static inline const QString suggestedFileName = QStringLiteral("Quillimarch log.txt");

    // `screenName` names a display as the host screen does.
    DiagnosticsPanel(Diagnostics& monitor, ScreenName screenName, QWidget* parent = nullptr);
    ~DiagnosticsPanel() override;

    // The header's actions.
    void clear();
    void copy();
    void save();

    // Whether the legend and the frame timelines show; stored, so it outlives the panel, and
    // followed when changed elsewhere.
    bool showFrames() const;
    void setShowFrames(bool on);

    // A save dialog (the default), window-modal over `parent`, proposing `suggestedFileName`.
    static SaveChooser fileDialog();
    void setSaveChooser(SaveChooser chooser) { chooser_ = std::move(chooser); }

    // Its parts.
    monitor::OutgoingSection* screens() const { return screens_; }
    monitor::ArrivingSection* viewers() const { return viewers_; }
    monitor::EventLogView* log() const { return log_; }
    QCheckBox* framesToggle() const { return framesToggle_; }
    IconButton* clearButton() const { return clearButton_; }
    IconButton* copyButton() const { return copyButton_; }
    IconButton* saveButton() const { return saveButton_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildHeader();
    void refreshSections();
    void write(const QString& path);
    void showSaveFailure(const QString& path, const QString& error);

    Diagnostics& monitor_;
    ScreenName screenName_;
    SaveChooser chooser_;
    StoredBool showFrames_;

    QCheckBox* framesToggle_ = nullptr;
    IconButton* clearButton_ = nullptr;
    IconButton* copyButton_ = nullptr;
    IconButton* saveButton_ = nullptr;
    monitor::OutgoingSection* screens_ = nullptr;
    monitor::ArrivingSection* viewers_ = nullptr;
    monitor::EventLogView* log_ = nullptr;
};

}  // namespace qm
