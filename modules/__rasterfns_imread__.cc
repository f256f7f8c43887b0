// __rasterfns_imread__: imread's reader of BMP, PBM, PGM, PPM, PAM and PFM
// files.
//
// Copyright (C) 2026 The octave-rasterfns authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include <octave/oct.h>

#include "codec/levels.h"
#include "codec/sample_arrays.h"
#include "octave_glue/arguments.h"
#include "octave_glue/module_boundary.h"
#include "octave_glue/uninitialized_matrix.h"
#include "rastkit/image_file.h"

namespace
{
  constexpr const char* name = "imread";

  // FIRST:STEP:LAST of PixelRegion, kept as numbers until the image's
  // size shows whether it fits: a range far beyond it is refused as such,
  // not made into indices first.
  struct region_range
  {
    double first = 1;
    double step = 1;
    double last = 0; // 0: the whole side

    bool
    whole () const
    {
      return last == 0;
    }

    octave_value
    indices () const
    {
      RowVector out (octave_idx_type ((last - first) / step) + 1);
      for (octave_idx_type k = 0; k < out.numel (); k++)
        out (k) = first + double (k) * step;
      return octave_value (out);
    }
  };

  // Which images to read (counted from 1), and which part of them.
  struct read_request
  {
    std::vector<octave_idx_type> images{ 1 };
    bool all_images = false;
    region_range region_rows;
    region_range region_columns;
    // An anymap's samples as stored, 0..maxval, not on the class's scale.
    bool stored_values = false;
  };

  std::vector<octave_idx_type>
  image_numbers (const octave_value& v, const char* what)
  {
    // Any real numeric vector: a range (1:3) as well as a matrix.
    if (! v.isnumeric () || ! v.isreal () || v.isempty () || v.ndims () != 2
        || (v.rows () != 1 && v.columns () != 1))
      error ("imread: %s must be a vector of image numbers", what);
    const NDArray numbers = v.array_value ();
    std::vector<octave_idx_type> out;
    for (octave_idx_type k = 0; k < numbers.numel (); k++)
      {
        const double n = numbers (k);
        if (! (n >= 1) || n != std::floor (n) || n > 1e15)
          error ("imread: %s must hold whole numbers from 1 on", what);
        out.push_back (octave_idx_type (n));
      }
    return out;
  }

  // [FIRST, LAST] or [FIRST, STEP, LAST] of PixelRegion.
  region_range
  region_range_of (const octave_value& v)
  {
    if (! v.isnumeric () || ! v.isreal ()
        || (v.numel () != 2 && v.numel () != 3))
      error ("imread: PixelRegion ranges must be [START STOP] or "
             "[START INCREMENT STOP]");
    const NDArray r = v.array_value ();
    const double first = std::floor (r (0));
    const double step = r.numel () == 3 ? std::floor (r (1)) : 1;
    const double last = std::floor (r (r.numel () - 1));
    if (! (first >= 1) || ! (step >= 1) || ! (last >= first))
      error ("imread: PixelRegion ranges must count up from 1");
    return region_range{ first, step, last };
  }

  read_request
  parse_request (const octave_value_list& args)
  {
    read_request request;
    int k = 1;
    if (args.length () > 1 && ! args (1).is_string ())
      request.images = image_numbers (args (k++), "IDX");
    if ((args.length () - k) % 2 != 0)
      error ("imread: PARAM/VALUE arguments must occur in pairs");
    for_each_option (name, args, k, [&] (const option& o) {
      if (o.name == "index" || o.name == "frames")
        {
          request.all_images = o.value.is_string ()
                               && lowercase (o.value.string_value ()) == "all";
          if (! request.all_images)
            request.images = image_numbers (o.value, o.given.c_str ());
        }
      else if (o.name == "pixelregion")
        {
          if (! o.value.iscell () || o.value.numel () != 2)
            error ("imread: PixelRegion must be a 2-element cell array");
          const Cell ranges = o.value.cell_value ();
          request.region_rows = region_range_of (ranges (0));
          request.region_columns = region_range_of (ranges (1));
        }
      else if (o.name == "storedvalues")
        {
          if (! (o.value.islogical () || o.value.isnumeric ())
              || ! o.value.isreal () || o.value.numel () != 1)
            error ("imread: %s must be true or false", o.given.c_str ());
          request.stored_values = o.value.is_true ();
        }
      else if (o.name != "info")
        return false;
      return true;
    });
    return request;
  }

  // The arrays an image is read into, with room for PAGES images of the
  // layout (along the fourth dimension, as Octave keeps frames).
  template <typename Array> struct image_arrays
  {
    Array image;
    Array alpha;

    // Every element is written by the decoder, so none is set here.
    image_arrays (const rastkit::sample_layout& layout, octave_idx_type pages)
        : image (uninitialized_array<Array> (dim_vector (
            octave_idx_type (layout.rows), octave_idx_type (layout.columns),
            layout.channels () - layout.alpha, pages))),
          alpha (uninitialized_array<Array> (
              layout.alpha
                  ? dim_vector (octave_idx_type (layout.rows),
                                octave_idx_type (layout.columns), 1, pages)
                  : dim_vector (0, 0)))
    {
    }

    // No alpha is [], as Octave's imread gives it.
    octave_value
    alpha_value () const
    {
      return alpha.isempty () ? octave_value (Matrix ()) : octave_value (alpha);
    }
  };

  // With LEVELS (an entry for each value up to the layout's maxval),
  // every sample goes in as its entry there.
  template <typename Array>
  void
  decode_into (const std::string& file, image_arrays<Array>& arrays,
               octave_idx_type page, const rastkit::sample_layout& layout,
               const std::function<rastkit::raster_error (
                   rastkit::row_sink&, rastkit::cancel_check)>& decode,
               const typename Array::element_type* levels = nullptr)
  {
    using sample = typename Array::element_type;
    const std::size_t page_samples = layout.rows * layout.columns;
    sample* image = arrays.image.fortran_vec ()
                    + page * page_samples * (layout.channels () - layout.alpha);
    sample* alpha = layout.alpha
                        ? arrays.alpha.fortran_vec () + page * page_samples
                        : nullptr;
    column_major_sink<sample> sink (layout, image, alpha, levels);
    if (int reason = rastkit_run ([&] (rastkit::cancel_check cancel) {
          return decode (sink, cancel);
        }))
      image_file_error (name, file, reason);
    sink.finish ();
  }

