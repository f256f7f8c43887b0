// The floor of each benchmarked call: the work that no reader or writer of
// the same data can avoid, done as plainly and quickly as it can be done.
// bench/run builds this module with mkoctfile into a folder of its own.
//
//   [A, map] = bench_floor ("read", FILE, CLASS, DIMS, MAP_ROWS)
//     reads FILE a MiB at a time and writes each element of A (of CLASS,
//     "double", "uint8" or "uint16", and size DIMS) and of the MAP_ROWS x 3
//     map once, into memory that is not cleared first
//   n = bench_floor ("head", FILE)
//     reads the first 4 KiB of FILE
//   bench_floor ("write", FILE, BYTES, A, B, ...)
//     reads every element of A, B, ... once and writes BYTES bytes to FILE,
//     then puts them on disk (fsync), as a writer that may replace an old
//     file must before it does
//   bench_floor ("mtxwrite", FILE, MAP, X)
//     std::to_chars of MAP (5 decimals) and X (none; whole numbers as
//     integers), 20 numbers a line, and the fsync
//   [X, map] = bench_floor ("mtxread", FILE, MAP_ROWS, ROWS, COLS)
//     std::from_chars of every number of FILE outside its "#" lines (as an
//     integer where it is only digits)
//   y = bench_call_floor (x, t)
//     a compiled function that does nothing but return X: the cost of the
//     call itself (autoload it from this module)
//   bench_on_one_processor (F)
//     calls F () with the calling thread held to the processor it runs
//     on, as a process that may use only one would be: what a call gains
//     from a second thread (autoload it from this module)
//
// Copyright (C) 2026 The octave-rasterfns authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <octave/oct.h>
#include <octave/parse.h>

#include "octave_glue/module_boundary.h"
#include "octave_glue/uninitialized_matrix.h"

namespace
{
  constexpr std::size_t block_bytes = 1 << 20;

  class file_descriptor
  {
  public:
    explicit file_descriptor (int fd) : m_fd (fd) {}
    file_descriptor (const file_descriptor&) = delete;
    file_descriptor& operator= (const file_descriptor&) = delete;
    ~file_descriptor ()
    {
      if (m_fd >= 0)
        ::close (m_fd);
    }
    int
    get () const
    {
      return m_fd;
    }

  private:
    int m_fd;
  };

  int
  open_or_fail (const std::string& name, int flags)
  {
    int fd = ::open (name.c_str (), flags | O_CLOEXEC, 0666);
    if (fd < 0)
      error ("bench_floor: unable to open \"%s\"", name.c_str ());
    return fd;
  }

  std::size_t
  read_some (int fd, unsigned char* buf, std::size_t size)
  {
    for (;;)
      {
        ssize_t got = ::read (fd, buf, size);
        if (got >= 0)
          return got;
        if (errno != EINTR)
          error ("bench_floor: read failed");
      }
  }

  void
  sync_or_fail (int fd)
  {
    if (::fsync (fd) != 0)
      error ("bench_floor: fsync failed");
  }

  void
  write_all (int fd, const unsigned char* data, std::size_t size)
  {
    while (size > 0)
      {
        ssize_t n = ::write (fd, data, size);
        if (n < 0 && errno == EINTR)
          continue;
        if (n <= 0)
          error ("bench_floor: write failed");
        data += n;
        size -= n;
      }
  }

  std::unique_ptr<unsigned char[]>
  block (std::size_t extra = 0)
  {
    return std::unique_ptr<unsigned char[]> (
        new unsigned char[block_bytes + extra]);
  }

  // COUNT elements from the bytes of the block just read, over and over.
  template <typename T>
  void
  spread (T* out, std::size_t count, const unsigned char* bytes,
          std::size_t nbytes)
  {
    if (nbytes == 0)
      {
        std::fill_n (out, count, T ());
        return;
      }
    while (count > 0)
      {
        const std::size_t n = std::min (count, nbytes);
        for (std::size_t i = 0; i < n; i++)
          out[i] = T (bytes[i]);
        out += n;
        count -= n;
      }
  }

