#pragma once
// The settings window's content: usage and crash reporting on or off, and the version. Given a
// name binding it also lets the device name be edited ("You"); the application gives none.
// The toggle shows the stored setting (on when never written); switching it stores the setting
// and switches both collections at once.

#include "App/Views/NameBinding.h"
#include "Platform/Settings/StoredSetting.h"

#include <QWidget>

#include <optional>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QLabel;

namespace qm {

class SettingsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int windowWidth = 420;

    explicit SettingsView(std::optional<NameBinding> name = std::nullopt, QWidget* parent = nullptr);

    QCheckBox* reportingToggle() const { return reportingToggle_; }
    // The "You" section; null without a name binding.
    QGroupBox* nameSection() const { return nameSection_; }
    QLabel* versionValue() const { return versionValue_; }

    // "1.2 (34)".
    static QString versionText(const QString& version, const QString& build);

private:
    StoredBool reporting_;
    QCheckBox* reportingToggle_ = nullptr;
    QGroupBox* nameSection_ = nullptr;
    QLabel* versionValue_ = nullptr;
};

}  // namespace qm
