## dibwrite and dibread against Octave's imwrite and imread of the same
## image: 256 colours (an 8-bit palette) and 4096 (24 bits a pixel).

1;

function [X, map] = read_with_imread (file)
  [X, map] = imread (file);
  X = double (X) + 1;
endfunction

rasterfns_imformats ("unregister");   # the peer is Octave's own imread
rand ("seed", 42);
ours = [tempname() ".bmp"];
peer = [tempname() ".bmp"];
floor_file = [tempname() ".bmp"];
unwind_protect
  for n = image_sizes ()
    for colors = [256 4096]
      map = rand (colors, 3);
      X = randi (colors, n, n);
      if (colors <= 256)
        [kind, peer_write] = deal ("256 colors", "imwrite (uint8 (X - 1), map)");
        write_peer = @() imwrite (uint8 (X - 1), map, peer);
        [peer_read, read_peer] = deal ("imread, double (X) + 1",
                                       @() read_with_imread (ours));
      else
        [kind, peer_write] = deal ("24-bit", "imwrite (X, map)");
        write_peer = @() imwrite (X, map, peer);
        [peer_read, read_peer] = deal ("imread (RGB)", @() imread (ours));
      endif
      write_ours = @() dibwrite (ours, map, X, "windows");
      write_ours ();
      system ("sync");
      report_row (sprintf ("dibwrite %dx%d, %s", n, n, kind), write_ours,
                  peer_write, write_peer, write_floor (floor_file, ours, X, map),
                  runs_for_size (n));

      [X1, map1] = dibread (ours);
      if (colors <= 256)
        [X2, map2] = read_with_imread (ours);
        assert (X1, X);
        assert (X2, X);
        assert (map1, map2, 1e-15);
        clear X2;
      else
        rgb = reshape (double (imread (ours)), [], 3);
        assert (rgb, round (map(X(:),:) * 255));
        assert (round (map1(X1(:),:) * 255), rgb);
        clear rgb;
      endif
      report_row (sprintf ("dibread %dx%d, %s", n, n, kind), @() dibread (ours),
                  peer_read, read_peer, read_floor (ours, X1, map1),
                  runs_for_size (n));
      clear X X1;
    endfor
  endfor
unwind_protect_cleanup
  for name = {ours, peer, floor_file}
    if (exist (name{1}, "file"))
      unlink (name{1});
    endif
  endfor
end_unwind_protect