  // Reads the file a block at a time; after each block, the share of the
  // result that the file so far accounts for is written.
  template <typename A>
  octave_value_list
  read_floor (const std::string& name, const dim_vector& dims,
              octave_idx_type map_rows)
  {
    file_descriptor fd (open_or_fail (name, O_RDONLY));
    struct stat st;
    const double file_size
        = fstat (fd.get (), &st) == 0 ? double (st.st_size) : 0;

    A result = uninitialized_array<A> (dims);
    NDArray map = uninitialized_array<NDArray> (dim_vector (map_rows, 3));
    auto* out = result.fortran_vec ();
    const std::size_t elements = result.numel ();

    auto buf = block ();
    std::size_t got = 0, written = 0;
    double file_read = 0;
    while ((got = read_some (fd.get (), buf.get (), block_bytes)) > 0)
      {
        octave_quit ();
        file_read += got;
        const std::size_t due
            = file_read >= file_size
                  ? elements
                  : std::size_t (elements * (file_read / file_size));
        if (due > written)
          spread (out + written, due - written, buf.get (), got);
        written = std::max (written, due);
      }
    spread (out + written, elements - written, buf.get (), got);
    spread (map.fortran_vec (), map.numel (), buf.get (), got);
    return ovl (result, map);
  }

  struct byte_span
  {
    const unsigned char* data;
    std::size_t size;
  };

  // Reads every byte of the spans once, in order, however the file's size
  // compares: a file smaller than its input folds the input into it.
  class input_folder
  {
  public:
    explicit input_folder (std::vector<byte_span> spans) : m_spans (spans) {}

    // Folds the next TAKE bytes of input into BLOCK, of LEN bytes.
    void
    fold (unsigned char* block, std::size_t len, std::size_t take)
    {
      std::size_t at = 0;
      bool wrapped = false;
      while (take > 0 && m_span < m_spans.size ())
        {
          const byte_span& s = m_spans[m_span];
          std::size_t n = std::min ({ take, s.size - m_offset, len - at });
          const unsigned char* from = s.data + m_offset;
          if (wrapped)
            for (std::size_t i = 0; i < n; i++)
              block[at + i] ^= from[i];
          else
            std::memcpy (block + at, from, n);
          take -= n;
          at += n;
          m_offset += n;
          if (m_offset == s.size)
            {
              m_span++;
              m_offset = 0;
            }
          if (at == len)
            {
              at = 0;
              wrapped = true;
            }
        }
    }

  private:
    std::vector<byte_span> m_spans;
    std::size_t m_span = 0;
    std::size_t m_offset = 0;
  };

  template <typename A>
  byte_span
  keep_span (const A& a, std::vector<octave_value>& kept)
  {
    kept.push_back (a);
    return { reinterpret_cast<const unsigned char*> (a.data ()),
             std::size_t (a.numel ()) * sizeof (typename A::element_type) };
  }

  // The bytes of a real array as it is held; KEPT holds the array while
  // they are read.
  byte_span
  array_bytes (const octave_value& v, std::vector<octave_value>& kept)
  {
    if (v.iscomplex ())
      error ("bench_floor: real arrays only");
    if (v.is_double_type ())
      return keep_span (v.array_value (), kept);
    if (v.is_uint8_type ())
      return keep_span (v.uint8_array_value (), kept);
    if (v.is_uint16_type ())
      return keep_span (v.uint16_array_value (), kept);
    if (v.islogical ())
      return keep_span (v.bool_array_value (), kept);
    error ("bench_floor: double, uint8, uint16 or logical arrays only");
  }

  octave_value_list
  write_floor (const std::string& name, std::size_t bytes,
               const octave_value_list& inputs)
  {
    std::vector<octave_value> kept;
    std::vector<byte_span> spans;
    double input_bytes = 0;
    for (octave_idx_type i = 0; i < inputs.length (); i++)
      {
        spans.push_back (array_bytes (inputs (i), kept));
        input_bytes += spans.back ().size;
      }
    input_folder input (spans);

    file_descriptor fd (open_or_fail (name, O_WRONLY | O_CREAT | O_TRUNC));
    auto buf = block ();
    std::memset (buf.get (), 0, block_bytes);
    std::size_t taken = 0;
    for (std::size_t done = 0; done < bytes;)
      {
        octave_quit ();
        const std::size_t len = std::min (block_bytes, bytes - done);
        done += len;
        const std::size_t due
            = done == bytes
                  ? std::size_t (input_bytes)
                  : std::size_t (input_bytes * (double (done) / bytes));
        input.fold (buf.get (), len, due - taken);
        taken = due;
        write_all (fd.get (), buf.get (), len);
      }
    if (bytes == 0)
      input.fold (buf.get (), block_bytes, std::size_t (input_bytes));
    sync_or_fail (fd.get ());
    return ovl ();
  }

  // Text a block at a time: put () flushes the block when a number might
  // not fit.
  class text_writer
  {
  public:
    explicit text_writer (int fd) : m_fd (fd), m_buf (block (slack)) {}

    void
    put (const char* text)
    {
      for (; *text; text++)
        put (*text);
    }

    void
    put (char c)
    {
      make_room ();
      m_buf[m_used++] = c;
    }

