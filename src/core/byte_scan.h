// The 16-byte code: the few byte scans and stores of the hot path, each in
// an SSE2 form, a WebAssembly SIMD128 form and a portable form side by
// side.
//
// The SSE2 forms are used on x86-64 and the SIMD128 forms in WebAssembly
// built with -msimd128, unless UPCHEAT_PORTABLE is defined; every other
// processor takes the portable forms, which assume nothing of byte order
// or alignment. Both forms of each function give the same
// result and may read and write the same bytes past the end of their text,
// so code that calls them keeps the padding each one names: lines as
// TextReader delivers them (kLinePadding readable bytes after the line)
// and room as TextWriter::Room() gives it (kLinePadding writable bytes
// more than asked for). What lies in that padding never changes a result.

#ifndef UPCHEAT_BYTE_SCAN_H_
#define UPCHEAT_BYTE_SCAN_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__) && !defined(UPCHEAT_PORTABLE)
#define UPCHEAT_SSE2 1
#include <emmintrin.h>
#elif defined(__wasm_simd128__) && !defined(UPCHEAT_PORTABLE)
#define UPCHEAT_SIMD128 1
#include <wasm_simd128.h>
#endif

namespace upcheat {

// Bytes readable after every line and writable after every room asked for.
const size_t kLinePadding = 64;

const size_t kNotFound = static_cast<size_t>(-1);

// Returns the offset of the first LF, CR or 1A (Ctrl-Z) in text[from, to),
// or kNotFound. Reads whole 16-byte blocks from `from` on: up to 15 bytes
// past `to`.
inline size_t FindLineEnd(const char* text, size_t from, size_t to) {
#ifdef UPCHEAT_SSE2
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i eof = _mm_set1_epi8('\x1a');
  for (size_t at = from; at < to; at += 16) {
    __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
    __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, lf), _mm_cmpeq_epi8(chunk, cr)),
                     _mm_cmpeq_epi8(chunk, eof));
    unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (bits != 0) {
      size_t found = at + static_cast<size_t>(__builtin_ctz(bits));
      return found < to ? found : kNotFound;
    }
  }
  return kNotFound;
#elif defined(UPCHEAT_SIMD128)
  const v128_t lf = wasm_i8x16_splat('\n');
  const v128_t cr = wasm_i8x16_splat('\r');
  const v128_t eof = wasm_i8x16_splat('\x1a');
  for (size_t at = from; at < to; at += 16) {
    v128_t chunk = wasm_v128_load(text + at);
    v128_t hits =
        wasm_v128_or(wasm_v128_or(wasm_i8x16_eq(chunk, lf), wasm_i8x16_eq(chunk, cr)),
                     wasm_i8x16_eq(chunk, eof));
    uint32_t bits = wasm_i8x16_bitmask(hits);
    if (bits != 0) {
      size_t found = at + static_cast<size_t>(__builtin_ctz(bits));
      return found < to ? found : kNotFound;
    }
  }
  return kNotFound;
#else
  const char* stop = text + to;
  for (char c : {'\n', '\r', '\x1a'}) {
    const void* hit =
        std::memchr(text + from, c, static_cast<size_t>(stop - (text + from)));
    if (hit != nullptr) stop = static_cast<const char*>(hit);
  }
  return stop < text + to ? static_cast<size_t>(stop - text) : kNotFound;
#endif
}

// Bit i is set when text[i], one of the 64 bytes from `text` on, may end a
// line or the input: an LF, a CR or a 1A, or another byte from 08 to 0F or
// from 18 to 1F (such as a tab), which the caller tells apart. One test a
// byte finds them all.
inline uint64_t LineEndMask(const char* text) {
  uint64_t bits = 0;
#ifdef UPCHEAT_SSE2
  const __m128i low_bits = _mm_set1_epi8(0x17);
  const __m128i ends = _mm_set1_epi8(0x1F);  // 08 to 0F and 18 to 1F
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 16 * i));
    __m128i hits = _mm_cmpeq_epi8(_mm_or_si128(bytes, low_bits), ends);
    bits |= uint64_t{static_cast<unsigned>(_mm_movemask_epi8(hits))} << (16 * i);
  }
#elif defined(UPCHEAT_SIMD128)
  const v128_t low_bits = wasm_i8x16_splat(0x17);
  const v128_t ends = wasm_i8x16_splat(0x1F);  // 08 to 0F and 18 to 1F
#pragma clang loop unroll(full)
  for (int i = 0; i < 4; ++i) {
    v128_t bytes = wasm_v128_load(text + 16 * i);
    v128_t hits = wasm_i8x16_eq(wasm_v128_or(bytes, low_bits), ends);
    bits |= uint64_t{wasm_i8x16_bitmask(hits)} << (16 * i);
  }
#else
  // Eight bytes at a time, each byte's place in the word set by shifts, so
  // that byte order plays no part: y has a zero byte where text has a hit,
  // each zero byte gets its top bit, and a multiplication gathers the eight
  // top bits into the eight low bits of the mask.
  const uint64_t kOnes = 0x0101010101010101;
  for (size_t word = 0; word < 8; ++word) {
    uint64_t x = 0;
    for (size_t i = 0; i < 8; ++i)
      x |= uint64_t{static_cast<unsigned char>(text[8 * word + i])} << (8 * i);
    uint64_t y = (x | 0x17 * kOnes) ^ 0x1F * kOnes;
    uint64_t zero = ~(((y & 0x7F * kOnes) + 0x7F * kOnes) | y | 0x7F * kOnes);
    bits |= ((zero >> 7) * 0x0102040810204080 >> 56) << (8 * word);
  }
