// __rasterfns_imfinfo__: imfinfo's reader of BMP, PBM, PGM, PPM and PAM
// headers.
//
// Copyright (C) 2026 The octave-rasterfns authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <octave/oct.h>
#include <octave/oct-map.h>

#include "octave_glue/module_boundary.h"
#include "rastkit/image_file.h"

namespace
{
  constexpr const char* name = "imfinfo";

  // What every format reports: the fields of Octave's own imfinfo.
  octave_scalar_map
  common_fields (const std::string& file, const struct stat& st,
                 const char* format, std::uint64_t width, std::uint64_t height,
                 int bit_depth, const char* color_type)
  {
    char date[64] = "";
    struct tm when;
    if (localtime_r (&st.st_mtime, &when))
      std::strftime (date, sizeof date, "%d-%b-%Y %H:%M:%S", &when);

    octave_scalar_map info;
    info.assign ("Filename", file);
    info.assign ("FileModDate", std::string (date));
    info.assign ("FileSize", double (st.st_size));
    info.assign ("Format", std::string (format));
    info.assign ("FormatVersion", std::string ());
    info.assign ("Width", double (width));
    info.assign ("Height", double (height));
    info.assign ("BitDepth", double (bit_depth));
    info.assign ("ColorType", std::string (color_type));
    return info;
  }

  const char*
  dib_header_type (std::uint32_t size)
  {
    switch (size)
      {
      case 12:
        return "BITMAPCOREHEADER";
      case 40:
        return "BITMAPINFOHEADER";
      case 52:
        return "BITMAPV2INFOHEADER";
      case 56:
        return "BITMAPV3INFOHEADER";
      case 108:
        return "BITMAPV4HEADER";
      case 124:
        return "BITMAPV5HEADER";
      default:
        return "OS22XBITMAPHEADER";
      }
  }

  const char*
  dib_format_version (std::uint32_t size)
  {
    switch (size)
      {
      case 12:
        return "OS/2 1.x";
      case 40:
      case 52:
      case 56:
        return "Windows 3.x";
      case 108:
        return "Windows 4.x";
      case 124:
        return "Windows 5.x";
      default:
        return "OS/2 2.x";
      }
  }

  const char*
  dib_compression (const rastkit::dib_info& info)
  {
    switch (info.compression)
      {
      case rastkit::bi_rle8:
        return "rle8";
      case rastkit::bi_rle4:
        return "rle4";
      case rastkit::bi_bitfields:
        return "bitfields";
      case rastkit::bi_rle24_or_jpeg:
        return "rle24";
      case rastkit::bi_alphabitfields:
        return "alphabitfields";
      default:
        return "none";
      }
  }

  octave_value
  dib_info_struct (const std::string& file, const struct stat& st,
                   std::FILE* fp)
  {
    rastkit::dib_info info;
    if (int reason = rastkit_run ([&] (rastkit::cancel_check) {
          return rastkit::read_dib_header (fp, info);
        }))
      image_file_error (name, file, reason);
    const rastkit::sample_layout layout = rastkit::dib_sample_layout (info);
    const bool indexed = layout.kind == rastkit::color_kind::indexed;

    octave_scalar_map s = common_fields (
        file, st, "BMP", layout.columns, layout.rows,
        indexed ? int (info.bpp) : 8, indexed ? "indexed" : "truecolor");
    s.assign ("FormatVersion",
              std::string (dib_format_version (info.header_size)));
    const Matrix map = palette_colormap (info, 0);
    s.assign ("Colormap", map);
    s.assign ("NumColormapEntries", double (map.rows ()));
    s.assign ("FormatSignature", std::string ("BM"));
    s.assign ("HeaderType", std::string (dib_header_type (info.header_size)));
    s.assign ("BitmapHeaderSize", double (info.header_size));
    s.assign ("BitsPerPixel", double (info.bpp));
    s.assign ("Compression", std::string (dib_compression (info)));
    s.assign ("ImageDataOffset", double (info.pixel_offset));
    s.assign ("BitmapSize", double (info.image_size));
    s.assign ("TopDown", info.height < 0);
    s.assign ("NumPlanes", double (info.planes));
    s.assign ("HorzResolution", double (info.x_pixels_per_meter));
    s.assign ("VertResolution", double (info.y_pixels_per_meter));
    s.assign ("ResolutionUnit", std::string ("Centimeter"));
    s.assign ("XResolution", info.x_pixels_per_meter / 100.0);
    s.assign ("YResolution", info.y_pixels_per_meter / 100.0);
    s.assign ("NumColorsUsed", double (info.colors_used));
    s.assign ("NumImportantColors", double (info.colors_important));
    s.assign ("RedMask", double (info.masks[0]));
    s.assign ("GreenMask", double (info.masks[1]));
    s.assign ("BlueMask", double (info.masks[2]));
    s.assign ("AlphaMask", double (layout.alpha ? info.masks[3] : 0));
    return s;
  }

