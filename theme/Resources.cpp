/*
 * Registers the icon and skin resources exactly once, even when several threads ask together.
 */
#include "theme/Resources.h"

#include <QtGlobal>
#include <mutex>

// Stays outside the namespace, because Q_INIT_RESOURCE cannot be used inside one.
static void registerThemeResources()
{
    Q_INIT_RESOURCE(icons);
    Q_INIT_RESOURCE(skins);
}

namespace theme {

void initResources()
{
    static std::once_flag once;
    std::call_once(once, registerThemeResources);
}

} // namespace theme
