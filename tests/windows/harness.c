/* The assertion harness of the Windows tests. */
#include "harness.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

/* Runs a table of test functions in order, prints a verdict for each and turns the totals into the
   process exit code. The state of the running test lives in file-level variables: hrxRunTests
   resets them before a test, the check functions and hrxSkip change them while it runs, and the
   verdict is read from them afterwards. The check functions count and print but do not leave the
   test. The variables have no lock, so checks belong on the thread that runs the test. */
static int failedChecks;
static const char* skipReason;
static char caseText[160];
static const char* runningTest;
static int passed, failed, skipped;

static void printTotals(void) {
    if (skipped > 0) {
        printf("%d passed, %d failed, %d skipped\n", passed, failed, skipped);
    } else {
        printf("%d passed, %d failed\n", passed, failed);
    }
    fflush(stdout);
}

/* A test that crashes ends the run with a report, instead of Wine's debugger output. */
static LONG WINAPI reportCrash(EXCEPTION_POINTERS* exception) {
    /* runningTest is null before the first test starts and after the last one ends, hence the
       "(none)". */
    printf("[ CRASH] %s: exception 0x%08lX at %p\n", runningTest ? runningTest : "(none)",
           (unsigned long)exception->ExceptionRecord->ExceptionCode,
           exception->ExceptionRecord->ExceptionAddress);
    ++failed;
    printTotals();
    /* The process ends here with code 1, so the tests after the crashed one do not run. */
    ExitProcess(1);
    return EXCEPTION_EXECUTE_HANDLER;
}

static void reportFailure(const char* file, int line) {
    ++failedChecks;
    printf("  %s:%d: ", file, line);
    if (caseText[0] != '\0') printf("[%s] ", caseText);
}

void hrxCheck(int ok, const char* file, int line, const char* condition) {
    if (ok) return;
    reportFailure(file, line);
    printf("expected true: %s\n", condition);
}

void hrxCheckEqual(long long expected, long long actual, const char* file, int line,
                   const char* expression) {
    if (expected == actual) return;
    reportFailure(file, line);
    printf("%s is %lld (0x%llx), expected %lld (0x%llx)\n", expression, actual,
           (unsigned long long)actual, expected, (unsigned long long)expected);
}

void hrxCheckText(const char* expected, const char* actual, const char* file, int line,
                  const char* expression) {
    /* A null actual text counts as a mismatch and prints as (null); expected must not be null. */
    if (actual != NULL && strcmp(expected, actual) == 0) return;
    reportFailure(file, line);
    printf("%s is \"%s\", expected \"%s\"\n", expression, actual ? actual : "(null)", expected);
}

void hrxCase(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    /* Longer text is cut to 159 characters and a terminator. */
    vsnprintf(caseText, sizeof caseText, format, arguments);
    va_end(arguments);
}

void hrxSkip(const char* reason) {
    skipReason = reason;
}

static int isSelected(const char* name, int argc, char** argv) {
    int named = 0;
    for (int i = 1; i < argc; ++i) {
        if (strncmp(argv[i], "--", 2) == 0) continue;
        named = 1;
        if (strcmp(argv[i], name) == 0) return 1;
    }
    /* With the arguments "--x A" only test A runs; with "--x" alone named stays 0 and every test
       is selected. */
    return !named;
}

int hrxRunTests(const HrxTest* tests, size_t count, int argc, char** argv) {
    SetUnhandledExceptionFilter(reportCrash);
    for (size_t i = 0; i < count; ++i) {
        if (!isSelected(tests[i].name, argc, argv)) continue;
        runningTest = tests[i].name;
        printf("[ RUN  ] %s\n", tests[i].name);
        /* Flushed before the test runs, so its name is already out if the test kills the process. */
        fflush(stdout);
        failedChecks = 0;
        skipReason = NULL;
        caseText[0] = '\0';
        tests[i].run();
        /* Failed checks are looked at first, so a test that both failed and called hrxSkip counts
           as failed. */
        if (failedChecks > 0) {
            ++failed;
            printf("[ FAIL ] %s (%d failed checks)\n", tests[i].name, failedChecks);
        } else if (skipReason != NULL) {
            ++skipped;
            printf("[ SKIP ] %s: %s\n", tests[i].name, skipReason);
        } else {
            ++passed;
            printf("[  OK  ] %s\n", tests[i].name);
        }
        fflush(stdout);
    }
    runningTest = NULL;
    printTotals();
    /* At least one test must have passed or been skipped: a mistyped test name selects nothing and
       gives exit code 1. */
    return failed == 0 && passed + skipped > 0 ? 0 : 1;
}
