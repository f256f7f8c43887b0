## The floor of writing the arrays of VARARGIN to a file of the size of
## WRITTEN, the file ours wrote: FLOOR_FILE, in the same folder, gets as
## many bytes (bench_floor "write").
function f = write_floor (floor_file, written, varargin)
  bytes = stat (written).size;
  f = @() bench_floor ("write", floor_file, bytes, varargin{:});
endfunction
