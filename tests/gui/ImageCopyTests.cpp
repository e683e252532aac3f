// Every cached layer reaches the window by JUCE's software renderer copying an image, unscaled,
// onto the window's ARGB image under the clip of the repainted areas. The copy must give exactly
// the image's pixels inside the clip and leave every other pixel alone, whatever the row's length
// and start, the image's format and the kind of clip.

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <vector>

namespace
{
constexpr int sourceWidth = 24, sourceHeight = 7;
const juce::Colour background (0xff203040);

// No two neighbouring pixels alike and every channel different: a pixel taken from the wrong place
// or a channel read from the wrong byte changes the picture.
juce::Colour sourceColour (int x, int y)
{
    return juce::Colour ((juce::uint8) (17 * x + 3 * y + 1), (juce::uint8) (5 * x + 29 * y + 2), (juce::uint8) (251 - 11 * x - 7 * y), (juce::uint8) 255);
}

juce::Image sourceImage (juce::Image::PixelFormat format)
{
    juce::Image image (format, sourceWidth, sourceHeight, false, juce::SoftwareImageType());

    for (int y = 0; y < sourceHeight; ++y)
        for (int x = 0; x < sourceWidth; ++x)
            image.setPixelAt (x, y, sourceColour (x, y));

    return image;
}

enum class ClipKind
{
    whole,
    rectanglesWithHoles, // many rectangles, pieces of one to three pixels
    path // an edge table
};

juce::RectangleList<int> clipArea (ClipKind kind)
{
    juce::RectangleList<int> area (juce::Rectangle<int> (0, 0, 40, 16));

    if (kind == ClipKind::rectanglesWithHoles)
        for (int x = 4; x < 36; x += 5)
            area.subtract ({ x, 1 + x % 3, x % 3 + 1, 6 });

    return area;
}
} // namespace

TEST (ImageCopyTest, AnOpaqueImageGivesItsOwnPixelsExactlyWhereTheClipLetsItThrough)
{
    for (auto format : { juce::Image::RGB, juce::Image::ARGB })
    {
        const auto source = sourceImage (format);

        for (auto kind : { ClipKind::whole, ClipKind::rectanglesWithHoles, ClipKind::path })
        {
            const auto clip = clipArea (kind);

            // Rows of every length modulo four, starting anywhere in the source and the target.
            for (int width = 1; width <= 13; ++width)
            {
                for (const auto part : { juce::Rectangle<int> (0, 0, width, 5), juce::Rectangle<int> (3, 2, width, 5), juce::Rectangle<int> (sourceWidth - width, 1, width, 6) })
                {
                    const juce::Point<int> at (1 + width % 5, 2);
                    SCOPED_TRACE (testing::Message() << "format " << (int) format << ", clip " << (int) kind << ", part " << part.toString() << ", at " << at.toString());

                    juce::Image target (juce::Image::ARGB, 40, 16, false, juce::SoftwareImageType());
                    target.clear (target.getBounds(), background);

                    {
                        juce::Graphics g (target);

                        if (kind == ClipKind::path)
                        {
                            juce::Path path;
                            path.addRectangle (clip.getBounds().reduced (2, 1));
                            g.reduceClipRegion (path);
                        }
                        else
                        {
                            g.reduceClipRegion (clip);
                        }

                        g.drawImageAt (source.getClippedImage (part), at.x, at.y);
                    }

                    const auto through = kind == ClipKind::path ? juce::RectangleList<int> (clip.getBounds().reduced (2, 1)) : clip;
                    int wrong = 0;

                    for (int y = 0; y < target.getHeight(); ++y)
                    {
                        for (int x = 0; x < target.getWidth(); ++x)
                        {
                            const juce::Point<int> local (x - at.x, y - at.y);
                            const auto drawn = through.containsPoint ({ x, y }) && part.withZeroOrigin().contains (local);
                            const auto expected = drawn ? sourceColour (part.getX() + local.x, part.getY() + local.y) : background;

                            if (target.getPixelAt (x, y).getARGB() != expected.getARGB() && ++wrong <= 3)
                                ADD_FAILURE() << "pixel " << x << ", " << y << ": " << target.getPixelAt (x, y).toString() << " instead of " << expected.toString();
                        }
                    }

                    EXPECT_EQ (wrong, 0);
                }
            }
        }
    }
}
