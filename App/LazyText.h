#pragma once
// Texts that hot paths pass without building them: a callable returning a string is called
// only when something will record the text; a ready string is taken as it is.

#include <QString>

#include <type_traits>
#include <utility>

namespace qm {

template <typename Text>
QString lazyText(Text&& text)
{
    if constexpr (std::is_invocable_v<Text&>)
        return QString(text());
    else
        return QString(std::forward<Text>(text));
}

}  // namespace qm
