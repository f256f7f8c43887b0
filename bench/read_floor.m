## The floor of reading FILE into results of the class and size of A and
## of MAP (bench_floor "read").
function f = read_floor (file, A, map = [])
  f = @() bench_floor ("read", file, class (A), size (A), rows (map));
endfunction
