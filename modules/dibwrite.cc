// dibwrite: write an image pair as an OS/2 or Windows bitmap.
//
// Copyright (C) 2026 The octave-rasterfns authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include <memory>
#include <string>

#include <octave/oct.h>

#include "module_boundary.h"
#include "rastkit.h"
#include "stdio_file.h"

DEFUN_DLD (dibwrite, args, ,
           "dibwrite (FILE, COLORMAP, IMG [,TYPE])\n"
           "\n"
           "Write the image in OS/2 or Windows bitmap format to the file FILE.")
{
  return call_at_boundary ("dibwrite", [&] () -> octave_value_list {
    // TYPE is looked at before anything else, the argument count included.
    std::int32_t variant = RASTKIT_DIB_OS2;
    if (args.length () == 4)
      {
        if (! args (3).is_string ())
          error ("dibwrite: fourth argument must be a string");
        const std::string type = args (3).string_value ();
        if (type == "windows")
          variant = RASTKIT_DIB_WINDOWS;
        else if (type != "os2")
          error ("dibwrite: fourth argument must be \"windows\" or \"os2\"");
      }

    if (args.length () != 3 && args.length () != 4)
      print_usage ();

    if (! args (0).is_string ())
      error ("dibwrite: first argument must be a string");
    const std::string file_name = args (0).string_value ();

    stdio_file file (file_name, stdio_file::for_rewriting);
    if (! file.is_open ())
      error ("dibwrite: unable to open \"%s\"", file_name.c_str ());

    std::int32_t colors = 0, rows = 0, columns = 0;
    std::unique_ptr<double, rastkit::free_deleter> colormap (
        rastkit_colormap_from_value (args (1), &colors, nullptr));
    if (! colormap)
      error ("dibwrite: error calculating colormap");

    std::unique_ptr<rastkit_pixels, rastkit::free_deleter> pixels (
        rastkit_pixels_from_value (args (2), colors, &rows, &columns));
    if (! pixels)
      error ("dibwrite: error calculating pixels");

    bool written = file.start_rewrite ()
                   && rastkit_write_dib (file.get (), variant, columns, rows,
                                         pixels.get (), colors, colormap.get ())
                          == 0;
    colormap.reset ();
    pixels.reset ();
    if (! file.close () || ! written)
      error ("dibwrite: error writing bitmap");

    return ovl (0.0);
  });
}
