/*
 * Shows the hub as a fixed-width column with a header, a scroll area holding the outgoing-screens
 * and arriving-viewers sections, and the event log below. The sections are redrawn on every rates,
 * frames or delivery change and on each tick. The log is handed the whole event list again
 * whenever the events change. The Frames checkbox mirrors a stored setting that defaults to on.
 * Copy and Save both build the transcript at the moment of the click, and Save goes through a
 * chooser, writing the file only when it is replaced in full.
 */
#include "App/DiagnosticsPanel/DiagnosticsPanel.h"

#include "App/EscapedText.h"

#include "App/DesignSystem/Components/Buttons.h"
#include "App/DesignSystem/Components/ClearScrollArea.h"
#include "App/DesignSystem/Components/StyledLabel.h"
#include "App/DesignSystem/Theme/Cockpit.h"
#include "App/Diagnostics/Diagnostics.h"
#include "App/DiagnosticsPanel/EventLogView.h"
#include "App/DiagnosticsPanel/MonitorSections.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QSaveFile>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QVBoxLayout>

#include <algorithm>

namespace qm {

namespace {

// A one-point rule in the hairline colour.
class Divider final : public QWidget {
public:
    // One pixel high at any width; the layout stretches it across the column.
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    // The colour is read on every paint, so a theme change shows on the next repaint.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Cockpit::hairline.color()); }
};

// A checkbox whose label is painted in `Cockpit.ink`, resolved at paint time like every token.
class InkCheckBox final : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        // Both roles are set because which one the style reads for the label depends on the style.
        option.palette.setColor(QPalette::WindowText, Cockpit::ink.color());
        option.palette.setColor(QPalette::ButtonText, Cockpit::ink.color());
        painter.drawControl(QStyle::CE_CheckBox, option);
    }
};

// A vertical scroll area as high as its content, up to a maximum.
class FittingScrollArea final : public ClearScrollArea {
public:
    // The filter on the content lets its layout requests reach eventFilter below. The Maximum
    // policy keeps the area from growing past its hint.
    FittingScrollArea(QWidget* content, int maximumHeight, QWidget* parent) : ClearScrollArea(parent), maximum_(maximumHeight)
    {
        setContent(content);
        content->installEventFilter(this);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
        setMaximumHeight(maximum_);
    }

    QSize sizeHint() const override
    {
        // Wrapping content is measured at the viewport's current width. For example, content 300
        // high under a maximum of 200 gives a hint of 200, and the rest scrolls.
        const int content = widget()->hasHeightForWidth() ? widget()->heightForWidth(viewport()->width())
                                                          : widget()->sizeHint().height();
        return {QScrollArea::sizeHint().width(), std::min(maximum_, content)};
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == widget() && event->type() == QEvent::LayoutRequest)
            updateGeometry();  // the content's height changed: so does ours
        // Passed on, so the scroll area still handles the content's events itself.
        return QScrollArea::eventFilter(watched, event);
    }

private:
    int maximum_;
};

}  // namespace