  // Rows of palette indices on their way to SINK, whose highest index it
  // notes while the row is at hand.
  class highest_index_sink : public rastkit::row_sink
  {
  public:
    highest_index_sink (rastkit::row_sink& sink, std::size_t columns)
        : m_sink (sink), m_columns (columns)
    {
    }

    void
    take_row (std::uint64_t row, const unsigned char* indices) override
    {
      unsigned char highest = m_highest;
      for (std::size_t x = 0; x < m_columns; x++)
        highest = std::max (highest, indices[x]);
      m_highest = highest;
      m_sink.take_row (row, indices);
    }

    std::uint8_t
    highest () const
    {
      return m_highest;
    }

  private:
    rastkit::row_sink& m_sink;
    std::size_t m_columns;
    unsigned char m_highest = 0;
  };

  // WANTED (image numbers, checked to be at most the images there are)
  // without repeats, in the order of first mention, and where each of
  // WANTED and each image number stands in that list: a table by number,
  // so that a long list of images costs no search for each.
  struct page_order
  {
    std::vector<octave_idx_type> distinct;
    std::vector<octave_idx_type> slot_of;

    explicit page_order (const std::vector<octave_idx_type>& wanted)
    {
      const octave_idx_type largest
          = wanted.empty ()
                ? 0
                : *std::max_element (wanted.begin (), wanted.end ());
      m_slot_of_number.assign (std::size_t (largest) + 1, -1);
      for (octave_idx_type n : wanted)
        {
          octave_idx_type& slot = m_slot_of_number[std::size_t (n)];
          if (slot < 0)
            {
              slot = octave_idx_type (distinct.size ());
              distinct.push_back (n);
            }
          slot_of.push_back (slot);
        }
    }

    // Where image NUMBER stands among the distinct ones, or -1.
    octave_idx_type
    slot_of_number (std::size_t number) const
    {
      return number < m_slot_of_number.size () ? m_slot_of_number[number] : -1;
    }

    // V, which holds the distinct images along its fourth dimension, with
    // its images in the order asked for (repeats copied); V itself when
    // nothing repeats.
    octave_value
    arrange (const octave_value& v) const
    {
      if (v.isempty () || slot_of.size () == distinct.size ())
        return v;
      Array<octave_idx_type> slots (
          dim_vector (octave_idx_type (slot_of.size ()), 1));
      std::copy (slot_of.begin (), slot_of.end (), slots.fortran_vec ());
      octave_value_list idx (4, octave_value (octave_value::magic_colon_t));
      idx (3) = octave_value (idx_vector (slots));
      return octave_value (v).index_op (idx);
    }

  private:
    std::vector<octave_idx_type> m_slot_of_number;
  };

  octave_value_list
  read_dib_file (const std::string& file, std::FILE* fp,
                 const read_request& request)
  {
    for (octave_idx_type n : request.images)
      if (n != 1)
        error_with_id ("rastkit:no-such-image",
                       "imread: %s: a bitmap holds one image, not %ld",
                       file.c_str (), long (n));

    rastkit::dib_info info;
    if (int reason = rastkit_run ([&] (rastkit::cancel_check) {
          rastkit::raster_error e = rastkit::read_dib_header (fp, info);
          return e == rastkit::raster_error::none
                     ? rastkit::find_dib_pixels (fp, info)
                     : e;
        }))
      image_file_error (name, file, reason);

    const rastkit::sample_layout layout = rastkit::dib_sample_layout (info);
    const bool indexed = layout.kind == rastkit::color_kind::indexed;
    // 64-bit pixels give 16-bit samples, every other bitmap 8-bit ones.
    auto read_into = [&] (auto arrays) {
      std::uint8_t highest = 0;
      decode_into (file, arrays, 0, layout,
                   [&] (rastkit::row_sink& sink, rastkit::cancel_check cancel) {
                     if (! indexed)
                       return rastkit::read_dib_rows (fp, info, sink, cancel);
                     highest_index_sink noting (sink, layout.columns);
                     rastkit::raster_error e
                         = rastkit::read_dib_rows (fp, info, noting, cancel);
                     highest = noting.highest ();
                     return e;
                   });

      if (layout.alpha_unless_all_zero
          && std::all_of (arrays.alpha.data (),
                          arrays.alpha.data () + arrays.alpha.numel (),
                          [] (auto a) { return a.value () == 0; }))
        arrays.alpha = decltype (arrays.alpha) ();
      Matrix map;
      if (indexed)
        // Extended with black to cover every index the pixels use.
        map = palette_colormap (info, octave_idx_type (highest) + 1);
      const page_order order (request.images);
      return ovl (order.arrange (arrays.image), map,
                  order.arrange (arrays.alpha_value ()));
    };
    return layout.sample_bytes == 2
               ? read_into (image_arrays<uint16NDArray> (layout, 1))
               : read_into (image_arrays<uint8NDArray> (layout, 1));
  }

  // SAMPLE, or a byte in place of bool (a vector of bool has no data ()).
  template <typename Sample>
  using sample_or_byte
      = std::conditional_t<std::is_same<Sample, bool>::value, char, Sample>;

