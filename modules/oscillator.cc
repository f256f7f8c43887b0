// oscillator: right-hand side of the Oregonator, the three-variable model of
// the Belousov-Zhabotinsky reaction, in the form Octave's ODE solvers call.
//
// Copyright (C) 2026 The octave-rasterfns authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include <cmath>

#include <octave/oct.h>
#include <octave/interpreter.h>
#include <octave/symtab.h>

#include "octave_glue/module_boundary.h"

namespace
{
  struct derivatives
  {
    double dx1, dx2, dx3;
  };

  // The order of every operation is fixed, so that results agree to the
  // last bit with the model as it has always been computed: x1 squared by
  // the power function (the build keeps the compiler from turning it into a
  // multiplication), a true division by the time-scale factor, and no fused
  // multiply-adds.
  derivatives
  oregonator (double x1, double x2, double x3)
  {
    const double time_scale = 77.27;
    const double quadratic = 8.375e-06;
    const double third_rate = 0.161;

    derivatives d;
    double s = x2 - (x1 * x2);
    s = s + x1;
    double q = std::pow (x1, 2.0) * quadratic;
    d.dx1 = (s - q) * time_scale;

    s = x3 - (x1 * x2);
    s = s - x2;
    d.dx2 = s / time_scale;

    d.dx3 = (x1 - x3) * third_rate;
    return d;
  }

  // Octave 7's lsode keeps the last function it was given in a static value,
  // which is destroyed after the interpreter has unloaded its modules; when
  // that function lives in a module, Octave crashes on its way out.  One
  // reference to this function that is never released keeps that
  // destructor from ever running.  Its only cost is that the module stays
  // loaded until Octave ends.
  void
  outlive_solver_references (octave::interpreter& interp)
  {
    static const octave_value* kept = new octave_value (
        interp.get_symbol_table ().find_function ("oscillator"));
    (void)kept;
  }
}

DEFMETHOD_DLD (
    oscillator, interp, args, ,
    "The `Oregonator'.\n"
    "\n"
    "Reference:\n"
    "\n"
    "  Oscillations in chemical systems. IV. Limit cycle behavior in\n"
    "  a model of a real chemical reaction,\n"
    "  The Journal of Chemical Physics,\n"
    "  Volume 60 Number 5, March 1974.")
{
  return call_at_boundary ("oscillator", [&] () -> octave_value_list {
    outlive_solver_references (interp);

    if (args.length () < 1)
      error ("oscillator: called without the state vector X; "
             "use oscillator (X, T)");

    // The time and any further arguments are not used: the model is
    // autonomous.
    const octave_value& x_arg = args (0);
    if (! x_arg.isnumeric () || ! x_arg.isreal () || ! x_arg.is_defined ()
        || x_arg.ndims () != 2 || (x_arg.rows () != 1 && x_arg.columns () != 1)
        || x_arg.numel () < 3)
      error ("oscillator: X must be a real vector of at least 3 elements");

    const ColumnVector x = x_arg.vector_value ();
    const derivatives d = oregonator (x (0), x (1), x (2));

    ColumnVector dxdt (3);
    dxdt (0) = d.dx1;
    dxdt (1) = d.dx2;
    dxdt (2) = d.dx3;
    return ovl (dxdt);
  });
}

