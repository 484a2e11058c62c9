// Preloaded into the program by the entry tests: writes, for each thread in
// the order of creation, the stack size it is created with ("default" for a
// thread without attributes) and the file that holds its start routine, one
// line each, to the file that ZV_TEST_THREAD_LOG names. It changes nothing
// else.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

typedef int (*create_fn)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                   void* arg) {
  static create_fn real = NULL;
  if (real == NULL) real = (create_fn)dlsym(RTLD_NEXT, "pthread_create");
  const char* log = getenv("ZV_TEST_THREAD_LOG");
  FILE* out = log != NULL ? fopen(log, "a") : NULL;
  if (out != NULL) {
    size_t size = 0;
    if (attr != NULL && pthread_attr_getstacksize(attr, &size) == 0) {
      fprintf(out, "%zu", size);
    } else {
      fputs("default", out);
    }
    Dl_info where;
    const char* file = dladdr((void*)start, &where) != 0 && where.dli_fname != NULL
                           ? where.dli_fname
                           : "?";
    fprintf(out, " %s\n", file);
    fclose(out);
  }
  return real(thread, attr, start, arg);
}
