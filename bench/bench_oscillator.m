## oscillator against the same model written as an Octave function:
## direct calls, and a whole lsode run.  The floor of the calls is a
## compiled function that does nothing.

1;

function dx = oscillator_m (x, t)
  dx = zeros (3, 1);
  s = x(2) - x(1) * x(2);
  s = s + x(1);
  q = x(1) ^ 2 * 8.375e-06;
  dx(1) = (s - q) * 77.27;
  s = x(3) - x(1) * x(2);
  s = s - x(2);
  dx(2) = s / 77.27;
  dx(3) = (x(1) - x(3)) * 0.161;
endfunction

function call_many (f, n)
  x = [4; 1.1; 4];
  for k = 1:n
    dx = f (x, 0);
  endfor
endfunction

autoload ("bench_call_floor", file_in_loadpath ("bench_floor.oct"));
x0 = [4 1.1 4];
t = linspace (0, 1000, 2001)';
assert (isequal (oscillator (x0, 0), oscillator_m (x0, 0)));
assert (lsode ("oscillator", x0, t), lsode (@oscillator_m, x0, t), -1e-6);

report_row ("oscillator 100000 calls", @() call_many (@oscillator, 1e5),
            "Octave function", @() call_many (@oscillator_m, 1e5),
            @() call_many (@bench_call_floor, 1e5), 3);
report_row ("lsode with oscillator, t=0..1000", @() lsode ("oscillator", x0, t),
            "Octave function", @() lsode (@oscillator_m, x0, t), [], 3);
