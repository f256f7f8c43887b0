// libFuzzer target: imread's and imfinfo's handling of a request (which
// images, by position, "Index" or "Frames", and "PixelRegion") on a file
// of arbitrary bytes, single images and streams of them alike.
//
// Bytes: the function and the form of the request, two bytes for the
// images asked for, six for the region (first, step and last of the rows
// and of the columns, some of them extreme), then the file.  An image read
// with a region has as many rows and columns as the region names.

#include <cmath>
#include <cstdint>
#include <limits>

#include <octave/parse.h>

#include "octave_session.h"

octave_value_list F__rasterfns_imread__ (const octave_value_list&, int);
octave_value_list F__rasterfns_imfinfo__ (const octave_value_list&, int);

namespace
{
  // A number of the request: mostly small, sometimes extreme.
  double
  request_number (std::uint8_t b)
  {
    switch (b)
      {
      case 250:
        return 0;
      case 251:
        return -1;
      case 252:
        return 1e20;
      case 253:
        return std::numeric_limits<double>::quiet_NaN ();
      case 254:
        return std::numeric_limits<double>::infinity ();
      case 255:
        return 2.5;
      default:
        return 1 + b % 12;
      }
  }

  // The images asked for, in one of the forms imread takes.
  octave_value
  images (std::uint8_t form, std::uint8_t a, std::uint8_t b)
  {
    const double first = request_number (a), second = request_number (b);
    switch (form % 5)
      {
      case 0:
        return octave_value (first);
      case 1:
        {
          RowVector v (2);
          v (0) = first;
          v (1) = second;
          return octave_value (v);
        }
      case 2:
        return octave::feval ("colon", ovl (1 + a % 4, 1 + a % 4 + b % 4),
                              1) (0);
      case 3:
        return octave_value ("all");
      default:
        return octave_value (Matrix ());
      }
  }

  // [FIRST STEP LAST], or [FIRST LAST] when the step byte is even.
  octave_value
  region_range (const std::uint8_t* b)
  {
    RowVector r (b[1] % 2 ? 3 : 2);
    r (0) = request_number (b[0]);
    if (r.numel () == 3)
      r (1) = request_number (b[1]);
    r (r.numel () - 1) = request_number (b[2]);
    return octave_value (r);
  }

  // The count of FIRST:STEP:LAST as PixelRegion takes it, or -1 when it is
  // not a range that counts up from 1.
  double
  region_count (const octave_value& v)
  {
    const RowVector r = v.row_vector_value ();
    const double first = std::floor (r (0));
    const double step = r.numel () == 3 ? std::floor (r (1)) : 1;
    const double last = std::floor (r (r.numel () - 1));
    if (! (first >= 1) || ! (step >= 1) || ! (last >= first))
      return -1;
    return std::floor ((last - first) / step) + 1;
  }
}

extern "C" int
LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
  if (size < 9)
    return 0;
  const std::uint8_t form = data[0];
  const std::string file = scratch_file ("in", data + 9, size - 9);

  octave_value_list args = ovl (file);
  const int how = (form >> 3) % 4; // none, by position, Index, Frames
  if (how == 1)
    args.append (images (form, data[1], data[2]));
  else if (how >= 2)
    {
      args.append (octave_value (how == 2 ? "Index" : "Frames"));
      args.append (images (form, data[1], data[2]));
    }
  const bool region = form & 0x20;
  Cell ranges (1, 2);
  if (region)
    {
      ranges (0) = region_range (data + 3);
      ranges (1) = region_range (data + 6);
      args.append (octave_value ("PixelRegion"));
      args.append (octave_value (ranges));
    }

  octave_value_list out;
  if (form & 0x40)
    {
      octave_value_list info_args = ovl (file);
      octave_call (F__rasterfns_imfinfo__, info_args, 1, out);
      return 0;
    }
  if (octave_call (F__rasterfns_imread__, args, 3, out) && region)
    {
      const dim_vector dims = out (0).dims ();
      if (double (dims (0)) != region_count (ranges (0))
          || double (dims (1)) != region_count (ranges (1)))
        std::abort (); // the region read is not the one asked for
    }
  return 0;
}
