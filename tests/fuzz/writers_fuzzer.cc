// libFuzzer target: a fuzzed colormap and index image through every
// writer (dibwrite, anymapwrite, postwrite, mtxwrite, imwrite), each file
// read back and compared.  A valid pair (colours in 0..1, whole indices
// within the colormap) must be written, and every pixel must come back in
// its colour; an invalid one must be refused by the raster writers without
// creating a file, and stored as it is by mtxwrite.
//
// Bytes: colours N - 1 (a flag adds 256), rows - 1 and columns - 1 (0 to 7),
// flags, then the colormap's 3 N bytes (byte / 255) and an index byte a
// pixel (1 + byte % N).  Flags: 1, an index out of the colormap; 2, a colour
// out of 0..1; 4, a uint8 image for imwrite (indices from 0); 8, OS/2
// bitmaps; 16, 256 more colours.

#include <cmath>
#include <cstdint>
#include <string>

#include <sys/stat.h>

#include "octave_session.h"

octave_value_list Fdibwrite (const octave_value_list&, int);
octave_value_list Fdibread (const octave_value_list&, int);
octave_value_list Fanymapwrite (const octave_value_list&, int);
octave_value_list Fanymapread (const octave_value_list&, int);
octave_value_list Fpostwrite (const octave_value_list&, int);
octave_value_list Fmtxwrite (const octave_value_list&, int);
octave_value_list Fmtxread (const octave_value_list&, int);
octave_value_list F__rasterfns_imwrite__ (const octave_value_list&, int);
octave_value_list F__rasterfns_imread__ (const octave_value_list&, int);

namespace
{
  using reader = octave_value_list (*) (const octave_value_list&, int);

  bool
  exists (const std::string& file)
  {
    struct stat st;
    return ::stat (file.c_str (), &st) == 0;
  }

  // The colour of every pixel of FILE as READ gives it (an index and a
  // colormap, or samples of CLASS_MAX levels), in the order of MAP (X, :).
  Matrix
  colours_read (reader read, const std::string& file)
  {
    octave_value_list out;
    if (! octave_call (read, ovl (file), 2, out))
      std::abort (); // a file written cannot be read
    const octave_value image = out (0);
    const octave_idx_type rows = image.rows ();
    const octave_idx_type columns = image.dims () (1);
    Matrix colours (rows * columns, 3);
    const Matrix map = out (1).matrix_value ();
    if (map.isempty ())
      {
        const NDArray samples = image.array_value ();
        const double full = image.is_uint16_type () ? 65535 : 255;
        const octave_idx_type planes = samples.numel () / (rows * columns);
        for (octave_idx_type k = 0; k < rows * columns; k++)
          for (int c = 0; c < 3; c++)
            colours (k, c)
                = samples (k + (planes == 3 ? c : 0) * rows * columns) / full;
      }
    else
      {
        // dibread's indices count from 1, imread's from 0.
        const NDArray index = image.array_value ();
        const double first = image.is_double_type () ? 1 : 0;
        for (octave_idx_type k = 0; k < rows * columns; k++)
          for (int c = 0; c < 3; c++)
            colours (k, c) = map (octave_idx_type (index (k) - first), c);
      }
    return colours;
  }

  void
  expect_same_colours (const Matrix& read, const Matrix& map, const Matrix& X)
  {
    if (read.rows () != X.numel ())
      std::abort ();
    for (octave_idx_type k = 0; k < X.numel (); k++)
      for (int c = 0; c < 3; c++)
        if (std::fabs (read (k, c) - map (octave_idx_type (X (k)) - 1, c))
            > 1e-12)
          std::abort (); // a pixel came back in another colour
  }
}

extern "C" int
LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
  if (size < 4)
    return 0;
  const int flags = data[3];
  const octave_idx_type colours = 1 + data[0] + (flags & 16 ? 256 : 0);
  const octave_idx_type rows = 1 + data[1] % 8;
  const octave_idx_type columns = 1 + data[2] % 8;
  if (size < 4 + std::size_t (3 * colours + rows * columns))
    return 0;
  const std::uint8_t* bytes = data + 4;

  Matrix map (colours, 3);
  for (octave_idx_type k = 0; k < 3 * colours; k++)
    map (k % colours, k / colours) = bytes[k] / 255.0;
  Matrix X (rows, columns);
  for (octave_idx_type k = 0; k < rows * columns; k++)
    X (k) = 1 + bytes[3 * colours + k] % colours;
  const bool bad_index = flags & 1;
  const bool bad_colour = flags & 2;
  if (bad_index)
    X (0) = bytes[0] & 1 ? 0 : double (colours + 1);
  if (bad_colour)
    map (0, 0) = bytes[1] & 1 ? 1.5 : -0.25;
  const bool valid = ! bad_index && ! bad_colour;

  struct raster_writer
  {
    const char* file;
    octave_value_list (*write) (const octave_value_list&, int);
    reader read;
  };
  const raster_writer writers[] = {
    { "x.bmp", Fdibwrite, Fdibread },
    { "x.pnm", Fanymapwrite, Fanymapread },
    { "x.eps", Fpostwrite, nullptr },
  };
  for (const raster_writer& w : writers)
    {
      const std::string file = scratch_path (w.file);
      std::remove (file.c_str ());
      octave_value_list args = ovl (file, map, X);
      if (w.write == Fdibwrite)
        args.append (octave_value (flags & 8 ? "os2" : "windows"));
      octave_value_list out;
      if (octave_call (w.write, args, 1, out) != valid)
        std::abort (); // a valid pair refused, or an invalid one written
      if (! valid && exists (file))
        std::abort (); // a refused call left a file
      if (valid && w.read)
        expect_same_colours (colours_read (w.read, file), map, X);
    }

  // imwrite: indices from 0 in a uint8 image, from 1 in a double one.
  for (const char* name : { "x.bmp", "x.ppm" })
    {
      if ((flags & 4) && colours > 256)
        break;
      const std::string file = scratch_path (std::string ("im-") + name);
      std::remove (file.c_str ());
      octave_value image = X;
      bool image_valid = valid;
      if (flags & 4)
        {
          // uint8 saturates: an index of 0 becomes a valid 0.
          const uint8NDArray indices (NDArray (X - 1.0));
          image = octave_value (indices);
          image_valid = ! bad_colour;
          for (octave_idx_type k = 0; k < indices.numel (); k++)
            image_valid = image_valid && indices (k).value () < colours;
        }
      octave_value_list out;
      if (octave_call (F__rasterfns_imwrite__, ovl (image, map, file), 0, out)
          != image_valid)
        std::abort ();
      if (! image_valid && exists (file))
        std::abort ();
      if (image_valid)
        expect_same_colours (
            colours_read (F__rasterfns_imread__, file), map,
            Matrix (image.array_value () + (flags & 4 ? 1.0 : 0.0)));
    }

  // mtxwrite stores both matrices as they are, to five decimals.
  const std::string file = scratch_path ("x.img");
  octave_value_list out;
  if (! octave_call (Fmtxwrite, ovl (file, map, X), 1, out))
    std::abort ();
  if (! octave_call (Fmtxread, ovl (file), 2, out))
    std::abort ();
  if (out (0).matrix_value () != X)
    std::abort ();
  const Matrix map_read = out (1).matrix_value ();
  if (map_read.rows () != colours || map_read.columns () != 3)
    std::abort ();
  for (octave_idx_type k = 0; k < 3 * colours; k++)
    if (std::fabs (map_read (k) - map (k)) > 5e-6)
      std::abort ();
  return 0;
}
