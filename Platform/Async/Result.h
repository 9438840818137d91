#pragma once
// The one result type for operations that can fail: either a value or an Error.
// Asynchronous operations return QCoro::Task<Result<T>>.

#include <QString>

#include <cassert>
#include <utility>
#include <variant>

namespace qm {

struct Error {
    QString domain;  // which layer failed, e.g. "capture", "net", "keychain"
    int code = 0;    // the layer's own code, 0 when it has none
    QString text;    // a sentence a person can act on

    bool operator==(const Error&) const = default;
};

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::move(value)) {}
    Result(Error error) : state_(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(state_); }
    explicit operator bool() const { return ok(); }

    T& value() & { assert(ok()); return std::get<T>(state_); }
    const T& value() const& { assert(ok()); return std::get<T>(state_); }
    T&& value() && { assert(ok()); return std::get<T>(std::move(state_)); }
    const Error& error() const { assert(!ok()); return std::get<Error>(state_); }

    T valueOr(T fallback) const { return ok() ? std::get<T>(state_) : std::move(fallback); }

private:
    std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const Error& error() const { assert(failed_); return error_; }

private:
    Error error_;
    bool failed_ = false;
};

inline Error makeError(QString domain, int code, QString text)
{
    return Error{std::move(domain), code, std::move(text)};
}

}  // namespace qm
