## Timed runs of each call in a row on N x N images: fewer as the images
## grow, each run then taking longer and varying less.
function runs = runs_for_size (n)
  if (n >= 8192)
    runs = 3;
  elseif (n >= 4096)
    runs = 5;
  else
    runs = 7;
  endif
endfunction
