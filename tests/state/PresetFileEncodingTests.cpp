// User-preset files as other tools save them: UTF-16 of either byte order behind a byte-order mark,
// CRLF line ends, characters outside the Basic Multilingual Plane, and files that are cut short or
// hostile. Every read runs under a watchdog, so a reader caught in a loop fails instead of hanging.
#include "StateTestSupport.h"
#include "Watchdog.h"
#include "processor/XmlInput.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace varnok::test;

namespace
{
// The three forms a preset file takes in these tests; only the two UTF-16 forms get a byte-order
// mark, which utf16File writes.
enum class Encoding
{
    utf8,
    utf16le,
    utf16be
};

// Gives the label used in scoped traces and watchdog messages; any value other than utf8 or
// utf16le is labelled UTF-16BE.
const char* nameOf (Encoding e) { return e == Encoding::utf8 ? "UTF-8" : e == Encoding::utf16le ? "UTF-16LE" : "UTF-16BE"; }

// Turns text into UTF-16 code units. Code points above the Basic Multilingual Plane are split into
// a high and a low surrogate here, so the result can then be written in either byte order.
std::u16string unitsOf (const juce::String& text)
{
    std::u16string units;

    // Iterating the UTF-16 pointer yields whole code points, with any pair already joined, so
    // pairs have to be split again below.
    for (auto p = text.toUTF16(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (c >= 0x10000)
        {
            // For example, c = 0x10437 leaves 0x437 after subtracting 0x10000. Shifting that right
            // by 10 gives 1, so the high unit is 0xd801. Its low 10 bits are 0x37, so the low unit
            // is 0xdc37.
            units += (char16_t) (0xd800 + ((c - 0x10000) >> 10));
            units += (char16_t) (0xdc00 + ((c - 0x10000) & 0x3ff));
        }
        else
        {
            units += (char16_t) c;
        }
    }

    return units;
}

// A byte-order mark and the code units in that order, as editors save "Unicode" text.
juce::MemoryBlock utf16File (const std::u16string& units, bool bigEndian)
{
    juce::MemoryOutputStream out;
    // Writes one code unit as two bytes: the high byte first for big-endian, the low byte first
    // otherwise.
    const auto put = [&] (char16_t u)
    {
        out.writeByte ((char) (bigEndian ? u >> 8 : u & 0xff));
        out.writeByte ((char) (bigEndian ? u & 0xff : u >> 8));
    };

    // The mark comes first, so it lands as ff fe in little-endian and fe ff in big-endian.
    put (0xfeff);

    for (const auto u : units)
        put (u);

    return out.getMemoryBlock();
}

juce::MemoryBlock fileIn (Encoding e, const juce::String& text)
{
    // UTF-8 files get no byte-order mark, and the string's terminating zero is not included.
    if (e == Encoding::utf8)
        return { text.toRawUTF8(), text.getNumBytesAsUTF8() };

    return utf16File (unitsOf (text), e == Encoding::utf16be);
}

// Appends raw bytes after the encoded units. This gives files that no sequence of whole code units
// can produce, such as an odd length or junk after a zero.
juce::MemoryBlock withBytes (juce::MemoryBlock block, const std::string& tail)
{
    block.append (tail.data(), tail.size());
    return block;
}

const juce::String vocalName (juce::CharPointer_UTF8 ("\xe3\x83\x9c\xe3\x83\xbc\xe3\x82\xab\xe3\x83\xab \xc3\x84 \xf0\x9f\x8e\x9b")); // U+1F39B needs a surrogate pair
const juce::String cafeName (juce::CharPointer_UTF8 ("Caf\xc3\xa9 & Bar"));

// A preset file as another tool writes it: its own declaration, CRLF, names as plain characters.
juce::String foreignPresetFile()
{
    // The declaration says UTF-16 even when the text is saved as UTF-8, and the UTF-8 run still
    // expects it to load. The second name is escaped with &amp;, so once read it must equal
    // cafeName, while vocalName goes in as raw characters.
    return "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n"
           "<UserPresets>\r\n"
           "  <Preset name=\""
           + vocalName + "\">\r\n"
                         "    <PARAMS>\r\n"
                         "      <PARAM id=\"thresh\" value=\"-27.5\"/>\r\n"
                         "      <PARAM id=\"ratio\" value=\"8\"/>\r\n"
                         "    </PARAMS>\r\n"
                         "  </Preset>\r\n"
                         "  <Preset name=\"Caf\xc3\xa9 &amp; Bar\">\r\n"
                         "    <PARAMS>\r\n"
                         "      <PARAM id=\"thresh\" value=\"-6\"/>\r\n"
                         "    </PARAMS>\r\n"
                         "  </Preset>\r\n"
                         "</UserPresets>\r\n";
}

// Each test writes a preset file, reads it through read(), and compares what was listed, what was
// set aside, and whether the file bytes changed.
class PresetFileEncodingTest : public ::testing::Test
{
protected:
    juce::File presetFile() const { return UserPresetStore::getPresetFile(); }
    // The backup sits beside the preset file. read() only treats it as a set-aside copy when its
    // bytes match the file exactly.
    juce::File backupFile() const { return presetFile().getSiblingFile ("UserPresets.xml.bak"); }

    static juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }

    // The backup is deleted before writing so that a backup left by an earlier read cannot make
    // the next read look set aside. A failed ASSERT here returns from this helper only, not from
    // the test.
    void putFile (const juce::MemoryBlock& bytes) const
    {
        ASSERT_TRUE (presetFile().getParentDirectory().createDirectory().wasOk());
        backupFile().deleteFile();
        ASSERT_TRUE (presetFile().replaceWithData (bytes.getData(), bytes.getSize()));
    }

    struct Outcome
    {
        juce::String names; // the listed names, one a line
        bool setAside = false; // copied byte for byte to the backup, the store left empty
    };

    // Reads the file the two ways the world does: a processor's construction and a store of its
    // own on that processor's parameters. Both must agree, and neither may change the file.
    Outcome read (const juce::MemoryBlock& bytes, const std::string& what) const
    {
        // The file is rewritten for every read, so each case starts from exactly these bytes and
        // has no backup.
        putFile (bytes);
        Outcome outcome;

        {
            // The watchdog lives for the whole block, so both the processor's construction and the
            // second store's read are timed.
            const Watchdog watchdog ("constructing a processor with " + what + " as the preset file");
            VarnokCompAudioProcessor processor;
            outcome.names = processor.userPresets.getPresetNames().joinIntoString ("\n");
            // A read counts as setting the file aside only when three things hold together: a
            // backup exists, its bytes equal the input, and the store's tree has no children.
            outcome.setAside = backupFile().existsAsFile() && bytesOf (backupFile()) == bytes && processor.userPresets.getTree().getNumChildren() == 0;
            // Any backup that does not meet all three conditions fails here, so a partial or
            // altered copy is never accepted.
            EXPECT_EQ (backupFile().existsAsFile(), outcome.setAside);

            backupFile().deleteFile();
            const juce::CriticalSection lock;
            const Watchdog storeWatchdog ("a UserPresetStore reading " + what);
            // This second store is built on the processor's parameter state and guarded by a lock
            // of its own. It reads the same file, and its list must match the processor's, line
            // for line.
            const UserPresetStore store (&processor.apvts, lock);
            EXPECT_EQ (store.getPresetNames().joinIntoString ("\n"), outcome.names);
            EXPECT_EQ (backupFile().existsAsFile(), outcome.setAside);
        }

        // The processor and the store are destroyed at the end of the block above, so this check
        // also covers anything they write on destruction.
        EXPECT_EQ (bytesOf (presetFile()), bytes) << "reading changed the file";
        return outcome;
    }

    // As a fixture member it is constructed before each test body and destroyed after it.
    ScopedFreshHome home;
};
} // namespace

