/*
 * Compares what the X server really shows with what a component draws, and feeds pointer input to
 * the server through XTest. Pixels come from the root window and are copied into a JUCE image,
 * which is then compared by the share of differing pixels. Callers on the message thread share one
 * connection, while the timing watcher opens its own. The waiting functions turn the JUCE message
 * loop themselves, so they must run on the message thread.
 */
#include "support/ScreenPixels.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace plv_test
{
namespace
{
    /** A connection of the tests' own, beside the framework's: what it reads is what the server
        shows, whatever the framework believes it drew. */
    Display* display()
    {
        // Opened on the first call and kept for the life of the process. A failed open is kept
        // too, as null, so callers test for it.
        static Display* const connection = XOpenDisplay (nullptr);
        return connection;
    }

    // Counts the zero bits below the mask's lowest set bit: 0xFF00 gives 8. An empty mask gives 0,
    // as the test for zero ends the loop.
    int shiftOf (unsigned long mask)
    {
        int shift = 0;
        while (mask != 0 && (mask & 1) == 0)
        {
            mask >>= 1;
            ++shift;
        }
        return shift;
    }
} // namespace

/** The root window's pixels in `area`, read on connection `d`. */
static juce::Image readRoot (Display* d, juce::Rectangle<int> area)
{
    if (d == nullptr || area.isEmpty())
        return {};
    XSync (d, False);
    // XGetImage does not clip: an area reaching outside the root window is a BadMatch error, not a
    // smaller picture.
    auto* shot = XGetImage (d, DefaultRootWindow (d), area.getX(), area.getY(), (unsigned) area.getWidth(),
                            (unsigned) area.getHeight(), AllPlanes, ZPixmap);
    if (shot == nullptr)
        return {};
    // The masks give each channel's place in a pixel, whatever the server's byte order. No scaling
    // follows the shift, so full-range colours need eight bits per channel: green mask 0xFF00
    // turns 0x123456 into 0x34.
    const int red = shiftOf (shot->red_mask), green = shiftOf (shot->green_mask), blue = shiftOf (shot->blue_mask);
    juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
        {
            const auto p = XGetPixel (shot, x, y);
            image.setPixelAt (x, y, juce::Colour ((juce::uint8) ((p & shot->red_mask) >> red), (juce::uint8) ((p & shot->green_mask) >> green),
                                                  (juce::uint8) ((p & shot->blue_mask) >> blue)));
        }
    XDestroyImage (shot);
    return image;
}

double msUntilScreenShows (const juce::Image& expected, juce::Rectangle<int> area, const std::function<void()>& act,
                           double share, int ms)
{
    act();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    std::atomic<double> shownAfter { -1.0 };
    std::atomic<bool> done { false };
    // The lambda holds references to this function's locals and arguments, so the join below must
    // come before the return. A failed read yields an invalid image, which counts as wholly
    // different and simply leads to another try.
    std::thread watcher ([&] {
        if (auto* own = XOpenDisplay (nullptr))
        {
            for (double now = 0.0; now <= ms; now = juce::Time::getMillisecondCounterHiRes() - start)
            {
                if (differingShare (readRoot (own, area), expected) <= share)
                {
                    shownAfter = juce::Time::getMillisecondCounterHiRes() - start;
                    break;
                }
                std::this_thread::sleep_for (std::chrono::milliseconds (2));  // leaves the processor to the loop
            }
            XCloseDisplay (own);
        }
        // Set on every way out, including a failed connection or a timeout, or the loop below
        // would never end; the result then stays -1.
        done = true;
    });
    while (! done)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    watcher.join();
    return shownAfter;
}

juce::Image captureScreen (juce::Rectangle<int> area) { return readRoot (display(), area); }

bool clickOnScreen (juce::Point<int> p)
{
    auto* d = display();
    int event = 0, error = 0, major = 0, minor = 0;
    if (d == nullptr || ! XTestQueryExtension (d, &event, &error, &major, &minor))
        return false;
    XTestFakeMotionEvent (d, -1, p.x, p.y, CurrentTime);
    XSync (d, False);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);  // the window sees the pointer arrive
    // Press and release are sent without turning the loop in between, so the window handles the
    // click only when the caller next runs the message loop.
    XTestFakeButtonEvent (d, 1, True, CurrentTime);
    XTestFakeButtonEvent (d, 1, False, CurrentTime);
    XSync (d, False);
    return true;
}

WindowSizeLimits readWindowSizeLimits (const juce::ComponentPeer& peer)
{
    WindowSizeLimits limits;
    auto* d = display();
    XSizeHints hints {};
    long supplied = 0;
    if (d == nullptr || ! XGetWMNormalHints (d, (Window) (juce::pointer_sized_uint) peer.getNativeHandle(), &hints, &supplied))
        return limits;
    // The flags tell which fields the window really supplied; without its flag a limit keeps its 0
    // x 0.
    if ((hints.flags & PMinSize) != 0)
        limits.minimum = { hints.min_width, hints.min_height };
    if ((hints.flags & PMaxSize) != 0)
        limits.maximum = { hints.max_width, hints.max_height };
    return limits;
}

void nudgePointer()
{
    auto* d = display();
    if (d == nullptr)
        return;
    XTestFakeRelativeMotionEvent (d, 1, 0, CurrentTime);
    XTestFakeRelativeMotionEvent (d, -1, 0, CurrentTime);
    XSync (d, False);
}

double differingShare (const juce::Image& a, const juce::Image& b, int tolerance)
{
    // An invalid `b` needs no test of its own: its empty bounds cannot equal those of a valid `a`.
    if (! a.isValid() || a.getBounds() != b.getBounds())
        return 1.0;
    int differing = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            // The worst channel decides and alpha is ignored. With a tolerance of 16, a difference
            // of 16 still passes and 17 counts.
            const int d = juce::jmax (std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                      std::abs (p.getBlue() - q.getBlue()));
            differing += d > tolerance ? 1 : 0;
        }
    return differing / (double) (a.getWidth() * a.getHeight());
}

double waitUntilScreenShows (juce::Component& component, juce::Rectangle<int> area, double share, int ms)
{
    double measured = 1.0;
    // Counts only the 50 ms loop turns, not the time for drawing and reading, so the real wait can
    // exceed `ms`. A limit of 0 still allows one try.
    for (int waited = 0; waited <= ms; waited += 50)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        const auto own = component.createComponentSnapshot (area, false, 1.0f);
        measured = differingShare (captureScreen (area + component.getScreenPosition()), own);
        if (measured <= share)
            break;
    }
    return measured;
}

CompositingManagerStandIn::CompositingManagerStandIn()
{
    auto* d = display();
    if (d == nullptr)
        return;
    const auto selection = XInternAtom (d, "_NET_WM_CM_S0", False);
    if (XGetSelectionOwner (d, selection) != None)
        return;  // a real one runs
    // Never mapped, so nothing appears on screen; it exists only to own the selection.
    window = XCreateSimpleWindow (d, DefaultRootWindow (d), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner (d, selection, window, CurrentTime);
    XSync (d, False);
}

CompositingManagerStandIn::~CompositingManagerStandIn()
{
    if (window == 0)
        return;
    auto* d = display();
    XDestroyWindow (d, window);  // which gives up the selection
    XSync (d, False);
}

void savePng (const juce::Image& image, const juce::File& file)
{
    if (! image.isValid())
        return;
    // FileOutputStream appends to an existing file, which would leave the old picture in front.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}
} // namespace plv_test
