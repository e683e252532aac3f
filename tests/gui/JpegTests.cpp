#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

// The plug-in's module carries its own stand-ins for the libjpeg entry points that JUCE's image
// loader calls, so that it needs no libjpeg at load time. What JUCE's loader makes of them: a JPEG,
// even a sound one, reads as unreadable, and writing one ends without bytes. Under the sanitizer
// build these also show that the stand-ins give back what they take.
#if VARNOK_NO_JPEG

namespace
{
juce::MemoryBlock jpegWrittenByLibjpeg()
{
    juce::MemoryBlock data;
    juce::File (VARNOK_GUI_FIXTURE_DIR).getChildFile ("written-by-libjpeg.jpg").loadFileAsData (data);
    return data;
}
} // namespace

TEST (JpegImages, ASoundJpegReadsAsAnInvalidImage)
{
    const auto data = jpegWrittenByLibjpeg();
    ASSERT_GT (data.getSize(), 100u);

    juce::MemoryInputStream probe (data, false);
    juce::JPEGImageFormat format;
    ASSERT_TRUE (format.canUnderstand (probe));

    EXPECT_FALSE (juce::ImageFileFormat::loadFrom (data.getData(), data.getSize()).isValid());

    juce::MemoryInputStream in (data, false);
    EXPECT_FALSE (format.decodeImage (in).isValid());
}

TEST (JpegImages, ATruncatedJpegReadsAsAnInvalidImage)
{
    const auto data = jpegWrittenByLibjpeg();
    ASSERT_GT (data.getSize(), 100u);
    EXPECT_FALSE (juce::ImageFileFormat::loadFrom (data.getData(), 40).isValid());
}

TEST (JpegImages, WritingOneEndsWithoutBytes)
{
    for (const auto pixelFormat : { juce::Image::RGB, juce::Image::ARGB })
    {
        juce::Image image (pixelFormat, 37, 19, true);
        juce::MemoryOutputStream out;
        juce::JPEGImageFormat().writeImageToStream (image, out);
        EXPECT_EQ (out.getDataSize(), 0u);
    }
}

#endif
