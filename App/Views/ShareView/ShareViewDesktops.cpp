// The host screen's extended desktops and presets: the controls row (add, remove, presets,
// preview, trusted viewers, and what new viewers see), the preset-naming prompt, and the
// `DesktopScreen` seam through which `ExtendedDesktops` works on this screen's state.

#include "App/Views/ShareView/ShareViewDesktops.h"

#include "App/DesignSystem/Components/ContinuousCorners.h"
#include "App/DesignSystem/Components/Surfaces.h"
#include "App/DesignSystem/Components/StyledLabel.h"
#include "App/DesignSystem/Theme/Cockpit.h"
#include "App/DesignSystem/Theme/Symbols.h"
#include "App/DesignSystem/Theme/TextStyle.h"
#include "App/Diagnostics/Diagnostics.h"
#include "App/EscapedText.h"
#include "App/Session/Session.h"
#include "App/Trust.h"
#include "App/Views/ShareView/ShareView.h"
#include "App/Views/ShareView/ShareViewLayout.h"
#include "Platform/Net/PeerId.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

// Inner padding of a ControlButton: kPadX on the left and right, kPadY above and below, and kGap
// between the symbol and the label. sizeHint and paintEvent both use them, so the two agree on
// where the symbol and text sit.
constexpr double kPadX = 9;
constexpr double kPadY = 4;
constexpr double kGap = 5;

const QString kPresetsHelp = QStringLiteral("Rebuild a saved set of extended desktops, positions and seats");
const QString kPreviewHelp = QStringLiteral("Float a live view of this screen, pointer included");
const QString kMoreHelp = QStringLiteral("Devices you have already approved skip the prompt");

// Takes every action out of `menu`; those it owns go once their signals have returned, so an
// action may rebuild the menu it belongs to.
void emptyMenu(QMenu& menu)
{
    // actions() returns a copy of the list, so removing entries inside the loop does not disturb
    // the iteration. Actions parented elsewhere are only detached, never deleted.
    for (QAction* action : menu.actions()) {
        menu.removeAction(action);
        if (action->parent() == &menu)
            action->deleteLater();
    }
}

// Fills `menu` again with `fill`, only when what it lists (`content`) has changed: a menu that
// is open is not redone under the pointer by changes that do not concern it.
void refill(QMenu& menu, const QStringList& content, const std::function<void(QMenu&)>& fill)
{
    // The last content a menu was filled from is kept as a dynamic property on the menu itself.
    // Whatever a fill shows must therefore be encoded in `content`, or a change to it would not
    // refill the menu.
    static const char* const key = "listed";
    // An empty menu is always filled. For example, on the first call with an empty trusted list,
    // the stored property is absent and reads as an empty list, which equals `content`, but the
    // menu has no actions, so it is still filled.
    if (!menu.actions().isEmpty() && menu.property(key).toStringList() == content)
        return;
    menu.setProperty(key, content);
    emptyMenu(menu);
    fill(menu);
}

// A section of a menu: its heading is an entry that cannot be chosen (every style shows that;
// some show nothing for QMenu's own section headings), after a separator unless it comes first.
void addHeading(QMenu& menu, const QString& text)
{
    // The separator comes only after existing entries, so a heading that opens a menu has no
    // separator above it.
    if (!menu.isEmpty())
        menu.addSeparator();
    QAction* heading = menu.addAction(text);
    heading->setEnabled(false);
    QFont font = heading->font();
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
}

QString viewerKey(const PeerId& viewer)
{
    // The key groups viewers for seating and presets. It is the trust token Trust has for the
    // display name, or the bare display name when it has none. Viewers sharing a name without a
    // token therefore share a key.
    return Trust::tokenForName(viewer.displayName()).value_or(viewer.displayName());
}

}  // namespace

// ControlButton

