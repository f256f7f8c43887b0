// dibread: read an OS/2 or Windows bitmap into an image pair.
//
// Copyright (C) 2026 The octave-rasterfns authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include <string>

#include <octave/oct.h>

#include "module_boundary.h"
#include "rastkit.h"
#include "stdio_file.h"
#include "uninitialized_matrix.h"

DEFUN_DLD (dibread, args, ,
           "dibread (FILE)\n"
           "\n"
           "Decode the OS/2 or Windows bitmap in FILE.")
{
  if (args.length () != 1)
    print_usage ();

  return call_at_boundary ("dibread", [&] () -> octave_value_list {
    if (! args (0).is_string ())
      error ("dibread: first argument must be a string");
    const std::string file_name = args (0).string_value ();

    stdio_file file (file_name, "rb");
    if (! file.is_open ())
      error ("dibread: unable to open \"%s\"", file_name.c_str ());

    std::int32_t columns, rows, first, last;
    double* colormap;
    rastkit_pixels* pixels;
    if (rastkit_read_dib (file.get (), &columns, &rows, &first, &last,
                          &colormap, &pixels)
        != 0)
      {
        file.close ();
        error ("dibread: error reading bitmap");
      }

    Matrix map (last - first + 1, 3);
    rastkit_colormap_to_matrix (map, colormap, first, last);
    Matrix img = uninitialized_matrix (rows, columns);
    rastkit_pixels_to_matrix (img, pixels, first, rows, columns);

    file.close ();
    return ovl (img, map);
  });
}
