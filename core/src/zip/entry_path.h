// Turning an archive entry's name into a path that stays inside the folder it is unpacked into.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace corvanel::zip {

// The entry name as a relative path made only of its checked components, or none when the name
// is unsafe. Both "/" and the backslash separate components. Refused: a NUL character, a leading
// separator (a root, or a network share), a drive prefix (a letter and a colon), and a ".." that
// would climb above the root (each normal component counts +1, each ".." -1, "." nothing). A ".."
// that passes removes the component before it, so "a/../b.txt" gives "b.txt". The result may be
// empty (for example for "./").
std::optional<std::filesystem::path> enclosed_path(std::string_view name);

}  // namespace corvanel::zip
