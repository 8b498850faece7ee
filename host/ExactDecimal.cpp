#include "host/ExactDecimal.h"

#include <algorithm>
#include <limits>

namespace pliventa::host
{
namespace
{
constexpr std::int64_t kMaxResult = std::numeric_limits<std::int64_t>::max();

// An exponent this far out says all there is to say: no argument holds enough digits to bring
// the number back near 1, and the sums below stay far from overflow.
constexpr std::int64_t kExponentLimit = 1'000'000'000'000;

bool isDigit (char c) { return c >= '0' && c <= '9'; }

/// Reads digits from `at`, appending them to `into`; returns how many.
std::size_t readDigits (const std::string& text, std::size_t& at, std::string& into)
{
    const std::size_t start = at;
    while (at < text.size() && isDigit (text[at]))
        into += text[at++];
    return at - start;
}

bool readExponent (const std::string& text, std::size_t& at, std::int64_t& exponent)
{
    bool minus = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        minus = text[at++] == '-';
    if (at >= text.size() || ! isDigit (text[at]))
        return false;
    std::int64_t value = 0;
    for (; at < text.size() && isDigit (text[at]); ++at)
        value = std::min (value * 10 + (text[at] - '0'), kExponentLimit);
    exponent = minus ? -value : value;
    return true;
}

/// `decimal` (most significant digit first) times `factor`.
std::string multiply (const std::string& decimal, std::uint64_t factor)
{
    std::string product;
    unsigned __int128 carry = 0;
    for (auto d = decimal.rbegin(); d != decimal.rend(); ++d)
    {
        carry += static_cast<unsigned __int128> (factor) * static_cast<unsigned> (*d - '0');
        product += static_cast<char> ('0' + static_cast<int> (carry % 10));
        carry /= 10;
    }
    for (; carry != 0; carry /= 10)
        product += static_cast<char> ('0' + static_cast<int> (carry % 10));
    std::reverse (product.begin(), product.end());
    return product;
}

/// Adds 5 at the digit `place` places from the right of `decimal` (there are more digits than that).
void addHalfAt (std::string& decimal, std::size_t place)
{
    int carry = 5;
    for (std::size_t i = decimal.size() - 1 - place; carry != 0; --i)
    {
        const int sum = (decimal[i] - '0') + carry;
        decimal[i] = static_cast<char> ('0' + sum % 10);
        carry = sum / 10;
        if (i == 0)
        {
            if (carry != 0)
                decimal.insert (decimal.begin(), static_cast<char> ('0' + carry));
            break;
        }
    }
}

/// The whole number `decimal` followed by `zeros` zeros, or kMaxResult when past it.
std::int64_t toInteger (const std::string& decimal, std::int64_t zeros)
{
    const std::size_t start = std::min (decimal.find_first_not_of ('0'), decimal.size());
    if (start == decimal.size())
        return 0;
    if (static_cast<std::int64_t> (decimal.size() - start) + zeros > 19)
        return kMaxResult;
    unsigned __int128 value = 0;
    for (std::size_t i = start; i < decimal.size(); ++i)
        value = value * 10 + static_cast<unsigned> (decimal[i] - '0');
    for (std::int64_t i = 0; i < zeros; ++i)
        value *= 10;
    return value > static_cast<unsigned __int128> (kMaxResult) ? kMaxResult : static_cast<std::int64_t> (value);
}
} // namespace

bool ExactDecimal::parse (const std::string& text, ExactDecimal& number)
{
    std::size_t at = 0;
    bool minus = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        minus = text[at++] == '-';
    std::string all;
    const std::size_t whole = readDigits (text, at, all);
    std::size_t fraction = 0;
    if (at < text.size() && text[at] == '.')
    {
        ++at;
        fraction = readDigits (text, at, all);
    }
    if (whole + fraction == 0)
        return false;
    std::int64_t exponent = 0;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E') && ! readExponent (text, ++at, exponent))
        return false;
    if (at != text.size())
        return false;

    const std::size_t first = std::min (all.find_first_not_of ('0'), all.size());
    const std::size_t last = all.find_last_not_of ('0');
    number = {};
    if (first == all.size())
        return true;
    number.digits = all.substr (first, last + 1 - first);
    number.exponent = exponent - static_cast<std::int64_t> (fraction) + static_cast<std::int64_t> (all.size() - 1 - last);
    number.negative = minus;
    return true;
}

int ExactDecimal::compare (const ExactDecimal& other) const
{
    const int sign = isZero() ? 0 : (negative ? -1 : 1);
    const int otherSign = other.isZero() ? 0 : (other.negative ? -1 : 1);
    if (sign != otherSign || sign == 0)
        return sign < otherSign ? -1 : (sign > otherSign ? 1 : 0);
    // Both non-zero, of one sign: the number of digits before the point orders them first.
    const std::int64_t magnitude = static_cast<std::int64_t> (digits.size()) + exponent;
    const std::int64_t otherMagnitude = static_cast<std::int64_t> (other.digits.size()) + other.exponent;
    int order = magnitude < otherMagnitude ? -1 : (magnitude > otherMagnitude ? 1 : 0);
    if (order == 0)
    {
        // Without trailing zeros, a string that is a prefix of the other is the smaller number.
        const int c = digits.compare (other.digits);
        order = c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    return negative ? -order : order;
}

std::int64_t ExactDecimal::roundedProduct (std::int64_t multiplier) const
{
    if (isZero() || multiplier <= 0)
        return 0;
    const auto size = static_cast<std::int64_t> (digits.size());
    std::int64_t result = 0;
    if (exponent >= 0)
        result = size + exponent > 40 ? kMaxResult : toInteger (multiply (digits, static_cast<std::uint64_t> (multiplier)), exponent);
    else if (-exponent - size > 20)
        result = 0;  // below 10^-20: even the largest multiplier gives less than a half
    else
    {
        // The product is an integer over 10^places: add half of that, drop the last places.
        const auto places = static_cast<std::size_t> (-exponent);
        std::string product = multiply (digits, static_cast<std::uint64_t> (multiplier));
        if (product.size() <= places)
            product.insert (0, places + 1 - product.size(), '0');
        addHalfAt (product, places - 1);
        result = toInteger (product.substr (0, product.size() - places), 0);
    }
    return negative ? -result : result;
}

} // namespace pliventa::host
