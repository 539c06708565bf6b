/*
 * Turns the vault root setting into JSON and back. A read goes from config_path through
 * read_whole_file to config_from_slice; read_config turns a failure at any of these steps into an
 * empty Config, for which load_config puts in the default root. For a change, set_vault_root
 * reads, sets the field and passes the Config to write_config, which replaces the file.
 */
#include "settings/config_file.h"

#include <system_error>

#include "platform/environment.h"
#include "settings/app_folder.h"
#include "util/file_io.h"
#include "util/file_steps.h"
#include "util/json_record.h"
#include "util/text.h"

namespace corvanel {

Result<std::filesystem::path> config_path() {
  CV_TRY_ASSIGN(std::filesystem::path folder, app_folder());
  return folder / "config.json";
}

std::filesystem::path default_vault_root() {
  auto profile = user_profile_folder();
  return (profile.ok() ? *profile : std::filesystem::path(".")) / "Corvanel";
}

Result<Config> config_from_slice(std::string_view bytes) {
  CV_TRY_ASSIGN(JsonDocument doc, parse_json_document(bytes));
  // An array is matched to this list by position, so ["/v"] gives vault_root "/v", while [] and
  // ["/a","/b"] fail.
  CV_TRY_ASSIGN(JsonRecordReader record, JsonRecordReader::open_root(doc, {"vault_root"}));
  CV_TRY_ASSIGN(std::optional<std::string> root, record.optional_text("vault_root"));
  Config config;
  if (root) config.vault_root = std::filesystem::path(*root);
  return config;
}

Config read_config() {
  auto path = config_path();
  if (!path.ok()) return {};
  auto bytes = read_whole_file(*path);
  if (!bytes.ok()) return {};
  auto config = config_from_slice(*bytes);
  if (!config.ok()) return {};
  return std::move(config).value();
}

std::filesystem::path load_config() {
  Config config = read_config();
  return config.vault_root ? *config.vault_root : default_vault_root();
}

Result<std::string> config_to_text(const Config& config) {
  nlohmann::ordered_json record;
  if (config.vault_root) {
    const std::string& text = config.vault_root->native();
    // Tested before it enters the record, because nlohmann's dump throws by default on invalid
    // UTF-8.
    if (!is_valid_utf8(text)) return Error("path contains invalid UTF-8 characters");
    record["vault_root"] = text;
  } else {
    record["vault_root"] = nullptr;
  }
  return to_pretty_json(record);
}

Status write_config(const Config& config) {
  CV_TRY_ASSIGN(std::filesystem::path path, config_path());
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return Error::from_error_code(ec);
  // The folder already exists here, so a root such as "/bad\xff" fails with the folder made and
  // config.json untouched.
  CV_TRY_ASSIGN(std::string text, config_to_text(config));
  auto written = write_file_atomically(path, text);
  if (!written.ok()) return std::move(written).error().context(writing_step(path));
  return ok_status();
}

Status set_vault_root(const std::filesystem::path& root) {
  Config config = read_config();
  config.vault_root = root;
  return write_config(config);
}

}  // namespace corvanel
