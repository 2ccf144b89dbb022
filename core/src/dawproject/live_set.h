#pragma once
// The project as a Live Set document (the XML inside an ".als" file, before compression), the
// form Lyvo builds its studio project from. Written from fixed lines with values filled in.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dawproject/daw_project.h"

namespace quenlo {

// One audio file the document refers to, and where the package puts it.
struct SampleEntry {
  std::string source_path;    // the file on disk
  std::string relative_path;  // "Samples/Imported/{}" or "Samples/Imported/{n} {}"
};

struct LiveSetDocument {
  std::string xml;
  std::vector<SampleEntry> samples;  // in the order clips first use them
};

// Never fails: a sample whose size can't be read is written with size 0.
LiveSetDocument write_live_set(const DawProject& project);

// Takes the document's text in order, a piece of about a megabyte at a time; answers false to
// stop the write.
using LiveSetSink = std::function<bool(std::string_view)>;
// The same document handed to the sink as it is written, so a project whose document would be
// many times its own size is never held whole; the result's xml stays empty, and its samples
// are complete only when the sink never stopped the write.
LiveSetDocument write_live_set(const DawProject& project, const LiveSetSink& sink);

// "&", "<", ">", '"' and "'" as entities; TAB, LF and every character from U+0020 up kept
// but U+FFFE and U+FFFF, which XML forbids; all other control characters (CR included)
// dropped.
std::string xml_escape(std::string_view text);

// The palette index (0..13) nearest the colour; 13 without one.
int live_color_index(const std::optional<RgbColor>& color);

}  // namespace quenlo
