// rastkit: OS/2 and Windows bitmaps, portable anymaps and PostScript for
// Octave's image functions.
//
// Copyright (C) 2026 The octave-rasterfns authors
// SPDX-License-Identifier: GPL-3.0-or-later
//
// This is the library as the image modules call it: conversions between
// Octave values and the library's two buffers, and the read and write
// operations on a stdio stream that the caller opens and closes.  The codec
// underneath (codec/) knows nothing of Octave.
//
// Colormap buffer (double *): COLORS colours of three doubles each, red,
// green and blue in 0..1, one colour after the other.
//
// Pixel buffer (rastkit_pixels *): a header (rows, columns, bytes per index)
// followed by ROWS x COLUMNS colour indices counted from 0, row by row from
// the top, each row left to right; an index takes 1, 2 or 4 bytes (see
// codec/buffers.h).
//
// Ownership:
// - The buffers that rastkit_colormap_from_value and
//   rastkit_pixels_from_value return come from malloc; the caller releases
//   them with free after the write, whatever its result.
// - Write and read operations never close the stream and never release a
//   buffer given to them.
// - The buffers that a read hands back belong to the library: callers never
//   release them.  rastkit_colormap_to_matrix releases the colormap, and
//   rastkit_pixels_to_matrix all of them, once it has filled its matrix,
//   and the next read releases any that are left, so no read's buffers
//   outlive the next call.
//
// Counts, dimensions and codes are signed 32-bit integers.  The write and
// read operations take the columns before the rows, the order in which the
// raster functions call them; everything below them, the codec included,
// takes the rows first, as Octave does.  Every operation
// returns 0 (or a buffer) on success and non-zero (a RASTKIT_* reason
// below), or null, on failure; none prints or exits.  Two conditions are not
// failures of the data and are thrown, as Octave expects them, once what the
// operation allocated is released: running out of memory (std::bad_alloc)
// and an interrupt (Ctrl-C, octave::interrupt_exception), which long
// operations notice between bands of rows.
//
// A write given a null stream only checks that the buffers can be written
// in that variant (an OS/2 bitmap holds at most 65535 rows and columns),
// so that a caller can refuse before it opens anything.

#if ! defined(rastkit_h)
#define rastkit_h 1

#include <cstdint>
#include <cstdio>
#include <functional>

#include <octave/oct.h>

#include "base/cancel_check.h"
#include "base/raster_error.h"
#include "codec/buffers.h"

typedef rastkit::pixel_header rastkit_pixels;

// Why an operation failed: the codec's reasons.
enum : int
{
  RASTKIT_READ_FAILED = 1, // the stream reported an I/O error
  RASTKIT_TRUNCATED,       // the file ends before the data it announces
  RASTKIT_NOT_THIS_FORMAT, // wrong magic number
  RASTKIT_BAD_HEADER,      // a header field out of range or inconsistent
  RASTKIT_UNSUPPORTED,     // a valid variant the library does not decode
  RASTKIT_TOO_LARGE,       // beyond the dimension cap, or sizes that overflow
  RASTKIT_BAD_VALUE,       // a colormap or index the format cannot hold
  RASTKIT_WRITE_FAILED,    // a write or the flush failed (a full disk)
  RASTKIT_BAD_DATA,        // compressed data that does not decode
  RASTKIT_BAD_CODE,        // a code that the compression has not
  RASTKIT_ROW_TOO_LONG,    // a row whose codes pass its width
  RASTKIT_ROW_TOO_SHORT    // a row that an end-of-line code cuts short
};

// The error identifier of a reason, such as "rastkit:truncated", so that
// a caller can tell the reasons apart while every message stays the same.
const char* rastkit_error_id (int reason);

// The reason in a few words, for a message: "file is truncated".
const char* rastkit_error_text (int reason);

// Runs OPERATION, a call into the codec (codec/), as the library's
// own operations run: its cancel check notices an interrupt; an interrupt
// or running out of memory is thrown, as above, once the codec has
// returned; any other failure comes back as its reason (0 on success).
int
rastkit_run (const std::function<rastkit::raster_error (rastkit::cancel_check)>&
                 operation);

