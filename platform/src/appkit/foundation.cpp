/*
 * Turns paths into file URL text and back, byte by byte, and answers the basic NSObject messages
 * from an object's class chain. Encoder and decoder mirror each other, so a path survives the
 * round trip unchanged. The message handlers take a selector or class name from the message's
 * `text` and leave the lookup to the run time's class functions.
 */
#include "appkit/foundation.h"

#include "platform/hex_digit.h"

namespace quenlo::appkit {
namespace {

constexpr std::string_view kFileScheme = "file://";

// '%' is not in the set, so a literal one is written as "%25" and the decoder cannot take it for
// the start of an escape.
bool is_path_char(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._~!$&'()*+,;=:@/").find(static_cast<char>(c)) !=
         std::string_view::npos;
}

}  // namespace

std::string file_url_from_path(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url(kFileScheme);
  for (char ch : path) {
    auto c = static_cast<unsigned char>(ch);
    if (is_path_char(c)) {
      url += ch;
    } else {
      // The byte is unsigned, so the shift gives an index from 0 to 15: 0xC3 becomes "%C3".
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 0x0F];
    }
  }
  return url;
}

std::optional<std::string> path_from_file_url(std::string_view url) {
  if (!url.starts_with(kFileScheme)) return std::nullopt;
  url.remove_prefix(kFileScheme.size());
  std::string path;
  for (size_t i = 0; i < url.size(); ++i) {
    if (url[i] != '%') {
      path += url[i];
      continue;
    }
    // Both digits must be there: "%4" at the end is refused, while in "%41" the last index, 2, is
    // still below the size, 3.
    if (i + 2 >= url.size()) return std::nullopt;
    int hi = hex_digit_value(url[i + 1]);
    int lo = hex_digit_value(url[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    path += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return path;
}

bool responds_to(Object& object, std::string_view selector) {
  // Asks by message rather than by direct lookup, so a class that overrides respondsToSelector:
  // has its say.
  Message m;
  m.text = std::string(selector);
  return msg_send(object, "respondsToSelector:", m).yes;
}

void add_foundation_methods(Class& ns_object) {
  class_add_method(ns_object, "respondsToSelector:", [](Object& self, const Message& m) {
    return Reply{class_get_instance_method(*self.isa(), m.text) != nullptr, nullptr};
  });
  class_add_method(ns_object, "isKindOfClass:", [](Object& self, const Message& m) {
    return Reply{is_kind_of(self, m.text), nullptr};
  });
  // The selector's name in `text`, the argument in `object`.
  class_add_method(ns_object, "performSelector:withObject:", [](Object& self, const Message& m) {
    // Only the object argument is passed on; the inner method sees defaults in the other fields,
    // and its reply is returned as it is.
    Message inner;
    inner.object = m.object;
    return msg_send(self, m.text, inner);
  });
}

}  // namespace quenlo::appkit
