/*
 * Checks how decimal text becomes a whole count of ten-thousandths and back, and which text yields
 * no value.
 */
#include "kit/db/Value.h"

#include <gtest/gtest.h>

using db::Money;

TEST(Money, ParsesAndPrintsShortest)
{
    struct Case {
        const char* in;
        std::int64_t units;
        const char* out;
    };
    // 12.5 is 125000 units; a fifth decimal is rounded, so 0.00005 becomes 1 unit.
    const Case cases[] = {
        {"12.5", 125000, "12,5"},
        {"12,5000", 125000, "12,5"},
        {"3", 30000, "3"},
        {"0.0725", 725, "0,0725"},
        {"-0.50", -5000, "-0,5"},
        {"1234.5678", 12345678, "1234,5678"},
        {"0", 0, "0"},
        {"0.00005", 1, "0,0001"},
        {"922337203685477.5807", INT64_MAX, "922337203685477,5807"},
    };
    for (const Case& c : cases) {
        const auto m = Money::parse(QString::fromLatin1(c.in));
        ASSERT_TRUE(m) << c.in;
        EXPECT_EQ(m->units(), c.units) << c.in;
        EXPECT_EQ(m->toString(u','), QString::fromLatin1(c.out)) << c.in;
    }
    // INT64_MIN has no positive counterpart, so negating it before printing would overflow.
    EXPECT_EQ(Money::fromUnits(INT64_MIN).toString(), QStringLiteral("-922337203685477.5808"));
}

TEST(Money, RefusesWhatIsNoNumber)
{
    // 922337203685478 times 10000 exceeds INT64_MAX.
    for (const char* bad : {"", "abc", "1.2.3", "1e5", "--1", "922337203685478", "."})
        EXPECT_FALSE(Money::parse(QString::fromLatin1(bad))) << bad;
}
