/*
 * Walks byte strings one UTF-8 sequence at a time. Decoding, checking, trimming and cutting all
 * rest on one classifier, whose sign tells a whole character (positive length) from ill-formed
 * bytes (negative length), and each caller decides what the second means: replace, refuse, stop or
 * count one byte. Nothing here keeps state between calls; append_utf8 goes the other way, from
 * code point to bytes.
 */
#include "util/text.h"

#include <cstdint>

namespace corvanel {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence starting at `i`, or the length of its maximal ill-formed
// subpart negated (at least 1) when it is not well-formed.
int sequence_length(std::string_view s, size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return 1;
  int len;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
  } else if (b == 0xE0) {
    // Second bytes below 0xA0 would spell a code point under U+0800, which has a shorter form.
    len = 3, lo = 0xA0;
  } else if (b >= 0xE1 && b <= 0xEC) {
    len = 3;
  } else if (b == 0xED) {
    // Capped at 0x9F to keep out the surrogates U+D800 to U+DFFF.
    len = 3, hi = 0x9F;
  } else if (b >= 0xEE && b <= 0xEF) {
    len = 3;
  } else if (b == 0xF0) {
    len = 4, lo = 0x90;
  } else if (b >= 0xF1 && b <= 0xF3) {
    len = 4;
  } else if (b == 0xF4) {
    // F4 8F BF BF is U+10FFFF, the last code point.
    len = 4, hi = 0x8F;
  } else {
    return -1;
  }
  for (int k = 1; k < len; ++k) {
    // The k bytes already accepted form the ill-formed part: E2 82 at the end of the text gives
    // -2, so both are skipped as one.
    if (i + k >= s.size()) return -k;
    const auto c = static_cast<unsigned char>(s[i + k]);
    const unsigned char low = k == 1 ? lo : 0x80, high = k == 1 ? hi : 0xBF;
    if (c < low || c > high) return -k;
  }
  return len;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Needs a length that sequence_length found valid. The mask keeps the lead byte's payload bits:
// for C3 A9, 0x7F >> 2 is 0x1F, C3 leaves 3, and 3 << 6 combined with 0x29 gives U+00E9.
char32_t decode_at(std::string_view s, size_t i, int len) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (len == 1) return b;
  char32_t cp = b & (0x7F >> len);
  for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return cp;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    const int len = sequence_length(bytes, i);
    if (len > 0) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      out.append(kReplacement);
      i += -len;
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    const int len = sequence_length(bytes, i);
    if (len < 0) return false;
    i += len;
  }
  return true;
}

std::string_view trim_white_space(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    const int len = sequence_length(text, begin);
    if (len < 0 || !is_white_space(decode_at(text, begin, len))) break;
    begin += len;
  }
  size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last character.
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const int len = sequence_length(text, start);
    // The sequence must end exactly at `end`; otherwise the continuation bytes stepped over do not
    // all belong to it, and trimming stops.
    if (len <= 0 || start + len != end || !is_white_space(decode_at(text, start, len))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string_view utf8_prefix(std::string_view text, size_t max_bytes) {
  size_t end = 0;
  while (end < text.size()) {
    const int len = sequence_length(text, end);
    const size_t step = len > 0 ? static_cast<size_t>(len) : 1;
    if (end + step > max_bytes) break;
    end += step;
  }
  return text.substr(0, end);
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // For U+20AC the three parts are 2, 2 and 0x2C, giving E2 82 AC.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace corvanel