ControlButton::ControlButton(const QString& label, const QString& symbol, bool iconOnly, QWidget* parent)
    : QToolButton(parent), label_(label), symbol_(symbol), iconOnly_(iconOnly)
{
    setText(label);
    // The label doubles as the accessible name, which matters most for the icon-only button, whose
    // label is never painted.
    setAccessibleName(label);
    setFont(systemFont(11, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    // With a Fixed policy the layout gives the button exactly its sizeHint, so the width computed
    // below is the width it gets.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QMenu* ControlButton::makeMenu()
{
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_WindowPropagation);  // a pop-up is a window of its own: it takes this window's palette only when told to
    setMenu(menu);
    // InstantPopup opens the menu on press instead of emitting clicked. Only buttons that got a
    // menu here behave that way; Preview gets none and keeps its clicked signal.
    setPopupMode(QToolButton::InstantPopup);
    return menu;
}

QSize ControlButton::sizeHint() const
{
    const QFontMetricsF metrics(font());
    const double side = font().pixelSize() * symbolScale;
    // Width is padding on both sides, plus the symbol's side, plus the gap and label for labelled
    // buttons. With side s and label advance w, a labelled button is 18 + s + 5 + w wide and an
    // icon-only one 18 + s. The height is the taller of line height and s, plus 8.
    const double width = 2 * kPadX + side + (iconOnly_ ? 0 : kGap + metrics.horizontalAdvance(label_));
    return QSize(int(std::ceil(width)), int(std::ceil(std::max(metrics.height(), side) + 2 * kPadY)));
}

void ControlButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Opacity is set before anything is drawn, so plate, symbol and label all fade together when
    // disabled.
    if (!isEnabled())
        painter.setOpacity(0.4);
    const QRectF box = rect();
    paintPlate(painter, box, points(Radius::medium));
    // The pressed tint is a 12% accent wash over the same rounded shape as the plate.
    if (isDown()) {
        QColor pressed = Cockpit::accent.color();
        pressed.setAlphaF(0.12);
        painter.fillPath(continuousRoundedRect(box, points(Radius::medium)), pressed);
    }
    const QColor ink = Cockpit::ink.color();
    const double side = font().pixelSize() * symbolScale;
    QRectF room = box.adjusted(kPadX, kPadY, -kPadX, -kPadY);
    // The symbol is a square of the computed side at the left of the padded area, vertically
    // centred on it.
    paintSymbol(painter, QRectF(room.left(), room.center().y() - side / 2, side, side), symbol_, font().pixelSize(), ink);
    if (iconOnly_)
        return;
    // The label starts after the symbol and the gap, so its left edge matches the width sizeHint
    // reserved.
    room.setLeft(room.left() + side + kGap);
    painter.setFont(font());
    painter.setPen(ink);
    painter.drawText(room, Qt::AlignLeft | Qt::AlignVCenter, label_);
}

// DesktopControls

DesktopControls::DesktopControls(std::vector<QWidget*> buttons, QWidget* fallback, QWidget* parent)
    : QWidget(parent), buttons_(std::move(buttons)), fallback_(fallback)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(9);
    // The one-line arrangement must not set the row's minimum width: the row may be narrower.
    column->setSizeConstraint(QLayout::SetNoConstraint);
    top_ = new QHBoxLayout;
    top_->setSpacing(10);
    for (QWidget* button : buttons_)
        top_->addWidget(button, 0, Qt::AlignVCenter);
    // The stretch pushes the fallback control to the right end of the top row, after the buttons.
    top_->addStretch(1);
    top_->addWidget(fallback_, 0, Qt::AlignVCenter);
    bottom_ = new QHBoxLayout;
    bottom_->setSpacing(10);
    // The bottom row starts with only a stretch. When the fallback is moved here it is appended
    // after the stretch, so it sits right-aligned on a line of its own.
    bottom_->addStretch(1);
    column->addLayout(top_);
    column->addLayout(bottom_);
}

