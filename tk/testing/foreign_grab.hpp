#pragma once

// Xlib's types, without its macros in every test that includes this.
struct _XDisplay;

namespace tk::testing {

// Another X client on the test's display that holds the pointer and keyboard grab, as a program
// does while its menu is open or a drag is under way. The grab goes with the object.
class ForeignGrab {
public:
    // Connects to $DISPLAY, maps a small window of its own and grabs pointer and keyboard on it.
    // Throws std::runtime_error when the display or a grab is refused.
    ForeignGrab();
    // Releases the grab and closes the connection.
    ~ForeignGrab();

    ForeignGrab(const ForeignGrab&) = delete;
    ForeignGrab& operator=(const ForeignGrab&) = delete;

    // Releases the grab now; the connection stays until the object goes.
    void release() noexcept;

private:
    _XDisplay* display_ = nullptr;
    unsigned long window_ = 0;  // an X Window id
};

} // namespace tk::testing
