/*
 * Copies text from front to back, taking over each well-formed sequence whole and putting U+FFFD
 * in place of each byte that does not begin one.
 */
#include "ui/layout/Utf8.h"

namespace tevrak::Layout
{
namespace
{
bool isContinuation (unsigned char c) noexcept { return (c & 0xc0) == 0x80; }

/** Length of the well-formed sequence at i, or 0. */
std::size_t sequenceLength (const std::string& s, std::size_t i) noexcept
{
    const auto c = (unsigned char) s[i];
    std::size_t n = 0;
    std::uint32_t lowest = 0;
    // A zero byte counts as ill-formed, so the result holds none.
    if (c < 0x80)
        return c == 0 ? 0 : 1;
    if (c >= 0xc2 && c <= 0xdf) { n = 2; lowest = 0x80; }
    else if (c >= 0xe0 && c <= 0xef) { n = 3; lowest = 0x800; }
    else if (c >= 0xf0 && c <= 0xf4) { n = 4; lowest = 0x10000; }
    else
        return 0;
    // Must come before the loop below, which reads n - 1 further bytes.
    if (i + n > s.size())
        return 0;

    std::uint32_t code = c & (0xff >> (n + 1));
    for (std::size_t k = 1; k < n; ++k)
    {
        const auto b = (unsigned char) s[i + k];
        if (! isContinuation (b))
            return 0;
        code = (code << 6) | (b & 0x3f);
    }
    const bool surrogate = code >= 0xd800 && code <= 0xdfff;
    // Rejects overlong forms: e0 80 80 decodes to 0, below the 0x800 that three bytes require.
    return (code < lowest || code > 0x10ffff || surrogate) ? 0 : n;
}
} // namespace

std::string validUtf8 (const std::string& text)
{
    std::string out;
    out.reserve (text.size());
    for (std::size_t i = 0; i < text.size();)
    {
        if (const auto n = sequenceLength (text, i))
        {
            out.append (text, i, n);
            i += n;
        }
        else
        {
            out += "\xef\xbf\xbd";
            // Moving on by a single byte lets valid text right after a broken sequence survive.
            ++i;
        }
    }
    return out;
}
} // namespace tevrak::Layout
