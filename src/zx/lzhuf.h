// The LZHUF decoder (LZSS with adaptive Huffman coding) that undoes the
// advanced compression of Teledisk images.
#pragma once

#include <cstddef>
#include <cstdint>

// Decodes the stream of n bytes into out, which holds cap bytes. Returns the
// count written, or -1 when the stream decodes to more than cap bytes.
int64_t lzh_unpack(const uint8_t* in, size_t n, uint8_t* out, size_t cap);
