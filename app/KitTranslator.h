#pragma once
#include <QTranslator>

namespace program {

// The Russian of the texts the kit shows by itself (its navigator's hints, its message boxes'
// titles, picture errors). The kit speaks neutral English so that it could serve another program.
class KitTranslator final : public QTranslator {
public:
    using QTranslator::QTranslator;
    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override { return false; }
};

} // namespace program