  // The images WANTED (counted from 1, in that order) of an anymap stream
  // whose last wanted image is number LAST, all of them of LAYOUT; unless
  // STORED, their samples on the full scale of the class, as Octave's
  // images of that class are.
  template <typename Array>
  octave_value_list
  read_anymap_pages (const std::string& file, std::FILE* fp,
                     const std::vector<octave_idx_type>& wanted,
                     std::size_t last, const rastkit::sample_layout& layout,
                     bool stored)
  {
    using sample = typename Array::element_type;
    // Bilevel images are logical, and have no scale.
    const sample* levels = nullptr;
    std::vector<sample_or_byte<sample>> rescaled;
    if constexpr (! std::is_same<sample, bool>::value)
      {
        const std::uint32_t full = layout.sample_bytes == 1 ? 255 : 65535;
        if (! stored && layout.maxval != full)
          {
            rescaled = rastkit::rescaled_levels<sample> (layout.maxval, full);
            levels = rescaled.data ();
          }
      }
    const page_order order (wanted);
    image_arrays<Array> arrays (layout, order.distinct.size ());
    std::rewind (fp);
    for (std::size_t number = 1; number <= last; number++)
      {
        rastkit::anymap_info info;
        if (int reason = rastkit_run ([&] (rastkit::cancel_check) {
              return rastkit::read_anymap_header (fp, info);
            }))
          image_file_error (name, file, reason);
        const octave_idx_type slot = order.slot_of_number (number);
        if (slot >= 0)
          decode_into (
              file, arrays, slot, layout,
              [&] (rastkit::row_sink& sink, rastkit::cancel_check cancel) {
                rastkit::raster_error e = rastkit::check_anymap_size (fp, info);
                return e == rastkit::raster_error::none
                           ? rastkit::read_anymap_rows (fp, info, sink, cancel)
                           : e;
              },
              levels);
        else if (int reason = rastkit_run ([&] (rastkit::cancel_check) {
                   return rastkit::skip_anymap_raster (fp, info);
                 }))
          image_file_error (name, file, reason);
        if (number < last)
          rastkit::another_anymap_follows (fp);
      }
    return ovl (order.arrange (arrays.image), Matrix (),
                order.arrange (arrays.alpha_value ()));
  }

  bool
  same_layout (const rastkit::sample_layout& a, const rastkit::sample_layout& b)
  {
    return a.rows == b.rows && a.columns == b.columns && a.kind == b.kind
           && a.alpha == b.alpha && a.sample_bytes == b.sample_bytes;
  }

  octave_value_list
  read_anymap_file (const std::string& file, std::FILE* fp,
                    const read_request& request)
  {
    const bool first_only = ! request.all_images && request.images.size () == 1
                            && request.images[0] == 1;
    std::vector<rastkit::anymap_info> headers;
    bool last_cut = false;
    if (first_only)
      {
        // Nothing is allocated for more samples than the file holds.
        rastkit::anymap_info info;
        if (int reason = rastkit_run ([&] (rastkit::cancel_check) {
              rastkit::raster_error e = rastkit::read_anymap_header (fp, info);
              return e == rastkit::raster_error::none
                         ? rastkit::check_anymap_size (fp, info)
                         : e;
            }))
          image_file_error (name, file, reason);
        headers.push_back (std::move (info));
      }
    else
      headers = anymap_images (name, file, fp, &last_cut);

    std::vector<octave_idx_type> wanted = request.images;
    if (request.all_images)
      {
        wanted.resize (headers.size ());
        for (std::size_t k = 0; k < headers.size (); k++)
          wanted[k] = octave_idx_type (k + 1);
      }
    for (octave_idx_type n : wanted)
      if (std::size_t (n) > headers.size ())
        error_with_id ("rastkit:no-such-image",
                       "imread: %s: asked for image %ld of %ld", file.c_str (),
                       long (n), long (headers.size ()));

    const rastkit::sample_layout layout
        = rastkit::anymap_sample_layout (headers[wanted[0] - 1]);
    for (octave_idx_type n : wanted)
      if (! same_layout (layout,
                         rastkit::anymap_sample_layout (headers[n - 1])))
        error_with_id ("rastkit:mixed-images",
                       "imread: %s: images %ld and %ld differ in size or "
                       "kind; read them one at a time",
                       file.c_str (), long (wanted[0]), long (n));

    const std::size_t last_wanted
        = *std::max_element (wanted.begin (), wanted.end ());
    // Nothing is allocated for an image whose raster the file cuts short.
    if (last_cut && last_wanted == headers.size ())
      image_file_error (name, file, RASTKIT_TRUNCATED);
    if (layout.kind == rastkit::color_kind::bilevel)
      return read_anymap_pages<boolNDArray> (file, fp, wanted, last_wanted,
                                             layout, request.stored_values);
    if (layout.sample_bytes == 1)
      return read_anymap_pages<uint8NDArray> (file, fp, wanted, last_wanted,
                                              layout, request.stored_values);
    return read_anymap_pages<uint16NDArray> (file, fp, wanted, last_wanted,
                                             layout, request.stored_values);
  }

  // A float map: single samples as stored, grey or colour, no colormap.
  octave_value_list
  read_pfm_file (const std::string& file, std::FILE* fp,
                 const read_request& request)
  {
    for (octave_idx_type n : request.images)
      if (n != 1)
        error_with_id ("rastkit:no-such-image",
                       "imread: %s: a float map holds one image, not %ld",
                       file.c_str (), long (n));

    rastkit::pfm_info info;
    if (int reason = rastkit_run ([&] (rastkit::cancel_check) {
          rastkit::raster_error e = rastkit::read_pfm_header (fp, info);
          return e == rastkit::raster_error::none
                     ? rastkit::check_pfm_size (fp, info)
                     : e;
        }))
      image_file_error (name, file, reason);

    const rastkit::sample_layout layout = rastkit::pfm_sample_layout (info);
    image_arrays<FloatNDArray> arrays (layout, 1);
    decode_into (file, arrays, 0, layout,
                 [&] (rastkit::row_sink& sink, rastkit::cancel_check cancel) {
                   return rastkit::read_pfm_rows (fp, info, sink, cancel);
                 });
    const page_order order (request.images);
    return ovl (order.arrange (arrays.image), Matrix (), Matrix ());
  }

