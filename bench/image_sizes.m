## The image sizes to measure (N for N x N): the BENCH_SIZES environment
## variable, numbers apart by spaces, else 1024, 4096 and 8192.
function sizes = image_sizes ()
  sizes = sscanf (getenv ("BENCH_SIZES"), "%d")';
  if (isempty (sizes))
    sizes = [1024 4096 8192];
  endif
endfunction
