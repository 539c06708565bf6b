// Text helpers shared by every module: lossy UTF-8 decoding of bytes from files and file names,
// and trimming of Unicode white space. All are pure functions, safe on any thread.
#pragma once

#include <string>
#include <string_view>

namespace corvanel {

// Decodes `bytes` as UTF-8, replacing each maximal ill-formed subsequence with one U+FFFD (the
// Unicode practice for lossy decoding). Valid input comes back unchanged.
std::string utf8_lossy(std::string_view bytes);

// True when `bytes` is well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// Removes leading and trailing characters with the Unicode White_Space property from valid UTF-8.
std::string_view trim_white_space(std::string_view text);

// The longest start of `text` of at most `max_bytes` bytes that does not cut a UTF-8 sequence in
// two (bytes that are not UTF-8 count as one character each).
std::string_view utf8_prefix(std::string_view text, size_t max_bytes);

// Appends the UTF-8 form of code point `cp` to `out`.
void append_utf8(std::string& out, char32_t cp);

}  // namespace corvanel
