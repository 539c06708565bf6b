// The page files and the window icon carried inside the executable, generated at build time from
// ui/ and icons/icon.png. The bytes live in the program's read-only data for the whole process.
#pragma once

#include <cstdint>
#include <span>

#include "shell/page_files.h"

namespace corvanel::shell {

// Every file of ui/, Brotli-compressed, keyed "/" + its path under ui/.
PageFiles carried_page_files();
// icons/icon.png as it is (a 256 x 256 PNG); empty when the build had none.
std::span<const uint8_t> carried_icon_png();

}  // namespace corvanel::shell
