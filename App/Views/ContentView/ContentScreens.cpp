// The screens the root view shows for each mode: the host screen while sharing. Until the
// viewer screen is in, watching shows a small stand-in: what the session is doing and a way back
// to the chooser.

#include "App/DesignSystem/Components/Buttons.h"
#include "App/DesignSystem/Components/StyledLabel.h"
#include "App/DesignSystem/Components/Surfaces.h"
#include "App/DesignSystem/Theme/Cockpit.h"
#include "App/Views/ContentView/ContentView.h"
#include "App/Views/ShareView/ShareView.h"

#include <QVBoxLayout>

namespace qm {

namespace {

class StandInScreen : public QWidget {
public:
    StandInScreen(Session& session, std::function<void()> leave, QWidget* parent) : QWidget(parent), session_(session)
    {
        auto* outer = new QVBoxLayout(this);
        auto* panel = new QWidget;
        auto* column = new QVBoxLayout(panel);
        column->setContentsMargins(24, 20, 24, 20);
        column->setSpacing(10);
        title_ = new StyledLabel(QString(), textFont(TextStyle::headline), Cockpit::ink, StyledLabel::Lines::centred);
        title_->setObjectName(QStringLiteral("screenTitle"));
        detail_ = new StyledLabel(QString(), textFont(TextStyle::callout), Cockpit::inkSoft, StyledLabel::Lines::centred);
        detail_->setObjectName(QStringLiteral("screenDetail"));
        auto* leaveButton = new PrimaryButton(QStringLiteral("Leave"));
        leaveButton->setObjectName(QStringLiteral("leaveButton"));
        connect(leaveButton, &QAbstractButton::clicked, this, [leave = std::move(leave)] { leave(); });
        column->addWidget(title_);
        column->addWidget(detail_);
        column->addWidget(leaveButton);
        Plate* surface = plate(panel, Radius::large);
        surface->setFixedWidth(360);
        outer->addStretch(1);
        outer->addWidget(surface, 0, Qt::AlignHCenter);
        outer->addStretch(1);
        connect(&session_, &Session::roleChanged, this, [this] { refresh(); });
        connect(&session_, &Session::hostsChanged, this, [this] { refresh(); });
        connect(&session_, &Session::connectedChanged, this, [this] { refresh(); });
        refresh();
    }

private:
    void refresh()
    {
        if (session_.role() == Session::Role::host) {
            title_->setText(QStringLiteral("Sharing as %1").arg(session_.me().displayName()));
            detail_->setText(QStringLiteral("%1 watching").arg(session_.connected().size()));
        } else {
            title_->setText(QStringLiteral("Hosts nearby"));
            QStringList names;
            for (const PeerId& host : session_.hosts())
                names << host.displayName();
            detail_->setText(names.isEmpty() ? QStringLiteral("Looking\u2026") : names.join('\n'));
        }
    }

    Session& session_;
    StyledLabel* title_;
    StyledLabel* detail_;
};

}  // namespace

ContentView::Screens ContentView::Screens::standard()
{
    Screens screens;
    screens.share = [](Session& session, std::function<void()> leave, QWidget* parent) -> QWidget* {
        return new ShareView(session, std::move(leave), parent);
    };
    screens.watch = [](Session& session, std::function<void()> leave, NameBinding, QWidget* parent) -> QWidget* {
        return new StandInScreen(session, std::move(leave), parent);
    };
    return screens;
}

}  // namespace qm