TEST_F (PresetFileEncodingTest, AUtf16FileOfEitherByteOrderLoadsWithItsPresets)
{
    // UTF-8 runs too, as the baseline the two UTF-16 byte orders must match.
    for (const auto encoding : { Encoding::utf16le, Encoding::utf16be, Encoding::utf8 })
    {
        SCOPED_TRACE (nameOf (encoding));
        const auto bytes = fileIn (encoding, foreignPresetFile());
        const auto outcome = read (bytes, nameOf (encoding));
        EXPECT_EQ (outcome.names, vocalName + "\n" + cafeName);
        EXPECT_FALSE (outcome.setAside);

        // A fresh processor reads the same file again, and its parameters are checked after each
        // load.
        VarnokCompAudioProcessor processor;
        processor.userPresets.loadPreset (vocalName);
        EXPECT_FLOAT_EQ (valueOf (processor, "thresh"), -27.5f);
        EXPECT_FLOAT_EQ (valueOf (processor, "ratio"), 8.0f);
        processor.userPresets.loadPreset (cafeName);
        EXPECT_FLOAT_EQ (valueOf (processor, "thresh"), -6.0f);
        // The second preset has no ratio, yet ratio reads 4 here rather than the 8 left by the
        // previous load. So a load sets parameters the preset omits to 4, not to whatever was
        // there before.
        EXPECT_FLOAT_EQ (valueOf (processor, "ratio"), 4.0f);

        // The next save writes the store's own UTF-8 form, which reads back with the same names.
        ASSERT_TRUE (processor.userPresets.saveCurrentAs ("New"));
        // The save has replaced the foreign file. Reading it again proves the old names survived
        // that rewrite, and that the new name is listed last.
        VarnokCompAudioProcessor reread;
        EXPECT_EQ (reread.userPresets.getPresetNames().joinIntoString ("\n"), vocalName + "\n" + cafeName + "\nNew");
        presetFile().deleteFile();
    }
}