    // Whole numbers as integers, the cheapest way to the same digits.
    void
    put (double v, int decimals)
    {
      make_room ();
      char* first = reinterpret_cast<char*> (m_buf.get () + m_used);
      std::to_chars_result r;
      if (decimals == 0 && v >= -2e9 && v <= 2e9 && v == std::int32_t (v))
        r = std::to_chars (first, first + slack, std::int32_t (v));
      else
        r = std::to_chars (first, first + slack, v, std::chars_format::fixed,
                           decimals);
      if (r.ec != std::errc ())
        error ("bench_floor: a number wider than %zu characters", slack);
      m_used += r.ptr - first;
    }

    void
    flush ()
    {
      write_all (m_fd, m_buf.get (), m_used);
      m_used = 0;
    }

  private:
    static constexpr std::size_t slack = 400;

    void
    make_room ()
    {
      if (m_used >= block_bytes)
        {
          octave_quit ();
          flush ();
        }
    }

    int m_fd;
    std::unique_ptr<unsigned char[]> m_buf;
    std::size_t m_used = 0;
  };

  void
  put_matrix_header (text_writer& out, const char* name, octave_idx_type rows,
                     octave_idx_type cols)
  {
    out.put ("# name: ");
    out.put (name);
    out.put ("\n# name: matrix\n# rows: ");
    out.put (double (rows), 0);
    out.put ("\n# columns: ");
    out.put (double (cols), 0);
  }

  octave_value_list
  mtxwrite_floor (const std::string& name, const Matrix& map, const Matrix& x)
  {
    file_descriptor fd (open_or_fail (name, O_WRONLY | O_CREAT | O_TRUNC));
    text_writer out (fd.get ());
    put_matrix_header (out, "map", map.rows (), 3);
    for (octave_idx_type i = 0; i < map.rows (); i++)
      for (octave_idx_type j = 0; j < 3; j++)
        {
          out.put (j == 0 ? '\n' : ' ');
          out.put (map (i, j), 5);
        }
    out.put ('\n');
    put_matrix_header (out, "X", x.rows (), x.columns ());
    const double* v = x.data ();
    for (octave_idx_type k = 0; k < x.numel (); k++)
      {
        if (k % 20 == 0)
          out.put ('\n');
        out.put (v[k], 0);
        out.put (' ');
      }
    out.flush ();
    sync_or_fail (fd.get ());
    return ovl ();
  }

  bool
  is_space (unsigned char c)
  {
    return c == ' ' || c == '\n' || c == '\t' || c == '\r';
  }

  // The number at P: digits alone as an integer, the cheapest way to
  // their value, anything else as a double.  Null if there is none.
  const char*
  parse_number (const char* p, const char* last, double& v)
  {
    std::int32_t i;
    auto r = std::from_chars (p, last, i);
    if (r.ec == std::errc () && (r.ptr == last || is_space (*r.ptr)))
      {
        v = i;
        return r.ptr;
      }
    r = std::from_chars (p, last, v);
    return r.ec == std::errc () ? r.ptr : nullptr;
  }

  octave_value_list
  mtxread_floor (const std::string& name, octave_idx_type map_rows,
                 octave_idx_type rows, octave_idx_type cols)
  {
    file_descriptor fd (open_or_fail (name, O_RDONLY));
    NDArray map = uninitialized_array<NDArray> (dim_vector (map_rows, 3));
    NDArray x = uninitialized_array<NDArray> (dim_vector (rows, cols));
    double* map_out = map.fortran_vec ();
    double* x_out = x.fortran_vec ();
    const std::size_t map_numbers = map.numel ();
    const std::size_t x_numbers = x.numel ();
    std::size_t numbers = 0;

    // A block, after the part of a line that the block before left.
    constexpr std::size_t longest_line = 64 * 1024;
    auto buf = block (longest_line);
    char* text = reinterpret_cast<char*> (buf.get ());
    std::size_t carried = 0;
    for (;;)
      {
        octave_quit ();
        const std::size_t got
            = read_some (fd.get (), buf.get () + carried, block_bytes);
        const std::size_t end = carried + got;
        // Whole lines only, until the file ends.
        std::size_t stop = end;
        if (got > 0)
          {
            while (stop > 0 && text[stop - 1] != '\n')
              stop--;
            if (end - stop > longest_line)
              error ("bench_floor: a line longer than %zu bytes", longest_line);
          }
        const char* p = text;
        const char* const last = text + stop;
        while (p < last)
          {
            if (is_space (*p))
              p++;
            else if (*p == '#')
              p = std::find (p, last, '\n');
            else
              {
                double v;
                p = parse_number (p, last, v);
                if (! p)
                  error ("bench_floor: not a number in \"%s\"", name.c_str ());
                if (numbers < map_numbers)
                  map_out[numbers / 3 + (numbers % 3) * map_rows] = v;
                else if (numbers - map_numbers < x_numbers)
                  x_out[numbers - map_numbers] = v;
                numbers++;
              }
          }
        std::memmove (text, text + stop, end - stop);
        carried = end - stop;
        if (got == 0)
          break;
      }
    for (; numbers < map_numbers; numbers++)
      map_out[numbers / 3 + (numbers % 3) * map_rows] = 0;
    for (; numbers - map_numbers < x_numbers; numbers++)
      x_out[numbers - map_numbers] = 0;
    return ovl (x, map);
  }

