// The order of the catalogue's text columns must be a total order on any bytes, or a sort
// or an index built on it goes wrong.
#include "kit/db/TextOrder.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int sign(int v) { return (v > 0) - (v < 0); }

int cmp(const std::string& a, const std::string& b)
{
    return sign(db::text::compareNoCase(a.data(), a.size(), b.data(), b.size()));
}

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
    FuzzedDataProvider in(data, size);
    const std::string a = in.ConsumeRandomLengthString(256);
    const std::string b = in.ConsumeRandomLengthString(256);
    const std::string c = in.ConsumeRemainingBytesAsString();

    for (const std::string* s : {&a, &b, &c})
        require(cmp(*s, *s) == 0, "a text equals itself");
    const int ab = cmp(a, b), bc = cmp(b, c), ac = cmp(a, c);
    require(ab == -cmp(b, a), "a<b exactly when b>a");
    require(bc == -cmp(c, b), "b<c exactly when c>b");
    require(ac == -cmp(c, a), "a<c exactly when c>a");
    // Transitivity, of < and of ==.
    if (ab <= 0 && bc <= 0)
        require(ac <= 0 && (ac < 0 || (ab == 0 && bc == 0)), "a<=b<=c gives a<=c, strictly if either step is");
    if (ab >= 0 && bc >= 0)
        require(ac >= 0 && (ac > 0 || (ab == 0 && bc == 0)), "a>=b>=c gives a>=c, strictly if either step is");
    // Equal texts are the same text to LIKE as well.
    if (ab == 0 && a.find_first_of("%_") == std::string::npos)
        require(db::text::like(a.data(), a.size(), b.data(), b.size()), "texts that order equal match as LIKE");
    return 0;
}