TEST_F (PresetFileEncodingTest, AHostileOrBrokenUtf16FileIsSetAsideInBoundedTime)
{
    const auto highSurrogate = std::u16string (1, (char16_t) 0xd83c);
    const auto lowSurrogate = std::u16string (1, (char16_t) 0xdf9b);
    // The whole foreign file in UTF-16 units, including vocalName's surrogate pair, which the last
    // case below cuts through.
    const auto good = unitsOf (foreignPresetFile());
    const auto namedPreset = [] (const std::u16string& name)
    { return unitsOf ("<UserPresets><Preset name=\"") + name + unitsOf ("\"><PARAMS/></Preset></UserPresets>"); };

    struct Case
    {
        std::string what;
        std::u16string units;
        std::string tail; // raw bytes after the code units
    };

    // Every case must list nothing and be copied aside, in both byte orders. Two cases end on an
    // odd number of bytes. In the odd-trailing-byte case, the mark plus 14 units plus one byte
    // make 31 bytes, so even a complete document followed by a stray byte is rejected. In the
    // cut-at-odd-length case, 2 + 80 + 1 make 83 bytes.
    const std::vector<Case> cases = {
        { "a processing instruction followed by text inside the root", unitsOf ("<UserPresets><?" "?>x</UserPresets>"), {} },
        { "a character reference cut short at the end", unitsOf ("<UserPresets>&#x"), {} },
        { "an odd trailing byte after a complete document", unitsOf ("<UserPresets/>"), "<" },
        { "a file cut between the two halves of a surrogate pair", unitsOf ("<UserPresets/>\r\n") + highSurrogate, {} },
        { "an unpaired high surrogate in a name", namedPreset (highSurrogate + unitsOf ("x")), {} },
        { "an unpaired low surrogate in a name", namedPreset (lowSurrogate), {} },
        { "two high surrogates in a row", namedPreset (highSurrogate + highSurrogate + lowSurrogate), {} },
        { "a document cut at an odd length", good.substr (0, 40), "\x20" },
        { "a document cut inside a surrogate pair", good.substr (0, good.find (highSurrogate) + 1), {} },
    };

    for (const auto& c : cases)
    {
        for (const bool bigEndian : { false, true })
        {
            const auto what = c.what + (bigEndian ? " (UTF-16BE)" : " (UTF-16LE)");
            SCOPED_TRACE (what);
            const auto outcome = read (withBytes (utf16File (c.units, bigEndian), c.tail), what);
            EXPECT_TRUE (outcome.names.isEmpty());
            EXPECT_TRUE (outcome.setAside);
        }
    }
}