  octave_value_list
  head_floor (const std::string& name)
  {
    file_descriptor fd (open_or_fail (name, O_RDONLY));
    unsigned char head[4096];
    return ovl (double (read_some (fd.get (), head, sizeof head)));
  }

  octave_idx_type
  count_argument (const octave_value& v)
  {
    double d = v.xdouble_value ("bench_floor: sizes must be numbers");
    if (! (d >= 0))
      error ("bench_floor: sizes must not be negative");
    return octave_idx_type (d);
  }

  octave_value_list
  floor_of (const octave_value_list& args)
  {
    if (args.length () < 2)
      error ("bench_floor: KIND and FILE, then what KIND takes");
    const std::string kind = args (0).xstring_value ("bench_floor: KIND");
    const std::string file = args (1).xstring_value ("bench_floor: FILE");
    const int n = args.length ();

    if (kind == "read" && n == 5)
      {
        const std::string cls = args (2).xstring_value ("bench_floor: CLASS");
        const Array<octave_idx_type> d
            = args (3).octave_idx_type_vector_value ();
        dim_vector dims
            = dim_vector::alloc (std::max<octave_idx_type> (2, d.numel ()));
        for (octave_idx_type i = 0; i < dims.ndims (); i++)
          dims (i) = i < d.numel () ? d (i) : 1;
        const octave_idx_type map_rows = count_argument (args (4));
        if (cls == "double")
          return read_floor<NDArray> (file, dims, map_rows);
        if (cls == "uint8")
          return read_floor<uint8NDArray> (file, dims, map_rows);
        if (cls == "uint16")
          return read_floor<uint16NDArray> (file, dims, map_rows);
        error ("bench_floor: CLASS must be double, uint8 or uint16");
      }
    if (kind == "head" && n == 2)
      return head_floor (file);
    if (kind == "write" && n >= 3)
      return write_floor (file, count_argument (args (2)),
                          args.slice (3, n - 3));
    if (kind == "mtxwrite" && n == 4)
      return mtxwrite_floor (file, args (2).matrix_value (),
                             args (3).matrix_value ());
    if (kind == "mtxread" && n == 5)
      return mtxread_floor (file, count_argument (args (2)),
                            count_argument (args (3)),
                            count_argument (args (4)));
    error ("bench_floor: unknown KIND \"%s\", or wrong arguments for it",
           kind.c_str ());
  }
}

DEFUN_DLD (bench_floor, args, ,
           "[...] = bench_floor (KIND, FILE, ...): the floor of a benchmark")
{
  return call_at_boundary ("bench_floor", [&] () { return floor_of (args); });
}

DEFUN_DLD (bench_call_floor, args, ,
           "Y = bench_call_floor (X, T): returns X; the cost of a call")
{
  if (args.length () == 0)
    return ovl ();
  return ovl (args (0));
}

namespace
{
  // The calling thread's processors, as they were, once it goes.
  class processors_restored
  {
  public:
    processors_restored ()
    {
      m_saved = ::sched_getaffinity (0, sizeof m_set, &m_set) == 0;
    }
    processors_restored (const processors_restored&) = delete;
    processors_restored& operator= (const processors_restored&) = delete;
    ~processors_restored ()
    {
      if (m_saved)
        ::sched_setaffinity (0, sizeof m_set, &m_set);
    }

  private:
    cpu_set_t m_set;
    bool m_saved;
  };
}

DEFUN_DLD (bench_on_one_processor, args, ,
           "bench_on_one_processor (F): calls F () on one processor")
{
  if (args.length () != 1 || ! args (0).is_function_handle ())
    error ("bench_on_one_processor: F must be a function handle");
  processors_restored restored;
  cpu_set_t one;
  CPU_ZERO (&one);
  CPU_SET (std::max (0, ::sched_getcpu ()), &one);
  if (::sched_setaffinity (0, sizeof one, &one) != 0)
    error ("bench_on_one_processor: cannot hold the thread to a processor");
  octave::feval (args (0), octave_value_list ());
  return ovl ();
}
