// __rasterfns_imwrite__: imwrite's writer of BMP, PBM, PGM, PPM, PNM, PAM
// and PFM files.
//
// Copyright (C) 2026 The octave-rasterfns authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include <octave/oct.h>
#include <octave/file-ops.h>

#include "base/transpose.h"
#include "base/appending_file.h"
#include "base/output_file.h"
#include "codec/anymap.h"
#include "codec/dib.h"
#include "codec/indices.h"
#include "codec/levels.h"
#include "codec/pfm.h"
#include "octave_glue/arguments.h"
#include "octave_glue/array_rows.h"
#include "octave_glue/module_boundary.h"
#include "rastkit/rastkit.h"

namespace
{
  constexpr const char* name = "imwrite";
  using namespace array_rows;

  // What the call asks for, checked.
  struct write_request
  {
    octave_value image;
    Matrix map; // empty: no colormap
    octave_value alpha;
    std::string file;
    // "bmp", "pbm", "pgm", "ppm", "pnm", "pam" or "pfm"
    std::string format;
    bool rle = false;
    bool plain = false;
    std::uint32_t maxval = 0; // 0: the class's own
    bool append = false;      // to a stream of anymaps
  };

  bool
  is_colormap (const octave_value& v)
  {
    if (! v.is_double_type () || v.iscomplex () || v.issparse ()
        || v.ndims () != 2 || v.columns () != 3 || v.rows () < 1)
      return false;
    const Matrix m = v.matrix_value ();
    for (octave_idx_type k = 0; k < m.numel (); k++)
      if (! (m (k) >= 0 && m (k) <= 1))
        return false;
    return true;
  }

  std::string
  format_of (const std::string& ext)
  {
    std::string e = lowercase (ext);
    if (e == "bmp" || e == "dib")
      return "bmp";
    if (e == "pbm" || e == "pgm" || e == "ppm" || e == "pnm" || e == "pam"
        || e == "pfm")
      return e;
    error ("imwrite: %s: not a format of this writer (BMP, PBM, PGM, PPM, "
           "PNM, PAM, PFM)",
           ext.c_str ());
  }

  write_request
  parse_request (const octave_value_list& args)
  {
    const auto n = int (args.length ());
    if (n < 2)
      print_usage ();
    write_request request;
    request.image = args (0);

    int file_index;
    if (args (1).is_string ())
      file_index = 1;
    else if (n >= 3 && args (2).is_string () && is_colormap (args (1)))
      {
        file_index = 2;
        request.map = args (1).matrix_value ();
      }
    else
      error ("imwrite: no FILENAME specified");
    request.file = octave::sys::file_ops::tilde_expand (
        args (file_index).string_value ());

    // An odd number of arguments after the name starts with the format.
    int k = file_index + 1;
    std::string ext;
    if ((n - k) % 2 != 0)
      {
        if (! args (k).is_string ())
          error ("imwrite: no pair for all arguments (odd number left)");
        ext = args (k++).string_value ();
      }
    else
      {
        const std::size_t dot = request.file.rfind ('.');
        const std::size_t slash = request.file.rfind ('/');
        if (dot != std::string::npos
            && (slash == std::string::npos || dot > slash))
          ext = request.file.substr (dot + 1);
      }
    request.format = format_of (ext);
    const bool bmp = request.format == "bmp";
    const bool pfm = request.format == "pfm";

    for_each_option (name, args, k, [&] (const option& o) {
      const std::string& param = o.name;
      const octave_value& value = o.value;
      if (param == "alpha")
        request.alpha = value;
      else if (param == "compression")
        {
          const std::string c
              = value.is_string () ? lowercase (value.string_value ()) : "";
          if (c != "none" && c != "rle")
            error ("imwrite: Compression must be \"none\" or \"rle\"");
          if (! bmp && c == "rle")
            error ("imwrite: %s has no run-length encoding; only BMP has",
                   request.format.c_str ());
          request.rle = c == "rle";
        }
      else if (param == "encoding")
        {
          const std::string e
              = value.is_string () ? lowercase (value.string_value ()) : "";
          if (e != "rawbits" && e != "ascii")
            error ("imwrite: Encoding must be \"rawbits\" or \"ASCII\"");
          if (bmp || pfm || request.format == "pam")
            error ("imwrite: Encoding applies to PBM, PGM, PPM and PNM");
          request.plain = e == "ascii";
        }
      else if (param == "maxvalue")
        {
          const double m = value.is_real_scalar () && value.isnumeric ()
                               ? value.double_value ()
                               : -1;
          if (! (m >= 1 && m <= 65535 && m == std::floor (m)))
            error ("imwrite: MaxValue must be a whole number from 1 to "
                   "65535");
          if (bmp || pfm)
            error ("imwrite: MaxValue applies to PGM, PPM, PNM and PAM");
          request.maxval = std::uint32_t (m);
        }
      else if (param == "writemode")
        {
          const std::string mode
              = value.is_string () ? lowercase (value.string_value ()) : "";
          if (mode != "overwrite" && mode != "append")
            error ("imwrite: WriteMode must be \"overwrite\" or \"append\"");
          if ((bmp || pfm) && mode == "append")
            error ("imwrite: WriteMode \"append\" applies to PBM, PGM, PPM, "
                   "PNM and PAM; a %s holds one image",
                   bmp ? "bitmap" : "float map");
          request.append = mode == "append";
        }
      else
        return false;
      return true;
    });
    return request;
  }