/*
## The same order of operations, written in Octave.
%!function dx = by_the_formulas (x)
%!  s = x(2) - x(1) * x(2);
%!  s = s + x(1);
%!  q = x(1) ^ 2 * 8.375e-06;
%!  dx(1,1) = (s - q) * 77.27;
%!  s = x(3) - x(1) * x(2);
%!  s = s - x(2);
%!  dx(2,1) = s / 77.27;
%!  dx(3,1) = (x(1) - x(3)) * 0.161;
%!endfunction

## Bit for bit the same as the formulas, over the range the solvers visit
## and beyond; the time and further arguments and elements change nothing.
## For the x1 of the last three fixed states, the power function's square
## differs from x1 * x1 in the last bit, and so does dx1: they show x1
## squared by anything but the power function.
%!test
%! rand ("seed", 1);
%! scattered = 10 .^ (8 * rand (500, 3) - 2) .* sign (rand (500, 3) - 0.2);
%! states = [1 2 3; 1 1 1; 4 1.1 4; 0 0 0; -1 -2 -3; 1e5 1e-3 1e3;
%!           121724.2684 5.31 1; 96490.0435 0.74 1; 19620.7221 9.85 1;
%!           scattered];
%! for k = 1:rows (states)
%!   x = states(k,:);
%!   expected = by_the_formulas (x);
%!   assert (isequal (oscillator (x, 0), expected));
%!   assert (isequal (oscillator (x', 1e3), expected));
%!   assert (isequal (oscillator ([x, 7, 8]), expected));
%!   assert (isequal (oscillator (x, 5, "extra"), expected));
%! endfor

%!test
%! assert (oscillator ([1 2 3], 0), [77.26935286; -0.01294163; -0.322], 1e-8);
%! d = oscillator ([1 1 1]);
%! assert (d(3), 0);
%! assert (d(1), 77.27 * (1 - 8.375e-06), eps (77.27));
%! assert (isequal (oscillator (single ([1 2 3])), oscillator ([1 2 3])));
%! assert (isequal (oscillator (int8 ([1 2 3])), oscillator ([1 2 3])));
%! assert (all (isnan (oscillator ([NaN 1 1]))));

## The help text: the title, the reference indented by two spaces over four
## lines, no final line end.
%!test
%! [text, format] = get_help_text ("oscillator");
%! assert (format, "plain text");
%! lines = strsplit (text, "\n", "CollapseDelimiters", false);
%! assert (lines(1:4), {"The `Oregonator'.", "", "Reference:", ""});
%! assert (numel (lines), 8);
%! assert (all (strncmp (lines(5:8), "  ", 2)));
%! assert (lines{8}(end-10:end), "March 1974.");

## The model oscillates: lsode follows it around its limit cycle, and the
## peaks of x1 recur with a steady period.
%!test
%! t = (0:0.05:1000)';
%! [x, istate, msg] = lsode ("oscillator", [4 1.1 4], t);
%! assert (istate, 2, msg);
%! x1 = x(:,1);
%! peak = find (x1(2:end-1) > x1(1:end-2) & x1(2:end-1) >= x1(3:end)
%!              & x1(2:end-1) > 1e4) + 1;
%! periods = diff (t(peak));
%! assert (numel (periods) >= 3);
%! assert (max (abs (periods(2:end) - median (periods))) / median (periods) < 0.01);
%! ## The same trajectory through ode45 and a handle.
%! [~, y] = ode45 (@(t, x) oscillator (x, t), [0 5], [4 1.1 4],
%!                 odeset ("RelTol", 1e-8, "AbsTol", 1e-8));
%! assert (all (isfinite (y(:))));

## Octave exits cleanly after lsode has used the module.
%!test
%! octave = fullfile (OCTAVE_HOME, "bin", "octave-cli");
%! command = sprintf (["'%s' --no-history --no-init-file --path '%s' --eval ", ...
%!                     "'lsode (\"oscillator\", [4 1.1 4], [0 1]);'"],
%!                    octave, fileparts (which ("oscillator")));
%! [status, output] = system (command);
%! assert (status, 0, output);

%!error <called without the state vector X> oscillator ()
%!error <X must be a real vector of at least 3 elements> oscillator ([1 2])
%!error <X must be a real vector of at least 3 elements> oscillator ([])
%!error <X must be a real vector of at least 3 elements> oscillator ("abc")
%!error <X must be a real vector of at least 3 elements> oscillator ({1, 2, 3})
%!error <X must be a real vector of at least 3 elements> oscillator ([1 2 3] * 1i)
%!error <X must be a real vector of at least 3 elements> oscillator (ones (3))
%!error <X must be a real vector of at least 3 elements> oscillator (true (1, 3))
*/

/*
%!demo
%! ## The Oregonator's rates at one state, then its limit cycle: lsode
%! ## integrates it from t = 0 to 1000, and x1 spikes at a steady period.
%! dxdt = oscillator ([4 1.1 4], 0)
%! t = (0:0.05:1000)';
%! x = lsode ("oscillator", [4 1.1 4], t);
%! x1 = x(:,1);
%! peak = find (x1(2:end-1) > x1(1:end-2) & x1(2:end-1) >= x1(3:end)
%!              & x1(2:end-1) > 1e4) + 1;
%! printf ("x1 peaks at t = %s\n", sprintf ("%.1f ", t(peak)));
%! printf ("period %.2f; x1 from %.3g to %.3g, x2 from %.3g to %.3g\n",
%!         median (diff (t(peak))), min (x1), max (x1),
%!         min (x(:,2)), max (x(:,2)));
*/
