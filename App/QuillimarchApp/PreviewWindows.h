#pragma once
// The floating "Extended screen" windows, at most one per display identifier: opening the
// window of a display that has one brings that one forward. They stay above ordinary windows;
// a window removes itself from the registry when it closes. Their content comes from a factory
// (the application's: `PreviewWindow::content`). GUI thread.

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

namespace qm {

class PreviewWindows : public QObject {
    Q_OBJECT
public:
    static constexpr QSize defaultSize{480, 280};

    // The content of the window of `display` (none: no value); null leaves the window empty.
    using ContentFactory = std::function<QWidget*(std::optional<std::uint32_t> display, QWidget* window)>;

    // The process's registry (there is one main window per process).
    static PreviewWindows& shared();

    explicit PreviewWindows(QObject* parent = nullptr);
    ~PreviewWindows() override;

    void setContentFactory(ContentFactory factory) { factory_ = std::move(factory); }

    // Opens the window of `display`, or raises the one it has. Returns it.
    QWidget* open(std::uint32_t display);
    // The open window of `display`, or null.
    QWidget* window(std::uint32_t display) const;
    std::size_t count() const { return windows_.size(); }
    // Closes every window (at quit).
    void closeAll();

private:
    QWidget* make(std::optional<std::uint32_t> display);

    ContentFactory factory_;
    std::map<std::uint32_t, QPointer<QWidget>> windows_;
};

}  // namespace qm