  [[noreturn]] void
  open_failed (const std::string& file, int reason)
  {
    error_with_id ("rastkit:open-failed", "imwrite: %s: %s", file.c_str (),
                   std::strerror (reason));
  }

  bool
  file_exists (const std::string& file)
  {
    struct stat st;
    return ::stat (file.c_str (), &st) == 0;
  }

  // WRITE (FP) into OUT, opened, then committed: the codec's reason, or 0.
  template <typename File, typename Write>
  int
  write_and_commit (File& out, const Write& write)
  {
    const int reason = write (out.get ());
    if (reason == 0 && ! out.commit ())
      return RASTKIT_WRITE_FAILED;
    return reason;
  }

  // WRITE (FP) into a new FILE, which replaces any old one only once it
  // is whole.
  template <typename Write>
  int
  write_anew (const std::string& file, const Write& write)
  {
    output_file out (file);
    if (! out.is_open ())
      open_failed (file, out.error ());
    return write_and_commit (out, write);
  }

  // WRITE (FP) after the images of FILE, an anymap stream; the file is
  // cut back to its old end unless the whole image reaches it.
  template <typename Write>
  int
  append_to (const std::string& file, const Write& write)
  {
    appending_file out (file);
    if (! out.is_open ())
      open_failed (file, out.error ());
    unsigned char magic[2];
    if (! out.was_empty ()
        && (out.read_start (magic, 2) != 2
            || ! rastkit::is_anymap_magic (magic[0], magic[1])))
      error_with_id ("rastkit:not-this-format",
                     "imwrite: %s: not a PBM, PGM, PPM or PAM file, which "
                     "WriteMode \"append\" adds an image to",
                     file.c_str ());
    return write_and_commit (out, write);
  }

  // COUNT channels of V, PLANE elements apart (0: its one plane in each),
  // as samples of 0..MAXVAL: full scale of its class (255 for uint8, 65535
  // for uint16, 1 for single, double and logical) becomes MAXVAL.  An error
  // for classes an image cannot have.
  sample_source
  scaled_planes (const octave_value& v, int count, std::size_t plane,
                 std::uint32_t maxval, const char* what)
  {
    const bool wide = maxval > 255;
    if (v.is_uint8_type ())
      return integer_planes (v.uint8_array_value (), count, plane, 255, maxval);
    if (v.is_uint16_type ())
      return integer_planes (v.uint16_array_value (), count, plane, 65535,
                             maxval);
    if (v.islogical ())
      // NOLINTNEXTLINE(clang-analyzer-cplusplus.NewDeleteLeaks)
      return planes_source (v.bool_array_value (), count, plane, wide,
                            [maxval] (bool x) { return x ? maxval : 0; });
    if (v.is_single_type () && v.isreal ())
      // NOLINTNEXTLINE(clang-analyzer-cplusplus.NewDeleteLeaks)
      return planes_source (v.float_array_value (), count, plane, wide,
                            [maxval] (float x) { return scaled (x, maxval); });
    if (v.is_double_type () && v.isreal ())
      // NOLINTNEXTLINE(clang-analyzer-cplusplus.NewDeleteLeaks)
      return planes_source (v.array_value (), count, plane, wide,
                            [maxval] (double x) { return scaled (x, maxval); });
    if (v.iscomplex ())
      error ("imwrite: %s must be real, not complex", what);
    error ("imwrite: %s must be logical, uint8, uint16, single or double, "
           "not %s",
           what, v.class_name ().c_str ());
  }

  // Whether every index of ARRAY (counted from FIRST) is a whole number
  // within COLORS: integers by their largest, others by a test without a
  // branch, all of them before the answer is looked at.
  template <typename Array>
  bool
  indices_fit (const Array& array, double first, octave_idx_type colors)
  {
    using element = typename Array::element_type;
    const element* data = array.data ();
    const octave_idx_type n = array.numel ();
    if constexpr (std::is_floating_point<element>::value)
      {
        return rastkit::numbers_fit (data, std::size_t (n), first,
                                     double (colors));
      }
    else if constexpr (std::is_same<element, bool>::value)
      return colors >= 2 || std::find (data, data + n, true) == data + n;
    else
      {
        typename element::val_type highest = 0;
        for (octave_idx_type k = 0; k < n; k++)
          highest = std::max (highest, data[k].value ());
        return highest < colors;
      }
  }

  // Checks that every index of ARRAY (counted from FIRST) is a whole number
  // within COLORS; an error names the first that is not.
  template <typename Array>
  void
  check_indices (const Array& array, double first, octave_idx_type colors)
  {
    if (indices_fit (array, first, colors))
      return;
    const auto* data = array.data ();
    for (octave_idx_type k = 0; k < array.numel (); k++)
      {
        const double i = double (data[k]) - first;
        if (! (i >= 0 && i < double (colors) && i == std::floor (i)))
          error ("imwrite: the image holds an index (%g) outside the "
                 "colormap of %ld colours",
                 double (data[k]), long (colors));
      }
  }

  // The source of an indexed image, whose colour k (counted from 0) has
  // the COUNT samples from TABLE[COUNT x k] on.
  sample_source
  indexed_source (const octave_value& image,
                  const std::vector<std::uint32_t>& table, int count, bool wide)
  {
    if (image.is_uint8_type ())
      return lookup_source (image.uint8_array_value (), table, count, wide,
                            [] (octave_uint8 x) { return x.value (); });
    if (image.is_uint16_type ())
      return lookup_source (image.uint16_array_value (), table, count, wide,
                            [] (octave_uint16 x) { return x.value (); });
    if (image.islogical ())
      return lookup_source (image.bool_array_value (), table, count, wide,
                            [] (bool x) { return std::size_t (x); });
    if (image.is_single_type ())
      return lookup_source (image.float_array_value (), table, count, wide,
                            [] (float x) { return std::size_t (x) - 1; });
    return lookup_source (image.array_value (), table, count, wide,
                          [] (double x) { return std::size_t (x) - 1; });
  }

