/* A count that one thread waits on while callbacks on the library's threads raise it: the C
 * tests' one synchronisation, on Win32 or POSIX threads. */
#ifndef TESSARAN_TESTS_C_WAITER_H
#define TESSARAN_TESTS_C_WAITER_H

#ifdef _WIN32
#include <windows.h>
typedef struct waiter {
  CRITICAL_SECTION lock;
  CONDITION_VARIABLE changed;
  int count;
} waiter;
static void waiter_init(waiter* w) {
  InitializeCriticalSection(&w->lock);
  InitializeConditionVariable(&w->changed);
  w->count = 0;
}
static void waiter_destroy(waiter* w) {
  DeleteCriticalSection(&w->lock);
}
static void waiter_raise(waiter* w) {
  EnterCriticalSection(&w->lock);
  ++w->count;
  LeaveCriticalSection(&w->lock);
  WakeAllConditionVariable(&w->changed);
}
/* Waits until the count reaches `count` or about 10 s passed; returns the count then. */
static int waiter_wait(waiter* w, int count) {
  int i;
  int now;
  EnterCriticalSection(&w->lock);
  for (i = 0; i < 100 && w->count < count; ++i)
    SleepConditionVariableCS(&w->changed, &w->lock, 100);
  now = w->count;
  LeaveCriticalSection(&w->lock);
  return now;
}
#else
#include <pthread.h>
#include <time.h>
typedef struct waiter {
  pthread_mutex_t lock;
  pthread_cond_t changed;
  int count;
} waiter;
static void waiter_init(waiter* w) {
  pthread_mutex_init(&w->lock, NULL);
  pthread_cond_init(&w->changed, NULL);
  w->count = 0;
}
static void waiter_destroy(waiter* w) {
  pthread_cond_destroy(&w->changed);
  pthread_mutex_destroy(&w->lock);
}
static void waiter_raise(waiter* w) {
  pthread_mutex_lock(&w->lock);
  ++w->count;
  pthread_cond_broadcast(&w->changed);
  pthread_mutex_unlock(&w->lock);
}
static int waiter_wait(waiter* w, int count) {
  struct timespec until;
  int now;
  clock_gettime(CLOCK_REALTIME, &until);
  until.tv_sec += 10;
  pthread_mutex_lock(&w->lock);
  while (w->count < count) {
    if (pthread_cond_timedwait(&w->changed, &w->lock, &until) != 0) break;
  }
  now = w->count;
  pthread_mutex_unlock(&w->lock);
  return now;
}
#endif

#endif /* TESSARAN_TESTS_C_WAITER_H */
