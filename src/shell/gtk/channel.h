// The private channel between the UI process and our extension in the
// engine's web processes (web_process/extension.cpp): user messages and the
// extension's start-up data. Shared by both sides.
//
//  page -> view  kCall   (s command, s JSON arguments, s document origin, b main frame)
//                reply kReply (u kind, s text, t end); kBytes: the file
//                descriptor 0 of the message's list, read up to the offset
//                end (to its end when that is G_MAXUINT64), text put before
//                a read error; end is 0 for the other kinds
//  page -> view  kDocument (s origin): the main frame has a new document,
//                of this origin as the engine serialises it; no reply
//  view -> page  kEvent  (s event, s JSON array of listener ids, s JSON payload)
//
// Start-up data: kInitType (b page API on, b local pages admitted, as URL
// pattern sources).
#pragma once

#include <cstdint>

namespace zv::shell::gtk::channel {

inline constexpr const char* kCall = "zv-call";
inline constexpr const char* kCallType = "(sssb)";
inline constexpr const char* kReply = "zv-reply";
inline constexpr const char* kReplyType = "(ust)";
inline constexpr const char* kDocument = "zv-document";
inline constexpr const char* kDocumentType = "(s)";
inline constexpr const char* kEvent = "zv-event";
inline constexpr const char* kEventType = "(sss)";
inline constexpr const char* kInitType = "(bbas)";

enum ReplyKind : std::uint32_t { kJson = 0, kError = 1, kBytes = 2 };

// The folder beside the executable that holds the extension, and the place
// of an installed one relative to the executable's folder.
inline constexpr const char* kExtensionFolder = "web-extensions";
inline constexpr const char* kInstalledExtensionFolder = "../lib/zenvora/web-extensions";
inline constexpr const char* kExtensionFile = "libzv_web_extension.so";

}  // namespace zv::shell::gtk::channel