  // Checks the indices of an indexed image before anything is written.
  void
  check_indexed (const octave_value& image, octave_idx_type colors)
  {
    if (image.iscomplex ())
      error ("imwrite: an indexed image must be real");
    if (image.is_uint8_type ())
      check_indices (image.uint8_array_value (), 0, colors);
    else if (image.is_uint16_type ())
      check_indices (image.uint16_array_value (), 0, colors);
    else if (image.islogical ())
      check_indices (image.bool_array_value (), 0, colors);
    else if (image.is_single_type ())
      check_indices (image.float_array_value (), 1, colors);
    else if (image.is_double_type ())
      check_indices (image.array_value (), 1, colors);
    else
      error ("imwrite: an indexed image must be logical, uint8, uint16, "
             "single or double, not %s",
             image.class_name ().c_str ());
  }

  // The image, whatever its form, as rows of samples of LAYOUT and, for a
  // palette bitmap, the palette.
  struct prepared_image
  {
    rastkit::sample_layout layout;
    std::vector<std::uint8_t> palette;
    std::vector<sample_source> sources;
  };

  prepared_image
  prepare (const write_request& r)
  {
    const octave_value& img = r.image;
    if (img.isempty () || img.issparse () || img.ndims () > 3
        || (img.ndims () == 3 && img.dims () (2) != 3 && img.dims () (2) != 1))
      error ("imwrite: the image must be M x N (grey, logical or indexed) or "
             "M x N x 3 (colour)");
    const dim_vector dims = img.dims ();
    const octave_idx_type rows = dims (0), columns = dims (1);
    const bool indexed = ! r.map.isempty ();
    const bool colour = img.ndims () == 3 && dims (2) == 3;
    if (indexed && colour)
      error ("imwrite: an indexed image has one plane, not three");
    const bool has_alpha = r.alpha.is_defined ();
    if (has_alpha
        && (r.alpha.ndims () != 2 || r.alpha.rows () != rows
            || r.alpha.columns () != columns))
      error ("imwrite: Alpha must be a matrix of the image's size");
    const bool bmp = r.format == "bmp";
    if (has_alpha && ! bmp && r.format != "pam")
      error ("imwrite: %s has no alpha; write a PAM (.pam) or a BMP",
             r.format.c_str ());

    prepared_image p;
    rastkit::sample_layout& layout = p.layout;
    layout.rows = rows;
    layout.columns = columns;
    layout.alpha = has_alpha;

    // The kind the image has, and what the format makes of it.
    rastkit::color_kind kind;
    const octave_idx_type colors = r.map.rows ();
    if (indexed)
      {
        check_indexed (img, colors);
        bool bilevel = true, grey = true;
        for (octave_idx_type i = 0; i < colors; i++)
          {
            const double red = r.map (i, 0);
            grey = grey && red == r.map (i, 1) && red == r.map (i, 2);
            bilevel = bilevel && grey && (red == 0 || red == 1);
          }
        kind = bmp && colors <= 256 && ! has_alpha
                   ? rastkit::color_kind::indexed
               : bilevel ? rastkit::color_kind::bilevel
               : grey    ? rastkit::color_kind::grey
                         : rastkit::color_kind::truecolor;
      }
    else
      kind = colour             ? rastkit::color_kind::truecolor
             : img.islogical () ? rastkit::color_kind::bilevel
                                : rastkit::color_kind::grey;

    if (r.format == "pbm" && kind != rastkit::color_kind::bilevel)
      error ("imwrite: a PBM holds black and white only: give a logical "
             "image");
    if (r.format == "pgm" && kind == rastkit::color_kind::truecolor)
      error ("imwrite: a PGM holds grey only: give an M x N image");
    if (r.format == "ppm" || (bmp && has_alpha))
      kind = rastkit::color_kind::truecolor;
    if (r.format == "pgm" && kind == rastkit::color_kind::bilevel)
      kind = rastkit::color_kind::grey;
    layout.kind = kind;

    // Bitmaps hold 8-bit samples.  An anymap's maxval is MaxValue, else
    // the one its colormap needs (as anymapwrite chooses it), else its
    // class's: 65535 for uint16, 255 for the others.
    std::uint32_t maxval = 255;
    if (kind == rastkit::color_kind::bilevel)
      maxval = 1;
    else if (! bmp && r.maxval)
      maxval = r.maxval;
    else if (! bmp && indexed)
      {
        std::vector<double> rgb (3 * colors);
        for (octave_idx_type i = 0; i < colors; i++)
          for (int c = 0; c < 3; c++)
            rgb[3 * i + c] = r.map (i, c);
        maxval
            = rastkit::anymap_maxval_for (rgb.data (), std::int32_t (colors));
      }
    else if (! bmp && img.is_uint16_type ())
      maxval = 65535;
    layout.maxval = maxval;
    layout.sample_bytes = maxval > 255 ? 2 : 1;

    const int color_channels = kind == rastkit::color_kind::truecolor ? 3 : 1;
    if (indexed)
      {
        // Each colour's samples, worked out once: the index itself for a
        // palette bitmap.
        std::vector<std::uint32_t> table;
        for (octave_idx_type i = 0; i < colors; i++)
          for (int c = 0; c < color_channels; c++)
            {
              const double v = r.map (i, c);
              table.push_back (kind == rastkit::color_kind::indexed
                                   ? std::uint32_t (i)
                               : kind == rastkit::color_kind::bilevel
                                   ? std::uint32_t (v == 1)
                                   : rastkit::level_of (v, maxval));
            }
        if (kind == rastkit::color_kind::indexed)
          for (octave_idx_type i = 0; i < colors; i++)
            for (int c = 0; c < 3; c++)
              p.palette.push_back (rastkit::level_8 (r.map (i, c)));
        p.sources.push_back (indexed_source (img, table, color_channels,
                                             layout.sample_bytes == 2));
      }
    else
      p.sources.push_back (scaled_planes (img, color_channels,
                                          colour ? rows * columns : 0,
                                          layout.maxval, "the image"));
    if (has_alpha)
      p.sources.push_back (
          scaled_planes (r.alpha, 1, 0, layout.maxval, "Alpha"));
    return p;
  }
}

