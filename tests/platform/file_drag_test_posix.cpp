// The GTK drag of a file: what it offers, and whole drags between two real
// windows on an X server of the test's own (so no other test moves the
// pointer meanwhile), driven by xdotool: a drop on a window that takes URI
// lists, Escape, a release over no target, and a call without the left
// button held. Every drag is bounded by a watchdog that ends the test program
// when a drag never ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/assets.h"
#include "platform/file_drag.h"
#include "platform/file_drag_posix.h"
#include "platform/images.h"
#include "test_support.h"

// Passed to posix_spawnp so that Xvfb inherits the test program's environment.
extern char** environ;

namespace zv::platform::file_drag {
namespace {

// Writes a small file with fixed content into the scratch folder and returns the path that the
// scratch folder gives for it.
std::string make_file(const test::ScratchDir& dir, std::string_view name) {
  const std::string path = dir.file(name);
  std::ofstream(test::fs_path(path), std::ios::binary) << "content";
  return path;
}

// Only whether a path was found matters, so the found string is freed at once.
bool on_path(const char* program) {
  gchar* found = g_find_program_in_path(program);
  g_free(found);
  return found != nullptr;
}

TEST(FileDragPosix, UriOfTheCanonicalPath) {
  test::ScratchDir dir;
  // The name holds a space, '#', two UTF-8 bytes and '%', which are expected as %20, %23, %C3%BC
  // and %25; the folder comes from the canonical path, so links in the scratch folder's own path
  // are resolved as well.
  const std::string path = make_file(dir, "a b#c\xC3\xBC%.pdf");
  const std::string canonical = std::filesystem::canonical(test::fs_path(path)).string();
  const std::string folder = canonical.substr(0, canonical.rfind('/'));
  EXPECT_EQ(file_uri(path), "file://" + folder + "/a%20b%23c%C3%BC%25.pdf");

  // A symbolic link and a "./" path both resolve to the same file and so give the same URI; a
  // missing file gives no URI at all.
  const std::string link = dir.file("link.pdf");
  std::filesystem::create_symlink(test::fs_path(path), test::fs_path(link));
  EXPECT_EQ(file_uri(link), file_uri(path)) << "a link offers the file itself";
  EXPECT_EQ(file_uri(dir.file("./link.pdf")), file_uri(path));
  EXPECT_EQ(file_uri(dir.file("missing.pdf")), std::nullopt);
}

// The surface must hold exactly the decoded premultiplied pixels: 32 by 32 ARGB32 with no device
// offset.
TEST(FileDragPosix, SurfaceHoldsTheDecodedPicture) {
  const auto png = config::drag_preview_png();
  auto decoded = decode_png_premultiplied_bgra(png);
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  cairo_surface_t* surface = make_drag_surface(png);
  ASSERT_NE(surface, nullptr);
  ASSERT_EQ(cairo_image_surface_get_format(surface), CAIRO_FORMAT_ARGB32);
  ASSERT_EQ(cairo_image_surface_get_width(surface), 32);
  ASSERT_EQ(cairo_image_surface_get_height(surface), 32);
  double dx = -1, dy = -1;
  cairo_surface_get_device_offset(surface, &dx, &dy);
  EXPECT_EQ(dx, 0.0);
  EXPECT_EQ(dy, 0.0);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  int differing = 0;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      std::uint32_t word = 0;
      std::memcpy(&word, data + y * stride + x * 4, 4);
      const std::uint8_t* p = &decoded->bgra[(y * 32 + x) * 4];
      // Cairo's ARGB32 keeps each pixel as a native-endian 32-bit word with alpha in the top byte;
      // packing the decoded B, G, R, A bytes into such a word makes the comparison hold on either
      // byte order.
      const std::uint32_t want =
          std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
      if (word != want) ++differing;
    }
  }
  EXPECT_EQ(differing, 0);
  cairo_surface_destroy(surface);

  // Data that is not a PNG, here a GIF signature, yields no surface.
  const unsigned char not_png[] = {'G', 'I', 'F', '8', '9', 'a', 0, 0};
  EXPECT_EQ(make_drag_surface(not_png), nullptr);
}

// A null window must be tolerated; the test passes as long as the call returns.
TEST(FileDragPosix, NoWindowNoDrag) {
  test::ScratchDir dir;
  start_file_drag(nullptr, make_file(dir, "f.txt"), config::drag_preview_png());
}

