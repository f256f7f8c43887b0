// __rasterfns_imfinfo__: imfinfo's reader of BMP, PBM, PGM, PPM, PAM and PFM
// headers.
//
// Copyright (C) 2026 The octave-rasterfns authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <set>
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

  // Every field of every file, in one order, so that the infos of any two
  // files concatenate: first Octave's own imfinfo's fields with the values
  // it gives where a format has nothing, then the formats' own under the
  // names MATLAB gives them, then this package's own, empty where the
  // format has nothing.
  octave_scalar_map
  all_fields ()
  {
    const octave_value none = Matrix ();
    const octave_value no_text = std::string ();
    octave_scalar_map info;
    for (const char* key :
         { "Filename", "FileModDate", "FileSize", "Format", "FormatVersion",
           "Width", "Height", "BitDepth", "ColorType" })
      info.assign (key, none);
    info.assign ("DelayTime", 0.0);
    info.assign ("DisposalMethod", no_text);
    info.assign ("LoopCount", 0.0);
    info.assign ("ByteOrder", std::string ("undefined"));
    info.assign ("Gamma", 0.0);
    info.assign ("Chromaticities", Matrix (1, 0));
    info.assign ("Comment", no_text);
    info.assign ("Quality", 75.0);
    info.assign ("Compression", std::string ("none"));
    info.assign ("Colormap", none);
    info.assign ("Orientation", 1.0);
    info.assign ("ResolutionUnit", std::string ("undefined"));
    info.assign ("XResolution", 0.0);
    info.assign ("YResolution", 0.0);
    for (const char* key : { "Software", "Make", "Model", "DateTime",
                             "ImageDescription", "Artist", "Copyright" })
      info.assign (key, no_text);
    info.assign ("DigitalCamera", octave_scalar_map ());
    info.assign ("GPSInfo", octave_scalar_map ());
    const std::set<std::string> text
        = { "FormatSignature", "CompressionType", "Encoding",   "HeaderType",
            "TupleType",       "ColorSpace",      "ProfileName" };
    for (const char* key : { "FormatSignature",
                             "NumColormapEntries",
                             "RedMask",
                             "GreenMask",
                             "BlueMask",
                             "AlphaMask",
                             "ImageDataOffset",
                             "BitmapHeaderSize",
                             "NumPlanes",
                             "CompressionType",
                             "BitmapSize",
                             "HorzResolution",
                             "VertResolution",
                             "NumColorsUsed",
                             "NumImportantColors",
                             "Encoding",
                             "MaxValue",
                             "HeaderType",
                             "BitsPerPixel",
                             "TopDown",
                             "TupleType",
                             "Alpha",
                             "ScaleFactor",
                             "ColorSpace",
                             "ProfileData",
                             "ProfileName" })
      info.assign (key, text.count (key) ? no_text : none);
    return info;
  }

  // The fields that every format fills alike.
  octave_scalar_map
  common_fields (const std::string& file, const struct stat& st,
                 const char* format, std::uint64_t width, std::uint64_t height,
                 int bit_depth, const char* color_type)
  {
    char date[64] = "";
    struct tm when;
    if (localtime_r (&st.st_mtime, &when))
      std::strftime (date, sizeof date, "%d-%b-%Y %H:%M:%S", &when);

    octave_scalar_map info = all_fields ();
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

  // The compression as the package names it and as MATLAB does.
  struct compression_names
  {
    const char* ours;
    const char* matlab;
  };

  compression_names
  dib_compression (const rastkit::dib_info& info)
  {
    switch (info.compression)
      {
      case rastkit::bi_rle8:
        return { "rle8", "8-bit RLE" };
      case rastkit::bi_rle4:
        return { "rle4", "4-bit RLE" };
      case rastkit::bi_bitfields:
        if (info.bpp == 1) // OS/2's Huffman 1D, the one code at 1 bit
          return { "huffman1d", "huffman1d" };
        return { "bitfields", "bitfields" };
      case rastkit::bi_rle24_or_jpeg:
        if (info.bpp == 0)
          return { "jpeg", "jpeg" };
        return { "rle24", "24-bit RLE" };
      case rastkit::bi_png:
        return { "png", "png" };
      case rastkit::bi_alphabitfields:
        return { "alphabitfields", "alphabitfields" };
      default:
        return { "none", "none" };
      }
  }

  // The colour space of a Windows 4 or 5 header under its name there.
  std::string
  dib_color_space_name (std::uint32_t space)
  {
    switch (space)
      {
      case rastkit::lcs_calibrated_rgb:
        return "LCS_CALIBRATED_RGB";
      case rastkit::lcs_srgb:
        return "LCS_sRGB";
      case rastkit::lcs_windows_color_space:
        return "LCS_WINDOWS_COLOR_SPACE";
      case rastkit::profile_linked:
        return "PROFILE_LINKED";
      case rastkit::profile_embedded:
        return "PROFILE_EMBEDDED";
      default:
        return "unknown";
      }
  }

  // TEXT, in the Windows-1252 character set that a bitmap's linked profile
  // is named in, as UTF-8, as Octave's strings are; the five bytes that
  // set leaves undefined become U+FFFD.
  std::string
  utf8_from_windows_1252 (const std::string& text)
  {
    // U+0080 to U+009F are the C1 controls in Latin-1, but 23 of them are
    // printable characters in Windows-1252.
    static const char16_t upper_controls[32]
        = { 0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
            0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178 };
    std::string out;
    for (unsigned char c : text)
      {
        const char32_t u = c >= 0x80 && c < 0xA0 ? upper_controls[c - 0x80] : c;
        if (u < 0x80)
          out.push_back (char (u));
        else if (u < 0x800)
          {
            out.push_back (char (0xC0 | (u >> 6)));
            out.push_back (char (0x80 | (u & 0x3F)));
          }
        else
          {
            out.push_back (char (0xE0 | (u >> 12)));
            out.push_back (char (0x80 | ((u >> 6) & 0x3F)));
            out.push_back (char (0x80 | (u & 0x3F)));
          }
      }
    return out;
  }

  // The header's colour space, and the profile it names: an embedded
  // profile's bytes, a linked profile's file name.  A profile that the
  // file does not hold whole, or of a file that is a pipe, is left out.
  void
  assign_color_space (octave_scalar_map& s, const rastkit::dib_info& info,
                      const struct stat& st, std::FILE* fp)
  {
    if (! info.has_color_space)
      return;
    s.assign ("ColorSpace", dib_color_space_name (info.color_space));
    std::vector<unsigned char> bytes;
    if (! S_ISREG (st.st_mode)
        || rastkit::read_dib_profile (fp, info, bytes)
               != rastkit::raster_error::none)
      return;
    if (info.color_space == rastkit::profile_linked)
      {
        const auto end = std::find (bytes.begin (), bytes.end (), 0);
        s.assign ("ProfileName",
                  utf8_from_windows_1252 (std::string (bytes.begin (), end)));
      }
    else if (! bytes.empty ())
      {
        uint8NDArray data (dim_vector (1, octave_idx_type (bytes.size ())));
        std::copy (bytes.begin (), bytes.end (), data.fortran_vec ());
        s.assign ("ProfileData", data);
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

    octave_scalar_map s
        = common_fields (file, st, "BMP", layout.columns, layout.rows,
                         indexed ? int (info.bpp) : 8 * layout.sample_bytes,
                         indexed ? "indexed" : "truecolor");
    s.assign ("FormatVersion",
              std::string (dib_format_version (info.header_size)));
    const Matrix map = palette_colormap (info, 0);
    s.assign ("Colormap", map);
    s.assign ("NumColormapEntries", double (map.rows ()));
    s.assign ("FormatSignature", std::string ("BM"));
    s.assign ("HeaderType", std::string (dib_header_type (info.header_size)));
    s.assign ("BitmapHeaderSize", double (info.header_size));
    s.assign ("BitsPerPixel", double (info.bpp));
    const compression_names compression = dib_compression (info);
    s.assign ("Compression", std::string (compression.ours));
    s.assign ("CompressionType", std::string (compression.matlab));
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
    assign_color_space (s, info, st, fp);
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
    std::vector<long long> raster_offsets;
    const std::vector<rastkit::anymap_info> images
        = anymap_images (name, file, fp, nullptr, &raster_offsets);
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
        if (raster_offsets[k] >= 0)
          s.assign ("ImageDataOffset", double (raster_offsets[k]));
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

  // A float map's fields: its byte order and its scale, which the
  // samples that imread gives are not multiplied by.
  octave_value
  pfm_info_struct (const std::string& file, const struct stat& st,
                   std::FILE* fp)
  {
    rastkit::pfm_info info;
    if (int reason = rastkit_run ([&] (rastkit::cancel_check) {
          return rastkit::read_pfm_header (fp, info);
        }))
      image_file_error (name, file, reason);
    octave_scalar_map s
        = common_fields (file, st, "PFM", info.width, info.height, 32,
                         info.channels == 3 ? "truecolor" : "grayscale");
    s.assign ("FormatSignature",
              std::string (info.channels == 3 ? "PF" : "Pf"));
    s.assign ("ByteOrder", std::string (info.little_endian ? "little-endian"
                                                           : "big-endian"));
    s.assign ("ScaleFactor", info.scale);
    s.assign ("ImageDataOffset", double (ftello (fp)));
    return s;
  }
}

DEFUN_DLD (__rasterfns_imfinfo__, args, ,
           "-*- texinfo -*-\n"
           "@deftypefn {} {@var{info} =} __rasterfns_imfinfo__ (@var{file})\n"
           "Read the headers of a BMP, PBM, PGM, PPM, PAM or PFM file for "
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
    switch (known_format (name, file, stream.get ()))
      {
      case image_format::dib:
        return ovl (dib_info_struct (file, st, stream.get ()));
      case image_format::pfm:
        return ovl (pfm_info_struct (file, st, stream.get ()));
      default:
        return ovl (anymap_info_struct (file, st, stream.get ()));
      }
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

## A Windows 4 or 5 header's colour space, and the profile it names: an
## embedded profile's bytes, from wherever the header places them, and a
## linked profile's name, from Windows-1252 to UTF-8; older headers have
## none.  The pixels (a 1 x 1 24-bit image) are read as stored.
%!test
%! f = [tempname() ".bmp"];
%! unwind_protect
%!   le = @(v, n) mod (floor (v ./ 256 .^ (0:n-1)), 256);
%!   tag = @(t) double (fliplr (t));   # four characters, as a number stored little-endian
%!   profile = uint8 (mod ((1:300) * 7, 256));
%!   linked = [double("c:\p\caf"), 233, 128, double(".icc"), 0];
%!   ## header size, colour space, profile bytes, what imfinfo gives
%!   cases = {124, tag("MBED"), double(profile), "PROFILE_EMBEDDED", profile, "";
%!            124, tag("LINK"), linked, "PROFILE_LINKED", [], "c:\p\café€.icc";
%!            124, tag("sRGB"), [], "LCS_sRGB", [], "";
%!            108, tag("Win "), [], "LCS_WINDOWS_COLOR_SPACE", [], "";
%!            108, [0 0 0 0], [], "LCS_CALIBRATED_RGB", [], "";
%!            40,  [], [], "", [], ""};
%!   for k = 1:rows (cases)
%!     [size, space, bytes, name, data, file_name] = cases{k,:};
%!     pixels_at = 14 + size;
%!     header = [le(size, 4), le(1, 4), le(1, 4), 1 0 24 0, zeros(1, 24)];
%!     if (size >= 108)
%!       header = [header, zeros(1, 16), space, zeros(1, size - 60)];
%!     endif
%!     if (size == 124)
%!       ## the profile after the pixels, as the format's makers put it
%!       header(113:120) = [le(size + 4, 4), le(numel (bytes), 4)];
%!     endif
%!     file = [double("BM"), le(pixels_at + 4 + numel (bytes), 4), 0 0 0 0, ...
%!             le(pixels_at, 4), header, 30 20 10 0, bytes];
%!     fid = fopen (f, "wb");
%!     fwrite (fid, file, "uint8");
%!     fclose (fid);
%!     info = __rasterfns_imfinfo__ (f);
%!     assert ({info.ColorSpace, info.ProfileData, info.ProfileName},
%!             {name, data, file_name});
%!     assert (imread (f), uint8 (cat (3, 10, 20, 30)));
%!   endfor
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

## Octave's own imfinfo's fields come first, in its order and with its
## values where both read the file alike; after them every file has the
## same fields, so that the infos of a bitmap, anymaps and a stream of
## them concatenate.
%!test
%! bmp = [tempname() ".bmp"];
%! pgm = [tempname() ".pgm"];
%! pam = [tempname() ".pam"];
%! unwind_protect
%!   imwrite (uint8 (magic (4)), gray (256), bmp);
%!   headers = {"P5\n# one\n3 2\n1000\n", "P2 1 1 15 ", ...
%!              "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"};
%!   fid = fopen (pgm, "wb");
%!   fprintf (fid, headers{1});
%!   fwrite (fid, 1:6, "uint16", 0, "ieee-be");
%!   fprintf (fid, [headers{2} "7\n"]);
%!   fclose (fid);
%!   fid = fopen (pam, "wb");
%!   fprintf (fid, headers{3});
%!   fwrite (fid, 1:8, "uint8");
%!   fclose (fid);
%!   ours = {imfinfo(bmp), imfinfo(pgm), imfinfo(pam)};
%!   rasterfns_imformats ("unregister");
%!   unwind_protect
%!     theirs = {imfinfo(bmp), imfinfo(pgm)};
%!   unwind_protect_cleanup
%!     rasterfns_imformats ("register");
%!   end_unwind_protect
%!   octave_fields = fieldnames (theirs{1});
%!   n = numel (octave_fields);
%!   for k = 1:2
%!     names = fieldnames (ours{k}(1));
%!     assert (names(1:n), octave_fields);
%!     for field = {"Filename", "FileSize", "Format", "Width", "Height", ...
%!                  "ColorType", "DelayTime", "LoopCount", "Orientation", ...
%!                  "Chromaticities", "Software", "DigitalCamera"}
%!       assert ({field{1}, ours{k}(1).(field{1})},
%!               {field{1}, theirs{k}(1).(field{1})});
%!     endfor
%!   endfor
%!   assert (fieldnames (ours{1}), fieldnames (ours{3}));
%!   all_infos = [ours{1}; ours{2}; ours{3}];
%!   assert ({all_infos.Format}, {"BMP", "PGM", "PGM", "PAM"});
%!   assert ({all_infos.FormatSignature}, {"BM", "P5", "P2", "P7"});
%!   assert (all_infos(1).CompressionType, "none");
%!   assert ({all_infos(2:4).MaxValue}, {1000, 15, 255});
%!   assert ({all_infos(2:4).Colormap}, {[], [], []});
%!   assert ({all_infos(2:4).NumColormapEntries}, {[], [], []});
%!   assert (all_infos(2).Comment, " one");
%!   ## Where each raster starts: after the header, and after the image
%!   ## before it in a stream.
%!   header_bytes = cellfun (@numel, headers);
%!   assert ([all_infos.ImageDataOffset],
%!           [14 + 40 + 4 * 256, header_bytes(1), header_bytes(1) + 12 + header_bytes(2), header_bytes(3)]);
%! unwind_protect_cleanup
%!   unlink (bmp);
%!   unlink (pgm);
%!   unlink (pam);
%! end_unwind_protect

%!error <imfinfo: .*: not a BMP, PBM, PGM, PPM, PAM or PFM file> __rasterfns_imfinfo__ ("/dev/null")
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