namespace
{
  // The rows of a single or double image (M x N, or M x N x 3) as floats,
  // a pixel's samples together, gathered from its planes a band at a time:
  // the writer asks for them bottom row first.
  template <typename T> class float_rows : public rastkit::row_source
  {
  public:
    float_rows (const T* data, std::size_t rows, std::size_t columns,
                int channels)
        : m_data (data), m_rows (rows), m_columns (columns),
          m_channels (channels),
          m_band (band_rows * columns * std::size_t (channels))
    {
    }

    void
    fill_row (std::uint64_t row, unsigned char* samples) override
    {
      const std::size_t first = row / band_rows * band_rows;
      if (first != m_first)
        gather (first);
      const std::size_t row_floats = m_columns * m_channels;
      std::memcpy (samples, m_band.data () + (row - first) * row_floats,
                   row_floats * sizeof (float));
    }

  private:
    static constexpr std::size_t band_rows = transpose::tile_rows;

    void
    gather (std::size_t first)
    {
      m_first = first;
      const std::size_t n = std::min (band_rows, m_rows - first);
      const std::size_t pitch = m_columns * m_channels;
      auto to_float = [] (T v) { return float (v); };
      if (m_channels == 3)
        transpose::gather_planes<3> (m_data, m_rows, m_columns,
                                     m_rows * m_columns, first, n,
                                     m_band.data (), pitch, 3, to_float);
      else
        transpose::gather_planes<1> (m_data, m_rows, m_columns, 0, first, n,
                                     m_band.data (), pitch, 1, to_float);
    }

    const T* m_data;
    std::size_t m_rows;
    std::size_t m_columns;
    int m_channels;
    std::vector<float> m_band;
    std::size_t m_first = SIZE_MAX;
  };

  // A float map of REQUEST's image: little-endian, scale 1, the samples
  // as single (a double's precision beyond it is lost, as the format has
  // no more).
  void
  write_float_map (const write_request& r)
  {
    const octave_value& img = r.image;
    if (! r.map.isempty () || r.alpha.is_defined ())
      error ("imwrite: a PFM holds the samples of a grey or colour image, "
             "with no colormap and no alpha");
    if (! (img.is_single_type () || img.is_double_type ()) || img.iscomplex ()
        || img.issparse () || img.isempty () || img.ndims () > 3
        || (img.ndims () == 3 && img.dims () (2) != 3))
      error ("imwrite: a PFM is written from a single or double image, "
             "M x N (grey) or M x N x 3 (colour)");
    rastkit::pfm_info info;
    info.height = std::uint64_t (img.rows ());
    info.width = std::uint64_t (img.columns ());
    info.channels = img.ndims () == 3 ? 3 : 1;
    info.little_endian = true;

    auto write_with = [&] (auto& rows) {
      auto write = [&] (std::FILE* fp) {
        return rastkit_run ([&] (rastkit::cancel_check cancel) {
          return rastkit::write_pfm (fp, info, rows, cancel);
        });
      };
      if (int reason = write (nullptr))
        error_with_id (rastkit_error_id (reason), "imwrite: %s: %s",
                       r.file.c_str (), rastkit_error_text (reason));
      if (int reason = write_anew (r.file, write))
        error_with_id (rastkit_error_id (reason), "imwrite: %s: %s",
                       r.file.c_str (), rastkit_error_text (reason));
    };
    if (img.is_single_type ())
      {
        const FloatNDArray a = img.float_array_value ();
        float_rows<float> rows (a.data (), info.height, info.width,
                                info.channels);
        write_with (rows);
      }
    else
      {
        const NDArray a = img.array_value ();
        float_rows<double> rows (a.data (), info.height, info.width,
                                 info.channels);
        write_with (rows);
      }
  }
}

