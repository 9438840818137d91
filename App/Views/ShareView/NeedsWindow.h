#pragma once
// "What this needs": the live checks behind screen capture and passing on clicks, each with
// what is missing and what to do. The host screen opens it where another desktop would open its
// privacy settings. One window per process: opening it again checks again and raises it.

#include "Platform/Permissions/Permissions.h"

#include <QWidget>

#include <vector>

namespace qm {

class NeedsWindow final : public QWidget {
    Q_OBJECT

public:
    // Shows the window with these checks (made, or refreshed and raised).
    static NeedsWindow* open(const std::vector<permissions::Check>& checks);
    // The window while it is open.
    static NeedsWindow* current();

    const std::vector<permissions::Check>& checks() const { return checks_; }

private:
    NeedsWindow();
    void present(const std::vector<permissions::Check>& checks);

    std::vector<permissions::Check> checks_;
    QWidget* body_ = nullptr;
};

}  // namespace qm
