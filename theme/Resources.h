#pragma once

namespace theme {

// The theme's resources live in a static library, so the linker keeps them only when
// something registers them explicitly.
void initResources();

} // namespace theme