  // The part of V that PixelRegion asks for.
  octave_value
  region_of (octave_value v, const read_request& request)
  {
    if (request.region_rows.whole () || v.isempty ())
      return v;
    const dim_vector dims = v.dims ();
    if (request.region_rows.last > double (dims (0)))
      error ("imread: end ROWS for PixelRegions option is larger than image "
             "height");
    if (request.region_columns.last > double (dims (1)))
      error ("imread: end COLS for PixelRegions option is larger than image "
             "width");
    octave_value_list idx (4, octave_value (octave_value::magic_colon_t));
    idx (0) = request.region_rows.indices ();
    idx (1) = request.region_columns.indices ();
    return v.index_op (idx);
  }
}

DEFUN_DLD (__rasterfns_imread__, args, ,
           "-*- texinfo -*-\n"
           "@deftypefn {} {[@var{img}, @var{map}, @var{alpha}] =} "
           "__rasterfns_imread__ (@var{file}, @dots{})\n"
           "Read a BMP, PBM, PGM, PPM, PAM or PFM file for @code{imread}, "
           "which calls this function once @code{rasterfns_imformats} has "
           "registered it; the arguments after @var{file} are those of "
           "@code{imread}.\n"
           "@seealso{imread, rasterfns_imformats}\n"
           "@end deftypefn")
{
  return call_at_boundary (name, [&] () {
    if (args.length () < 1 || ! args (0).is_string ())
      print_usage ();
    const std::string file = args (0).string_value ();
    const read_request request = parse_request (args);

    stdio_file stream (file, "rb");
    require_open (stream, name, file);
    octave_value_list out;
    switch (known_format (name, file, stream.get ()))
      {
      case image_format::dib:
        out = read_dib_file (file, stream.get (), request);
        break;
      case image_format::pfm:
        out = read_pfm_file (file, stream.get (), request);
        break;
      default:
        out = read_anymap_file (file, stream.get (), request);
        break;
      }
    out (0) = region_of (out (0), request);
    out (2) = region_of (out (2), request);
    return out;
  });
}

