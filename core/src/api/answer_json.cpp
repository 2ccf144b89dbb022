#include "api/answer_json.h"

#include <utility>

#include "base/strict_json.h"

namespace quenlo {
namespace {

using json = nlohmann::json;

// nlohmann's own tree builder (what json::parse uses), refusing containers nested deeper than
// the limit. nlohmann's parser keeps its own state on the heap; only this builder's tree could
// grow without bound, and every later copy or walk of that tree would recurse as deep.
class DepthCappedBuilder : public nlohmann::detail::json_sax_dom_parser<json> {
 public:
  explicit DepthCappedBuilder(json& result)
      : json_sax_dom_parser(result, /*allow_exceptions=*/false) {}

  bool start_object(std::size_t len) { return enter() && json_sax_dom_parser::start_object(len); }
  bool start_array(std::size_t len) { return enter() && json_sax_dom_parser::start_array(len); }
  bool end_object() {
    --depth_;
    return json_sax_dom_parser::end_object();
  }
  bool end_array() {
    --depth_;
    return json_sax_dom_parser::end_array();
  }

 private:
  bool enter() { return ++depth_ <= JSON_MAX_DEPTH; }
  size_t depth_ = 0;
};

}  // namespace

std::optional<json> read_answer_json(std::string_view body) {
  json root;
  DepthCappedBuilder builder(root);
  bool ok = json::sax_parse(body, &builder, json::input_format_t::json, /*strict=*/true,
                            /*ignore_comments=*/false);
  if (!ok || builder.is_errored()) return std::nullopt;
  return std::optional<json>(std::move(root));  // moved: a copy would walk the tree again
}

}  // namespace quenlo
