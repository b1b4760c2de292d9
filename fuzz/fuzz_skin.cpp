// A skin file from the skins folder, which anyone may have edited.
#include "theme/Skin.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// A broken rule aborts the process, which the fuzzer records as a crash together with the input
// that led to it.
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
    // The length comes from size, so NUL bytes inside the input reach the parser too.
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const theme::SkinRead read = theme::parseSkin(bytes);
    if (!read) {
        // Refusing an input is a normal outcome; only a refusal without a message fails the run.
        require(!read.error.isEmpty(), "a refused skin says why");
        return 0;
    }
    const std::optional<theme::Skin>& skin = read.skin;
    require(!skin->name.isEmpty(), "a skin has a name");
    for (const QString& name : theme::requiredColours())
        require(skin->colour(name).isValid(), "every required colour is there");
    require(!skin->styleSheet.contains(QStringLiteral("${")), "no placeholder is left in the sheet");
    (void)skin->palette();
    return 0;
}