// An X server of the test program's own, started on first use and ended
// with the program: GTK opens its display once per process, so every drag
// test of one run shares it.
class PrivateX {
 public:
  static PrivateX& get() {
    // Allocated once and never deleted, so the instance still exists when the atexit handler
    // reaches it through get().
    static PrivateX* x = new PrivateX();
    return *x;
  }
  bool ready() const { return ready_; }
  pid_t pid() const { return pid_; }

 private:
  // With -displayfd 3, Xvfb chooses a free display and writes its number to descriptor 3, which is
  // the pipe's write end copied there for the child; dup2 leaves that copy open across exec while
  // O_CLOEXEC closes the originals.
  PrivateX() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    const std::string fd = "3";
    const char* argv[] = {"Xvfb",        "-displayfd", fd.c_str(), "-screen", "0",
                          "1024x768x24", "-nolisten",  "tcp",      nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end so that read sees end of file if Xvfb exits without writing
    // a number.
    close(fds[1]);
    // Xvfb writes the display number once it takes connections.
    std::string number;
    char c;
    while (pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    close(fds[0]);
    // Registered whenever Xvfb was started, even if no number arrives, so the server is still
    // stopped when the program exits.
    if (pid_ > 0) std::atexit([] { get().stop(); });
    // An empty number, from a failed spawn or an early exit, leaves ready_ false.
    if (number.empty()) return;
    // DISPLAY must be set first, because gtk_init_check opens the display named there; ready_ is
    // true only if it succeeds.
    setenv("DISPLAY", (":" + number).c_str(), 1);
    ready_ = gtk_init_check(nullptr, nullptr);
  }
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status;
    waitpid(pid_, &status, 0);
    // Resetting the pid makes a second stop do nothing.
    pid_ = -1;
  }

  pid_t pid_ = -1;
  bool ready_ = false;
};

// Ends the test program (and its X server) when the guarded drag runs for
// longer than any drag here can.
class Watchdog {
 public:
  explicit Watchdog(pid_t x_server)
      : thread_([this, x_server] {
          std::unique_lock guard(lock_);
          if (!changed_.wait_for(guard, std::chrono::seconds(60), [&] { return done_; })) {
            std::fprintf(stderr, "the drag did not end\n");
            if (x_server > 0) kill(x_server, SIGTERM);
            std::_Exit(1);
          }
        }) {}
  // done_ is set under the lock before the notify, so the wait sees it even if it begins late; the
  // join makes the destructor the end of the guarded span.
  ~Watchdog() {
    {
      std::lock_guard guard(lock_);
      done_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool done_ = false;
  // Declared last because members are built in declaration order: the thread must start only after
  // the lock, the condition and done_ exist.
  std::thread thread_;
};

// What the drop window saw.
struct Target {
  GtkWidget* window = nullptr;
  std::vector<std::string> uris;
  // The actions the source offered, as seen at the last drag-motion.
  GdkDragAction offered = GdkDragAction(0);
  // Counts each drag-data-received, whether or not it carried URIs.
  int drops = 0;
};

// With wait true, xdotool runs to completion; otherwise it starts in the background, output
// discarded, so the main loop keeps handling the drag while xdotool acts. A failure to start is
// recorded as a test failure.
void xdotool(const std::vector<std::string>& args, bool wait) {
  std::vector<char*> argv{const_cast<char*>("xdotool")};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  GError* error = nullptr;
  gint status = 0;
  const bool ok = wait
                      ? g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                                     nullptr, nullptr, nullptr, &status, &error)
                      : g_spawn_async(nullptr, argv.data(), nullptr,
                                      GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL),
                                      nullptr, nullptr, nullptr, &error);
  if (!ok) {
    ADD_FAILURE() << "xdotool: " << error->message;
    g_error_free(error);
  }
}