// Each visible button counts with the row's 10-pixel spacing. isHidden excludes buttons explicitly
// hidden, such as Preview with no desktop selected, even before the widget is shown.
int DesktopControls::buttonsWidth() const
{
    int width = 0;
    for (QWidget* button : buttons_)
        if (!button->isHidden())
            width += button->sizeHint().width() + 10;
    return width;
}

// For example, buttons of 100 and 80 give 200. A fallback of 150 makes the one-line width 360, so
// at a width of 359 the fallback drops to the second line.
int DesktopControls::oneLineWidth() const { return buttonsWidth() + fallback_->sizeHint().width() + 10; }

QSize DesktopControls::minimumSizeHint() const
{
    // The minimum is the wider of the two lines in the two-line arrangement, so the row can shrink
    // below its one-line width.
    return {std::max(buttonsWidth(), fallback_->sizeHint().width()), QWidget::minimumSizeHint().height()};
}

// Called on resize and also after refreshes, because button visibility and hints can change
// without the widget changing size.
void DesktopControls::refit() { arrange(width() >= oneLineWidth()); }

void DesktopControls::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    refit();
}

void DesktopControls::arrange(bool oneLine)
{
    // Moving the widget only on a real change avoids re-adding it and triggering layout work on
    // every resize.
    if (oneLine == oneLine_)
        return;
    oneLine_ = oneLine;
    // The fallback is taken out of both rows, since only one holds it and removing it from the
    // other does nothing.
    top_->removeWidget(fallback_);
    bottom_->removeWidget(fallback_);
    (oneLine ? top_ : bottom_)->addWidget(fallback_, 0, Qt::AlignVCenter);
    updateGeometry();
}

// PresetNamePrompt

PresetNamePrompt::PresetNamePrompt(ShareState& state, std::function<void(const QString&)> save, QWidget* owner)
    : QDialog(owner), state_(state)
{
    setObjectName(QStringLiteral("presetNamePrompt"));
    setWindowTitle(QStringLiteral("Quillimarch"));
    // Window-modal: only the host screen's window is blocked while the name is typed.
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(10);
    auto* title = new StyledLabel(QStringLiteral("Name this setup"), textFont(TextStyle::headline), Cockpit::ink);
    title->setObjectName(QStringLiteral("presetNameTitle"));
    layout->addWidget(title);
    auto* message = new StyledLabel(QStringLiteral("Saves the extended desktops, where they sit, and who is watching which."),
                                    textFont(TextStyle::footnote), Cockpit::inkSoft);
    layout->addWidget(message);
    field_ = new QLineEdit;
    field_->setObjectName(QStringLiteral("presetNameField"));
    field_->setPlaceholderText(QStringLiteral("Standup"));
    layout->addWidget(field_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("presetCancel"));
    save_ = new QPushButton(QStringLiteral("Save"));
    save_->setObjectName(QStringLiteral("presetSave"));
    // As the default button, Save is triggered by Return in the field.
    save_->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(save_);
    layout->addLayout(buttons);

    // textEdited fires only for typing, not for setText, so the handler below cannot feed back
    // into this one.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) { state_.setPresetName(text); });
    connect(&state_, &ShareState::presetNameChanged, this, [this] {
        // The comparison keeps the field and its cursor untouched when the state already holds
        // what was typed.
        if (field_->text() != state_.presetName())
            field_->setText(state_.presetName());
    });
    connect(save_, &QPushButton::clicked, this, [this, save = std::move(save)] {
        // The name is read before naming is cleared. Clearing it then closes the dialog through
        // follow, whose finished signal sets naming to false again; that emits nothing, because
        // the value is unchanged.
        save(state_.presetName());
        state_.setNaming(false);
    });
    connect(cancel, &QPushButton::clicked, this, [this] { state_.setNaming(false); });
    // Escape or the window's close button.
    connect(this, &QDialog::finished, this, [this] { state_.setNaming(false); });
    connect(&state_, &ShareState::namingChanged, this, &PresetNamePrompt::follow);
}

