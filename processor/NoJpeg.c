/* The plug-in draws no JPEG image. JUCE's image loader still refers to libjpeg, and in a JUCE that
   uses the system's libjpeg (Debian's) that would make the module need libjpeg.so.62 when a host
   loads it: a name that Arch and openSUSE do not ship by default. These definitions stand in for the
   entry points the loader calls, and the module links with --as-needed, so the system's libjpeg
   drops out of what it needs. Every JPEG reads as unreadable (an invalid image, as for a damaged
   file); writing one produces no bytes. */

#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>

#include <jpeglib.h>

enum { maxBlocks = 8 };

/* Each decoder or encoder owns a few blocks (JUCE asks for one or two), freed when it is destroyed. */
typedef struct
{
    struct jpeg_memory_mgr pub;
    void* blocks[maxBlocks];
    int numBlocks;
} BlockStore;

static void* allocBlock (j_common_ptr info, int pool, size_t size)
{
    BlockStore* store = (BlockStore*) info->mem;
    void* block;
    (void) pool;

    if (store == NULL || store->numBlocks == maxBlocks)
        return NULL;

    block = calloc (1, size > 0 ? size : 1);

    if (block != NULL)
        store->blocks[store->numBlocks++] = block;

    return block;
}

static JSAMPARRAY allocRows (j_common_ptr info, int pool, JDIMENSION width, JDIMENSION numRows)
{
    JSAMPARRAY rows = (JSAMPARRAY) allocBlock (info, pool, numRows * (sizeof (JSAMPROW) + width));
    JDIMENSION i;

    if (rows != NULL)
        for (i = 0; i < numRows; ++i)
            rows[i] = (JSAMPROW) (rows + numRows) + (size_t) i * width;

    return rows;
}

static void createStore (j_common_ptr info)
{
    BlockStore* store = (BlockStore*) calloc (1, sizeof (BlockStore));

    if (store != NULL)
    {
        store->pub.alloc_small = allocBlock;
        store->pub.alloc_large = (void* (*) (j_common_ptr, int, size_t)) allocBlock;
        store->pub.alloc_sarray = allocRows;
    }

    info->mem = (struct jpeg_memory_mgr*) store;
}

static void destroyStore (j_common_ptr info)
{
    BlockStore* store = (BlockStore*) info->mem;
    int i;

    if (store == NULL)
        return;

    for (i = 0; i < store->numBlocks; ++i)
        free (store->blocks[i]);

    free (store);
    info->mem = NULL;
}

/* Reports the image as unreadable through the caller's error handler. */
static void refuse (j_decompress_ptr info)
{
    if (info->err != NULL && info->err->error_exit != NULL)
        info->err->error_exit ((j_common_ptr) info);
}

void jpeg_CreateDecompress (j_decompress_ptr info, int version, size_t structSize)
{
    (void) version;
    (void) structSize;
    createStore ((j_common_ptr) info);
}

int jpeg_read_header (j_decompress_ptr info, boolean requireImage)
{
    (void) requireImage;
    refuse (info);
    return JPEG_SUSPENDED;
}

void jpeg_calc_output_dimensions (j_decompress_ptr info) { refuse (info); }

boolean jpeg_start_decompress (j_decompress_ptr info)
{
    refuse (info);
    return FALSE;
}

JDIMENSION jpeg_read_scanlines (j_decompress_ptr info, JSAMPARRAY rows, JDIMENSION maxLines)
{
    (void) rows;
    (void) maxLines;
    refuse (info);
    return 0;
}

boolean jpeg_finish_decompress (j_decompress_ptr info)
{
    (void) info;
    return FALSE;
}

boolean jpeg_resync_to_restart (j_decompress_ptr info, int desired)
{
    (void) desired;
    refuse (info);
    return FALSE;
}

void jpeg_destroy_decompress (j_decompress_ptr info) { destroyStore ((j_common_ptr) info); }

/* The encoder takes every line and writes nothing; JUCE's writer sets no error handler that could
   be told (its handler needs client data that the writer does not set). */
void jpeg_CreateCompress (j_compress_ptr info, int version, size_t structSize)
{
    (void) version;
    (void) structSize;
    createStore ((j_common_ptr) info);
}

void jpeg_set_defaults (j_compress_ptr info) { (void) info; }

void jpeg_set_quality (j_compress_ptr info, int quality, boolean forceBaseline)
{
    (void) info;
    (void) quality;
    (void) forceBaseline;
}

void jpeg_start_compress (j_compress_ptr info, boolean writeAllTables)
{
    (void) writeAllTables;
    info->next_scanline = 0;
}

JDIMENSION jpeg_write_scanlines (j_compress_ptr info, JSAMPARRAY rows, JDIMENSION numLines)
{
    (void) rows;
    info->next_scanline += numLines;
    return numLines;
}

void jpeg_finish_compress (j_compress_ptr info) { (void) info; }

void jpeg_destroy_compress (j_compress_ptr info) { destroyStore ((j_common_ptr) info); }
