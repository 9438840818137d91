/*
 * Builds the settings content as a vertical stack of group boxes: an optional "You" section whose
 * name field and NameBinding keep each other up to date, a reporting checkbox backed by the stored
 * "QuillimarchUsageReporting" setting, and an About section with the version. The checkbox and the
 * stored setting stay in step both ways. Toggling the box calls Usage::setIsOn, and any change of
 * the stored setting re-checks the box with its signals blocked, so the update does not loop back.
 */
#include "App/Views/SettingsView.h"

#include "App/DesignSystem/Components/StyledLabel.h"
#include "App/DesignSystem/Theme/Cockpit.h"
#include "App/DeviceName.h"
#include "App/Release.h"
#include "App/Usage.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHostInfo>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace qm {

namespace {

// A section's explanatory text in the footnote style and soft ink; it is made without a parent,
// and the layout it is added to gives it one.
StyledLabel* footnote(const QString& text)
{
    return new StyledLabel(text, textFont(TextStyle::footnote), Cockpit::inkSoft);
}

}  // namespace

QString SettingsView::versionText(const QString& version, const QString& build)
{
    // Version first, build in parentheses: "1.2" and "34" give "1.2 (34)".
    return QStringLiteral("%1 (%2)").arg(version, build);
}

SettingsView::SettingsView(std::optional<NameBinding> name, QWidget* parent)
    : QWidget(parent), reporting_(QStringLiteral("QuillimarchUsageReporting"), true)
{
    setObjectName(QStringLiteral("settingsView"));
    auto* form = new QVBoxLayout(this);

    if (name) {
        nameSection_ = new QGroupBox(QStringLiteral("You"));
        nameSection_->setObjectName(QStringLiteral("youSection"));
        auto* rows = new QFormLayout(nameSection_);
        auto* field = new QLineEdit(name->get());
        field->setObjectName(QStringLiteral("settingsNameField"));
        // The placeholder appears only while the field is empty and offers the name derived from
        // the host name.
        field->setPlaceholderText(DeviceName::fromHostName(QHostInfo::localHostName()));
        field->setAlignment(Qt::AlignRight);
        // `textEdited` fires only for typing, not for `setText`, so the observer below never
        // writes back into the binding; the lambda holds its own copy of the binding.
        connect(field, &QLineEdit::textEdited, field, [binding = *name](const QString& text) { binding.set(text); });
        name->observe(field, [field](const QString& text) {
            // Comparing first keeps the echo of the user's own edit from calling `setText`, which
            // would move the cursor.
            if (field->text() != text)
                field->setText(text);
        });
        rows->addRow(QStringLiteral("Others see you as"), field);
        form->addWidget(nameSection_);
    }

    auto* improving = new QGroupBox(QStringLiteral("Improving Quillimarch"));
    improving->setObjectName(QStringLiteral("improvingSection"));
    auto* improvingRows = new QVBoxLayout(improving);
    reportingToggle_ = new QCheckBox(QStringLiteral("Keep usage and crash reports on this computer"));
    reportingToggle_->setObjectName(QStringLiteral("reportingToggle"));
    // Set before `toggled` is connected below, so showing the stored state does not call
    // Usage::setIsOn.
    reportingToggle_->setChecked(reporting_.value());
    improvingRows->addWidget(reportingToggle_);
    improvingRows->addWidget(footnote(QStringLiteral(
        "Quillimarch notes which of its features get used, and writes a report if it crashes, in its folder on this "
        "computer; nothing is sent anywhere. No account, no name, and nothing about what is on your screen.")));
    form->addWidget(improving);

    auto* about = new QGroupBox(QStringLiteral("About"));
    about->setObjectName(QStringLiteral("aboutSection"));
    auto* aboutRows = new QVBoxLayout(about);
    auto* versionRow = new QFormLayout;
    versionValue_ = new QLabel(versionText(Release::version(), Release::build()));
    versionValue_->setObjectName(QStringLiteral("versionValue"));
    versionRow->addRow(QStringLiteral("Version"), versionValue_);
    aboutRows->addLayout(versionRow);
    aboutRows->addWidget(footnote(QStringLiteral(
        "Peer to peer, local network only. No accounts, no servers \u2014 your screen never leaves this Wi-Fi.")));
    form->addWidget(about);

    // A change of the toggle (not its first showing) stores the setting and switches both
    // collections at once.
    connect(reportingToggle_, &QCheckBox::toggled, this, [](bool on) { Usage::setIsOn(on); });
    connect(&reporting_, &StoredSetting::changed, this, [this] {
        // Blocking `toggled` keeps a change made elsewhere from calling Usage::setIsOn a second
        // time.
        const QSignalBlocker quiet(reportingToggle_);
        reportingToggle_->setChecked(reporting_.value());
    });
}

}  // namespace qm
