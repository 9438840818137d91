/*
 * Keeps the shared name text and the handle on it: NameState stores the text and signals only real
 * changes, while each NameBinding passes reads, writes and observers through a guarded pointer and
 * does nothing once the state is gone.
 */
#include "App/Views/NameBinding.h"

namespace qm {

NameState::NameState(QString text, QObject* parent) : QObject(parent), text_(std::move(text)) {}

void NameState::setText(const QString& text)
{
    if (text == text_)
        return;
    text_ = text;
    emit changed(text_);
}

QString NameBinding::get() const { return state_ ? state_->text() : QString(); }

void NameBinding::set(const QString& text) const
{
    if (state_)
        state_->setText(text);
}

QMetaObject::Connection NameBinding::observe(QObject* context, std::function<void(const QString&)> onChange) const
{
    if (!state_)
        return {};
    return QObject::connect(state_.data(), &NameState::changed, context, std::move(onChange));
}

}  // namespace qm
