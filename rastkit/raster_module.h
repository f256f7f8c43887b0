// The procedure that the raster modules share: argument checks, the
// stream, the conversions through rastkit, and the messages, which differ
// only in the function's name.

#if ! defined(raster_module_h)
#define raster_module_h 1

#include <memory>
#include <string>

#include <octave/oct.h>

#include "base/output_file.h"
#include "base/stdio_file.h"
#include "octave_glue/arguments.h"
#include "octave_glue/uninitialized_matrix.h"
#include "rastkit/rastkit.h"

// Every failure has an error identifier that tells its reason: the codec's
// (rastkit_error_id) or one of these.
constexpr const char* open_failed_id = "rastkit:open-failed";

using rastkit_write_operation
    = int (*) (std::FILE*, std::int32_t, std::int32_t, std::int32_t,
               const rastkit_pixels*, std::int32_t, const double*);

using rastkit_read_operation
    = int (*) (std::FILE*, std::int32_t*, std::int32_t*, std::int32_t*,
               std::int32_t*, double**, rastkit_pixels**);

// FILE, COLORMAP, IMG [, a fourth argument handled by the caller].  The
// variant is VARIANT when given, else the one the colormap conversion
// reports.  Everything is checked before the file is opened, so that a
// refused call creates no file, changes none, and never waits for the
// reader of a FIFO; the file is then written so that a failed or
// interrupted write leaves the old one as it was.
inline octave_value_list
write_raster_file (const char* name, const octave_value_list& args,
                   rastkit_write_operation write, const std::int32_t* variant)
{
  if (args.length () != 3 && args.length () != 4)
    print_usage ();

  const std::string file_name = file_name_argument (args (0), name, "first");

  std::int32_t colors = 0, rows = 0, columns = 0, reported_variant = 0;
  std::unique_ptr<double, rastkit::free_deleter> colormap (
      rastkit_colormap_from_value (args (1), &colors,
                                   variant ? nullptr : &reported_variant));
  if (! colormap)
    error_with_id ("rastkit:bad-colormap", "%s: error calculating colormap",
                   name);

  std::unique_ptr<rastkit_pixels, rastkit::free_deleter> pixels (
      rastkit_pixels_from_value (args (2), colors, &rows, &columns));
  if (! pixels)
    error_with_id ("rastkit:bad-pixels", "%s: error calculating pixels", name);

  const std::int32_t chosen = variant ? *variant : reported_variant;
  if (int reason = write (nullptr, chosen, columns, rows, pixels.get (), colors,
                          colormap.get ()))
    error_with_id (rastkit_error_id (reason), "%s: error writing bitmap", name);

  output_file file (file_name);
  if (! file.is_open ())
    error_with_id (open_failed_id, "%s: unable to open \"%s\"", name,
                   file_name.c_str ());

  int reason = write (file.get (), chosen, columns, rows, pixels.get (), colors,
                      colormap.get ());
  colormap.reset ();
  pixels.reset ();
  if (reason == 0 && ! file.commit ())
    reason = RASTKIT_WRITE_FAILED;
  if (reason != 0)
    error_with_id (rastkit_error_id (reason), "%s: error writing bitmap", name);

  return ovl (0.0);
}

// FILE: the image as [index matrix, colormap], and its alpha when NARGOUT
// asks for a third output.  READ_FAILURE is the message when the file
// cannot be decoded.
inline octave_value_list
read_raster_file (const char* name, const octave_value_list& args, int nargout,
                  rastkit_read_operation read, const char* read_failure)
{
  if (args.length () != 1)
    print_usage ();

  const std::string file_name = file_name_argument (args (0), name, "first");

  stdio_file file (file_name, "rb");
  if (! file.is_open ())
    error_with_id (open_failed_id, "%s: unable to open \"%s\"", name,
                   file_name.c_str ());

  std::int32_t columns, rows, first, last;
  double* colormap;
  rastkit_pixels* pixels;
  if (int reason
      = read (file.get (), &columns, &rows, &first, &last, &colormap, &pixels))
    {
      file.close ();
      error_with_id (rastkit_error_id (reason), "%s: %s", name, read_failure);
    }

  // The library's buffers go whatever happens below (no memory for the
  // matrices, an interrupt).
  struct read_buffers_released
  {
    ~read_buffers_released () { rastkit_release_read (); }
  } release;

  Matrix map = uninitialized_matrix (last - first + 1, 3);
  rastkit_colormap_to_matrix (map, colormap, first, last);
  const octave_value alpha
      = nargout >= 3 ? rastkit_read_alpha () : octave_value ();
  Matrix img = uninitialized_matrix (rows, columns);
  rastkit_pixels_to_matrix (img, pixels, first, rows, columns);

  file.close ();
  if (nargout >= 3)
    return ovl (img, map, alpha);
  return ovl (img, map);
}

#endif
