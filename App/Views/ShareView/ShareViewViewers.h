#pragma once
// The viewer list: one row per connected viewer with its remote-control switch and the picker
// of the display it watches; a click on a row selects that viewer's display.

#include "App/Broadcast/BroadcastActivity.h"
#include "Platform/Net/PeerId.h"

#include <QAbstractButton>
#include <QList>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

class QComboBox;
class QVBoxLayout;

namespace qm {

class StyledLabel;

// A display picker's choices: each display's name and identifier, in list order.
using DisplayChoices = std::vector<std::pair<QString, std::uint32_t>>;

// Fills `picker` with `choices` (only when they differ from what it holds) and shows `current`,
// or no choice when none carries it. Pickers write only from `activated`, so showing a value
// here never writes.
void showChoices(QComboBox& picker, const DisplayChoices& choices, std::uint32_t current);

// A mini switch that does not flip itself: a click asks for the other state, and the owner
// shows the state once it has been stored.
class ControlSwitch final : public QAbstractButton {
    Q_OBJECT
public:
    explicit ControlSwitch(QWidget* parent = nullptr);
    bool isOn() const { return on_; }
    void setOn(bool on);
    QSize sizeHint() const override { return {26, 15}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void requested(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool on_ = false;
};

class ViewerRow final : public QWidget {
    Q_OBJECT
public:
    struct Look {
        QString name;
        bool highlighted = false;
        std::optional<BroadcastActivity> activity;
        bool controlled = false;
        DisplayChoices choices;
        std::uint32_t screen = 0;
        bool operator==(const Look&) const = default;
    };

    explicit ViewerRow(PeerId viewer, QWidget* parent = nullptr);
    const PeerId& viewer() const { return viewer_; }
    const Look& look() const { return look_; }
    void setLook(const Look& look);
    ControlSwitch* controlSwitch() const { return switch_; }
    QComboBox* picker() const { return picker_; }
    // The reaction symbol's place in the row, for its tooltip (empty without a reaction).
    QRect reactionRect() const;

signals:
    void clicked();
    void controlRequested(bool on);
    void screenPicked(std::uint32_t display);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    QRect labelRect() const;

    PeerId viewer_;
    Look look_;
    QWidget* label_;  // the room the symbol, name and activity are painted in
    ControlSwitch* switch_;
    QComboBox* picker_;
};

class PeerList final : public QWidget {
    Q_OBJECT
public:
    explicit PeerList(QWidget* parent = nullptr);
    // Rows for these viewers in this order; rows of viewers still listed are kept.
    void setViewers(const QList<PeerId>& viewers);
    std::vector<ViewerRow*> rows() const;
    ViewerRow* row(const PeerId& viewer) const;

signals:
    void rowAdded(ViewerRow* row);

private:
    QVBoxLayout* rowsLayout_;
    QWidget* rowsBox_;
    StyledLabel* empty_;
    QList<PeerId> viewers_;
    std::map<QUuid, ViewerRow*> rows_;
};

}  // namespace qm