class FileDragSession : public testing::Test {
 protected:
  void SetUp() override {
    // Skipped when either tool is missing; the X server and GTK are started on first use through
    // get().
    if (!on_path("Xvfb") || !on_path("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
    ASSERT_TRUE(PrivateX::get().ready()) << "the private X server or GTK did not start";
    // Both windows are 200 wide at y 0, at x 0 and x 400, so the pointer at 100,100 is over the
    // source and at 450,100 over the target, which takes URI lists for copying only.
    source_ = make_window(0, 0);
    target_.window = make_window(400, 0);
    gtk_drag_dest_set(target_.window, GTK_DEST_DEFAULT_ALL, nullptr, 0, GDK_ACTION_COPY);
    gtk_drag_dest_add_uri_targets(target_.window);
    g_signal_connect(target_.window, "drag-motion", G_CALLBACK(on_motion), &target_);
    g_signal_connect(target_.window, "drag-data-received", G_CALLBACK(on_received), &target_);
    g_signal_connect(source_, "drag-begin", G_CALLBACK(on_begin), &source_seen_);
    g_signal_connect(source_, "drag-failed", G_CALLBACK(on_failed), &source_seen_);
    gtk_widget_show_all(source_);
    gtk_widget_show_all(target_.window);
    // GTK events are handled until both windows are viewable, for at most 20 seconds, since a drag
    // needs a shown source and a target on screen.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!viewable(source_) || !viewable(target_.window)) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the windows did not show";
      while (gtk_events_pending()) gtk_main_iteration();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The name holds a blank, so the dropped URI carries percent-encoding.
    file_ = make_file(dir_, "dragged file.pdf");
  }

  void TearDown() override {
    if (source_ != nullptr) gtk_widget_destroy(source_);
    if (target_.window != nullptr) gtk_widget_destroy(target_.window);
    // Lets GTK handle the destroyed windows' pending events before the next test makes its own.
    flush();
  }

  // Presses the left button over the source, then runs the drag while
  // `script` (xdotool arguments, run once the drag has begun) moves on.
  void drag_with(std::vector<std::string> script) {
    // The left button is already held over the source when the drag call starts.
    xdotool({"mousemove", "100", "100", "mousedown", "1"}, true);
    flush();
    struct Later {
      std::vector<std::string> script;
    };
    // Later owns the script; the destroy notify deletes it once the timeout has run, and it runs
    // only once because it returns G_SOURCE_REMOVE.
    auto* later = new Later{std::move(script)};
    // The script is started 100 ms later from the main loop, which must be running during the drag
    // call for the timeout to fire at all.
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 100,
        [](gpointer data) -> gboolean {
          xdotool(static_cast<Later*>(data)->script, false);
          return G_SOURCE_REMOVE;
        },
        later, [](gpointer data) { delete static_cast<Later*>(data); });
    // Built before the call and destroyed when it returns, so a drag that never ends kills the
    // test program after 60 seconds.
    Watchdog watchdog(PrivateX::get().pid());
    start_file_drag(source_, file_, config::drag_preview_png());
  }

  // Handles GTK events for 200 ms with 10 ms pauses, so events that xdotool's actions produce late
  // are still processed.
  static void flush() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (std::chrono::steady_clock::now() < until) {
      while (gtk_events_pending()) gtk_main_iteration();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // What the source window saw of its drags.
  struct SourceSeen {
    int begun = 0;
    // One result for each drag-failed signal.
    std::vector<GtkDragResult> failures;
  };

  test::ScratchDir dir_;
  GtkWidget* source_ = nullptr;
  SourceSeen source_seen_;
  Target target_;
  std::string file_;

 private:
  static GtkWidget* make_window(int x, int y) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
    gtk_window_move(GTK_WINDOW(window), x, y);
    return window;
  }
  static bool viewable(GtkWidget* w) {
    // A window must be realized, so that it has a GdkWindow, and that window must be viewable.
    return gtk_widget_get_window(w) != nullptr && gdk_window_is_viewable(gtk_widget_get_window(w));
  }
  static void on_begin(GtkWidget*, GdkDragContext*, gpointer data) {
    ++static_cast<SourceSeen*>(data)->begun;
  }
  static gboolean on_failed(GtkWidget*, GdkDragContext*, GtkDragResult result, gpointer data) {
    static_cast<SourceSeen*>(data)->failures.push_back(result);
    // FALSE leaves the failure to GTK's default handling.
    return FALSE;
  }
  static gboolean on_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint, gpointer data) {
    static_cast<Target*>(data)->offered = gdk_drag_context_get_actions(context);
    // Records what the source offered on each motion event.
    return FALSE;  // the default handling answers the source
  }
  static void on_received(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* selection,
                          guint, guint, gpointer data) {
    auto* target = static_cast<Target*>(data);
    ++target->drops;
    // The URI list is copied and then freed; a drop without one is still counted.
    if (gchar** uris = gtk_selection_data_get_uris(selection)) {
      for (gchar** u = uris; *u != nullptr; ++u) target->uris.emplace_back(*u);
      g_strfreev(uris);
    }
  }
};

