/*
 * Serves a local socket where each request line gets one compact JSON line describing the
 * application's widgets by object name. "list" returns every visible named widget plus the named
 * entries of open menus. "find <name>" returns one record, or found false. Both walk the trees
 * through allWidgets and openMenuEntries and build records with describe or describeEntry, whose
 * text comes from ownText and collectTexts. An unknown request gets an error object and the
 * connection stays open.
 */
#include "App/QuillimarchApp/WidgetQuery.h"

#include "App/DesignSystem/Components/StyledLabel.h"
#include "App/DesignSystem/Components/Tags.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QWidget>

#include <deque>

namespace qm {

namespace {

// Every widget of the visible top-level windows, parents before children, in child order.
std::vector<QWidget*> allWidgets()
{
    std::vector<QWidget*> found;
    std::deque<QWidget*> queue;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible())
            queue.push_back(top);
    // Hidden children of visible windows are collected too: list filters them out, and find keeps
    // one as a fallback.
    while (!queue.empty()) {
        QWidget* widget = queue.front();
        queue.pop_front();
        found.push_back(widget);
        // A child that is a window of its own is not queued, because when visible it is already
        // among the top-level widgets and would otherwise be reached twice.
        for (QObject* child : widget->children())
            if (auto* childWidget = qobject_cast<QWidget*>(child); childWidget && !childWidget->isWindow())
                queue.push_back(childWidget);
    }
    return found;
}

void collectTexts(const QWidget* widget, QJsonArray& texts)
{
    for (QObject* child : widget->children()) {
        auto* childWidget = qobject_cast<QWidget*>(child);
        // An invisible child is skipped along with its whole subtree. Only descendants' texts are
        // gathered, never the widget's own.
        if (!childWidget || childWidget->isWindow() || !childWidget->isVisible())
            continue;
        const QString text = WidgetQuery::ownText(childWidget);
        if (!text.isEmpty())
            texts.append(text);
        collectTexts(childWidget, texts);
    }
}

// The named entries of the menus open now: a menu's entries are actions, not widgets.
std::vector<std::pair<const QMenu*, QAction*>> openMenuEntries()
{
    std::vector<std::pair<const QMenu*, QAction*>> found;
    // Only shown menus count, and within them only visible actions that have an object name.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* menu = qobject_cast<const QMenu*>(top); menu && menu->isVisible())
            for (QAction* action : menu->actions())
                if (!action->objectName().isEmpty() && action->isVisible())
                    found.emplace_back(menu, action);
    return found;
}

// What `find` says of a menu entry: where the menu shows it, and its text.
QJsonObject describeEntry(const QMenu* menu, QAction* action)
{
    const QRect rect = menu->actionGeometry(action);
    const QPoint topLeft = menu->mapToGlobal(rect.topLeft());
    // visible is always true because only entries of shown menus reach here, and an action has no
    // child widgets, so texts is always empty.
    return {
        {QStringLiteral("name"), action->objectName()},
        {QStringLiteral("found"), true},
        {QStringLiteral("visible"), true},
        {QStringLiteral("enabled"), action->isEnabled()},
        {QStringLiteral("x"), topLeft.x()},
        {QStringLiteral("y"), topLeft.y()},
        {QStringLiteral("width"), rect.width()},
        {QStringLiteral("height"), rect.height()},
        {QStringLiteral("class"), QStringLiteral("QAction")},
        {QStringLiteral("text"), action->text()},
        {QStringLiteral("texts"), QJsonArray{}},
        {QStringLiteral("window"), menu->windowTitle()},
    };
}

}  // namespace

QString WidgetQuery::ownText(const QWidget* widget)
{
    // The checks run in order and the first type that matches decides. A combo box reports only
    // its current text, not its items.
    if (auto* label = qobject_cast<const StyledLabel*>(widget))
        return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text();
    if (auto* field = qobject_cast<const QLineEdit*>(widget))
        return field->text();
    if (auto* label = qobject_cast<const QLabel*>(widget))
        return label->text();
    if (auto* box = qobject_cast<const QGroupBox*>(widget))
        return box->title();
    if (auto* badge = qobject_cast<const EyebrowBadge*>(widget))
        return badge->shownText();
    if (auto* tag = qobject_cast<const KeycapTag*>(widget))
        return tag->text();
    if (auto* picker = qobject_cast<const QComboBox*>(widget))
        return picker->currentText();
    // Widgets that paint their text themselves say it to assistive technologies.
    return widget->accessibleName().isEmpty() ? widget->accessibleDescription() : widget->accessibleName();
}

