/*
 * Holds the current skin as a plain pointer it never deletes, and creates the notifier on first
 * use.
 */
#include "theme/Appearance.h"

namespace theme {

namespace {
const Skin* active = nullptr;
} // namespace

const Skin* activeSkin() { return active; }

void setActiveSkin(const Skin* skin) { active = skin; }

Appearance* Appearance::instance()
{
    static Appearance* one = new Appearance;
    return one;
}

} // namespace theme