/*
## Writes an anymap: HEADER, then the samples of A (rows x columns x
## samples per pixel) in the file's order, as text when PLAIN, else one
## byte each, or two (most significant first) when WIDE.
%!function write_anymap (file, header, A, plain, wide)
%!  samples = permute (double (A), [3 2 1])(:);
%!  fid = fopen (file, "wb");
%!  fwrite (fid, header);
%!  if (plain)
%!    fprintf (fid, "%d\n", samples);
%!  elseif (wide)
%!    fwrite (fid, samples, "uint16", 0, "ieee-be");
%!  else
%!    fwrite (fid, samples, "uint8");
%!  endif
%!  fclose (fid);
%!endfunction

## Every variant gives its samples on the full scale of the class that
## holds them (uint8 up to maxval 255, uint16 above), exactly rounded, so
## that im2double gives each sample over its maxval; "StoredValues" gives
## them as stored.  Alpha is the third output, on the same scale; PBM is
## logical, true for white.
%!test
%! f = [tempname() ".pnm"];
%! unwind_protect
%!   rand ("seed", 1);
%!   cases = {
%!     ## magic, maxval, samples per pixel, tuple type, class
%!     "P5", 255,   1, "", "uint8";
%!     "P5", 1,     1, "", "uint8";
%!     "P5", 15,    1, "", "uint8";
%!     "P5", 1000,  1, "", "uint16";
%!     "P6", 255,   3, "", "uint8";
%!     "P6", 300,   3, "", "uint16";
%!     "P6", 65535, 3, "", "uint16";
%!     "P7", 255,   2, "GRAYSCALE_ALPHA", "uint8";
%!     "P7", 4095,  4, "RGB_ALPHA", "uint16";
%!     "P7", 1,     2, "BLACKANDWHITE_ALPHA", "logical";
%!     "P7", 200,   3, "RGB", "uint8"};
%!   for k = 1:rows (cases)
%!     [magic, maxval, depth, tuple, cls] = cases{k,:};
%!     A = round (rand (5, 7, depth) * maxval);
%!     A(1,1,:) = 0;
%!     A(1,2,:) = maxval;
%!     full = double (intmax (strrep (cls, "logical", "uint8")));
%!     if (strcmp (cls, "logical"))
%!       scaled = A;
%!     else
%!       scaled = round (A * full / maxval);
%!     endif
%!     is_pam = strcmp (magic, "P7");
%!     for plain = [false, true(! is_pam)]
%!       if (is_pam)
%!         header = sprintf ("P7\nWIDTH 7\nHEIGHT 5\nDEPTH %d\nMAXVAL %d\nTUPLTYPE %s\nENDHDR\n",
%!                           depth, maxval, tuple);
%!       else
%!         header = sprintf ("P%d 7 5 %d\n", str2num (magic(2)) - 3 * plain, maxval);
%!       endif
%!       write_anymap (f, header, A, plain, maxval > 255);
%!       color = 1:(depth - any (depth == [2 4]));
%!       [X, map, alpha] = imread (f);
%!       [S, ~, stored_alpha] = imread (f, "StoredValues", true);
%!       assert ({class(X), class(S)}, {cls, cls});
%!       assert (double (X), scaled(:,:,color));
%!       assert (double (S), A(:,:,color));
%!       assert (map, []);
%!       if (! strcmp (cls, "logical"))
%!         assert (im2double (X), A(:,:,color) / maxval, 0.5 / full + eps);
%!       endif
%!       if (any (depth == [2 4]))
%!         assert ({class(alpha), class(stored_alpha)}, {cls, cls});
%!         assert (double (alpha), scaled(:,:,end));
%!         assert (double (stored_alpha), A(:,:,end));
%!       else
%!         assert ({alpha, stored_alpha}, {[], []});
%!       endif
%!     endfor
%!   endfor
%!   for plain = [false true]
%!     bits = rand (4, 9) > 0.5;
%!     write_anymap (f, sprintf ("P%d 9 4\n", 4 - 3 * plain), bits, plain, false);
%!     if (! plain)
%!       packed = [bits, false(4, 7)];
%!       fid = fopen (f, "wb");
%!       fprintf (fid, "P4 9 4\n");
%!       fwrite (fid, reshape (packed', 8, [])' * 2 .^ (7:-1:0)', "uint8");
%!       fclose (fid);
%!     endif
%!     assert (imread (f), ! bits);
%!   endfor
%! unwind_protect_cleanup
%!   unlink (f);
%! end_unwind_protect

## Images of sizes around the tiles of 64 x 64 pixels in which rows become
## the planes of the result: every sample in its place (as stored), for 8-
## and 16-bit samples, grey and with alpha, and bitmaps, whose rows come
## from the bottom up.
%!test
%! f = [tempname() ".pam"];
%! g = [tempname() ".bmp"];
%! p = [tempname() ".pgm"];
%! unwind_protect
%!   rand ("seed", 4);
%!   for dims = {[67 130], [1 200], [200 1], [129 65], [144 80]}
%!     [h, w] = deal (dims{1}(1), dims{1}(2));
%!     for maxval = [255 4095]
%!       A = round (rand (h, w, 4) * maxval);
%!       write_anymap (f, sprintf ("P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL %d\nTUPLTYPE RGB_ALPHA\nENDHDR\n",
%!                                 w, h, maxval), A, false, maxval > 255);
%!       [X, ~, alpha] = imread (f, "StoredValues", true);
%!       assert (double (X), A(:,:,1:3));
%!       assert (double (alpha), A(:,:,4));
%!       write_anymap (p, sprintf ("P5 %d %d %d\n", w, h, maxval), A(:,:,1),
%!                     false, maxval > 255);
%!       assert (double (imread (p, "StoredValues", true)), A(:,:,1));
%!     endfor
%!     map = round (rand (300, 3) * 255) / 255;
%!     I = randi (300, h, w);
%!     dibwrite (g, map, I);
%!     assert (imread (g), uint8 (reshape (map(I,:) * 255, [h w 3])));
%!   endfor
%! unwind_protect_cleanup
%!   unlink (f);
%!   unlink (g);
%!   unlink (p);
%! end_unwind_protect

## Octave's own imread agrees, but where it takes a grey image of a small
## maxval for black and white: maxval 1, and some of maxval 15, which it
## reads as all true.
%!test
%! f = [tempname() ".ppm"];
%! unwind_protect
%!   rand ("seed", 2);
%!   for maxval = [15 255 1000 4095 65535]
%!     for depth = unique ([1 + 2 * (maxval == 15), 3])
%!       header = sprintf ("P%d 6 4 %d\n", 5 + (depth == 3), maxval);
%!       write_anymap (f, header, round (rand (4, 6, depth) * maxval), false, maxval > 255);
%!       ours = imread (f);
%!       rasterfns_imformats ("unregister");
%!       unwind_protect
%!         theirs = imread (f);
%!       unwind_protect_cleanup
%!         rasterfns_imformats ("register");
%!       end_unwind_protect
%!       assert (class (ours), class (theirs));
%!       assert (ours, theirs);
%!     endfor
%!   endfor
%! unwind_protect_cleanup
%!   unlink (f);
%! end_unwind_protect

## A stream of images is multipage: an index or "Index" picks them, in the
## order asked, along the fourth dimension; "all" takes every one.
%!test
%! f = [tempname() ".pgm"];
%! unwind_protect
%!   pages = uint8 (cat (4, magic (4), 2 * magic (4), 3 * magic (4)));
%!   fid = fopen (f, "wb");
%!   for k = 1:3
%!     fprintf (fid, "P5\n4 4\n255\n");
%!     fwrite (fid, pages(:,:,1,k)', "uint8");
%!     fprintf (fid, "\n");
%!   endfor
%!   fclose (fid);
%!   assert (imread (f), pages(:,:,1,1));
%!   assert (imread (f, 2), pages(:,:,1,2));
%!   assert (imread (f, [3 1 3]), pages(:,:,1,[3 1 3]));
%!   assert (imread (f, "Index", 2), pages(:,:,1,2));
%!   assert (imread (f, "frames", "all"), pages);
%!   assert (imread (f, "Index", 3, "PixelRegion", {[2 3], [1 2 3]}), pages(2:3,[1 3],1,3));
%!   ## Ranges are vectors of image numbers too.
%!   assert (imread (f, 1:3), pages);
%!   assert (imread (f, "Index", 1:3), pages);
%!   assert (imread (f, "Frames", 2:3), pages(:,:,1,2:3));
%!   ## A region beyond the image is refused as such, however far beyond.
%!   fail ("imread (f, 'PixelRegion', {[1 1e20], [1 2]})",
%!         "end ROWS for PixelRegions option is larger than image height");
%!   fail ("imread (f, 'PixelRegion', {[1 2], [1 1e20]})",
%!         "end COLS for PixelRegions option is larger than image width");
%!   info = imfinfo (f);
%!   assert (size (info), [3 1]);
%!   fail ("imread (f, 4)", "imread: .*: asked for image 4 of 3");
%! unwind_protect_cleanup
%!   unlink (f);
%! end_unwind_protect

## A palette bitmap gives a uint8 index counted from 0 and its palette; a
## true-colour one 8-bit RGB; a 32-bit one with an alpha mask its alpha.
%!test
%! f = [tempname() ".bmp"];
%! unwind_protect
%!   for n = [2 16 256]
%!     map = round (rand (n, 3) * 255) / 255;
%!     X = reshape (mod (0:76, n) + 1, 7, 11);
%!     dibwrite (f, map, X);
%!     [A, amap, alpha] = imread (f);
%!     assert (class (A), "uint8");
%!     assert (double (A) + 1, X);
%!     assert (amap, map, 1e-15);
%!     assert (alpha, []);
%!   endfor
%!   map = round (rand (300, 3) * 255) / 255;
%!   X = reshape (mod (0:899, 300) + 1, 30, 30);
%!   dibwrite (f, map, X);
%!   [A, amap] = imread (f);
%!   assert (amap, []);
%!   assert (double (A), reshape (round (map(X,:) * 255), [30 30 3]));
%!   ## 32-bit, BITFIELDS, V5 header, masks R G B A = FF0000 FF00 FF FF000000
%!   rgba = uint8 (reshape (0:2*3*4-1, 2, 3, 4) * 10);
%!   le = @(v, n) mod (floor (v ./ 256 .^ (0:n-1)), 256);
%!   header = [double("BM"), le(14 + 124 + 24, 4), 0 0 0 0, le(14 + 124, 4), ...
%!             le(124, 4), le(3, 4), le(-2, 4), 1 0 32 0, le(3, 4), zeros(1, 20), ...
%!             le(hex2dec ("FF0000"), 4), le(hex2dec ("FF00"), 4), le(255, 4), ...
%!             le(hex2dec ("FF000000"), 4), zeros(1, 124 - 56)];
%!   pixels = permute (rgba(:,:,[3 2 1 4]), [3 2 1]);
%!   fid = fopen (f, "wb");
%!   fwrite (fid, [header, double(pixels(:))'], "uint8");
%!   fclose (fid);
%!   [A, ~, alpha] = imread (f);
%!   assert (A, rgba(:,:,1:3));
%!   assert (alpha, rgba(:,:,4));
%!   fail ("imread (f, 2)", "imread: .*: a bitmap holds one image, not 2");
%!   ## 8-bit, two palette entries, indices up to 7 in the bottom row (the
%!   ## file's first): the palette is extended with black up to index 7.
%!   header = [double("BM"), le(14 + 40 + 8 + 8, 4), 0 0 0 0, le(14 + 40 + 8, 4), ...
%!             le(40, 4), le(3, 4), le(2, 4), 1 0 8 0, zeros(1, 16), ...
%!             le(2, 4), zeros(1, 4)];
%!   fid = fopen (f, "wb");
%!   fwrite (fid, [header, 10 20 30 0, 40 50 60 0, 7 1 0 0, 1 0 1 0], "uint8");
%!   fclose (fid);
%!   [A, amap] = imread (f);
%!   assert (A, uint8 ([1 0 1; 7 1 0]));
%!   assert (amap, [[30 20 10; 60 50 40] / 255; zeros(6, 3)]);
%! unwind_protect_cleanup
%!   unlink (f);
%! end_unwind_protect

## A 64-bit bitmap (blue, green, red, alpha; signed, 8192 for full
## intensity, in linear light) gives uint16 sRGB colours and uint16 alpha,
## values outside 0..1 clamped; imfinfo counts 16 bits a sample.
%!test
%! f = [tempname() ".bmp"];
%! unwind_protect
%!   le = @(v, n) mod (floor (v ./ 256 .^ (0:n-1)), 256);
%!   ## 2 x 2, top row first
%!   bgra = cat (3, [0 -100; 8192 20], [8192 9000; 4096 1], ...
%!               [4096 1000; 25 26], [8192 -5; 0 9999]);
%!   fid = fopen (f, "wb");
%!   fwrite (fid, [double("BM"), le(54 + 32, 4), 0 0 0 0, le(54, 4), le(40, 4), ...
%!                 le(2, 4), le(2, 4), 1 0 64 0, zeros(1, 24)], "uint8");
%!   fwrite (fid, permute (bgra([2 1],:,:), [3 2 1]), "int16", 0, "ieee-le");
%!   fclose (fid);
%!   linear = min (max (bgra / 8192, 0), 1);
%!   srgb = 12.92 * linear;
%!   curve = linear > 0.0031308;
%!   srgb(curve) = 1.055 * linear(curve) .^ (1 / 2.4) - 0.055;
%!   [A, map, alpha] = imread (f);
%!   assert ({class(A), class(alpha), map}, {"uint16", "uint16", []});
%!   assert (A, uint16 (round (65535 * srgb(:,:,[3 2 1]))));
%!   assert (alpha, uint16 (round (65535 * linear(:,:,4))));
%!   assert (imfinfo (f).BitDepth, 16);
%! unwind_protect_cleanup
%!   unlink (f);
%! end_unwind_protect

## An uncompressed 32-bit bitmap (BI_RGB, 40-byte header), as Pillow
## writes RGBA: its fourth bytes are alpha when one of them is not 0, and
## padding when all are, through imread and dibread alike.
%!test
%! f = [tempname() ".bmp"];
%! unwind_protect
%!   le = @(v, n) mod (floor (v ./ 256 .^ (0:n-1)), 256);
%!   rgb = uint8 (reshape (1:2*3*3, 2, 3, 3) * 10);
%!   for fourth = {zeros(2, 3), [0 0 0; 0 0 1], [255 128 0; 7 255 255]}
%!     a = uint8 (fourth{1});
%!     header = [double("BM"), le(14 + 40 + 24, 4), 0 0 0 0, le(14 + 40, 4), ...
%!               le(40, 4), le(3, 4), le(-2, 4), 1 0 32 0, zeros(1, 24)];
%!     pixels = permute (cat (3, rgb(:,:,[3 2 1]), a), [3 2 1]);
%!     fid = fopen (f, "wb");
%!     fwrite (fid, [header, double(pixels(:))'], "uint8");
%!     fclose (fid);
%!     [A, ~, alpha] = imread (f);
%!     [X, map, dib_alpha] = dibread (f);
%!     assert (A, rgb);
%!     assert (reshape (round (map(X,:) * 255), [2 3 3]), double (rgb));
%!     if (any (a(:)))
%!       assert ({alpha, dib_alpha}, {a, a});
%!     else
%!       assert ({alpha, dib_alpha}, {[], []});
%!     endif
%!   endfor
%! unwind_protect_cleanup
%!   unlink (f);
%! end_unwind_protect

## A float map gives its samples as stored, as single, its top row first,
## from either byte order: netpbm's pamtopfm makes them, from 16-bit
## samples whose values as floats are sample / 65535.  The values that
## pamtopfm cannot make (beyond 0..1, infinities, NaN) come from a file
## written here, big-endian.
%!test
%! src = [tempname() ".pam"];
%! f = [tempname() ".pfm"];
%! unwind_protect
%!   for depth = [1 3]
%!     A = randi ([0 65535], 5, 7, depth);
%!     fid = fopen (src, "wb");
%!     fprintf (fid, "P7\nWIDTH 7\nHEIGHT 5\nDEPTH %d\nMAXVAL 65535\nTUPLTYPE %s\nENDHDR\n",
%!              depth, {"GRAYSCALE", "", "RGB"}{depth});
%!     fwrite (fid, permute (A, [3 2 1]), "uint16", 0, "ieee-be");
%!     fclose (fid);
%!     for endian = {"big", "little"}
%!       assert (system (sprintf ("pamtopfm -endian=%s '%s' > '%s'", endian{1}, src, f)), 0);
%!       B = imread (f);
%!       assert (class (B), "single");
%!       assert (B, single (A / 65535), eps ("single"));
%!       assert (imfinfo (f).ByteOrder, [endian{1} "-endian"]);
%!     endfor
%!   endfor
%!   V = single ([-2.5 0 1e30; Inf -Inf NaN]);
%!   fid = fopen (f, "wb");
%!   fprintf (fid, "Pf\n3 2\n4.0\n");
%!   fwrite (fid, V([2 1],:)', "single", 0, "ieee-be");
%!   fclose (fid);
%!   assert (isequaln (imread (f), V));
%!   assert (imfinfo (f).ScaleFactor, 4);
%!   [~, map, alpha] = imread (f);
%!   assert ({map, alpha}, {[], []});
%! unwind_protect_cleanup
%!   unlink (src);
%!   if (exist (f, "file"))
%!     unlink (f);
%!   endif
%! end_unwind_protect

## A bitmap that holds a JPEG or PNG stream gives what the stream holds,
## through imread and dibread: the streams are files that Pillow wrote
## (through libjpeg and libpng), wrapped here in a bitmap's headers, and
## Pillow's decoding of the same files is the oracle.  A stream that its
## header belies, or that is cut short, is refused for its reason.
%!test
%! base = tempname ();
%! bmp = [base ".bmp"];
%! le = @(v, n) mod (floor (v ./ 256 .^ (0:n-1)), 256);
%! wrap = @(stream, w, h, compression, size_field) ...
%!   [double("BM"), le(14 + 40 + numel (stream), 4), 0 0 0 0, le(14 + 40, 4), ...
%!    le(40, 4), le(w, 4), le(h, 4), 1 0 0 0, le(compression, 4), ...
%!    le(size_field, 4), zeros(1, 16), double(stream(:))'];
%! ## Pillow's mode and file, the class and channels imread gives
%! cases = {"RGB",  "png", "uint8",  3, false;
%!          "RGBA", "png", "uint8",  3, true;
%!          "L",    "png", "uint8",  1, false;
%!          "LA",   "png", "uint8",  1, true;
%!          "I;16", "png", "uint16", 1, false;
%!          "P",    "png", "uint8",  3, false;
%!          "RGB",  "jpg", "uint8",  3, false;
%!          "L",    "jpg", "uint8",  1, false};
%! maker = ["import sys; from PIL import Image; " ...
%!          "mode, out, raw = sys.argv[1:4]; " ...
%!          "at = [(x, y) for y in range(23) for x in range(37)]; " ...
%!          "rgba = Image.new('RGBA', (37, 23)); " ...
%!          "rgba.putdata([(7 * x, 11 * y, x * y % 256, 255 - 3 * x) for x, y in at]); " ...
%!          "wide = Image.new('I;16', (37, 23)); " ...
%!          "wide.putdata([1777 * x + 97 * y for x, y in at]); " ...
%!          "im = wide if mode == 'I;16' " ...
%!          "else rgba.convert('RGB').quantize(7) if mode == 'P' else rgba.convert(mode); " ...
%!          "im.save(out); back = Image.open(out); " ...
%!          "back = back.convert('RGB') if back.mode == 'P' " ...
%!          "else back.convert('I;16') if back.mode == 'I' else back; " ...
%!          "open(raw, 'wb').write(back.tobytes())"];
%! unwind_protect
%!   for k = 1:rows (cases)
%!     [mode, ext, cls, channels, has_alpha] = cases{k,:};
%!     [f, raw] = deal ([base "." ext], [base ".raw"]);
%!     assert (system (sprintf ("/usr/bin/python3 -c \"%s\" '%s' '%s' '%s'", maker, mode, f, raw)), 0);
%!     fid = fopen (f, "rb"); stream = fread (fid, Inf, "uint8=>uint8"); fclose (fid);
%!     fid = fopen (raw, "rb");
%!     expected = fread (fid, Inf, [cls "=>" cls]);
%!     fclose (fid);
%!     depth = channels + has_alpha;
%!     expected = permute (reshape (expected, depth, 37, 23), [3 2 1]);
%!     for size_field = [numel(stream), 0]
%!       fid = fopen (bmp, "wb");
%!       fwrite (fid, wrap (stream, 37, 23, 4 + strcmp (ext, "png"), size_field), "uint8");
%!       fclose (fid);
%!       [A, map, alpha] = imread (bmp);
%!       assert (imfinfo (bmp).Compression, {"jpeg", "png"}{1 + strcmp (ext, "png")});
%!       assert (class (A), cls);
%!       assert (A, expected(:,:,1:channels));
%!       assert (map, []);
%!       if (has_alpha)
%!         assert (alpha, expected(:,:,end));
%!       else
%!         assert (alpha, []);
%!       endif
%!       [X, dmap, dalpha] = dibread (bmp);
%!       full = double (intmax (cls));
%!       assert (round (reshape (dmap(X,:), [size(X) 3]) * full)(:,:,1:channels),
%!               double (A));
%!       assert (dalpha, alpha);
%!     endfor
%!   endfor
%!   for bad = {{37, 22, numel(stream), "rastkit:bad-header"},
%!              {37, 23, numel(stream) - 60, "rastkit:truncated"},
%!              {37, 23, numel(stream) + 1, "rastkit:truncated"}}
%!     [w, h, size_field, id] = bad{1}{:};
%!     bytes = wrap (stream(1:min (end, size_field)), w, h, 4, size_field);
%!     fid = fopen (bmp, "wb");
%!     fwrite (fid, bytes, "uint8");
%!     fclose (fid);
%!     try
%!       imread (bmp);
%!       error ("no error for %s", id);
%!     catch err
%!       assert (err.identifier, id);
%!     end_try_catch
%!   endfor
%! unwind_protect_cleanup
%!   for name = strcat (base, {".bmp", ".png", ".jpg", ".raw"})
%!     if (exist (name{1}, "file"))
%!       unlink (name{1});
%!     endif
%!   endfor
%! end_unwind_protect

## Errors name the file and the reason, with the reason's identifier.
%!test
%! f = [tempname() ".ppm"];
%! unwind_protect
%!   cases = {
%!     "P6 4 4 255\n\1\2\3",                        "rastkit:truncated",       "file is truncated";
%!     "GIF89a",                                    "rastkit:not-this-format", "not a BMP, PBM, PGM, PPM, PAM or PFM file";
%!     "P5 2 1 100\n\1\200",                        "rastkit:bad-value",       "a sample above the maxval";
%!     "P5 0 1 255\n",                              "rastkit:bad-header",      "invalid header";
%!     "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n1234", "rastkit:unsupported", "not supported";
%!     "P5 2 1 255\n\1\2P5 3 1 255\n\1\2\3",        "rastkit:mixed-images",    "images 1 and 2 differ";
%!     "PF\n1 1\n-1\n\0\0\0\0",                      "rastkit:truncated",       "file is truncated";
%!     "Pf\n2 1\n0\n\0\0\0\0\0\0\0\0",               "rastkit:bad-header",      "invalid header";
%!     "Pf\n2 -1\n1\n\0\0\0\0\0\0\0\0",              "rastkit:bad-header",      "invalid header"};
%!   for k = 1:rows (cases)
%!     [bytes, id, reason] = cases{k,:};
%!     fid = fopen (f, "wb");
%!     fwrite (fid, sprintf (bytes));
%!     fclose (fid);
%!     try
%!       if (strcmp (id, "rastkit:mixed-images"))
%!         imread (f, "Index", "all");
%!       else
%!         imread (f);
%!       endif
%!       error ("no error for case %d", k);
%!     catch err
%!       assert (err.identifier, id);
%!       assert (index (err.message, ["imread: " f ": "]), 1);
%!       assert (! isempty (strfind (err.message, reason)));
%!     end_try_catch
%!   endfor
%! unwind_protect_cleanup
%!   unlink (f);
%! end_unwind_protect

%!error <imread: PARAM/VALUE arguments must occur in pairs> __rasterfns_imread__ ("x.pgm", "Index")
%!error <imread: invalid PARAMETER 'Colour'> __rasterfns_imread__ ("x.pgm", "Colour", 1)
%!error <imread: IDX must hold whole numbers from 1 on> __rasterfns_imread__ ("x.pgm", 0)
%!error <imread: PixelRegion must be a 2-element cell array> __rasterfns_imread__ ("x.pgm", "PixelRegion", [1 2])
%!error <imread: StoredValues must be true or false> __rasterfns_imread__ ("x.pgm", "StoredValues", "yes")
%!error <imread: x.pgm: No such file> __rasterfns_imread__ ("x.pgm")
*/