  const char*
  anymap_format (const rastkit::anymap_info& info)
  {
    switch (info.magic)
      {
      case '1':
      case '4':
        return "PBM";
      case '2':
      case '5':
        return "PGM";
      case '3':
      case '6':
        return "PPM";
      default:
        return "PAM";
      }
  }

  const char*
  tuple_type (const rastkit::anymap_info& info)
  {
    if (info.magic == '7')
      return info.tuple_type.c_str ();
    return info.kind == rastkit::color_kind::bilevel ? "BLACKANDWHITE"
           : info.kind == rastkit::color_kind::grey  ? "GRAYSCALE"
                                                     : "RGB";
  }

  int
  bits_for (std::uint64_t maxval)
  {
    int bits = 0;
    while (bits < 16 && (std::uint64_t (1) << bits) <= maxval)
      bits++;
    return bits;
  }

  octave_value
  anymap_info_struct (const std::string& file, const struct stat& st,
                      std::FILE* fp)
  {
    const std::vector<rastkit::anymap_info> images
        = anymap_images (name, file, fp);
    std::vector<octave_scalar_map> structs;
    for (std::size_t k = 0; k < images.size (); k++)
      {
        const rastkit::anymap_info& info = images[k];
        const char* color_type = info.kind == rastkit::color_kind::truecolor
                                     ? "truecolor"
                                     : "grayscale";
        octave_scalar_map s
            = common_fields (file, st, anymap_format (info), info.width,
                             info.height, bits_for (info.maxval), color_type);
        s.assign ("FormatVersion", std::string (info.plain ? "plain" : "raw"));
        s.assign ("FormatSignature", std::string ({ 'P', info.magic }));
        s.assign ("Encoding", std::string (info.plain ? "ASCII" : "rawbits"));
        s.assign ("MaxValue", double (info.maxval));
        s.assign ("TupleType", std::string (tuple_type (info)));
        s.assign ("Alpha", info.alpha);
        s.assign ("Comment", info.comments);
        structs.push_back (s);
      }
    if (structs.size () == 1)
      return structs[0];
    const auto count = octave_idx_type (structs.size ());
    octave_map all (dim_vector (count, 1), structs[0].keys ());
    for (octave_idx_type k = 0; k < count; k++)
      all.fast_elem_insert (k, structs[k]);
    return all;
  }
}

DEFUN_DLD (__rasterfns_imfinfo__, args, ,
           "-*- texinfo -*-\n"
           "@deftypefn {} {@var{info} =} __rasterfns_imfinfo__ (@var{file})\n"
           "Read the headers of a BMP, PBM, PGM, PPM or PAM file for "
           "@code{imfinfo}, which calls this function once "
           "@code{rasterfns_imformats} has registered it.  A stream of "
           "several PNM or PAM images gives one element per image.\n"
           "@seealso{imfinfo, rasterfns_imformats}\n"
           "@end deftypefn")
{
  return call_at_boundary (name, [&] () {
    if (args.length () < 1 || args.length () > 2 || ! args (0).is_string ())
      print_usage ();
    const std::string file = args (0).string_value ();
    stdio_file stream (file, "rb");
    require_open (stream, name, file);
    struct stat st;
    if (fstat (fileno (stream.get ()), &st) != 0)
      image_file_error (name, file, RASTKIT_READ_FAILED);
    return ovl (known_format (name, file, stream.get ()) == image_format::dib
                    ? dib_info_struct (file, st, stream.get ())
                    : anymap_info_struct (file, st, stream.get ()));
  });
}

