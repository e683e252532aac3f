/*
 * Reads a byte source through a callback into a block that grows but stops past a size limit,
 * names random temporary files beside a target, compares file stamps field by field, and keeps a
 * backup copy of read contents, written by a second SharedFile on the backup path through
 * replaceWith with the original permissions.
 */
#include "SharedFile.h"
#include "SharedFileDetail.h"

// The parts of SharedFile that do not depend on the system; SharedFilePosix.cpp and
// SharedFileJuce.cpp hold the rest, one of them compiled in (VARNOK_SHARED_FILE_PORTABLE).

namespace varnok
{
namespace sharedfile
{
    bool readAtMost (const std::function<std::ptrdiff_t (void*, size_t)>& readSome, size_t maxBytes, size_t sizeHint, juce::MemoryBlock& bytes)
    {
        // Capacity may reach one byte beyond maxBytes so that an oversized source is noticed: with
        // maxBytes 4 and sizeHint 10, capacity starts at 5.
        auto capacity = juce::jlimit ((size_t) 1, maxBytes + 1, sizeHint + 1);
        bytes.setSize (capacity);
        size_t used = 0;

        for (;;)
        {
            if (used == capacity)
            {
                // A full buffer of maxBytes + 1 bytes means the source is larger than allowed.
                if (capacity > maxBytes)
                    return false;

                capacity = juce::jmin (maxBytes + 1, capacity * 2);
                bytes.setSize (capacity);
            }

            const auto n = readSome (static_cast<char*> (bytes.getData()) + used, capacity - used);

            // A negative count from readSome is a read failure.
            if (n < 0)
                return false;

            if (n == 0)
                break;

            used += (size_t) n;
        }

        bytes.setSize (used);
        return true;
    }

    juce::String temporaryNameBeside (const juce::String& target, juce::Random& random)
    {
        return target + "." + juce::String::toHexString (random.nextInt64()) + ".tmp";
    }
} // namespace sharedfile

bool SharedFile::Stamp::operator== (const Stamp& other) const noexcept
{
    return exists == other.exists && device == other.device && inode == other.inode && size == other.size
           && modified == other.modified && changed == other.changed;
}

SharedFile::SharedFile (juce::File file, size_t maxBytesToRead)
    : path (std::move (file))
    , maxBytes (maxBytesToRead)
{
}

bool SharedFile::keepCopyAside (const Contents& contents) const
{
    // Only contents whose status is read are backed up.
    if (contents.status != Status::read)
        return false;

    // The copy is as private as the file it keeps.
    const SharedFile backup (getBackupPath(), maxBytes);
    return backup.replaceWith (contents.bytes.getData(), contents.bytes.getSize(), contents.permissions).has_value();
}
} // namespace varnok