/*
%!demo
%! ## imread calls this function for BMP, PBM, PGM, PPM and PAM files once
%! ## the package is loaded (rasterfns_imformats registers it).  A 16-bit
%! ## PGM of maxval 1000 and a file of two PPM images, written by hand:
%! was = rasterfns_imformats ();
%! rasterfns_imformats ("register");
%! pgm = [tempname() ".pgm"];
%! ppm = [tempname() ".ppm"];
%! unwind_protect
%!   fid = fopen (pgm, "wb");
%!   fprintf (fid, "P5\n3 2\n1000\n");
%!   fwrite (fid, [0 500 1000; 1 2 999]', "uint16", 0, "ieee-be");
%!   fclose (fid);
%!   ## The samples on the scale of uint16, as im2double expects them,
%!   ## and as stored.
%!   I = imread (pgm)
%!   stored = imread (pgm, "StoredValues", true)
%!   fid = fopen (ppm, "w");
%!   fprintf (fid, "P3\n2 1\n255\n255 0 0  0 255 0\n");        # red, green
%!   fprintf (fid, "P3\n2 1\n255\n0 0 255  255 255 255\n");    # blue, white
%!   fclose (fid);
%!   ## The second image: its two pixels down, red, green and blue across.
%!   second = squeeze (imread (ppm, 2))
%!   frames = imread (ppm, "Index", "all");
%!   printf ("both images, along the fourth dimension: %s %s\n",
%!           mat2str (size (frames)), class (frames));
%! unwind_protect_cleanup
%!   unlink (pgm);
%!   unlink (ppm);
%!   if (! was)
%!     rasterfns_imformats ("unregister");
%!   endif
%! end_unwind_protect
*/