void PresetNamePrompt::follow()
{
    // Opening loads the field from the state, which the Save action has just cleared, so each
    // prompt starts empty. open() shows it window-modal without blocking this call.
    if (state_.naming() && !isVisible()) {
        field_->setText(state_.presetName());
        open();
        field_->setFocus();
    } else if (!state_.naming() && isVisible()) {
        // Closing through done also emits finished, whose handler finds naming already false.
        done(QDialog::Rejected);
    }
}

// ShareView: the row

QWidget* ShareView::buildDesktopControls()
{
    auto* add = new ControlButton(QStringLiteral("Add extended desktop"), QStringLiteral("plus.rectangle.on.rectangle"));
    add->setObjectName(QStringLiteral("addDesktop"));
    QMenu* sizes = add->makeMenu();
    const auto section = [&](const QString& heading, const std::vector<Size>& list) {
        addHeading(*sizes, heading);
        for (const Size& size : list) {
            QAction* action = sizes->addAction(size.label());
            // The "size" prefix is how refreshDesktopControls finds these entries to disable them
            // at the limit. Headings and the limit entry carry other names and are left alone.
            action->setObjectName(QStringLiteral("size") + size.id());
            connect(action, &QAction::triggered, this, [this, size] {
                // The returned task is not awaited here; the action only starts the add.
                auto adding = addDesktop(size);
                Q_UNUSED(adding);
            });
        }
    };
    section(QStringLiteral("Desktop size"), Size::standard());
    section(QStringLiteral("Shaped for a device"), Size::shaped());
    addButton_ = add;
    // The limit entry is parented to the menu but not added to it; refreshDesktopControls inserts
    // and removes it as the limit is reached and left.
    limitEntry_ = new QAction(ExtendedDesktops::limitText(), sizes);
    limitEntry_->setObjectName(QStringLiteral("desktopLimit"));
    limitEntry_->setEnabled(false);

    removeButton_ = new ControlButton(QStringLiteral("Remove"), QStringLiteral("minus.rectangle"));
    removeButton_->setObjectName(QStringLiteral("removeDesktop"));
    // The Remove, Presets and More menus start empty and are filled by refreshDesktopControls
    // through refill.
    removeButton_->makeMenu();
    presetsButton_ = new ControlButton(QStringLiteral("Presets"), QStringLiteral("square.stack.3d.up"));
    presetsButton_->setObjectName(QStringLiteral("presetsMenu"));
    presetsButton_->setToolTip(kPresetsHelp);
    presetsButton_->makeMenu();
    previewButton_ = new ControlButton(QStringLiteral("Preview"), QStringLiteral("eye"));
    previewButton_->setObjectName(QStringLiteral("previewDesktop"));
    previewButton_->setToolTip(kPreviewHelp);
    connect(previewButton_, &QToolButton::clicked, this, &ShareView::openPreview);
    moreButton_ = new ControlButton(QStringLiteral("More"), QStringLiteral("ellipsis.circle"), true);
    moreButton_->setObjectName(QStringLiteral("moreMenu"));
    moreButton_->setToolTip(kMoreHelp);
    moreButton_->makeMenu();

    // The order of this list is the order of the buttons in the row.
    desktopControls_ = new DesktopControls({add, removeButton_, presetsButton_, previewButton_, moreButton_},
                                           buildFallbackControl());
    desktopControls_->setObjectName(QStringLiteral("desktopControls"));

    namePrompt_ = new PresetNamePrompt(*state_, [this](const QString& name) { save(name); }, this);
    // Each of these state changes alters what one of the menus lists, so each reruns the whole
    // refresh.
    for (auto changed : {&ShareState::presetsChanged, &ShareState::trustedChanged, &ShareState::removingChanged})
        connect(state_, changed, this, &ShareView::refreshDesktopControls);
    return desktopControls_;
}