/*
## A bitmap's fields, from its headers; the pixels are not read, so a file
## cut short in its pixels still has them.
%!test
%! f = [tempname() ".bmp"];
%! unwind_protect
%!   map = [0 0 0; 1 0 0; 0 1 0; 0 0 1; 1 1 1];
%!   dibwrite (f, map, reshape (mod (0:20*9-1, 5) + 1, 9, 20), "windows");
%!   bytes = fileread (f);
%!   fid = fopen (f, "wb");
%!   fwrite (fid, bytes(1:end-30));
%!   fclose (fid);
%!   info = imfinfo (f);
%!   assert ({info.Format, info.Width, info.Height, info.BitDepth, info.ColorType},
%!           {"BMP", 20, 9, 4, "indexed"});
%!   assert (info.Colormap, map);
%!   assert (info.NumColormapEntries, 5);
%!   assert ({info.HeaderType, info.Compression, info.BitsPerPixel, info.FileSize},
%!           {"BITMAPINFOHEADER", "none", 4, numel(bytes) - 30});
%!   fail ("imread (f)", "file is truncated");
%!   dibwrite (f, [0 0 0; 1 1 1], ones (3, 4), "os2");
%!   info = imfinfo (f);
%!   assert ({info.HeaderType, info.FormatVersion, info.BitDepth}, {"BITMAPCOREHEADER", "OS/2 1.x", 1});
%! unwind_protect_cleanup
%!   unlink (f);
%! end_unwind_protect

## An anymap's fields, one element per image of a stream, comments as
## written.
%!test
%! f = [tempname() ".pnm"];
%! unwind_protect
%!   fid = fopen (f, "wb");
%!   fprintf (fid, "P2\n# made by hand\n#second line\n3 1 1000\n1 2 3\n");
%!   fprintf (fid, "P6 2 1 65535\n");
%!   fwrite (fid, 1:12, "uint8");
%!   fprintf (fid, "P7\nWIDTH 1\nHEIGHT 2\nDEPTH 2\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE_ALPHA\nENDHDR\n");
%!   fwrite (fid, [1 0 1 1], "uint8");
%!   fclose (fid);
%!   info = imfinfo (f);
%!   assert (size (info), [3 1]);
%!   assert ({info.Format}, {"PGM", "PPM", "PAM"});
%!   assert ({info.Encoding}, {"ASCII", "rawbits", "rawbits"});
%!   assert ([info.MaxValue; info.BitDepth; info.Width; info.Height],
%!           [1000 65535 1; 10 16 1; 3 2 1; 1 1 2]);
%!   assert ({info.ColorType}, {"grayscale", "truecolor", "grayscale"});
%!   assert ({info.TupleType}, {"GRAYSCALE", "RGB", "BLACKANDWHITE_ALPHA"});
%!   assert ([info.Alpha], [false false true]);
%!   assert (info(1).Comment, sprintf (" made by hand\nsecond line"));
%!   assert (info(2).Comment, "");
%! unwind_protect_cleanup
%!   unlink (f);
%! end_unwind_protect

%!error <imfinfo: .*: not a BMP, PBM, PGM, PPM or PAM file> __rasterfns_imfinfo__ ("/dev/null")
%!error <Invalid call> __rasterfns_imfinfo__ ()
*/

/*
%!demo
%! ## imfinfo calls this function for BMP, PBM, PGM, PPM and PAM files once
%! ## the package is loaded; it reads the headers alone.  A 4-bit bitmap
%! ## and a file of two PGM images with comments:
%! was = rasterfns_imformats ();
%! rasterfns_imformats ("register");
%! bmp = [tempname() ".bmp"];
%! pgm = [tempname() ".pgm"];
%! unwind_protect
%!   imwrite (uint8 (magic (4) - 1), gray (16), bmp);
%!   info = imfinfo (bmp);
%!   printf ("%s: %s %d x %d, %d bits, %s, %d colours, %s\n", info.Format,
%!           info.ColorType, info.Width, info.Height, info.BitDepth,
%!           info.HeaderType, info.NumColormapEntries, info.Compression);
%!   fid = fopen (pgm, "w");
%!   fprintf (fid, "P2\n# first\n2 1\n15\n0 15\n");
%!   fprintf (fid, "P2\n# second\n# two lines\n1 3\n1000\n0\n500\n1000\n");
%!   fclose (fid);
%!   info = imfinfo (pgm);
%!   for k = 1:numel (info)
%!     comments = strtrim (strsplit (info(k).Comment, "\n"));
%!     printf ("%s image %d: %d x %d, maxval %d, %s, comments: %s\n",
%!             info(k).Format, k, info(k).Width, info(k).Height,
%!             info(k).MaxValue, info(k).Encoding, strjoin (comments, "; "));
%!   endfor
%! unwind_protect_cleanup
%!   unlink (bmp);
%!   unlink (pgm);
%!   if (! was)
%!     rasterfns_imformats ("unregister");
%!   endif
%! end_unwind_protect
*/
