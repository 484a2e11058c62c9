// The permission table and the check of one call against it.
//
// The table is data built once, before the shell starts: manifests (named
// collections of permissions and permission sets), the access table and the
// denied table (command name -> entries naming an origin, window and web-view
// label patterns and an optional scope), scopes, and the mark that an
// application manifest is present. Every pattern is compiled when the table is
// built; `resolve` compiles nothing. The shell resolves every call that a
// page makes, whatever its name, before any program code runs.
//
// `PermissionTableBuilder` makes a table from grants: a grant names windows
// (and web views), whether local pages are admitted, remote URL patterns and
// permission identifiers. Identifiers are "allow-..."/"deny-..." of the
// application manifest, "<manifest>:<permission>" of another manifest, or
// "<manifest>:<set>" / "<manifest>" for a permission set (the default set).
#pragma once

#include <cstddef>
#include <expected>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shell/url.h"

namespace zv::shell {

// Where a call comes from: the shell's own local pages, or a remote page
// whose origin is given.
struct CallOrigin {
  enum class Kind { kLocal, kRemote };
  Kind kind = Kind::kLocal;
  UrlParts url;  // kRemote only: the calling page's origin

  static CallOrigin local() { return {}; }
  static CallOrigin remote(UrlParts url) { return {Kind::kRemote, std::move(url)}; }
  bool is_local() const { return kind == Kind::kLocal; }
};

// A window or web-view label pattern: "*" any run of characters, "?" one
// character, anything else itself (letter case included).
class LabelPattern {
 public:
  explicit LabelPattern(std::string source) : source_(std::move(source)) {}
  bool matches(std::string_view label) const { return glob_match(source_, label); }
  const std::string& source() const { return source_; }

 private:
  std::string source_;
};

struct Permission {
  std::string identifier;
  std::vector<std::string> commands_allowed;
  std::vector<std::string> commands_denied;
  std::optional<std::string> description;
};

struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;  // identifiers within the same manifest, in order
};

struct Manifest {
  std::optional<PermissionSet> default_set;
  std::map<std::string, Permission> permissions;  // by identifier
  std::map<std::string, PermissionSet> permission_sets;
  std::optional<nlohmann::json> global_scope_schema;
};

struct LocalOrigin {};
using EntryOrigin = std::variant<LocalOrigin, UrlPattern>;

struct AccessEntry {
  EntryOrigin origin;
  std::vector<LabelPattern> windows;
  std::vector<LabelPattern> webviews;
  std::optional<std::size_t> scope;  // index into Scopes::values

  bool matches_origin(const CallOrigin& call) const;
  bool matches_labels(std::string_view window, std::string_view webview) const;
};

struct Scopes {
  std::vector<nlohmann::json> values;                         // referenced by entries
  std::map<std::string, std::vector<nlohmann::json>> global;  // per manifest
};

// The key of the application's own manifest among the manifests.
inline constexpr std::string_view kAppManifestKey = "__app__";

using CommandEntries = std::map<std::string, std::vector<AccessEntry>, std::less<>>;

struct PermissionTable {
  std::map<std::string, Manifest, std::less<>> manifests;
  CommandEntries access;
  CommandEntries denied;
  Scopes scopes;
  bool has_app_manifest = false;

  // The entries that admit the call, or none: refused when a denied entry's
  // origin matches, when the name has no access entry (compared byte for
  // byte), or when no entry matches both origin and labels.
  std::optional<std::vector<const AccessEntry*>> resolve(std::string_view command,
                                                         std::string_view window,
                                                         std::string_view webview,
                                                         const CallOrigin& origin) const;

  // Whether any command admits this origin in this window / web view (the
  // shell shares replies only with such pages).
  bool admits_origin(std::string_view window, std::string_view webview,
                     const CallOrigin& origin) const;
};

// "command <name> not allowed". Inline: the page API in the engine's web
// process gives the same answer for a name that it cannot send.
inline std::string refusal_text(std::string_view command) {
  return "command " + std::string(command) + " not allowed";
}

// The application manifest: "allow-<cmd>" and "deny-<cmd>" for every command,
// "_" written as "-"; no default set.
Manifest app_manifest(const std::vector<std::string>& commands);

// The shell's own manifests: "core" (umbrella; its default set lists
// "event:default") and "event" (allow/deny for listen, unlisten, emit,
// emit_to; default set: the four allow permissions in that order).
std::map<std::string, Manifest, std::less<>> shell_manifests();

struct Grant {
  std::vector<std::string> windows;      // label patterns
  std::vector<std::string> webviews;     // label patterns
  bool local = false;                    // the shell's local pages
  std::vector<std::string> remote_urls;  // URL patterns, in order
  std::vector<std::string> permissions;  // identifiers (see header comment)
};

class PermissionTableBuilder {
 public:
  // Starts with the shell's manifests.
  PermissionTableBuilder();

  // The application's commands: makes the application manifest and sets the mark.
  PermissionTableBuilder& app_commands(const std::vector<std::string>& commands);
  PermissionTableBuilder& manifest(std::string key, Manifest manifest);
  PermissionTableBuilder& grant(Grant grant);

  // Error: an unknown permission identifier or a pattern that does not compile.
  std::expected<PermissionTable, std::string> build() const;

 private:
  std::map<std::string, Manifest, std::less<>> manifests_;
  bool has_app_manifest_ = false;
  std::vector<Grant> grants_;
};

}  // namespace zv::shell