DEFUN_DLD (__rasterfns_imwrite__, args, ,
           "-*- texinfo -*-\n"
           "@deftypefn {} {} __rasterfns_imwrite__ (@var{img}, @dots{})\n"
           "Write a BMP, PBM, PGM, PPM, PNM, PAM or PFM file for "
           "@code{imwrite}, which calls this function once "
           "@code{rasterfns_imformats} has "
           "registered it; the arguments are those of @code{imwrite}.\n"
           "@seealso{imwrite, rasterfns_imformats}\n"
           "@end deftypefn")
{
  return call_at_boundary (name, [&] () {
    const write_request request = parse_request (args);
    if (request.format == "pfm")
      {
        write_float_map (request);
        return octave_value_list ();
      }
    prepared_image p = prepare (request);
    plane_rows rows (p.layout, std::move (p.sources));
    const bool bmp = request.format == "bmp";
    auto write = [&] (std::FILE* fp) {
      return rastkit_run ([&] (rastkit::cancel_check cancel) {
        return bmp ? rastkit::write_dib_samples (
                   fp, rastkit::dib_variant::windows, p.layout, p.palette,
                   request.rle, rows, cancel)
                   : rastkit::write_anymap_samples (fp, p.layout, request.plain,
                                                    request.format == "pam",
                                                    rows, cancel);
      });
    };

    // Everything is checked before the file is opened.
    if (int reason = write (nullptr))
      {
        if (reason == RASTKIT_UNSUPPORTED)
          error_with_id ("rastkit:unsupported",
                         "imwrite: %s: BMP has run-length encoding for "
                         "palette images only, not true colour",
                         request.file.c_str ());
        error_with_id (rastkit_error_id (reason), "imwrite: %s: %s",
                       request.file.c_str (), rastkit_error_text (reason));
      }
    int reason = request.append && file_exists (request.file)
                     ? append_to (request.file, write)
                     : write_anew (request.file, write);
    if (reason != 0)
      error_with_id (rastkit_error_id (reason), "imwrite: %s: %s",
                     request.file.c_str (), rastkit_error_text (reason));
    return octave_value_list ();
  });
}

