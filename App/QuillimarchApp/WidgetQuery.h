#pragma once
// A read-only window into the application for the acceptance tests: a local socket, opened only
// when QUILLIMARCH_QUERY_SOCKET names its path, that answers where a widget (by its object name)
// is on the screen and what it shows. It never acts on anything.
//
// One request per line, one JSON object per line in answer:
//   find NAME   {"name", "found", "visible", "enabled", "x", "y", "width", "height" (screen
//               pixels), "class", "text" (its own text), "texts" (the texts shown inside it, in
//               order), "window" (its window's title)}; the first visible widget of that name,
//               else the entry of that name in a menu open now (class "QAction", where the
//               menu shows it), else a hidden widget of that name.
//   list        {"widgets": [...]} every named widget of every visible window and every named entry
//               of an open menu, as `find` does.
//   anything else: {"error": "..."}.

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QWidget;

namespace qm {

class WidgetQuery : public QObject {
    Q_OBJECT
public:
    static inline const char* const environmentVariable = "QUILLIMARCH_QUERY_SOCKET";

    // Listens on the path the environment names; null when it names none or listening failed
    // (`error` says why).
    static std::unique_ptr<WidgetQuery> fromEnvironment(QString* error);
    static std::unique_ptr<WidgetQuery> listen(const QString& path, QString* error);
    ~WidgetQuery() override;

    // The answer to one request line.
    static QJsonObject answer(const QString& request);
    // What `find` says of one widget.
    static QJsonObject describe(const QWidget* widget);
    // The text a widget shows itself (empty for containers): a label's, a button's, a field's, a
    // picker's current choice, else what it says to assistive technologies.
    static QString ownText(const QWidget* widget);

private:
    explicit WidgetQuery(QLocalServer* server);
    QLocalServer* server_;
};

}  // namespace qm
