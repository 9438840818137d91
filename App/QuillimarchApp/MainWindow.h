#pragma once
// The one main window of the process: the root view under a menu bar with "Settings…" and
// "Quit". Closing it quits the application. One per process: two host screens would tick the
// shared diagnostics twice a second and clear each other's marks, so there is no New Window.

#include <QMainWindow>
#include <QPointer>

namespace qm {

class ContentView;
class SettingsView;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // The root view's default size.
    static constexpr QSize defaultContentSize{740, 600};

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    ContentView* contentView() const { return content_; }
    // Opens the settings window, or brings the open one forward.
    SettingsView* showSettings();
    SettingsView* settings() const { return settings_.data(); }

signals:
    // The person asked to quit (the Quit command or closing the window).
    void quitRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    ContentView* content_;
    QPointer<SettingsView> settings_;
};

}  // namespace qm