TEST_F(FileDragSession, DropOnATargetHandsItTheFileForCopying) {
  // Two moves into the target with pauses give it motion events before the release.
  drag_with({"mousemove", "450", "100", "sleep", "0.3", "mousemove", "500", "100", "sleep", "0.3",
             "mouseup", "1"});
  // The drop is complete when the call returns.
  EXPECT_EQ(target_.drops, 1);
  EXPECT_EQ(target_.uris, std::vector<std::string>{file_uri(file_).value_or("<none>")});
  // The source offers copying alone.
  EXPECT_EQ(target_.offered, GDK_ACTION_COPY);
  EXPECT_EQ(source_seen_.begun, 1);
  EXPECT_TRUE(source_seen_.failures.empty());
}

TEST_F(FileDragSession, EscapeCancels) {
  // Escape cancels while the button is still held; the release afterwards must not cause a drop.
  drag_with({"mousemove", "450", "100", "sleep", "0.3", "key", "Escape"});
  xdotool({"mouseup", "1"}, true);
  flush();
  EXPECT_EQ(target_.drops, 0);
  EXPECT_EQ(source_seen_.begun, 1);
  EXPECT_EQ(source_seen_.failures, std::vector<GtkDragResult>{GTK_DRAG_RESULT_USER_CANCELLED});
}

TEST_F(FileDragSession, ReleaseOverNoTargetEnds) {
  // 150,150 lies inside the source window, which takes no drops, so the drag fails with no target.
  drag_with({"mousemove", "150", "150", "sleep", "0.3", "mouseup", "1"});
  flush();
  EXPECT_EQ(target_.drops, 0);
  EXPECT_EQ(source_seen_.begun, 1);
  EXPECT_EQ(source_seen_.failures, std::vector<GtkDragResult>{GTK_DRAG_RESULT_NO_TARGET});
}

// Only a release of the left button would end the drag: without it held
// (no button, or another one) the call ends at once, nothing dropped.
TEST_F(FileDragSession, WithoutTheLeftButtonHeldEndsAtOnce) {
  // Two cases: no button pressed, and the right button, number 3, pressed.
  const std::vector<std::vector<std::string>> presses = {{}, {"mousedown", "3"}};
  for (const auto& press : presses) {
    SCOPED_TRACE(press.empty() ? "no button" : "the right button");
    std::vector<std::string> move = {"mousemove", "100", "100"};
    move.insert(move.end(), press.begin(), press.end());
    xdotool(move, true);
    flush();
    const auto began = std::chrono::steady_clock::now();
    {
      Watchdog watchdog(PrivateX::get().pid());
      start_file_drag(source_, file_, config::drag_preview_png());
    }
    // The drag call must return within a second.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(1));
    // Releasing the right button keeps it from being held in the next case or the next test.
    if (!press.empty()) xdotool({"mouseup", "3"}, true);
    flush();
    EXPECT_EQ(target_.drops, 0);
  }
}

// The left button is held, so only the missing file and the never-shown window can keep a drag
// from starting.
TEST_F(FileDragSession, StartsNothingForAMissingFileOrAnUnshownWindow) {
  xdotool({"mousemove", "100", "100", "mousedown", "1"}, true);
  Watchdog watchdog(PrivateX::get().pid());
  start_file_drag(source_, dir_.file("missing.pdf"), config::drag_preview_png());
  GtkWidget* hidden = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  start_file_drag(hidden, file_, config::drag_preview_png());
  gtk_widget_destroy(hidden);
  xdotool({"mouseup", "1"}, true);
  // No drag-begin on the source; the hidden window has no handler, so for it the test checks only
  // that the call returns within the watchdog's bound.
  EXPECT_EQ(source_seen_.begun, 0);
}

}  // namespace
}  // namespace zv::platform::file_drag
