/*
 * Reads windows back from an X server and sends it pointer events, all over one connection that is
 * opened on first use and shared by the four functions. Without a connection the reads give a zero
 * point or an invalid image and the pointer calls do nothing. Window handles arrive as void
 * pointers and are turned back into X ids.
 */
#include "X11Screen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <memory>

namespace x11screen
{
namespace
{
// One connection of the test's own, apart from the framework's, to the same server.
Display* display()
{
    // Opened once: a failed open stays null for the rest of the run, so callers test for null.
    static Display* const connection = XOpenDisplay(nullptr);
    return connection;
}

::Window windowOf(void* handle)
{
    return static_cast<::Window>(reinterpret_cast<juce::pointer_sized_uint>(handle));
}
}  // namespace

juce::Point<int> screenPosition(void* window)
{
    int x = 0, y = 0;
    ::Window child = 0;
    if (display() != nullptr)
        XTranslateCoordinates(display(), windowOf(window), DefaultRootWindow(display()), 0, 0, &x, &y, &child);
    return {x, y};
}

juce::Image capture(void* window, juce::Rectangle<int> area)
{
    if (display() == nullptr || area.isEmpty())
        return {};
    // Waits until the server has handled this connection's earlier requests, pointer events among
    // them.
    XSync(display(), False);
    // XDestroyImage is a macro: the deleter calls it.
    const auto destroy = [](XImage* image) { XDestroyImage(image); };
    std::unique_ptr<XImage, decltype(destroy)> shot(
        XGetImage(display(), windowOf(window), area.getX(), area.getY(), static_cast<unsigned>(area.getWidth()),
                  static_cast<unsigned>(area.getHeight()), AllPlanes, ZPixmap),
        destroy);
    if (shot == nullptr)
        return {};
    // Left uncleared, as the loops write each pixel.
    juce::Image image(juce::Image::ARGB, area.getWidth(), area.getHeight(), false);
    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
        {
            // The screen is 24-bit true colour: red, green and blue in the pixel's masks.
            const unsigned long pixel = XGetPixel(shot.get(), x, y);
            // The shifts fit masks 0xff0000, 0xff00 and 0xff: pixel 0x336699 gives 0x33, 0x66 and
            // 0x99, fully opaque.
            image.setPixelAt(x, y,
                             juce::Colour(static_cast<juce::uint8>((pixel & shot->red_mask) >> 16),
                                          static_cast<juce::uint8>((pixel & shot->green_mask) >> 8),
                                          static_cast<juce::uint8>(pixel & shot->blue_mask)));
        }
    return image;
}

void movePointer(juce::Point<int> screenPoint)
{
    if (display() == nullptr)
        return;
    XTestFakeMotionEvent(display(), DefaultScreen(display()), screenPoint.x, screenPoint.y, CurrentTime);
    // Without the flush the event could wait in Xlib's output buffer.
    XFlush(display());
}

void pressButton(bool down)
{
    if (display() == nullptr)
        return;
    XTestFakeButtonEvent(display(), 1, down ? True : False, CurrentTime);
    XFlush(display());
}
}  // namespace x11screen