// chooser_ starts as the real file dialog, and showFrames_ reads the setting stored under
// showFramesKey, on when none is stored.
DiagnosticsPanel::DiagnosticsPanel(Diagnostics& monitor, ScreenName screenName, QWidget* parent)
    : QWidget(parent), monitor_(monitor), screenName_(std::move(screenName)), chooser_(fileDialog()),
      showFrames_(showFramesKey, true)
{
    setObjectName(QStringLiteral("monitor"));  // names for the acceptance tests' queries
    setFixedWidth(columnWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);

    auto* sections = new QWidget;
    auto* sectionsLayout = new QVBoxLayout(sections);
    sectionsLayout->setContentsMargins(12, 12, 12, 12);
    sectionsLayout->setSpacing(16);
    screens_ = new monitor::OutgoingSection(sections);
    viewers_ = new monitor::ArrivingSection(sections);
    sectionsLayout->addWidget(screens_);
    sectionsLayout->addWidget(viewers_);
    // The stretch keeps both sections at the top when they are shorter than the area.
    sectionsLayout->addStretch(1);

    screens_->setObjectName(QStringLiteral("monitorGoingOut"));
    viewers_->setObjectName(QStringLiteral("monitorArriving"));
    log_ = new monitor::EventLogView(this);
    log_->setObjectName(QStringLiteral("monitorLog"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(1, 0, 0, 0);  // the leading hairline
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(new Divider(this));
    // The sections take at most sectionsMaximumHeight; the log, with stretch 1, takes whatever
    // height is left.
    column->addWidget(new FittingScrollArea(sections, sectionsMaximumHeight, this));
    column->addWidget(new Divider(this));
    column->addWidget(log_, 1);

    // A change of the setting from anywhere moves the checkbox and redraws the sections with the
    // new choice.
    connect(&showFrames_, &StoredSetting::changed, this, [this] {
        framesToggle_->setChecked(showFrames_.value());
        refreshSections();
    });
    connect(&monitor_, &Diagnostics::eventsChanged, this, [this] { log_->setEvents(monitor_.events(), screenName_); });
    // ticked is included so ages shown in the sections advance on a still screen, when no list
    // changed.
    for (auto signal : {&Diagnostics::ratesChanged, &Diagnostics::framesChanged, &Diagnostics::deliveryChanged,
                        &Diagnostics::ticked})
        connect(&monitor_, signal, this, &DiagnosticsPanel::refreshSections);
    // The signals only report later changes, so the current state is drawn once here.
    log_->setEvents(monitor_.events(), screenName_);
    refreshSections();
}

DiagnosticsPanel::~DiagnosticsPanel() = default;

QWidget* DiagnosticsPanel::buildHeader()
{
    auto* header = new QWidget(this);
    // Set on the header, so the eyebrow, the buttons and their symbols take this size unless they
    // set their own.
    header->setFont(systemFont(11));  // also the size of the buttons' symbols
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 9, 12, 9);
    row->setSpacing(8);
    const StyledText eyebrow = Cockpit::eyebrow(QStringLiteral("MONITOR"));
    row->addWidget(new StyledLabel(eyebrow.text, eyebrow.font, Cockpit::inkSoft), 0, Qt::AlignVCenter);
    row->addStretch(1);

    // The checkbox only writes the setting; the setting's changed signal then redraws the
    // sections.
    framesToggle_ = new InkCheckBox(QStringLiteral("Frames"), header);
    framesToggle_->setFont(monitor::monoCaption());
    framesToggle_->setChecked(showFrames_.value());
    connect(framesToggle_, &QCheckBox::toggled, this, &DiagnosticsPanel::setShowFrames);
    row->addWidget(framesToggle_, 0, Qt::AlignVCenter);

    clearButton_ = new IconButton(QStringLiteral("trash"), QStringLiteral("Clear the log"), Cockpit::ink, [this] { clear(); }, header);
    copyButton_ = new IconButton(QStringLiteral("doc.on.doc"), QStringLiteral("Copy the log"), Cockpit::ink, [this] { copy(); }, header);
    saveButton_ = new IconButton(QStringLiteral("square.and.arrow.down"), QStringLiteral("Save the log\u2026"), Cockpit::ink,
                                 [this] { save(); }, header);
    framesToggle_->setObjectName(QStringLiteral("monitorFrames"));
    clearButton_->setObjectName(QStringLiteral("monitorClear"));
    copyButton_->setObjectName(QStringLiteral("monitorCopy"));
    saveButton_->setObjectName(QStringLiteral("monitorSave"));
    for (IconButton* button : {clearButton_, copyButton_, saveButton_})
        row->addWidget(button, 0, Qt::AlignVCenter);
    return header;
}

bool DiagnosticsPanel::showFrames() const { return showFrames_.value(); }

void DiagnosticsPanel::setShowFrames(bool on) { showFrames_.setValue(on); }

void DiagnosticsPanel::refreshSections()
{
    // One uptime reading serves both sections, so their ages are measured from the same moment.
    const double now = monitor_.clock().uptime();
    screens_->refresh(monitor_, now, showFrames_.value(), screenName_);
    viewers_->refresh(monitor_, now);
}

void DiagnosticsPanel::clear() { monitor_.clear(); }

void DiagnosticsPanel::copy()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    // The transcript is built now, from the lists the last tick published.
    clipboard->setText(monitor_.transcript(screenName_));
}

DiagnosticsPanel::SaveChooser DiagnosticsPanel::fileDialog()
{
    // The chooser returns at once; the choice arrives later through `chosen`, and the dialog
    // deletes itself when closed.
    return [](QWidget* parent, std::function<void(const QString&)> chosen) {
        // In the home folder: the process's working folder means nothing to the person saving.
        auto* dialog = new QFileDialog(parent, QStringLiteral("Save the log\u2026"), QDir::homePath());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setNameFilter(QStringLiteral("Plain text (*.txt)"));
        dialog->setDefaultSuffix(QStringLiteral("txt"));
        dialog->selectFile(suggestedFileName);
        QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [chosen = std::move(chosen)](const QString& path) {
            // An empty selection never reaches `chosen`, so nothing is written.
            if (!path.isEmpty())
                chosen(path);
        });
        dialog->open();  // window-modal, no nested event loop
    };
}

void DiagnosticsPanel::save()
{
    // The dialog is asynchronous and the panel may be destroyed before a file is chosen; the guard
    // turns the callback into a no-op then.
    QPointer<DiagnosticsPanel> self(this);
    chooser_(this, [self](const QString& path) {
        if (self)
            self->write(path);
    });
}

void DiagnosticsPanel::write(const QString& path)
{
    // Built when saving: the record as it is now.
    const QByteArray text = monitor_.transcript(screenName_).toUtf8();
    QSaveFile file(path);
    // Commit runs only after every byte was written. If opening or writing fails, commit is
    // skipped and QSaveFile discards the partial file, leaving any existing file unchanged.
    if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit())
        return;
    showSaveFailure(path, file.errorString());
}

void DiagnosticsPanel::showSaveFailure(const QString& path, const QString& error)
{
    // The detail text is built only if an error event is recorded at all.
    monitor_.log(Diagnostics::Category::error, QStringLiteral("presenter"),
                 [path, error] { return QStringLiteral("could not save the log to %1: %2").arg(path, error); });
    // Parented to the panel and window-modal, so the rest of the application stays usable while it
    // shows; it deletes itself once dismissed.
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("The log was not saved"),
                                QStringLiteral("Quillimarch could not write \u201C%1\u201D.").arg(path), QMessageBox::Ok, this);
    box->setInformativeText(error);
    showPlainText(*box);  // a file name, also inside the error, may look like markup
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

void DiagnosticsPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Cockpit::surface.color());
    // The one-pixel line at x = 0 fills the left margin of 1 that the column layout leaves free.
    painter.fillRect(QRect(0, 0, 1, height()), Cockpit::hairline.color());
}

}  // namespace qm
