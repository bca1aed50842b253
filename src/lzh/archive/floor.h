#pragma once
// Included by every header of the archive floor: the archive object and its
// passes, extraction and writing. A codec knows no archive: the codecs'
// target defines LZH_CODEC_LAYER, so an include from there stops the build.
#ifdef LZH_CODEC_LAYER
#error "a codec includes a header of the archive floor"
#endif
