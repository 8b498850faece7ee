#pragma once
// Decimal numbers taken exactly as typed. A factor such as 0.7 is the ratio 7/10 here, not the
// nearest binary fraction, so that a length worked out from it is the same however the number
// is written (0.7, 7e-1, 70E-2, +0.7) and however many digits it has.

#include <cstdint>
#include <string>

namespace pliventa::host
{

class ExactDecimal
{
public:
    /// False unless `text` is a decimal number: an optional sign, digits with an optional point
    /// (a digit on at least one side of it), and an optional exponent (e or E, an optional
    /// sign, digits). Nothing before or after it.
    static bool parse (const std::string& text, ExactDecimal& number);

    bool isZero() const { return digits.empty(); }
    bool isNegative() const { return negative; }
    bool isWhole() const { return exponent >= 0; }

    /// -1, 0 or 1 as this number is below, equal to or above `other`.
    int compare (const ExactDecimal& other) const;

    /// round(this x `multiplier`) for a multiplier of 0 or more, halves rounded away from zero;
    /// the largest int64 (or its negative) when the result does not fit.
    std::int64_t roundedProduct (std::int64_t multiplier) const;

private:
    bool negative = false;
    std::string digits;         ///< the significant digits, without leading or trailing zeros; empty for zero
    std::int64_t exponent = 0;  ///< the value is digits x 10^exponent
};

} // namespace pliventa::host
