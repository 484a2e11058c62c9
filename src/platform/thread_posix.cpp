/*
 * Runs a callable on a new POSIX thread with the requested stack size and joins it before
 * returning, so the call blocks until the work ends.
 */
#include <pthread.h>

#include "platform/errors.h"
#include "platform/thread.h"

namespace zv::platform {
namespace {

void* run(void* work) {
  (*static_cast<std::function<void()>*>(work))();
  return nullptr;
}

}  // namespace

std::expected<void, std::string> run_on_thread(std::size_t stack_bytes,
                                               std::function<void()> work) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int error = pthread_attr_setstacksize(&attributes, stack_bytes);
  pthread_t thread;
  // work lives in this frame, and the join below keeps the frame alive until the thread is done
  // with it. A stack size that pthread_attr_setstacksize rejects skips creation, and that error is
  // reported.
  if (error == 0) error = pthread_create(&thread, &attributes, run, &work);
  pthread_attr_destroy(&attributes);
  if (error != 0) return std::unexpected(errno_text(error));
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace zv::platform