QJsonObject WidgetQuery::describe(const QWidget* widget)
{
    const QPoint topLeft = widget->mapToGlobal(QPoint(0, 0));
    QJsonArray texts;
    collectTexts(widget, texts);
    // The window id goes in as a double because a JSON number has no unsigned 64-bit form; it
    // stays exact up to 2^53.
    QJsonObject out{
        {QStringLiteral("name"), widget->objectName()},
        {QStringLiteral("found"), true},
        {QStringLiteral("visible"), widget->isVisible()},
        {QStringLiteral("enabled"), widget->isEnabled()},
        {QStringLiteral("x"), topLeft.x()},
        {QStringLiteral("y"), topLeft.y()},
        {QStringLiteral("width"), widget->width()},
        {QStringLiteral("height"), widget->height()},
        {QStringLiteral("class"), QString::fromLatin1(widget->metaObject()->className())},
        {QStringLiteral("text"), ownText(widget)},
        {QStringLiteral("texts"), texts},
        {QStringLiteral("window"), widget->window()->windowTitle()},
        // Whether its window has the keyboard, as the application sees it, and the window's id, so
        // that the harness can ask the X server too.
        {QStringLiteral("active"), widget->isActiveWindow()},
        {QStringLiteral("windowId"), double(widget->window()->internalWinId())},
    };
    if (auto* field = qobject_cast<const QLineEdit*>(widget)) {
        out.insert(QStringLiteral("placeholder"), field->placeholderText());
        out.insert(QStringLiteral("focused"), field->hasFocus());
    }
    if (auto* picker = qobject_cast<const QComboBox*>(widget))
        out.insert(QStringLiteral("listOpen"), picker->view() && picker->view()->isVisible());
    return out;
}

QJsonObject WidgetQuery::answer(const QString& request)
{
    // Trimming drops the newline that readLine keeps. So "find  quitAction\n" looks up quitAction
    // after mid(5) and a second trim, while a bare "find" fails the prefix test and gets the error
    // reply.
    const QString line = request.trimmed();
    if (line == QLatin1String("list")) {
        QJsonArray widgets;
        for (QWidget* widget : allWidgets())
            if (!widget->objectName().isEmpty() && widget->isVisible())
                widgets.append(describe(widget));
        for (const auto& [menu, action] : openMenuEntries())
            widgets.append(describeEntry(menu, action));
        return {{QStringLiteral("widgets"), widgets}};
    }
    if (line.startsWith(QLatin1String("find "))) {
        const QString name = line.mid(5).trimmed();
        const QWidget* hidden = nullptr;
        // Precedence: the first visible widget with the name in walk order, then an open menu
        // entry, then the first hidden widget. So a name shared by a hidden widget and a visible
        // one reports the visible one.
        for (QWidget* widget : allWidgets()) {
            if (widget->objectName() != name)
                continue;
            if (widget->isVisible())
                return describe(widget);
            if (!hidden)
                hidden = widget;
        }
        for (const auto& [menu, action] : openMenuEntries())
            if (action->objectName() == name)
                return describeEntry(menu, action);
        if (hidden)
            return describe(hidden);
        return {{QStringLiteral("name"), name}, {QStringLiteral("found"), false}};
    }
    return {{QStringLiteral("error"), QStringLiteral("unknown request: ") + line}};
}

std::unique_ptr<WidgetQuery> WidgetQuery::fromEnvironment(QString* error)
{
    // An unset or empty variable returns null and leaves error untouched, which run reads as the
    // socket being off.
    const QString path = qEnvironmentVariable(environmentVariable);
    if (path.isEmpty())
        return nullptr;
    return listen(path, error);
}

std::unique_ptr<WidgetQuery> WidgetQuery::listen(const QString& path, QString* error)
{
    auto* server = new QLocalServer;
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // Any file already at the path is deleted, since a leftover socket file would make listen
    // fail.
    QFile::remove(path);
    if (!server->listen(path)) {
        if (error)
            *error = server->errorString();
        // On failure nothing else owns the server, so it is freed here; the error is filled only
        // when a pointer was given.
        delete server;
        return nullptr;
    }
    return std::unique_ptr<WidgetQuery>(new WidgetQuery(server));
}

WidgetQuery::WidgetQuery(QLocalServer* server) : server_(server)
{
    server_->setParent(this);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, socket, [socket] {
                // One read may bring several requests, and each complete line gets its own reply.
                // A partial line stays buffered until its newline arrives.
                while (socket->canReadLine()) {
                    const QString request = QString::fromUtf8(socket->readLine());
                    socket->write(QJsonDocument(answer(request)).toJson(QJsonDocument::Compact) + '\n');
                }
            });
        }
    });
}

WidgetQuery::~WidgetQuery()
{
    // The name is read before close, which empties it, so the socket file can still be removed
    // afterwards.
    const QString path = server_->fullServerName();
    server_->close();
    QFile::remove(path);
}

}  // namespace qm