// Variant codes of a bitmap.
enum : std::int32_t
{
  RASTKIT_DIB_WINDOWS = 1,
  RASTKIT_DIB_OS2 = 2
};

// Variant codes of an anymap, which rastkit_colormap_from_value reports:
// the smallest kind that holds the colours, a 16-bit code when they are
// exact 16-bit levels but not exact 8-bit ones.  PostScript takes the same
// codes (grey or colour, for more than 256 colours).  Whatever the code, a
// PGM or PPM gets its maxval from the colours: 255 when they are all exact
// levels k/255, else the smallest M of which they are all exact levels k/M
// (as read from a file of maxval M), else 255, the colours rounded; samples
// take two bytes when the maxval is above 255.
enum : std::int32_t
{
  RASTKIT_PBM = 1, // only black and white
  RASTKIT_PGM = 2, // every colour grey
  RASTKIT_PPM = 3,
  RASTKIT_PGM16 = 4,
  RASTKIT_PPM16 = 5
};

// COLORMAP must be a real N x 3 matrix, N >= 1, every value finite and
// within 0..1.  Sets *COLORS to N and, when VARIANT is not null, *VARIANT
// to the anymap variant that holds these colours.  Null if the value is
// unfit.
double* rastkit_colormap_from_value (octave_value colormap,
                                     std::int32_t* colors,
                                     std::int32_t* variant);

// IMG must be a non-empty real 2-D matrix of indices: whole numbers 1..COLORS
// when it is double or single, 0..COLORS-1 when it is uint8 or uint16.  Sets
// *ROWS and *COLUMNS.  Null if the value is unfit.
rastkit_pixels* rastkit_pixels_from_value (octave_value img,
                                           std::int32_t colors,
                                           std::int32_t* rows,
                                           std::int32_t* columns);

int rastkit_write_dib (std::FILE* stream, std::int32_t variant,
                       std::int32_t columns, std::int32_t rows,
                       const rastkit_pixels* pixels, std::int32_t colors,
                       const double* colormap);

int rastkit_write_anymap (std::FILE* stream, std::int32_t variant,
                          std::int32_t columns, std::int32_t rows,
                          const rastkit_pixels* pixels, std::int32_t colors,
                          const double* colormap);

int rastkit_write_postscript (std::FILE* stream, std::int32_t variant,
                              std::int32_t columns, std::int32_t rows,
                              const rastkit_pixels* pixels, std::int32_t colors,
                              const double* colormap);

// On success every out value is set, *LAST >= *FIRST, *ROWS and *COLUMNS
// >= 0.
int rastkit_read_dib (std::FILE* stream, std::int32_t* columns,
                      std::int32_t* rows, std::int32_t* first,
                      std::int32_t* last, double** colormap,
                      rastkit_pixels** pixels);

int rastkit_read_anymap (std::FILE* stream, std::int32_t* columns,
                         std::int32_t* rows, std::int32_t* first,
                         std::int32_t* last, double** colormap,
                         rastkit_pixels** pixels);

// MAP must be sized (LAST - FIRST + 1) x 3; row k gets colour FIRST + k - 1
// (k counted from 1).
void rastkit_colormap_to_matrix (Matrix& map, const double* colormap,
                                 std::int32_t first, std::int32_t last);

// IMG must be sized ROWS x COLUMNS; every element gets its pixel's colour
// index - FIRST + 1, a row of the matrix from the colormap matrix.
void rastkit_pixels_to_matrix (Matrix& img, const rastkit_pixels* pixels,
                               std::int32_t first, std::int32_t rows,
                               std::int32_t columns);

// The alpha of the latest read, as Octave's imread gives it: a ROWS x
// COLUMNS uint8 or uint16 matrix of the samples as stored (logical for the
// 0 and 1 of a bilevel image), or [] when the file has none.  Call it
// before rastkit_pixels_to_matrix, which releases the read's buffers.
octave_value rastkit_read_alpha ();

// Releases the buffers of the latest read now: for a caller that cannot
// convert them after all (it ran out of memory, or was interrupted).
void rastkit_release_read ();

#endif
