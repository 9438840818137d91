/*
 * Keeps one board per display, made on first request, and a version counter that screens watch;
 * `forget`, `clear` and `clearAll` each end in `bump`, which goes through `setVersion` to raise
 * the counter and emit `versionChanged`, while `board` alone never changes it.
 */
#include "App/Marks/MarkStore.h"

namespace qm {

MarkStore::MarkStore(QObject* parent) : QObject(parent) {}

MarkStore::~MarkStore() = default;

MarkStore& MarkStore::shared()
{
    // Lives for the whole process, like the screens that observe it.
    static MarkStore* store = new MarkStore;
    return *store;
}

std::shared_ptr<MarkBoard> MarkStore::board(std::uint32_t display)
{
    auto& slot = boards_[display];
    if (!slot)
        slot = std::make_shared<MarkBoard>();
    return slot;
}

void MarkStore::forget(std::uint8_t slot)
{
    for (auto& [display, board] : boards_)
        board->removeSlot(slot);
    bump();
}

void MarkStore::clear(std::uint32_t display)
{
    board(display)->removeAll();
    bump();
}

void MarkStore::clearAll()
{
    boards_.clear();
    bump();
}

void MarkStore::setVersion(int version)
{
    // Setting the same version emits nothing, so a repeated set causes no redraw.
    if (version == version_)
        return;
    version_ = version;
    emit versionChanged(version_);
}

}  // namespace qm
