/*
 * Converts amounts between text, whole numbers and a count of ten-thousandths, using integers
 * throughout so that no digit is lost to floating point. Input out of range is clamped when it
 * comes as a whole number but refused when it comes as text. Parsing builds the magnitude first
 * and applies the sign last; formatting takes the sign off first.
 */
#include "kit/db/Value.h"

#include <limits>

namespace db {

Money Money::fromWhole(std::int64_t whole)
{
    // Clamping comes before the multiplication, which could otherwise overflow; the limit is
    // 922337203685477.
    constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / Scale;
    if (whole > limit) whole = limit;
    if (whole < -limit) whole = -limit;
    return fromUnits(whole * Scale);
}

std::optional<Money> Money::parse(QStringView text)
{
    text = text.trimmed();
    if (text.isEmpty()) return std::nullopt;
    bool negative = false;
    qsizetype i = 0;
    if (text[0] == u'-' || text[0] == u'+') {
        negative = text[0] == u'-';
        ++i;
    }
    unsigned __int128 whole = 0;
    int digits = 0, decimals = 0;
    std::int64_t frac = 0;
    bool roundUp = false, seenPoint = false;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'.' || c == u',') {
            if (seenPoint) return std::nullopt;
            seenPoint = true;
            continue;
        }
        if (!c.isDigit() || c.unicode() > 0x7f) return std::nullopt;
        const int d = c.unicode() - '0';
        ++digits;
        if (!seenPoint) {
            whole = whole * 10 + unsigned(d);
            // Tested at each digit, so input of any length stays far inside 128 bits, even once
            // scaled.
            if (whole > static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        } else if (decimals < 4) {
            frac = frac * 10 + d;
            ++decimals;
        } else if (decimals == 4) {
            // The fifth decimal alone decides the rounding; later ones must still be digits.
            roundUp = d >= 5;
            ++decimals;
        }
    }
    // Refuses a lone sign or point, while "5." and ".5" pass.
    if (digits == 0) return std::nullopt;
    // Scales short fractions: "1.5" gives 5, then 5000.
    for (int k = std::min(decimals, 4); k < 4; ++k) frac *= 10;
    // Rounding may carry: "0.99995" gives 9999 + 1, one whole unit. With the sign still off,
    // halves round away from zero.
    const unsigned __int128 units = whole * Scale + static_cast<unsigned __int128>(frac) + (roundUp ? 1 : 0);
    if (units > static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    const auto u = std::int64_t(units);
    return fromUnits(negative ? -u : u);
}

QString Money::toString(QChar decimalPoint) const
{
    const bool negative = m_units < 0;
    // Magnitude as unsigned so the most negative value does not overflow.
    const unsigned long long mag =
        negative ? 0ull - static_cast<unsigned long long>(m_units) : static_cast<unsigned long long>(m_units);
    QString s = QString::number(mag / Scale);
    unsigned long long frac = mag % Scale;
    if (frac != 0) {
        // Padding keeps inner zeros: 10500 units leave 500, then "0500", then "05", so "1.05".
        QString f = QString::number(frac).rightJustified(4, u'0');
        while (f.endsWith(u'0')) f.chop(1);
        s += decimalPoint;
        s += f;
    }
    return negative ? u'-' + s : s;
}

} // namespace db