#endif
  return bits;
}

// Bit i is set when text[i] is a colon, for the `size` <= 64 bytes of
// `text`. Reads all 64 bytes from `text` on, whatever `size` is.
inline uint64_t ColonMask(const char* text, size_t size) {
  uint64_t bits = 0;
#ifdef UPCHEAT_SSE2
  const __m128i colon = _mm_set1_epi8(':');
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 16 * i));
    unsigned hits =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, colon)));
    bits |= uint64_t{hits} << (16 * i);
  }
#elif defined(UPCHEAT_SIMD128)
  const v128_t colon = wasm_i8x16_splat(':');
#pragma clang loop unroll(full)
  for (int i = 0; i < 4; ++i) {
    v128_t bytes = wasm_v128_load(text + 16 * i);
    bits |= uint64_t{wasm_i8x16_bitmask(wasm_i8x16_eq(bytes, colon))} << (16 * i);
  }
#else
  for (size_t i = 0; i < 64; ++i) bits |= uint64_t{text[i] == ':'} << i;
#endif
  return size < 64 ? bits & ((uint64_t{1} << size) - 1) : bits;
}

// Copies `text` to `out` in whole 16-byte blocks, the first two at once
// (most fields are shorter): reads and writes up to 31 bytes past its end
// (at least two blocks, even for an empty text). Returns the end of the
// copy.
inline char* CopyPadded(char* out, std::string_view text) {
  std::memcpy(out, text.data(), 16);
  std::memcpy(out + 16, text.data() + 16, 16);
  for (size_t i = 32; i < text.size(); i += 16) std::memcpy(out + i, text.data() + i, 16);
  return out + text.size();
}

// The two upper-case hexadecimal digits of every byte value, at 2 * value.
struct HexPairs {
  char digits[512];
};
inline constexpr HexPairs kHexPairs = [] {
  const char kDigits[] = "0123456789ABCDEF";
  HexPairs pairs{};
  for (size_t i = 0; i < 256; ++i) {
    pairs.digits[2 * i] = kDigits[i >> 4];
    pairs.digits[2 * i + 1] = kDigits[i & 0xF];
  }
  return pairs;
}();

// The two digits of the low byte of `value`, at `out`; returns the end.
inline char* PutHexByte(char* out, uint32_t value) {
  std::memcpy(out, &kHexPairs.digits[2 * (value & 0xFF)], 2);
  return out + 2;
}

// Writes `first` at `first_out` and `second` at `second_out`, each as
// eight upper-case hexadecimal digits, most significant first; writes
// nothing else.
inline void PutHexWords(char* first_out, uint32_t first, char* second_out,
                        uint32_t second) {
#ifdef UPCHEAT_SSE2
  // The nibbles spread one to a byte, most significant first, and turned
  // into digits all at once. x86 is little-endian: the byte swap puts the
  // most significant byte of each word first in memory.
  uint64_t bytes = uint64_t{__builtin_bswap32(second)} << 32 | __builtin_bswap32(first);
  __m128i value = _mm_set_epi64x(0, static_cast<long long>(bytes));
  __m128i nibble = _mm_set1_epi8(0x0F);
  __m128i nibbles = _mm_unpacklo_epi8(_mm_and_si128(_mm_srli_epi16(value, 4), nibble),
                                      _mm_and_si128(value, nibble));
  __m128i letters = _mm_and_si128(_mm_cmpgt_epi8(nibbles, _mm_set1_epi8(9)),
                                  _mm_set1_epi8('A' - '9' - 1));
  __m128i digits = _mm_add_epi8(_mm_add_epi8(nibbles, _mm_set1_epi8('0')), letters);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(first_out), digits);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(second_out),
                   _mm_unpackhi_epi64(digits, digits));
#elif defined(UPCHEAT_SIMD128)
  // The nibbles spread one to a byte, most significant first, and looked
  // up as digits all at once. WebAssembly is little-endian: the byte swap
  // puts the most significant byte of each word first in memory.
  uint64_t bytes = uint64_t{__builtin_bswap32(second)} << 32 | __builtin_bswap32(first);
  v128_t value = wasm_i64x2_make(static_cast<int64_t>(bytes), 0);
  v128_t nibble = wasm_i8x16_splat(0x0F);
  v128_t high = wasm_v128_and(wasm_u16x8_shr(value, 4), nibble);
  v128_t low = wasm_v128_and(value, nibble);
  v128_t nibbles = wasm_i8x16_shuffle(high, low, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21,
                                      6, 22, 7, 23);
  v128_t digits =
      wasm_i8x16_swizzle(wasm_i8x16_const('0', '1', '2', '3', '4', '5', '6', '7', '8',
                                          '9', 'A', 'B', 'C', 'D', 'E', 'F'),
                         nibbles);
  wasm_v128_store64_lane(first_out, digits, 0);
  wasm_v128_store64_lane(second_out, digits, 1);
#else
  for (int i = 0; i < 4; ++i) {
    PutHexByte(first_out + 2 * i, first >> (24 - 8 * i));
    PutHexByte(second_out + 2 * i, second >> (24 - 8 * i));
  }
#endif
}

}  // namespace upcheat

#endif  // UPCHEAT_BYTE_SCAN_H_
