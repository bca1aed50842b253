/* The file system's cost of small members, without an archive: COUNT files
 * of one byte each made in the working directory as an extractor makes
 * them (openat with O_CREAT|O_EXCL|O_NOFOLLOW, write, futimens, close), on
 * one thread, or (THREADS 2) with the opens on this thread and the write,
 * the stamp and the close of each file on a second. bench/speed_table.sh
 * times it as the limit of the member-count rows.
 *
 *   usage: create_probe COUNT [THREADS]      (THREADS 1 or 2, default 1)
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kRing = 256 };

static int ring[kRing];
static atomic_uint made;     /* files opened: written by the opening thread */
static atomic_uint finished; /* files closed: written by the finishing thread */
static unsigned total;

static int open_member(int dir, unsigned i) {
  char name[16];
  snprintf(name, sizeof name, "M%05u.TXT", i);
  const int fd = openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    perror(name);
    exit(1);
  }
  return fd;
}

static void finish_member(int fd) {
  static const struct timespec stamp[2] = {{1704110400, 0}, {1704110400, 0}};
  if (write(fd, "x", 1) != 1 || futimens(fd, stamp) != 0 || close(fd) != 0) {
    perror("finishing a member");
    exit(1);
  }
}

static void* finisher(void* unused) {
  (void)unused;
  for (unsigned i = 0; i < total; ++i) {
    while (atomic_load_explicit(&made, memory_order_acquire) == i) sched_yield();
    finish_member(ring[i % kRing]);
    atomic_store_explicit(&finished, i + 1, memory_order_release);
  }
  return NULL;
}

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    fprintf(stderr, "usage: create_probe COUNT [THREADS]\n");
    return 2;
  }
  total = (unsigned)strtoul(argv[1], NULL, 10);
  const int threads = argc == 3 ? atoi(argv[2]) : 1;
  const int dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    perror(".");
    return 1;
  }
  if (threads == 1) {
    for (unsigned i = 0; i < total; ++i) finish_member(open_member(dir, i));
    return 0;
  }
  pthread_t thread;
  if (pthread_create(&thread, NULL, finisher, NULL) != 0) return 1;
  for (unsigned i = 0; i < total; ++i) {
    while (i - atomic_load_explicit(&finished, memory_order_acquire) >= kRing) sched_yield();
    ring[i % kRing] = open_member(dir, i);
    atomic_store_explicit(&made, i + 1, memory_order_release);
  }
  pthread_join(thread, NULL);
  return 0;
}