/*
## What imread gives back, as RGBA doubles (alpha full when there is none).
%!function rgba = as_rgba (X, map, alpha, full)
%!  if (! isempty (map))
%!    X = reshape (round (map(double (X) + 1,:) * full), [size(X) 3]);
%!  elseif (islogical (X))
%!    X = full * X;
%!  endif
%!  X = repmat (double (X), [1 1 3 / size(X, 3)]);
%!  if (isempty (alpha))
%!    alpha = full * ones (rows (X), columns (X));
%!  elseif (islogical (alpha))
%!    alpha = full * alpha;
%!  endif
%!  rgba = cat (3, X, double (alpha));
%!endfunction

## How another program decodes FILE: RGBA doubles at DEPTH bits, or [] when
## the program does not read this variant.  netpbm gives RGB only.
%!function rgba = decoded_by (program, file, depth)
%!  out = tempname ();
%!  unwind_protect
%!    [~, ~, ext] = fileparts (file);
%!    switch (program)
%!      case "ImageMagick"
%!        cmd = sprintf ("/usr/bin/convert '%s' -depth %d 'rgba:%s'", file, depth, out);
%!      case "Pillow"
%!        if (depth != 8 || strcmp (ext, ".pam"))
%!          rgba = [];
%!          return;
%!        endif
%!        cmd = sprintf ("/usr/bin/python3 -c 'import sys; from PIL import Image; open(sys.argv[2], \"wb\").write(Image.open(sys.argv[1]).convert(\"RGBA\").tobytes())' '%s' '%s'", file, out);
%!      case "netpbm"
%!        if (strcmp (ext, ".bmp"))
%!          cmd = sprintf ("bmptopnm '%s' 2>/dev/null | pnmtoplainpnm > '%s'", file, out);
%!        else
%!          tuple = strrep (imfinfo (file).TupleType, "_ALPHA", "");
%!          channels = {"0", "0 1 2"}{1 + strcmp (tuple, "RGB")};
%!          cmd = sprintf ("pamchannel -infile '%s' -tupletype %s %s | pamtopnm | pnmtoplainpnm > '%s'",
%!                         file, tuple, channels, out);
%!        endif
%!    endswitch
%!    [status, output] = system (cmd);
%!    if (status != 0)
%!      error ("%s could not read %s: %s", program, file, output);
%!    endif
%!    info = imfinfo (file);
%!    [h, w] = deal (info(1).Height, info(1).Width);
%!    if (strcmp (program, "netpbm"))
%!      text = fileread (out);
%!      magic = text(1:2);
%!      numbers = sscanf (text(3:end), "%d");
%!      if (strcmp (magic, "P1"))
%!        [~, ~, ~, next] = sscanf (text(3:end), "%d %d", 2);
%!        bits = text(2 + next:end);
%!        bits = bits(bits == "0" | bits == "1") - "0";
%!        values = (1 - bits(:)) * (2 ^ depth - 1);   # 1 is black
%!      else
%!        values = numbers(4:end) * (2 ^ depth - 1) / numbers(3);
%!      endif
%!      per_pixel = numel (values) / (h * w);
%!      rgba = permute (reshape (values, [per_pixel w h]), [3 2 1]);
%!      rgba = repmat (rgba, [1 1 3 / per_pixel]);
%!    else
%!      fid = fopen (out, "rb");
%!      if (depth == 8)
%!        values = fread (fid, Inf, "uint8");
%!      else
%!        values = fread (fid, Inf, "uint16", 0, "ieee-le");
%!      endif
%!      fclose (fid);
%!      rgba = permute (reshape (values, [4 w h]), [3 2 1]);
%!    endif
%!  unwind_protect_cleanup
%!    if (exist (out, "file"))
%!      unlink (out);
%!    endif
%!  end_unwind_protect
%!endfunction

## Every class, depth and option writes a file that reads back as written
## through imread, and as our reader reads it through ImageMagick, Pillow
## and netpbm (each where it reads the variant; netpbm without alpha).
%!testif ; ! isempty (file_in_path (getenv ("PATH"), "pnmtoplainpnm")) && exist ("/usr/bin/convert", "file") && exist ("/usr/bin/python3", "file")
%! rand ("seed", 7);
%! rgb8 = uint8 (randi ([0 255], 9, 13, 3));
%! grey16 = uint16 (randi ([0 65535], 9, 13));
%! grey8 = uint8 (randi ([0 255], 9, 13));
%! a8 = uint8 (randi ([0 255], 9, 13));
%! bw = rand (9, 13) > 0.5;
%! X16 = uint8 (randi ([0 15], 9, 13));
%! X16(1:3,:) = 7;      # runs, for the RLE codes
%! X200 = uint8 (randi ([0 199], 9, 13));
%! X200(:, 4:12) = 5;
%! map16 = round (rand (16, 3) * 255) / 255;
%! map200 = round (rand (200, 3) * 255) / 255;
%! cases = {
%!   ## image, colormap, options, extension, bits, expected RGBA
%!   rgb8,   [],     {},                      "bmp", 8,  as_rgba(rgb8, [], [], 255);
%!   rgb8,   [],     {"Alpha", a8},           "bmp", 8,  as_rgba(rgb8, [], a8, 255);
%!   grey8,  [],     {"Alpha", a8},           "bmp", 8,  as_rgba(grey8, [], a8, 255);
%!   bw,     [],     {},                      "bmp", 8,  as_rgba(bw, [], [], 255);
%!   X16,    map16,  {},                      "bmp", 8,  as_rgba(X16, map16, [], 255);
%!   X16,    map16,  {"Compression", "rle"},  "bmp", 8,  as_rgba(X16, map16, [], 255);
%!   X200,   map200, {},                      "bmp", 8,  as_rgba(X200, map200, [], 255);
%!   X200,   map200, {"Compression", "rle"},  "bmp", 8,  as_rgba(X200, map200, [], 255);
%!   rgb8,   [],     {},                      "ppm", 8,  as_rgba(rgb8, [], [], 255);
%!   rgb8,   [],     {"Encoding", "ASCII"},   "ppm", 8,  as_rgba(rgb8, [], [], 255);
%!   grey8,  [],     {},                      "ppm", 8,  as_rgba(grey8, [], [], 255);
%!   grey16, [],     {},                      "pgm", 16, as_rgba(grey16, [], [], 65535);
%!   grey16, [],     {"Encoding", "ASCII"},   "pgm", 16, as_rgba(grey16, [], [], 65535);
%!   bw,     [],     {},                      "pbm", 8,  as_rgba(bw, [], [], 255);
%!   bw,     [],     {"Encoding", "ASCII"},   "pbm", 8,  as_rgba(bw, [], [], 255);
%!   rgb8,   [],     {"Alpha", a8},           "pam", 8,  as_rgba(rgb8, [], a8, 255);
%!   grey16, [],     {"Alpha", grey16},       "pam", 16, as_rgba(grey16, [], grey16, 65535)};
%! f = "";
%! unwind_protect
%!   for k = 1:rows (cases)
%!     [image, map, options, ext, depth, expected] = cases{k,:};
%!     f = [tempname() "." ext];
%!     if (isempty (map))
%!       imwrite (image, f, options{:});
%!     else
%!       imwrite (image, map, f, options{:});
%!     endif
%!     [X, rmap, alpha] = imread (f);
%!     assert (as_rgba (X, rmap, alpha, 2 ^ depth - 1), expected, 0);
%!     for program = {"ImageMagick", "Pillow", "netpbm"}
%!       theirs = decoded_by (program{1}, f, depth);
%!       if (! isempty (theirs))
%!         if (! isequal (theirs, expected(:,:,1:size (theirs, 3))))
%!           error ("case %d: %s reads the file otherwise", k, program{1});
%!         endif
%!       endif
%!     endfor
%!     unlink (f);
%!     f = "";
%!   endfor
%! unwind_protect_cleanup
%!   if (! isempty (f))
%!     unlink (f);
%!   endif
%! end_unwind_protect

## The layout follows the image: palettes as few bits as the colormap
## needs, RLE by depth, true colour at 24 bits, alpha at 32 with a V5
## header; anymaps at the class's maxval unless MaxValue says otherwise,
## and an indexed anymap exactly as anymapwrite writes it.
%!test
%! f = [tempname() ".bmp"];
%! g = [tempname() ".pnm"];
%! unwind_protect
%!   flat = zeros (64, 64, "uint8");
%!   cases = {
%!     ## image, colormap, options, BitsPerPixel, Compression, HeaderType
%!     flat,                   gray(2),   {},                     1,  "none", "BITMAPINFOHEADER";
%!     flat,                   gray(16),  {},                     4,  "none", "BITMAPINFOHEADER";
%!     flat,                   gray(2),   {"Compression", "rle"}, 4,  "rle4", "BITMAPINFOHEADER";
%!     flat,                   gray(256), {"Compression", "RLE"}, 8,  "rle8", "BITMAPINFOHEADER";
%!     double(flat) + 1,      jet(300),  {},                     24, "none", "BITMAPINFOHEADER";
%!     true(3),               [],         {},                     1,  "none", "BITMAPINFOHEADER";
%!     uint16(flat),          [],         {},                     8,  "none", "BITMAPINFOHEADER";
%!     repmat(flat, 1, 1, 3), [],         {"Alpha", flat},        32, "bitfields", "BITMAPV5HEADER"};
%!   for k = 1:rows (cases)
%!     [image, map, options, bpp, compression, header] = cases{k,:};
%!     if (isempty (map))
%!       imwrite (image, f, options{:});
%!     else
%!       imwrite (image, map, f, options{:});
%!     endif
%!     info = imfinfo (f);
%!     assert ({k, info.BitsPerPixel, info.Compression, info.HeaderType},
%!             {k, bpp, compression, header});
%!   endfor
%!   ## RLE of a flat image is far smaller than the raw one.
%!   imwrite (flat, gray (256), f);
%!   raw = imfinfo (f).BitmapSize;
%!   imwrite (flat, gray (256), f, "Compression", "rle");
%!   assert (imfinfo (f).BitmapSize < raw / 10);
%!
%!   ## Anymap maxvals: MaxValue scales each class's full range.
%!   v = [0 0.5 1];
%!   cases = {
%!     ## image, options, MaxValue in the file, samples read back
%!     v,                  {},                    255,   uint8([0 128 255]);
%!     single(v),         {"MaxValue", 1000},    1000,  uint16([0 500 1000]);
%!     uint8([0 51 255]),  {"MaxValue", 1000},    1000,  uint16([0 200 1000]);
%!     uint16(v * 65535), {},                    65535, uint16([0 32768 65535]);
%!     uint16(v * 65535), {"MaxValue", 15},      15,    uint8([0 8 15]);
%!     [-1 NaN 2],         {},                    255,   uint8([0 0 255])};
%!   for k = 1:rows (cases)
%!     [image, options, maxval, samples] = cases{k,:};
%!     imwrite (image, g, options{:});
%!     assert ({k, imfinfo(g).MaxValue, imread(g, "StoredValues", true)},
%!             {k, maxval, samples});
%!   endfor
%!   X = [1 2 3; 3 2 1];
%!   for map = {gray(3), [1 0 0; 0 1 0; 0 0 1], [0 0 0; 1 1 1; 1 1 1], [0; 1000; 65535] / 65535 * [1 1 1]}
%!     imwrite (X, map{1}, g);
%!     anymapwrite (f, map{1}, X);
%!     assert (fileread (g), fileread (f));
%!   endfor
%! unwind_protect_cleanup
%!   for name = {f, g}
%!     if (exist (name{1}, "file"))
%!       unlink (name{1});
%!     endif
%!   endfor
%! end_unwind_protect

## "WriteMode", "append" adds an image to a stream of anymaps (making the
## file when there is none): each image reads back as written, those
## before it unchanged, whatever the kinds in the stream.
%!test
%! f = [tempname() ".pnm"];
%! unwind_protect
%!   rand ("seed", 6);
%!   images = {uint8(randi ([0 255], 3, 4)), uint16(randi ([0 65535], 2, 5, 3)), ...
%!             rand(4, 3) > 0.5, uint8(randi ([0 255], 5, 2, 3))};
%!   formats = {"pgm", "ppm", "pbm", "pam"};
%!   for k = 1:numel (images)
%!     imwrite (images{k}, f, formats{k}, "WriteMode", "append");
%!     assert (numel (imfinfo (f)), k);
%!     for j = 1:k
%!       assert (imread (f, j), images{j});
%!     endfor
%!   endfor
%!   imwrite (images{1}, f, "pgm", "WriteMode", "append", "Encoding", "ASCII");
%!   assert (imread (f, 5), images{1});
%!   imwrite (images{1}, f, "pgm", "WriteMode", "overwrite");
%!   assert (numel (imfinfo (f)), 1);
%! unwind_protect_cleanup
%!   if (exist (f, "file"))
%!     unlink (f);
%!   endif
%! end_unwind_protect

## A refused call leaves an existing file as it was.
%!test
%! f = [tempname() ".bmp"];
%! g = [tempname() ".ppm"];
%! h = [tempname() ".pfm"];
%! unwind_protect
%!   rgb = uint8 (randi ([0 255], 4, 5, 3));
%!   S = single (rgb) / 255;
%!   imwrite (rgb, f);
%!   imwrite (rgb, g);
%!   imwrite (S, h);
%!   before = {fileread(f), fileread(g), fileread(h)};
%!   cases = {
%!     @() imwrite(rgb, f, "Compression", "rle"),      "run-length encoding for palette images only";
%!     @() imwrite(rgb, g, "Alpha", rgb(:,:,1)),        "ppm has no alpha";
%!     @() imwrite(rgb, f, "Encoding", "ASCII"),        "Encoding applies to PBM, PGM, PPM and PNM";
%!     @() imwrite(rgb, g, "Compression", "rle"),      "ppm has no run-length encoding";
%!     @() imwrite(rgb, g, "MaxValue", 0),              "MaxValue must be a whole number from 1 to 65535";
%!     @() imwrite(rgb, f, "Alpha", uint8(1)),         "Alpha must be a matrix of the image's size";
%!     @() imwrite(int8(rgb), f),                      "must be logical, uint8, uint16, single or double, not int8";
%!     @() imwrite(complex(double(rgb)), f),           "the image must be real, not complex";
%!     @() imwrite([1 5], gray(4), f),                 "an index \\(5\\) outside the colormap of 4 colours";
%!     @() imwrite(rgb, strrep(g, ".ppm", ".pgm")),    "a PGM holds grey only";
%!     @() imwrite(rgb, f, "Quality", 5),               "invalid PARAMETER 'Quality'";
%!     @() imwrite(rgb, f, "WriteMode", "append"),      "WriteMode \"append\" applies to PBM, PGM, PPM, PNM and PAM; a bitmap holds one image";
%!     @() imwrite(rgb, g, "WriteMode", "insert"),      "WriteMode must be \"overwrite\" or \"append\"";
%!     @() imwrite(rgb, f, "ppm", "WriteMode", "append"), "not a PBM, PGM, PPM or PAM file, which WriteMode \"append\" adds an image to";
%!     @() imwrite(rgb, h),                            "written from a single or double image";
%!     @() imwrite(rand(2, 2, 2), h),                  "written from a single or double image";
%!     @() imwrite([1 2], gray(2), h),                 "with no colormap and no alpha";
%!     @() imwrite(S, h, "Alpha", S(:,:,1)),           "with no colormap and no alpha";
%!     @() imwrite(S, h, "MaxValue", 255),             "MaxValue applies to PGM, PPM, PNM and PAM";
%!     @() imwrite(S, h, "Encoding", "ASCII"),         "Encoding applies to PBM, PGM, PPM and PNM";
%!     @() imwrite(S, h, "WriteMode", "append"),       "a float map holds one image"};
%!   for k = 1:rows (cases)
%!     [call, message] = cases{k,:};
%!     try
%!       call ();
%!       error ("case %d: no error", k);
%!     catch err
%!       if (isempty (regexp (err.message, message, "once")))
%!         error ("case %d: %s", k, err.message);
%!       endif
%!     end_try_catch
%!     assert ({fileread(f), fileread(g), fileread(h)}, before);
%!   endfor
%! unwind_protect_cleanup
%!   for name = {f, g, h}
%!     if (exist (name{1}, "file"))
%!       unlink (name{1});
%!     endif
%!   endfor
%! end_unwind_protect

## A float map of a single or double image: its samples as single, read
## back as written (infinities and NaN included) and by netpbm's pfmtopam
## as round (v x 255).  (What it cannot hold: the refusals below.)
%!test
%! f = [tempname() ".pfm"];
%! unwind_protect
%!   for depth = [1 3]
%!     A = rand (6, 5, depth);
%!     imwrite (A, f);
%!     assert (imread (f), single (A));
%!     info = imfinfo (f);
%!     assert ({info.Format, info.ByteOrder, info.ScaleFactor, info.Width, info.Height},
%!             {"PFM", "little-endian", 1, 5, 6});
%!     [status, out] = system (sprintf ("pfmtopam '%s' | pamtopnm -plain", f));
%!     assert (status, 0);
%!     [~, numbers] = strtok (out);
%!     expected = round (double (permute (single (A), [3 2 1])) * 255);
%!     assert (sscanf (numbers, "%d"), [5; 6; 255; expected(:)]);
%!   endfor
%!   S = single ([-1 Inf; NaN 1e-40]);
%!   imwrite (S, f);
%!   assert (isequaln (imread (f), S));
%! unwind_protect_cleanup
%!   if (exist (f, "file"))
%!     unlink (f);
%!   endif
%! end_unwind_protect

## An image beyond the formats' limits is too large, whatever the format.
%!test
%! for ext = {".pgm", ".bmp"}
%!   f = [tempname() ext{1}];
%!   try
%!     imwrite (zeros (1, 2^24 + 1, "uint8"), f);
%!     error ("%s: no error", ext{1});
%!   catch err
%!     assert (err.identifier, "rastkit:too-large");
%!     assert (err.message, ["imwrite: " f ": image too large"]);
%!   end_try_catch
%!   assert (exist (f, "file"), 0);
%! endfor
*/

