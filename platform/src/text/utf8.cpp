/*
 * Decodes one sequence per call and leaves it to the caller to advance by the returned length, as
 * to_valid_utf8 does. The lead byte fixes the length, and the second byte is held to a range that
 * depends on the lead.
 */
#include "text/utf8.h"

namespace quenlo {

namespace {

unsigned char byte_at(std::string_view s, size_t i) {
  return static_cast<unsigned char>(s[i]);
}

// Allowed range of the second byte for a lead byte; later continuation bytes are 80..BF.
bool second_byte_ok(unsigned char lead, unsigned char b) {
  // A second byte below A0 would give a value under U+0800, which fits in two bytes.
  if (lead == 0xE0) return b >= 0xA0 && b <= 0xBF;
  if (lead == 0xED) return b >= 0x80 && b <= 0x9F;  // no surrogates
  if (lead == 0xF0) return b >= 0x90 && b <= 0xBF;  // no overlong forms
  if (lead == 0xF4) return b >= 0x80 && b <= 0x8F;  // nothing above U+10FFFF
  return b >= 0x80 && b <= 0xBF;
}

// Gives 0 for bytes that cannot start a sequence: continuation bytes, C0 and C1 (overlong forms
// only) and F5 upwards.
size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

Utf8Step utf8_next(std::string_view s, size_t i) {
  unsigned char lead = byte_at(s, i);
  size_t len = sequence_length(lead);
  if (len == 1) return {lead, 1, true};
  if (len == 0) return {U'\uFFFD', 1, false};
  // Keeps the lead's payload bits. For E2 82 AC the mask is 0x0F, and c goes 0x2, 0x82, 0x20AC.
  char32_t c = lead & (0xFF >> (len + 1));
  for (size_t k = 1; k < len; ++k) {
    if (i + k >= s.size()) return {U'\uFFFD', k, false};
    unsigned char b = byte_at(s, i + k);
    bool ok = k == 1 ? second_byte_ok(lead, b) : (b >= 0x80 && b <= 0xBF);
    // The bad byte is not consumed: E2 82 41 reports length 2, and 41 is then read as a letter.
    if (!ok) return {U'\uFFFD', k, false};
    c = (c << 6) | (b & 0x3F);
  }
  return {c, len, true};
}

void append_utf8(std::string& out, char32_t c) {
  auto put = [&](unsigned v) { out.push_back(static_cast<char>(v)); };
  if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    put(0xC0 | (c >> 6));
    put(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    put(0xE0 | (c >> 12));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  } else {
    put(0xF0 | (c >> 18));
    put(0x80 | ((c >> 12) & 0x3F));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  }
}

std::string to_valid_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    Utf8Step step = utf8_next(s, i);
    if (step.valid) {
      out.append(s.substr(i, step.length));
    } else {
      append_utf8(out, U'\uFFFD');
    }
    i += step.length;
  }
  return out;
}

}  // namespace quenlo