TEST_F (PresetFileEncodingTest, AZeroCodeUnitEndsTheTextAsAZeroByteDoes)
{
    struct Case
    {
        juce::String before; // the text up to the 0
        juce::String names;
    };

    // The first text is complete before the zero and loads "A". The second is cut before its root
    // closes, and the third is empty, so both of those are set aside.
    const std::vector<Case> cases = {
        { "<UserPresets><Preset name=\"A\"><PARAMS/></Preset></UserPresets>\r\n", "A" },
        { "<UserPresets><Preset name=\"A\"><PARAMS/></Preset>", {} },
        { "", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.before);

        // What follows the 0 is never read, however broken.
        const auto utf8 = withBytes (fileIn (Encoding::utf8, c.before), std::string ("\0</UserPresets>\xff", 17));
        const auto inUtf8 = read (utf8, "UTF-8 with a 0 byte");
        EXPECT_EQ (inUtf8.names, c.names);
        // The file is set aside exactly when nothing was listed.
        EXPECT_EQ (inUtf8.setAside, c.names.isEmpty());

        for (const bool bigEndian : { false, true })
        {
            SCOPED_TRACE (bigEndian ? "UTF-16BE" : "UTF-16LE");
            const auto units = unitsOf (c.before) + char16_t (0) + unitsOf ("</UserPresets>") + char16_t (0xdc00);
            const auto inUtf16 = read (withBytes (utf16File (units, bigEndian), "\x01"), "UTF-16 with a 0 code unit");
            EXPECT_EQ (inUtf16.names, inUtf8.names);
            EXPECT_EQ (inUtf16.setAside, inUtf8.setAside);
        }
    }
}

TEST_F (PresetFileEncodingTest, AFileBeyondTheReadersBoundsIsSetAsideInBoundedTime)
{
    using namespace varnok;
    // nested (2) gives <Deep><Deep></Deep></Deep>. Inside the root, the deepest Deep lies depth +
    // 1 levels down, so maxDepth - 1 puts the whole document at exactly maxDepth levels.
    const auto nested = [] (int depth) { return juce::String::repeatedString ("<Deep>", depth) + juce::String::repeatedString ("</Deep>", depth); };

    // attributes (2, "a") gives ` a0="" a1=""`, and each prefix gives names distinct from every
    // other prefix.
    const auto attributes = [] (int count, const juce::String& prefix)
    {
        juce::String text;

        for (int i = 0; i < count; ++i)
            text << " " << prefix << i << "=\"\"";

        return text;
    };

    const auto presets = juce::String ("<Preset name=\"A\"><PARAMS><PARAM id=\"thresh\" value=\"-9\"/></PARAMS></Preset>");

    // In the distinct-names case, two elements add 120 names, and the loop adds 60 more for each
    // of maxDistinctNames / 60 elements. Since 60 times that quotient exceeds maxDistinctNames -
    // 60, the total is above the limit even before counting the preset's own names.
    struct Case
    {
        std::string what;
        juce::String text;
        bool loads;
    };

    // Inside the bounds a hand-edited file still loads, its foreign elements kept.
    const std::vector<Case> cases = {
        { "nested as deep as allowed", "<UserPresets>" + presets + nested (xmlLimits::maxDepth - 1) + "</UserPresets>", true },
        { "nested a level deeper", "<UserPresets>" + presets + nested (xmlLimits::maxDepth) + "</UserPresets>", false },
        { "nested a hundred thousand levels deep", "<UserPresets>" + presets + nested (100000) + "</UserPresets>", false },
        { "as many attributes as allowed", "<UserPresets" + attributes (xmlLimits::maxAttributesPerElement, "a") + ">" + presets + "</UserPresets>", true },
        { "an attribute more", "<UserPresets" + attributes (xmlLimits::maxAttributesPerElement + 1, "a") + ">" + presets + "</UserPresets>", false },
        { "too many distinct names", "<UserPresets>" + presets + "<Names" + attributes (60, "a") + "/><Names" + attributes (60, "b") + "/>"
                                         + [&] { juce::String t; for (int i = 0; i < xmlLimits::maxDistinctNames / 60; ++i) t << "<Names" << attributes (60, "n" + juce::String (i) + "_") << "/>"; return t; }()
                                         + "</UserPresets>", false },
        { "a text longer than allowed", "<UserPresets>" + presets + "<!--" + juce::String::repeatedString ("x", (int) xmlLimits::maxTextBytes) + "--></UserPresets>", false },
    };

    for (const auto& c : cases)
    {
        // Only one UTF-16 byte order is used here, since the byte-order tests above already cover
        // both.
        for (const auto encoding : { Encoding::utf8, Encoding::utf16le })
        {
            const auto what = c.what + " (" + nameOf (encoding) + ")";
            SCOPED_TRACE (what);
            const auto bytes = fileIn (encoding, c.text);
            const auto outcome = read (bytes, what);
            EXPECT_EQ (outcome.names, c.loads ? "A" : "");

            // A file longer than any text within the bound is not read, so not copied aside either.
            EXPECT_EQ (outcome.setAside, ! c.loads && bytes.getSize() <= xmlLimits::maxDocumentBytes);
        }
    }

    // What was kept is written back.
    putFile (fileIn (Encoding::utf8, cases[0].text));
    // The deepest allowed file is written back as case 0's UTF-8 text, then saved over with an
    // added preset.
    VarnokCompAudioProcessor processor;
    ASSERT_TRUE (processor.userPresets.saveCurrentAs ("B"));
    VarnokCompAudioProcessor reread;
    EXPECT_EQ (reread.userPresets.getPresetNames().joinIntoString ("\n"), "A\nB");
    // This is the first Deep under the root. The loop then steps maxDepth - 2 more times to reach
    // the deepest Deep the file held.
    auto deep = reread.userPresets.getTree().getChildWithName ("Deep");

    for (int depth = 2; depth < xmlLimits::maxDepth; ++depth)
        deep = deep.getChildWithName ("Deep");

    // Any missing level leaves deep invalid from that step on, so this checks that the whole
    // foreign chain survived the save.
    EXPECT_TRUE (deep.isValid());
}