/*
%!demo
%! ## imwrite calls this function for BMP, PBM, PGM, PPM, PNM, PAM and PFM files
%! ## once the package is loaded.  Each file below is read back by imread.
%! was = rasterfns_imformats ();
%! rasterfns_imformats ("register");
%! X = uint8 ([0 1 2 3; 3 2 1 0]);           # indices from 0
%! map = [0 0 0; 1 0 0; 0 1 0; 0 0 1];
%! rgb = uint8 (cat (3, [255 0; 0 255], [0 255; 0 255], [0 0; 255 255]));
%! alpha = uint8 ([255 128; 64 0]);
%! grey = [0 0.3; 0.7 1];
%! ## File, image, options, and what imread must give back.
%! cases = {"indexed.bmp",     {X, map}, {},                   {X, map, []};
%!          "indexed-rle.bmp", {X, map}, {"Compression", "rle"}, {X, map, []};
%!          "alpha.bmp",       {rgb},  {"Alpha", alpha},       {rgb, [], alpha};
%!          "alpha.pam",       {rgb},  {"Alpha", alpha},       {rgb, [], alpha};
%!          "grey.pgm",        {grey}, ...
%!                             {"Encoding", "ASCII", "MaxValue", 1000}, ...
%!                             {uint16(1000 * grey), [], []};
%!          "float.pfm",       {grey}, {},                   {single(grey), [], []}};
%! folder = tempname ();
%! mkdir (folder);
%! unwind_protect
%!   for k = 1:rows (cases)
%!     f = fullfile (folder, cases{k,1});
%!     imwrite (cases{k,2}{:}, f, cases{k,3}{:});
%!     info = imfinfo (f);
%!     back = cell (1, 3);
%!     [back{:}] = imread (f);
%!     printf ("%-16s %4d bytes, %-10s %2d bits, read back as written: %s\n",
%!             cases{k,1}, info.FileSize, info.ColorType, info.BitDepth,
%!             mat2str (isequal (back, cases{k,4})));
%!   endfor
%! unwind_protect_cleanup
%!   confirm_recursive_rmdir (false, "local");
%!   rmdir (folder, "s");
%!   if (! was)
%!     rasterfns_imformats ("unregister");
%!   endif
%! end_unwind_protect
*/
