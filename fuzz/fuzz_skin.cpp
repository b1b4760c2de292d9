// A skin file from the skins folder, which anyone may have edited.
#include "theme/Skin.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void require(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    const std::optional<theme::Skin> skin = theme::parseSkin(bytes, &error);
    if (!skin) {
        require(!error.isEmpty(), "a refused skin says why");
        return 0;
    }
    require(!skin->name.isEmpty(), "a skin has a name");
    for (const QString& name : theme::requiredColours())
        require(skin->colour(name).isValid(), "every required colour is there");
    require(!skin->styleSheet.contains(QStringLiteral("${")), "no placeholder is left in the sheet");
    (void)skin->palette();
    return 0;
}
