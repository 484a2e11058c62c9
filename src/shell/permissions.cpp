/*
 * Builds the table that decides which commands a page may call, from manifests of allow and deny
 * permissions and from grants that tie permission identifiers to origins and labels. The builder
 * starts from the shell's core and event manifests and adds the app's commands and any further
 * manifests. build expands each grant's identifiers into allowed and denied command names, and
 * under each name it files one AccessEntry per origin of the grant; resolve consults denied before
 * access.
 */
#include "shell/permissions.h"

#include <algorithm>
#include <set>

#include "shell/events.h"

namespace zv::shell {
namespace {

// Turns a command name into a permission suffix, so "read_file" becomes "read-file".
std::string hyphenated(std::string_view command) {
  std::string out(command);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

// "save_note" yields "allow-save-note", which allows it, and "deny-save-note", which denies it.
// emplace keeps an existing identifier, so a later command with the same suffix does not replace
// the first pair.
void add_allow_deny(Manifest& manifest, std::string_view command, std::string_view suffix) {
  Permission allow{"allow-" + std::string(suffix), {std::string(command)}, {}, std::nullopt};
  Permission deny{"deny-" + std::string(suffix), {}, {std::string(command)}, std::nullopt};
  manifest.permissions.emplace(allow.identifier, allow);
  manifest.permissions.emplace(deny.identifier, deny);
}

struct Resolved {
  std::vector<std::string> allowed;
  std::vector<std::string> denied;
};

}  // namespace

// A local entry matches only local calls and a pattern entry only non-local ones, so a remote URL
// never satisfies a local grant, nor the reverse.
bool AccessEntry::matches_origin(const CallOrigin& call) const {
  if (std::holds_alternative<LocalOrigin>(origin)) return call.is_local();
  return !call.is_local() && std::get<UrlPattern>(origin).matches(call.url);
}

// True when either label list has a matching pattern; an entry with no window and no webview
// patterns matches no caller.
bool AccessEntry::matches_labels(std::string_view window, std::string_view webview) const {
  return std::any_of(webviews.begin(), webviews.end(),
                     [&](const LabelPattern& p) { return p.matches(webview); }) ||
         std::any_of(windows.begin(), windows.end(),
                     [&](const LabelPattern& p) { return p.matches(window); });
}

std::optional<std::vector<const AccessEntry*>> PermissionTable::resolve(
    std::string_view command, std::string_view window, std::string_view webview,
    const CallOrigin& origin) const {
  // A deny entry whose origin matches vetoes the command whatever the labels or allow entries say.
  // Otherwise the result lists each allow entry whose origin and labels both match; no match, like
  // an unknown command, gives nullopt.
  if (auto it = denied.find(command); it != denied.end()) {
    for (const AccessEntry& entry : it->second) {
      if (entry.matches_origin(origin)) return std::nullopt;
    }
  }
  auto it = access.find(command);
  if (it == access.end()) return std::nullopt;
  std::vector<const AccessEntry*> kept;
  for (const AccessEntry& entry : it->second) {
    if (entry.matches_origin(origin) && entry.matches_labels(window, webview)) {
      kept.push_back(&entry);
    }
  }
  if (kept.empty()) return std::nullopt;
  return kept;
}

// The same test as the allow side of resolve, but across every command: true if the caller could
// be granted anything at all. Deny entries are not consulted.
bool PermissionTable::admits_origin(std::string_view window, std::string_view webview,
                                    const CallOrigin& origin) const {
  for (const auto& [name, entries] : access) {
    for (const AccessEntry& entry : entries) {
      if (entry.matches_origin(origin) && entry.matches_labels(window, webview)) return true;
    }
  }
  return false;
}

Manifest app_manifest(const std::vector<std::string>& commands) {
  Manifest manifest;
  for (const std::string& command : commands)
    add_allow_deny(manifest, command, hyphenated(command));
  return manifest;
}

// Each suffix comes from the text after the first colon, or from the whole name if there is none;
// the event default set allows all four commands. A bare grant of "core" reaches them through
// "event:default".
std::map<std::string, Manifest, std::less<>> shell_manifests() {
  Manifest event;
  PermissionSet defaults{"default", "", {}};
  for (std::string_view command : {kEventListen, kEventUnlisten, kEventEmit, kEventEmitTo}) {
    std::string suffix = hyphenated(command.substr(command.find(':') + 1));
    add_allow_deny(event, command, suffix);
    defaults.permissions.push_back("allow-" + suffix);
  }
  event.default_set = defaults;

  Manifest core;
  core.default_set = PermissionSet{"default", "", {"event:default"}};

  std::map<std::string, Manifest, std::less<>> out;
  out.emplace("core", std::move(core));
  out.emplace("event", std::move(event));
  return out;
}

PermissionTableBuilder::PermissionTableBuilder() : manifests_(shell_manifests()) {}

PermissionTableBuilder& PermissionTableBuilder::app_commands(
    const std::vector<std::string>& commands) {
  manifests_.insert_or_assign(std::string(kAppManifestKey), app_manifest(commands));
  has_app_manifest_ = true;
  return *this;
}

PermissionTableBuilder& PermissionTableBuilder::manifest(std::string key, Manifest manifest) {
  manifests_.insert_or_assign(std::move(key), std::move(manifest));
  return *this;
}

PermissionTableBuilder& PermissionTableBuilder::grant(Grant grant) {
  grants_.push_back(std::move(grant));
  return *this;
}

namespace {

// Expands one identifier into the commands it allows and denies. Sets may
// name permissions of their own manifest or "<manifest>:<id>" of another;
// `seen` stops a set that names itself.
std::expected<void, std::string> expand(
    const std::map<std::string, Manifest, std::less<>>& manifests, std::string_view id,
    std::string_view home, Resolved& out, std::set<std::string>& seen) {
  std::string key = std::string(home), name = std::string(id);
  // With a colon, the part before it names the manifest. A bare identifier inside a set stays in
  // its home manifest. At top level, "event" means event's default set unless the app manifest has
  // a permission of that name.
  if (size_t colon = id.find(':'); colon != std::string_view::npos) {
    key = std::string(id.substr(0, colon));
    name = std::string(id.substr(colon + 1));
  } else if (home.empty()) {
    // A bare identifier: the application manifest's permission, or a whole
    // manifest's default set.
    key = std::string(kAppManifestKey);
    auto app = manifests.find(key);
    if (app == manifests.end() || !app->second.permissions.contains(name)) {
      if (manifests.contains(id)) {
        key = std::string(id);
        name = "default";
      }
    }
  }
  // The key is "manifest:name", so a set that reaches itself is expanded only once.
  if (!seen.insert(key + ":" + name).second) return {};
  auto manifest = manifests.find(key);
  if (manifest == manifests.end()) {
    return std::unexpected("unknown permission " + std::string(id));
  }
  const Manifest& m = manifest->second;
  if (auto p = m.permissions.find(name); p != m.permissions.end()) {
    out.allowed.insert(out.allowed.end(), p->second.commands_allowed.begin(),
                       p->second.commands_allowed.end());
    out.denied.insert(out.denied.end(), p->second.commands_denied.begin(),
                      p->second.commands_denied.end());
    return {};
  }
  const PermissionSet* set = nullptr;
  if (name == "default" && m.default_set) {
    set = &*m.default_set;
  } else if (auto s = m.permission_sets.find(name); s != m.permission_sets.end()) {
    set = &s->second;
  }
  if (set == nullptr) return std::unexpected("unknown permission " + std::string(id));
  for (const std::string& member : set->permissions) {
    if (auto r = expand(manifests, member, key, out, seen); !r) return r;
  }
  return {};
}

}  // namespace

std::expected<PermissionTable, std::string> PermissionTableBuilder::build() const {
  PermissionTable table;
  table.manifests = manifests_;
  table.has_app_manifest = has_app_manifest_;
  for (const Grant& grant : grants_) {
    Resolved commands;
    for (const std::string& id : grant.permissions) {
      // seen is fresh for each top-level identifier, so a permission reached from two identifiers
      // is expanded twice; add below collapses the duplicate names.
      std::set<std::string> seen;
      if (auto r = expand(manifests_, id, "", commands, seen); !r) {
        return std::unexpected(r.error());
      }
    }
    // One entry per origin, each with its own compiled label patterns.
    std::vector<AccessEntry> entries;
    const auto labels = [](const std::vector<std::string>& sources) {
      std::vector<LabelPattern> out;
      for (const std::string& s : sources) out.emplace_back(s);
      return out;
    };
    if (grant.local) {
      entries.push_back({LocalOrigin{}, labels(grant.windows), labels(grant.webviews), {}});
    }
    for (const std::string& source : grant.remote_urls) {
      auto pattern = UrlPattern::compile(source);
      if (!pattern) return std::unexpected(pattern.error());
      entries.push_back({*pattern, labels(grant.windows), labels(grant.webviews), {}});
    }
    // Names are made unique within each grant, and every name gets copies of all the grant's
    // entries appended, so entries from several grants build up under one command.
    const auto add = [&](CommandEntries& into, const std::vector<std::string>& names) {
      std::set<std::string> unique(names.begin(), names.end());
      for (const std::string& name : unique) {
        auto& list = into[name];
        list.insert(list.end(), entries.begin(), entries.end());
      }
    };
    add(table.access, commands.allowed);
    add(table.denied, commands.denied);
  }
  return table;
}

}  // namespace zv::shell
