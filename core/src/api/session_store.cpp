/*
 * Keeps the signed-in session between runs, either as a Keychain item reached through the security
 * tool or as a file in the data folder. Saving and loading try the Keychain first and turn to the
 * file when that gives no result, while deleting goes to both places. The last two functions join
 * a change of the stored copy to the change of the slot in memory, under the slot's mutex. The
 * plain save, load and delete functions take no lock, so a caller already holding that mutex can
 * use them.
 */
#include "api/session_store.h"

#include <fmt/format.h>

#include <filesystem>
#include <utility>

#include "api/api_context.h"
#include "base/file_replace.h"
#include "base/log.h"
#include "base/record_json.h"
#include "base/unicode_text.h"

namespace quenlo {
namespace {
namespace fs = std::filesystem;

bool keychain_in_use(const ApiContext& ctx) {
  return !ctx.seams.env.get(DATA_DIR_VAR).has_value();
}

fs::path session_file(const ApiContext& ctx) {
  return data_dir(ctx.seams.env) / SESSION_FILE_NAME;
}

// The cast to unsigned char matters: where char is signed, a byte such as 0xC3 would be negative
// and index outside HEX. "{" (0x7B) comes out as "7b".
std::string hex_of(std::string_view bytes) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    out += HEX[b >> 4];
    out += HEX[b & 0x0F];
  }
  return out;
}

// Nothing comes back only when the runner itself reports an error. A tool that ran and failed
// still yields a result, so callers must also look at ok().
std::optional<ToolResult> run_security(const ApiContext& ctx, std::vector<std::string> args,
                                       std::string stdin_text = {}) {
  ToolRun run{ctx.store.security_tool, std::move(args), std::move(stdin_text),
              ctx.store.tool_timeout};
  auto result = ctx.seams.tools.run(run);
  if (!result) return std::nullopt;
  return *result;
}

// The item is added by the tool's interactive mode so the session never appears among the
// arguments, where any process of the machine could read it. The data goes as hex (-X), which
// needs no quoting. Interactive mode reports a failed command on standard error.
bool save_to_keychain(const ApiContext& ctx, const std::string& json) {
  std::string command = fmt::format("add-generic-password -U -s \"{}\" -a \"{}\" -X {}\n",
                                    KEYCHAIN_SERVICE, KEYCHAIN_ACCOUNT, hex_of(ascii_json(json)));
  auto result = run_security(ctx, {"-i"}, std::move(command));
  return result && result->ok() && result->err.empty();
}

// The tool ends its output with a line break, hence the trim before parsing. A missing item, a
// failed run and unreadable JSON all look the same to the caller, which then tries the file.
std::optional<Session> load_from_keychain(const ApiContext& ctx) {
  auto result = run_security(
      ctx, {"find-generic-password", "-s", KEYCHAIN_SERVICE, "-a", KEYCHAIN_ACCOUNT, "-w"});
  if (!result || !result->ok()) return std::nullopt;
  std::string text = to_valid_utf8(result->out);
  auto session = read_session_json(trim_white_space(text));
  if (!session) return std::nullopt;
  return *session;
}

}  // namespace

std::string ascii_json(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  for (size_t i = 0; i < json.size();) {
    Utf8Step step = utf8_next(json, i);
    i += step.length;
    char32_t c = step.scalar;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x10000) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
    } else {
      char32_t v = c - 0x10000;
      out += fmt::format("\\u{:04x}\\u{:04x}", static_cast<unsigned>(0xD800 + (v >> 10)),
                         static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
    }
  }
  return out;
}

void save_session(const Session& session, const ApiContext& ctx) {
  std::string json = session_json(session);
  if (keychain_in_use(ctx) && save_to_keychain(ctx, json)) return;
  write_file_replacing(session_file(ctx), std::move(json));
}

std::optional<Session> load_stored_session(const ApiContext& ctx) {
  if (keychain_in_use(ctx)) {
    if (auto session = load_from_keychain(ctx)) return session;
  }
  auto bytes = read_whole_file(session_file(ctx));
  if (!bytes) return std::nullopt;
  auto session = read_session_json(*bytes);
  if (!session) return std::nullopt;
  return *session;
}

// The file goes even when the Keychain is in use, because a save that the Keychain refused will
// have landed there.
void delete_stored_session(const ApiContext& ctx) {
  if (keychain_in_use(ctx))
    (void)run_security(ctx,
                       {"delete-generic-password", "-s", KEYCHAIN_SERVICE, "-a", KEYCHAIN_ACCOUNT});
  fs::path file = session_file(ctx);
  std::error_code ec;
  fs::remove(file, ec);
  remove_temporary_siblings(file);  // they may hold the tokens
}

void store_and_replace_session(SessionSlot& slot, Session session, const ApiContext& ctx) {
  std::lock_guard lock(slot.mutex);
  // Saving comes before the move on the next line, which empties `session`. The mutex is not
  // recursive, so the caller must not hold it.
  save_session(session, ctx);
  slot.session = std::move(session);
  ++slot.generation;
}

std::optional<Session> clear_and_delete_session(SessionSlot& slot, const ApiContext& ctx) {
  std::lock_guard lock(slot.mutex);
  std::optional<Session> was = std::exchange(slot.session, std::nullopt);
  ++slot.generation;
  delete_stored_session(ctx);
  return was;
}

}  // namespace quenlo
