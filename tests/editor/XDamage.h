#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace varnok::test
{
struct DrawnArea
{
    int x, y, width, height;
};

// Everything drawn into a window, as the X server reports it (its DAMAGE extension, one report
// per drawing request), on a connection of its own: whatever in the program draws, and however,
// it is seen here once it reaches the window.
class DamageRecorder
{
public:
    explicit DamageRecorder (unsigned long window);
    ~DamageRecorder();

    // False without a display or without the extension.
    bool isRecording() const;

    // The areas drawn since the last call, in window coordinates.
    std::vector<DrawnArea> take();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

// Moves the pointer to the screen point, so that no hover changes what a window shows.
bool movePointerTo (int x, int y);
} // namespace varnok::test
