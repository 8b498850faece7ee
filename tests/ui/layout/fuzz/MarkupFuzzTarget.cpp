// libFuzzer target: markup text (and one caller constant) from random bytes, applied to a fresh
// section tree that is then laid out and searched. Any crash or sanitizer report is a finding.
#include "ui/layout/Layout.h"
#include "ui/layout/Utf8.h"

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <streambuf>

namespace
{
// The engine reports every markup problem on the debug output (stderr here); thousands of lines
// per second would only slow the fuzzer down.
class NullBuffer : public std::streambuf
{
protected:
    int overflow (int c) override { return c; }
    std::streamsize xsputn (const char*, std::streamsize n) override { return n; }
};
// Never destroyed: std::cerr is still flushed at exit, after ordinary statics are gone.
NullBuffer* const nullBuffer = new NullBuffer();
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    std::cerr.rdbuf (nullBuffer);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // Layout: markup text, then optionally a 0 byte, the value of the constant "input", another
    // 0 byte and a path to look up.
    const std::string bytes (reinterpret_cast<const char*> (data), size);
    const auto firstZero = bytes.find ('\0');
    const std::string markup = bytes.substr (0, firstZero);
    std::string inputValue, path = "*/a";
    if (firstZero != std::string::npos)
    {
        const auto rest = bytes.substr (firstZero + 1);
        const auto secondZero = rest.find ('\0');
        inputValue = rest.substr (0, secondZero);
        if (secondZero != std::string::npos)
            path = rest.substr (secondZero + 1);
    }

    const std::map<std::string, std::string> constants {
        { "rowHeight", "10" },
        { "a", "b" },
        { "b", "[16 16]" },
        { "half", "<rowHeight/2>" },
        { "self", "self" },
        { "ping", "[1 pong]" },
        { "pong", "ping" },
        { "sum", "rowHeight+input" },
        { "input", inputValue },
        { "twice", "[input input]" },
    };

    tevrak::Layout::Section root ("root");
    tevrak::Layout::applyMarkupText (root, markup, constants);
    root.setBounds ({ 0, 0, 640, 480 });
    root.findSectionNoReport (tevrak::Layout::toJuceString (path));
    (void) root.getContentBounds();
    (void) root.getSizeConstraints();
    return 0;
}
