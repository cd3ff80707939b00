/* A small assertion harness for the tests of hrxdll32.dll, which run under Wine where GoogleTest
 * is not available: tests are plain functions in a table, a failed check reports where and what,
 * and a run ends with the line "N passed, M failed" (", K skipped" when tests were skipped). */
#ifndef HRX_TESTS_WINDOWS_HARNESS_H
#define HRX_TESTS_WINDOWS_HARNESS_H

#include <stddef.h>

typedef struct HrxTest {
    const char* name;
    void (*run)(void);
} HrxTest;

#define HRX_TEST(function) \
    { #function, function }

/* Checks of the running test; a test with a failed check fails, the others in it still run. */
#define CHECK(condition) hrxCheck((condition) != 0, __FILE__, __LINE__, #condition)
#define CHECK_EQ(expected, actual) \
    hrxCheckEqual((long long)(expected), (long long)(actual), __FILE__, __LINE__, #actual)
#define CHECK_STREQ(expected, actual) \
    hrxCheckText((expected), (actual), __FILE__, __LINE__, #actual)

void hrxCheck(int ok, const char* file, int line, const char* condition);
void hrxCheckEqual(long long expected, long long actual, const char* file, int line,
                   const char* expression);
void hrxCheckText(const char* expected, const char* actual, const char* file, int line,
                  const char* expression);

/* Names the case of a table that the following checks belong to, for their failure reports;
 * printf-style. An empty format clears it. */
void hrxCase(const char* format, ...);

/* Ends nothing by itself: marks the running test skipped, with the reason, unless it failed. */
void hrxSkip(const char* reason);

/* Runs the tests (only those named on the command line, if any names are given; arguments that
 * begin with "--" are left to the program) and returns the process exit code. */
int hrxRunTests(const HrxTest* tests, size_t count, int argc, char** argv);

#endif
