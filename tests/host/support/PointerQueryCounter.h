#pragma once
// Counts the framework's questions to the X server for the pointer's position. Apart from the
// tests that use it: the counting needs Xlib, whose macros clash with the test framework's names.

namespace plv_test
{
/// Counts while it lives. Made and ended on the message thread, the only thread that asks.
class PointerQueryCounter
{
public:
    PointerQueryCounter();
    ~PointerQueryCounter();
    PointerQueryCounter (const PointerQueryCounter&) = delete;
    PointerQueryCounter& operator= (const PointerQueryCounter&) = delete;

    int queries() const;
};
} // namespace plv_test
