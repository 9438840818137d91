#pragma once
// The device name being edited in the chooser, shared with the screens that edit it too.
//
// `NameState` is the text itself, owned by the root view; `NameBinding` is a small copyable
// handle on it that reads, writes and follows the text. A binding whose state has gone reads
// empty and ignores writes. Everything here belongs to the GUI thread.

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

namespace qm {

class NameState : public QObject {
    Q_OBJECT
public:
    explicit NameState(QString text = {}, QObject* parent = nullptr);

    const QString& text() const { return text_; }
    // Emits `changed` only when the text really changes.
    void setText(const QString& text);

signals:
    void changed(const QString& text);

private:
    QString text_;
};

class NameBinding {
public:
    NameBinding() = default;
    explicit NameBinding(NameState* state) : state_(state) {}

    QString get() const;
    void set(const QString& text) const;

    // Calls `onChange` with the new text after every real change, until `context` or the state
    // goes away. Returns the connection (invalid when unbound).
    QMetaObject::Connection observe(QObject* context, std::function<void(const QString&)> onChange) const;

    bool isBound() const { return !state_.isNull(); }
    NameState* state() const { return state_.data(); }

private:
    QPointer<NameState> state_;
};

}  // namespace qm
