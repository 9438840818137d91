#pragma once
// The host's marks: one board per display and a change counter that screens watch to redraw.
// One shared instance, created on first use; tests make their own. GUI thread only.

#include "App/Marks/MarkBoard.h"

#include <QObject>

#include <cstdint>
#include <map>
#include <memory>

namespace qm {

class MarkStore final : public QObject {
    Q_OBJECT

public:
    explicit MarkStore(QObject* parent = nullptr);
    ~MarkStore() override;

    static MarkStore& shared();

    // The display's board, made empty on first use; does not change `version`. Shared, so a
    // caller still holding one after `clearAll` holds a detached board, never a dangling one.
    std::shared_ptr<MarkBoard> board(std::uint32_t display);

    // On every board: the slot's pointer, open stroke and strokes go; `version` rises once.
    void forget(std::uint8_t slot);
    // Empties the display's board (making it if missing); `version` rises.
    void clear(std::uint32_t display);
    // Discards every board; `version` rises.
    void clearAll();

    // Raised by whoever changed a board through `apply`, so screens redraw.
    int version() const { return version_; }
    void setVersion(int version);
    void bump() { setVersion(version_ + 1); }

signals:
    // Only on a real change.
    void versionChanged(int version);

private:
    std::map<std::uint32_t, std::shared_ptr<MarkBoard>> boards_;
    int version_ = 0;
};

}  // namespace qm
