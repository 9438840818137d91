#pragma once
// What a monitor's EDID block says about itself, as far as people are shown it.

#include <QByteArray>
#include <QString>

#include <optional>

namespace qm {

// The product name of an EDID block (its display descriptor 0xFC), trimmed; nothing when the
// block is not EDID, has no such descriptor or names nothing.
std::optional<QString> edidProductName(const QByteArray& edid);

}  // namespace qm