void ShareView::refreshDesktopControls()
{
    // Computed once and captured by reference in the fill lambdas, which run synchronously inside
    // refill.
    const std::vector<CaptureDisplay> ours = extendedDisplays();

    // At the limit the sizes cannot be chosen, and the menu and the button's tip say why.
    const bool full = desktops_->atLimit();
    QMenu& sizes = *addButton_->menu();
    for (QAction* action : sizes.actions())
        if (action->objectName().startsWith(QStringLiteral("size")))
            action->setEnabled(!full);
    // The entry is toggled only when its membership disagrees with `full`, so repeated refreshes
    // at the limit do not insert it twice.
    if (full != sizes.actions().contains(limitEntry_)) {
        if (full)
            sizes.insertAction(sizes.actions().value(0), limitEntry_);
        else
            sizes.removeAction(limitEntry_);
    }
    addButton_->setToolTip(full ? ExtendedDesktops::limitText() : QString());

    QStringList names;
    for (const CaptureDisplay& display : ours)
        names << QStringLiteral("%1 %2").arg(display.id).arg(shortName(display));
    refill(*removeButton_->menu(), names, [&](QMenu& remove) {
        for (const CaptureDisplay& display : ours) {
            QAction* action = remove.addAction(menuText(shortName(display)));
            action->setObjectName(QStringLiteral("remove%1").arg(display.id));
            connect(action, &QAction::triggered, this, [this, id = display.id] { removeDesktop(id); });
        }
    });
    removeButton_->setEnabled(!ours.empty());

    const QList<Preset>& saved = state_->presets();
    // The first element records whether anything can be saved. Adding the first desktop therefore
    // changes the content and refills the menu, enabling "Save this setup".
    QStringList presetList{ours.empty() ? QStringLiteral("nothing to save") : QStringLiteral("may save")};
    for (const Preset& preset : saved)
        presetList << preset.id.toString() + preset.title();
    refill(*presetsButton_->menu(), presetList, [&](QMenu& presets) {
        if (!saved.isEmpty()) {
            addHeading(presets, QStringLiteral("Set the room up like"));
            for (const Preset& preset : saved) {
                QAction* entry = presets.addAction(menuText(preset.title()));
                entry->setObjectName(QStringLiteral("preset:") + preset.name);
                connect(entry, &QAction::triggered, this, [this, preset] {
                    auto applying = apply(preset);
                    Q_UNUSED(applying);
                });
            }
        }
        QAction* saveSetup = presets.addAction(QStringLiteral("Save this setup\u2026"));
        saveSetup->setObjectName(QStringLiteral("savePreset"));
        saveSetup->setEnabled(!ours.empty());
        connect(saveSetup, &QAction::triggered, this, [this] {
            // The name is cleared before naming is raised, so follow copies an empty name into the
            // field.
            state_->setPresetName(QString());
            state_->setNaming(true);
        });
        if (!saved.isEmpty()) {
            addHeading(presets, QStringLiteral("Forget"));
            for (const Preset& preset : saved)
                connect(presets.addAction(menuText(preset.name)), &QAction::triggered, this,
                        [this, id = preset.id] { state_->setPresets(Preset::remove(id)); });
        }
    });

    previewButton_->setVisible(selectedDesktop().has_value());

    QStringList trusted = state_->trusted();
    // The sorted copy means a mere reordering of the stored names does not refill the menu.
    std::sort(trusted.begin(), trusted.end(), codePointLess);
    refill(*moreButton_->menu(), trusted, [&](QMenu& more) {
        addHeading(more, QStringLiteral("Trusted (%1)").arg(trusted.size()));
        if (trusted.isEmpty()) {
            more.addAction(QStringLiteral("Nobody yet. The first time someone asks, you decide."))->setEnabled(false);
            return;
        }
        addHeading(more, QStringLiteral("Admitted without asking"));
        for (const QString& name : trusted)
            // Stored names may predate the cleaning of direction characters.
            more.addAction(menuText(withoutControls(name)))->setEnabled(false);
        QAction* forget = more.addAction(QStringLiteral("Forget all"));
        forget->setObjectName(QStringLiteral("forgetTrusted"));
        connect(forget, &QAction::triggered, this, &ShareView::forgetTrusted);
    });
    // The preview button may have been shown or hidden above, changing the one-line width.
    desktopControls_->refit();
}