// The reader builds its value trees itself (top down, which deep documents need) and must read
// every document as ValueTree::fromXml does, but for a repeated attribute, of which it keeps the
// first value.
TEST (XmlToValueTreeTest, ReadsAsFromXmlDoesButKeepsTheFirstOfARepeatedAttribute)
{
    // These documents have no repeated attributes, so both readers must produce equivalent trees.
    // One attribute name carries a prefix, and one value is that prefix alone.
    const char* sameAsJuce[] = {
        "<UserPresets/>",
        "<UserPresets a=\"1\" b=\"x &amp; y\"><Preset name=\"P\"><PARAMS><PARAM id=\"thresh\" value=\"-3\"/></PARAMS></Preset></UserPresets>",
        "<A>text<B c=\"2\">more</B><B/>tail</A>",
        "<A base64:blob=\"AQID\" plain=\"base64:\"/>",
        "<A><B><C><D><E f=\"deep\"/></D></C></B></A>",
    };

    for (const auto* text : sameAsJuce)
    {
        // The length is passed separately, so the text is not read past strlen.
        const auto xml = varnok::parseXmlText (text, std::strlen (text));
        ASSERT_NE (xml, nullptr) << text;
        // The custom reader's tree is compared with the tree JUCE's own ValueTree::fromXml builds
        // from the same parsed element.
        EXPECT_TRUE (varnok::valueTreeFromXml (*xml).isEquivalentTo (juce::ValueTree::fromXml (*xml))) << text;
    }

    const char* repeated = "<A x=\"first\" y=\"1\" x=\"second\"><B x=\"1\" x=\"2\"/></A>";
    const auto xml = varnok::parseXmlText (repeated, std::strlen (repeated));
    ASSERT_NE (xml, nullptr);
    const auto tree = varnok::valueTreeFromXml (*xml);
    // x appears twice on A but counts once, next to y, and keeps "first". On B, x likewise keeps
    // "1".
    EXPECT_EQ (tree.getNumProperties(), 2);
    EXPECT_EQ (tree["x"].toString(), "first");
    EXPECT_EQ (tree.getChild (0).getNumProperties(), 1);
    EXPECT_EQ (tree.getChild (0)["x"].toString(), "1");
}
