/* A small check harness for the C interface's tests, in plain C: each case is a function, a
 * failed check prints where and why and marks the run failed, main() runs a table of cases. */
#ifndef TESSARAN_TESTS_C_CHECK_H
#define TESSARAN_TESTS_C_CHECK_H

#include <stdio.h>
#include <string.h>

#include "tessaran/c/tessaran.h"

/* Counts failed checks for a whole test program; the macros and outcome_text raise it, and
   check_run compares it before and after each case to tell which ones failed. It is never reset,
   and a failed check does not leave the case. Being static in a header, it exists once per source
   file, so checks in a second file would not reach the check_run of the first. */
static int check_failures = 0;

#define CHECK(cond)                                                            \
  do {                                                                         \
    if (!(cond)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++check_failures;                                                        \
    }                                                                          \
  } while (0)

/* Evaluates expr once, so a call with side effects is fine there. On a failure expected is
   evaluated again for the message, so it should be a plain value. */
#define CHECK_STATUS(expected, expr)                                                      \
  do {                                                                                    \
    tessaran_status got_ = (expr);                                                        \
    if (got_ != (expected)) {                                                             \
      fprintf(stderr, "%s:%d: %s gave %d (%s), not %d (%s)\n", __FILE__, __LINE__, #expr, \
              (int)got_, tessaran_status_message(got_), (int)(expected),                  \
              tessaran_status_message(expected));                                         \
      ++check_failures;                                                                   \
    }                                                                                     \
  } while (0)

/* The text `which` of `outcome`, "" when it cannot be read (a failed check then). */
static inline const char* outcome_text(const tessaran_outcome* outcome, int32_t which) {
  const char* text = "";
  size_t length = 0;
  /* The counter goes up here, so a CHECK_TEXT that expects "" still fails the case when the text
     cannot be read. */
  if (tessaran_outcome_text(outcome, which, &text, &length) != TESSARAN_OK) {
    ++check_failures;
    fprintf(stderr, "outcome text %d cannot be read\n", (int)which);
    return "";
  }
  /* The reported length must agree with the NUL-terminated text; a NUL inside the text would make
     strlen stop early. */
  if (strlen(text) != length) {
    ++check_failures;
    fprintf(stderr, "outcome text %d: length %u, not %u\n", (int)which, (unsigned)length,
            (unsigned)strlen(text));
  }
  return text;
}

#define CHECK_TEXT(outcome, which, expected)                                                       \
  do {                                                                                             \
    const char* text_ = outcome_text((outcome), (which));                                          \
    if (strcmp(text_, (expected)) != 0) {                                                          \
      fprintf(stderr, "%s:%d: text %s is \"%s\", not \"%s\"\n", __FILE__, __LINE__, #which, text_, \
              (expected));                                                                         \
      ++check_failures;                                                                            \
    }                                                                                              \
  } while (0)

typedef struct check_case {
  const char* name;
  void (*run)(void);
} check_case;

/* Runs every case, prints one line per case and the count; 0 when every check held. */
static inline int check_run(const char* suite, const check_case* cases, size_t count) {
  size_t i;
  size_t passed = 0;
  for (i = 0; i < count; ++i) {
    /* A case passes if it adds nothing to the running count. With 2 failures before and 5 after,
       it counts as one failed case, not three. */
    const int before = check_failures;
    cases[i].run();
    printf("%s %s.%s\n", check_failures == before ? "[ ok ]" : "[FAIL]", suite, cases[i].name);
    if (check_failures == before) ++passed;
  }
  printf("%s: %u of %u cases passed\n", suite, (unsigned)passed, (unsigned)count);
  /* An empty table also gives 0, as 0 of 0 cases passed. */
  return passed == count ? 0 : 1;
}

/* Works on true arrays only. Inside check_run the table is a pointer, which is why the count is
   passed along with it. */
#define CHECK_CASES(table) (sizeof(table) / sizeof((table)[0]))

#endif /* TESSARAN_TESTS_C_CHECK_H */