// ShareView: the operations behind the row

std::vector<CaptureDisplay> ShareView::extendedDisplays() const { return desktops_->extendedDisplays(); }

QCoro::Task<> ShareView::addDesktop(Size size)
{
    // The desktop size's width and height are truncated to whole pixels.
    return desktops_->addDesktop(QSize(int(size.width), int(size.height)));
}

void ShareView::removeDesktop(std::uint32_t display) { desktops_->removeDesktop(display); }

// The list returned by the save replaces the state's presets, which emits presetsChanged and
// refreshes the Presets menu.
void ShareView::save(const QString& named) { state_->setPresets(desktops_->save(named)); }

QCoro::Task<> ShareView::apply(Preset preset) { return desktops_->apply(std::move(preset)); }

std::optional<std::uint32_t> ShareView::selectedDesktop() const
{
    const std::optional<std::uint32_t> selected = state_->selection();
    const std::vector<CaptureDisplay> ours = extendedDisplays();
    // A selected physical display, or a desktop not currently listed, yields nothing, which hides
    // Preview.
    if (selected && std::any_of(ours.begin(), ours.end(), [&](const CaptureDisplay& d) { return d.id == *selected; }))
        return selected;
    return std::nullopt;
}

void ShareView::openPreview()
{
    // Does nothing unless the selection is one of this run's listed desktops.
    if (const std::optional<std::uint32_t> desktop = selectedDesktop())
        host_.openPreview(*desktop);
}

void ShareView::forgetTrusted()
{
    // The store is cleared first; clearing the state then emits trustedChanged, which rebuilds the
    // More menu with its "Nobody yet" entry.
    Trust::forgetAll();
    state_->setTrusted({});
}

// ShareView: what `ExtendedDesktops` needs of the screen besides its state, reload and resync

void ShareView::clearMarks(std::uint32_t display) { host_.clearMarks(display); }

QStringList ShareView::connectedViewerKeys()
{
    QStringList keys;
    // One key per connected viewer, duplicates kept: two viewers under one key give that key
    // twice.
    for (const PeerId& viewer : session_.connected())
        keys << viewerKey(viewer);
    return keys;
}

std::vector<std::pair<QString, std::uint32_t>> ShareView::assignments()
{
    std::vector<std::pair<QString, std::uint32_t>> seated;
    // The coordinator's seats, translated from viewer identities to keys. They come in the hash's
    // order, which is unspecified.
    const QHash<PeerId, std::uint32_t>& assigned = host_.broadcast->assignments();
    for (auto it = assigned.begin(); it != assigned.end(); ++it)
        seated.emplace_back(viewerKey(it.key()), it.value());
    return seated;
}

QCoro::Task<> ShareView::assign(const QString& key, std::uint32_t display)
{
    // Held across the awaits; nothing of this screen is touched after the first. Every viewer
    // under the key is seated: two untrusted viewers of one name share it.
    std::shared_ptr<Broadcast> broadcast = host_.broadcast;
    // The displays and the matching viewers are copied before the first await, since the screen
    // may be gone after it.
    const std::vector<CaptureDisplay> displays = state_->displays();
    std::vector<PeerId> viewers;
    for (const PeerId& viewer : session_.connected())
        if (viewerKey(viewer) == key)
            viewers.push_back(viewer);
    // Viewers are seated one after another, each assign awaited before the next starts.
    for (const PeerId& viewer : viewers) {
        auto assigning = broadcast->assign(viewer, display, displays);
        co_await std::move(assigning);
    }
}

}  // namespace qm
