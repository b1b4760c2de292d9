#pragma once
#include <QObject>

#include "theme/Skin.h"

namespace theme {

// The look the application wears now: the skin on it (from whichever manager), or nullptr.
const Skin* activeSkin();
// Set by the skin manager only; Appearance says so once the application wears it.
void setActiveSkin(const Skin* skin);

// Sends changed() whenever a skin goes on or off, for widgets that draw with its colours.
class Appearance : public QObject {
    Q_OBJECT
public:
    static Appearance* instance();
signals:
    void changed();
};

} // namespace theme
