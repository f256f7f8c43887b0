# What is built, and from which sources (paths from the top of the tree).
# The CMake build and the Octave package's src/Makefile both read this
# file, so the two cannot drift apart.

# One Octave module per function, each from modules/NAME.cc.
MODULES = bareread mtxwrite mtxread oscillator dibwrite dibread anymapwrite anymapread postwrite __rasterfns_imread__ __rasterfns_imfinfo__ __rasterfns_imwrite__

# The modules that link the raster library.
RASTER_MODULES = dibwrite dibread anymapwrite anymapread postwrite __rasterfns_imread__ __rasterfns_imfinfo__ __rasterfns_imwrite__

# oscillator's results are fixed to the last bit: x1 squared comes from the
# power function, and no multiply-add may be fused.
OSCILLATOR_FLAGS = -fno-builtin-pow -ffp-contract=off

# The Octave-free codec, and the raster library that the raster modules
# call on top of it.
CODEC_SOURCES = codec/dib_read.cc codec/dib_huffman.cc codec/dib_embedded.cc codec/dib_write.cc codec/anymap_read.cc codec/anymap_write.cc codec/pfm.cc codec/ps_write.cc codec/true_color.cc
RASTKIT_SOURCES = rastkit/rastkit.cc

TOOLS = infogate picshow listfile
INFOGATE_SOURCES = tools/infogate/infogate.cc tools/infogate/xmalloc.cc tools/infogate/command_processor.cc
PICSHOW_SOURCES = tools/picshow/picshow.cc
LISTFILE_SOURCES = tools/listfile/listfile.cc

# The viewer picshow starts when OCTAVE_IMAGE_VIEWER is not set.
PICSHOW_DEFAULT_VIEWER = display
